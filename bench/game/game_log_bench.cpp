// The game-output figure of a whole Play (not a test), against the loopback site of
// bench/site:
//   game_log_bench WORK [--pairs N] [--lines N] [--budget SECONDS]
// The back-end's dispatcher with a counting event sink runs sync_mods and launch_game the
// way the page does after a click on Play; the site's stand-in game (BenchGame.java)
// prints N lines of 100 bytes (200,000 by default) as fast as it can. The first Play
// installs the game and is not timed; the game's start-up is warm from it.
//   ours      from "game://started" to "game://closed" (the game process's end), and the
//             lines that reached the sink per second up to the last "game://log"
//   baseline  the same java command line, in the same folder, its output read by cat,
//             from its start to the game process's end
// Prints one ROW line (bench/common/paired_runs.hpp); progress on standard error.
//
// Threads: the dispatcher's workers, the emitter's threads and the exit watcher call the
// sink; every field of Counter is guarded by its `lock`.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "child_process.hpp"
#include "engine/util/crypto_lifetime.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher_home.hpp"
#include "paired_runs.hpp"
#include "site_layout.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Counter final : public bridge::EventSink {
  public:
    void emit(std::string_view event, std::string) override {
        std::lock_guard hold(lock);
        const auto now = Clock::now();
        if (event == "game://log") {
            ++lines;
            last_line = now;
        } else if (event == "game://started") {
            started = now;
        } else if (event == "game://closed") {
            closed = now;
        }
        changed.notify_all();
    }

    void reset() {
        std::lock_guard hold(lock);
        lines = 0;
        started.reset();
        closed.reset();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t lines = 0;
    Clock::time_point last_line;
    std::optional<Clock::time_point> started;
    std::optional<Clock::time_point> closed;
};

using bench::read_file;
using bench::read_layout;

// Runs one command and waits for its answer: empty on success, else the reason.
std::string call(launcher::Dispatcher& dispatcher, const std::string& name,
                 const std::string& args) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto answered = answer->get_future();
    dispatcher.dispatch_command({name, args, [answer](std::string) { answer->set_value(""); },
                                 [answer](std::string json) { answer->set_value(json); }});
    if (answered.wait_for(600s) != std::future_status::ready)
        return name + " gave no answer within 600 s";
    std::string failure = answered.get();
    return failure.empty() ? "" : name + " failed: " + failure;
}

struct PlayResult {
    double seconds = 0;       // started to closed
    double lines_per_s = 0;   // delivered lines over started to the last line
    std::uint64_t lines = 0;  // delivered
};

// A Play: the sync, then the launch; waits for the game's end and, a while longer, for
// the expected lines.
std::expected<PlayResult, std::string> play(launcher::Dispatcher& dispatcher, Counter& counter,
                                            std::uint64_t expected_lines) {
    counter.reset();
    if (auto failed = call(dispatcher, "sync_mods", "{}"); !failed.empty())
        return std::unexpected(failed);
    if (auto failed = call(dispatcher, "launch_game",
                           R"({"opts":{"nick":"BenchPlayer","ram_mb":1024,"java_path":null}})");
        !failed.empty())
        return std::unexpected(failed);
    std::unique_lock hold(counter.lock);
    if (!counter.changed.wait_for(hold, 600s, [&] { return counter.closed.has_value(); }))
        return std::unexpected("the game did not close within 600 s");
    // Lines still on their way to the sink when the game ended.
    counter.changed.wait_for(hold, 60s, [&] { return counter.lines >= expected_lines; });
    if (!counter.started) return std::unexpected("no game://started");
    PlayResult result;
    result.seconds = std::chrono::duration<double>(*counter.closed - *counter.started).count();
    result.lines = counter.lines;
    const double span = std::chrono::duration<double>(counter.last_line - *counter.started).count();
    result.lines_per_s = counter.lines > 0 && span > 0 ? counter.lines / span : 0;
    return result;
}

// The NUL-separated command line the game wrote.
std::vector<std::string> command_line(const fs::path& file) {
    std::vector<std::string> argv;
    std::istringstream in(read_file(file));
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    return argv;
}

std::string per_second_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    std::string digits = buffer, out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: game_log_bench WORK [--pairs N] [--lines N]\n";
        return 2;
    }
    engine::keep_crypto_state_until_exit();  // as the launcher's entry does
    const fs::path work = fs::absolute(argv[1]);
    const int pairs = bench::pairs_argument(argc, argv, 5);
    const auto budget = bench::budget_argument(argc, argv, std::chrono::seconds(300));
    std::uint64_t lines = 200'000;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--lines") lines = std::stoull(argv[i + 1]);
    auto layout = read_layout(work / "layout.tsv");
    const std::string base = layout["base"];

    const fs::path scratch = work / "game-log";
    const fs::path home = bench::fresh_launcher_home(scratch);
    const fs::path game_dir = home / ".minecraft";
    const fs::path ran = scratch / "ran";

    // The deployment through its documented variables, as the launcher reads it.
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"VK_SERVER_HOST", "127.0.0.1"},
                                            {"VK_SERVER_ENDPOINT", base + "/maker"},
                                            {"VK_PISTON_META_URL", base + "/piston"},
                                            {"VK_LAUNCHER_META_URL", base + "/launchermeta"},
                                            {"VK_RESOURCES_URL", base + "/resources"},
                                            {"VK_FABRIC_META_URL", base + "/fabric/v2/"}})
        ::setenv(name.c_str(), value.c_str(), 1);
    Counter counter;
    launcher::Dispatcher dispatcher(engine::Deployment::from_environment(), counter);

    char figure_text[160];
    std::snprintf(figure_text, sizeof figure_text,
                  "game printing %s lines of 100 bytes, launched by Play (dispatcher, counting "
                  "sink): game start to game process end",
                  per_second_text(static_cast<double>(lines)).c_str());
    const std::string figure = figure_text;
    const std::string baseline = "the same java command, its output read by cat";

    // The first Play installs the game and leaves the game's command line, which does not
    // depend on what the game prints.
    std::cerr << "installing (a first Play, not timed)\n";
    ::setenv("VK_BENCH_GAME_RAN", ran.c_str(), 1);
    if (auto first = play(dispatcher, counter, 1); !first) {
        std::cout << bench::failed_row_line(figure, baseline, first.error()) << std::endl;
        return 1;
    }
    ::unsetenv("VK_BENCH_GAME_RAN");
    ::setenv("VK_BENCH_GAME_LINES", std::to_string(lines).c_str(), 1);
    const std::vector<std::string> java = command_line(ran);
    if (java.empty()) {
        std::cout << bench::failed_row_line(figure, baseline, "the game left no command line")
                  << std::endl;
        return 1;
    }

    std::vector<double> rates;
    std::uint64_t fewest = lines;
    const auto ours = [&]() -> bench::Sample {
        auto result = play(dispatcher, counter, lines);
        if (!result) return std::unexpected(result.error());
        rates.push_back(result->lines_per_s);
        fewest = std::min(fewest, result->lines);
        return result->seconds;
    };
    const auto with_cat = [&]() -> bench::Sample {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
        auto cat = bench::Child::start({.argv = {"cat"}, .stdin_fd = pipe_fds[0]});
        auto game = bench::Child::start({.argv = java, .cwd = game_dir, .stdout_fd = pipe_fds[1]});
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (!cat || !game) return std::unexpected("cannot start java | cat");
        auto ended = game->wait(600s);
        auto cat_ended = cat->wait(60s);
        if (!ended) return std::unexpected("java: " + ended.error());
        if (ended->exit_code != 0)
            return std::unexpected("java ended with " + std::to_string(ended->exit_code));
        if (!cat_ended) return std::unexpected("cat: " + cat_ended.error());
        return ended->seconds;
    };
    std::cerr << figure << "\n";
    const bench::PairedSamples samples = bench::run_pairs(pairs, ours, with_cat, budget);
    if (samples.ours.empty()) {
        std::cout << bench::failed_row_line(figure, baseline, samples.failure) << std::endl;
        return 0;
    }
    const bench::Summary s = bench::summarise(samples.ours, samples.base);
    std::string ours_text = bench::seconds_text(s.ours_median) + "; " +
                            per_second_text(bench::median(rates)) + " lines/s to the sink";
    if (fewest < lines)
        ours_text +=
            "; as few as " + per_second_text(static_cast<double>(fewest)) + " lines delivered";
    const std::string base_text = bench::seconds_text(s.base_median) + "; " +
                                  per_second_text(lines / s.base_median) + " lines/s";
    std::cout << bench::row_line(figure, baseline, ours_text, base_text, s) << std::endl;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);  // the installed game
    return 0;
}
