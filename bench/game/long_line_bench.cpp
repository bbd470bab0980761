// One long line without a line end through the game-output reader (not a test):
//   long_line_bench [--pairs N] [--sizes 8,16,32,64] [--limit SECONDS] [--budget SECONDS]
// For each size (MiB), a writer thread of this program sends that many bytes and no line
// end down a pipe; the reader is a child process, so that its time and peak resident
// memory are its own:
//   ours      this program's `read` mode: read_game_output on the pipe, one Console
//             listener that takes the pieces, ended once the listener has every byte
//   baseline  cat reading the same pipe into /dev/null (linear reading, flat memory)
// Prints one ROW line per size (bench/common/paired_runs.hpp); a run past the limit (60 s
// by default) is ended and fails its row; no pair starts once a size's budget (120 s by
// default) is spent.
//
// Threads: in the measuring mode the main thread waits for the child while one writer
// thread fills the pipe; in `read` mode the reader runs on the main thread and the
// listener on the emitter's thread, sharing `Received` under its lock.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/launch.hpp"
#include "paired_runs.hpp"

namespace {

using namespace std::chrono_literals;

struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::uint64_t bytes = 0;
    int lines = 0;
};

// The child's side: the reader on standard input; succeeds once every byte has reached the
// listener, as the reader's pieces of at most kLongestGameLine each.
int read_mode(std::uint64_t expected) {
    auto received = std::make_shared<Received>();
    auto emitter = engine::Emitter::make();
    emitter->on(engine::EventKind::Console, [received](std::vector<std::uint8_t> payload) {
        std::lock_guard hold(received->lock);
        received->bytes += payload.size() - 8;  // the text's 8-byte length comes first
        ++received->lines;
        received->arrived.notify_all();
    });
    engine::read_game_output(engine::UniqueFd(::dup(0)), emitter);
    std::unique_lock hold(received->lock);
    received->arrived.wait_for(hold, 600s, [&] { return received->bytes >= expected; });
    const auto pieces = static_cast<int>((expected + engine::kLongestGameLine - 1) /
                                         engine::kLongestGameLine);
    if (received->lines != pieces || received->bytes != expected) {
        std::fprintf(stderr,
                     "long_line_bench read: %d lines, %llu bytes, expected %d pieces of %llu\n",
                     received->lines, static_cast<unsigned long long>(received->bytes), pieces,
                     static_cast<unsigned long long>(expected));
        return 1;
    }
    return 0;
}

struct Run {
    double seconds = 0;
    double peak_mb = 0;
};

// One reader over a pipe that a thread of ours fills with `bytes` bytes and no line end.
std::expected<Run, std::string> run_reader(const std::vector<std::string>& reader,
                                           std::uint64_t bytes, std::chrono::seconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    auto child = bench::Child::start({.argv = reader, .stdin_fd = fds[0]});
    ::close(fds[0]);
    if (!child) {
        ::close(fds[1]);
        return std::unexpected(child.error());
    }
    std::thread writer([fd = fds[1], bytes] {
        static const std::string block(1 << 20, 'x');
        for (std::uint64_t left = bytes; left > 0;) {
            const ssize_t put =
                ::write(fd, block.data(), std::min<std::uint64_t>(left, block.size()));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;  // the reader is gone
            left -= static_cast<std::uint64_t>(put);
        }
        ::close(fd);
    });
    auto ended = child->wait(limit);
    writer.join();
    if (!ended) return std::unexpected(reader[0] + ": " + ended.error());
    if (ended->exit_code != 0)
        return std::unexpected(reader[0] + " ended with " + std::to_string(ended->exit_code));
    return Run{ended->seconds, ended->peak_rss_mb};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "read") return read_mode(std::stoull(argv[2]));

    ::signal(SIGPIPE, SIG_IGN);  // a reader that ends early must not end the writer
    const int pairs = bench::pairs_argument(argc, argv, 5);
    const auto budget = bench::budget_argument(argc, argv, std::chrono::seconds(120));
    std::string sizes_text = "8,16,32,64";
    std::chrono::seconds limit = 60s;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--sizes") sizes_text = argv[i + 1];
        if (std::string(argv[i]) == "--limit") limit = std::chrono::seconds(std::stoi(argv[i + 1]));
    }
    const std::string self = "/proc/self/exe";
    char path[4096];
    const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
    if (length <= 0) return 1;
    const std::string program(path, static_cast<std::size_t>(length));

    std::istringstream sizes(sizes_text);
    for (std::string size; std::getline(sizes, size, ',');) {
        const std::uint64_t mib = std::stoull(size);
        const std::uint64_t bytes = mib << 20;
        std::vector<double> ours_peak, base_peak;
        const auto ours = [&]() -> bench::Sample {
            auto run = run_reader({program, "read", std::to_string(bytes)}, bytes, limit);
            if (!run) return std::unexpected(run.error());
            ours_peak.push_back(run->peak_mb);
            return run->seconds;
        };
        const auto cat = [&]() -> bench::Sample {
            auto run = run_reader({"cat"}, bytes, limit);
            if (!run) return std::unexpected(run.error());
            base_peak.push_back(run->peak_mb);
            return run->seconds;
        };
        const std::string figure = "one " + std::to_string(mib) +
                                   " MiB line without a line end through the game-output reader";
        const std::string baseline = "cat reading the same pipe";
        std::cerr << figure << "\n";
        const bench::PairedSamples samples = bench::run_pairs(pairs, ours, cat, budget);
        if (samples.ours.empty()) {
            std::cout << bench::failed_row_line(figure, baseline, samples.failure) << std::endl;
            continue;
        }
        const bench::Summary s = bench::summarise(samples.ours, samples.base);
        char per_mib[64];
        std::snprintf(per_mib, sizeof per_mib, " (%.1f ms/MiB)", s.ours_median * 1e3 / mib);
        std::cout << bench::row_line(figure, baseline,
                                     bench::seconds_text(s.ours_median) + per_mib + "; peak " +
                                         bench::megabytes_text(bench::median(ours_peak)),
                                     bench::seconds_text(s.base_median) + "; peak " +
                                         bench::megabytes_text(bench::median(base_peak)),
                                     s)
                  << std::endl;
    }
    return 0;
}
