// The figure of a Play on a complete install (not a test), against the loopback site of
// bench/site served over TLS behind an emulated link of 80 ms round trip and 50 Mbit/s:
//   play_bench WORK --tls-port PORT --ca FILE [--pairs N] [--budget SECONDS]
// PORT is the site's TLS port and FILE the CA certificate that signed its certificate (the
// run's own). The publisher's two hosts are two relays (link_emulator.hpp) in front of it.
// A first Play over plain http installs the game and is not timed.
//   ours      launch_game through the dispatcher, from the call to its answer (the game has
//             started): the version manifest, the runtime index from the other host, the
//             runtime's manifest, the check of every installed file, the game's start
//   baseline  curl in one process fetching the same three documents in the same order over
//             the same link: one connection per host, the CA file read once
// Prints one ROW line (bench/common/paired_runs.hpp); progress on standard error.
//
// Threads: the dispatcher's workers and the exit watcher call the sink, whose fields are
// guarded by its `lock`; the relays run their own.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "child_process.hpp"
#include "engine/minecraft/install.hpp"
#include "engine/util/crypto_lifetime.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher_home.hpp"
#include "link_emulator.hpp"
#include "paired_runs.hpp"
#include "site_layout.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRoundTrip = 80ms;
constexpr double kBitsPerSecond = 50e6;

class GameEnds final : public bridge::EventSink {
  public:
    void emit(std::string_view event, std::string) override {
        if (event != "game://closed") return;
        std::lock_guard hold(lock);
        ++closed;
        changed.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 120s, [&] { return closed >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    int closed = 0;
};

// A Play: the time from the call to the answer, then the game's end (not timed).
bench::Sample play(launcher::Dispatcher& dispatcher, GameEnds& ends) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto answered = answer->get_future();
    const int closed = ends.closed;
    const auto start = Clock::now();
    dispatcher.dispatch_command(
        {"launch_game", R"({"opts":{"nick":"BenchPlayer","ram_mb":1024,"java_path":null}})",
         [answer](std::string) { answer->set_value(""); },
         [answer](std::string json) { answer->set_value(json); }});
    if (answered.wait_for(600s) != std::future_status::ready)
        return std::unexpected("launch_game gave no answer within 600 s");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (std::string failure = answered.get(); !failure.empty())
        return std::unexpected("launch_game failed: " + failure);
    if (!ends.wait_for(closed + 1)) return std::unexpected("the game did not end within 120 s");
    return seconds;
}

void set_deployment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
}

std::string argument(int argc, char** argv, const std::string& flag) {
    for (int i = 2; i + 1 < argc; ++i)
        if (argv[i] == flag) return argv[i + 1];
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tls_port = argument(argc, argv, "--tls-port");
    const std::string ca = argument(argc, argv, "--ca");
    if (argc < 2 || tls_port.empty() || ca.empty()) {
        std::cerr << "usage: play_bench WORK --tls-port PORT --ca FILE [--pairs N]\n";
        return 2;
    }
    engine::keep_crypto_state_until_exit();  // as the launcher's entry does
    const fs::path work = fs::absolute(argv[1]);
    const int pairs = bench::pairs_argument(argc, argv, 10);
    const auto budget = bench::budget_argument(argc, argv, std::chrono::seconds(300));
    auto layout = bench::read_layout(work / "layout.tsv");
    const std::string base = layout["base"];

    const fs::path scratch = work / "play";
    const fs::path home = bench::fresh_launcher_home(scratch);

    const std::string figure =
        "Play on a complete install, call to answer (launch_game; TLS, 2 hosts, emulated link "
        "80 ms round trip, 50 Mbit/s)";
    const std::string baseline =
        "curl, one process: the Play's 3 documents in order over the same link (a connection "
        "per host, the CA file read once)";

    // The deployment through its documented variables, as the launcher reads it.
    set_deployment({{"VK_SERVER_HOST", "127.0.0.1"},
                    {"VK_SERVER_ENDPOINT", base + "/maker"},
                    {"VK_PISTON_META_URL", base + "/piston"},
                    {"VK_LAUNCHER_META_URL", base + "/launchermeta"},
                    {"VK_RESOURCES_URL", base + "/resources"},
                    {"VK_FABRIC_META_URL", base + "/fabric/v2/"}});
    {
        std::cerr << "installing (a first Play over plain http, not timed)\n";
        GameEnds ends;
        launcher::Dispatcher installing(engine::Deployment::from_environment(), ends);
        if (auto first = play(installing, ends); !first) {
            std::cout << bench::failed_row_line(figure, baseline, first.error()) << std::endl;
            return 1;
        }
    }

    // The publisher's two hosts, each behind a link of its own.
    const int site_port = std::stoi(tls_port);
    bench::LinkEmulator piston(site_port, kRoundTrip, kBitsPerSecond);
    bench::LinkEmulator launcher_meta(site_port, kRoundTrip, kBitsPerSecond);
    if (piston.port() == 0 || launcher_meta.port() == 0) {
        std::cout << bench::failed_row_line(figure, baseline, "no relay") << std::endl;
        return 1;
    }
    const std::string piston_base = "https://127.0.0.1:" + std::to_string(piston.port());
    const std::string meta_base = "https://127.0.0.1:" + std::to_string(launcher_meta.port());
    // The runtime index names its manifest on the piston host, as the publisher's does.
    const std::string index_path = "launchermeta" + std::string(engine::kJavaRuntimeIndexPath);
    const std::string manifest_path = "/" + layout["runtime_manifest"];
    std::string index = bench::read_file(work / "site" / index_path);
    const std::size_t named = index.find(base + manifest_path);
    if (named == std::string::npos) {
        std::cout << bench::failed_row_line(figure, baseline, "no runtime manifest in the index")
                  << std::endl;
        return 1;
    }
    index.replace(named, base.size(), piston_base);
    const fs::path tls_index = work / "site" / "play-tls" / index_path;
    fs::create_directories(tls_index.parent_path());
    std::ofstream(tls_index, std::ios::binary | std::ios::trunc) << index;
    set_deployment({{"VK_PISTON_META_URL", piston_base + "/piston"},
                    {"VK_LAUNCHER_META_URL", meta_base + "/play-tls/launchermeta"}});
    launcher::DispatcherOptions options;
    options.http.extra_trust_file = ca;
    GameEnds ends;
    launcher::Dispatcher dispatcher(engine::Deployment::from_environment(), ends, options);

    const std::vector<std::string> curl = {
        "curl",
        "-sS",
        "--fail",
        "--cacert",
        ca,
        "-o",
        "/dev/null",
        "-o",
        "/dev/null",
        "-o",
        "/dev/null",
        piston_base + "/piston" + std::string(engine::kVersionManifestPath),
        meta_base + "/play-tls/" + index_path,
        piston_base + manifest_path};
    const auto ours = [&] { return play(dispatcher, ends); };
    const auto base_run = [&]() -> bench::Sample {
        auto run = bench::run_child({.argv = curl}, 120s);
        if (!run) return std::unexpected(run.error());
        return run->seconds;
    };
    std::cerr << "warming up\n";
    if (auto warm = ours(); !warm) {
        std::cout << bench::failed_row_line(figure, baseline, warm.error()) << std::endl;
        return 1;
    }
    if (auto warm = base_run(); !warm) {
        std::cout << bench::failed_row_line(figure, baseline, "curl: " + warm.error()) << std::endl;
        return 1;
    }
    std::cerr << figure << "\n";
    bench::print_row(figure, baseline, bench::run_pairs(pairs, ours, base_run, budget),
                     bench::seconds_text);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    fs::remove_all(work / "site" / "play-tls", ignored);
    return 0;
}
