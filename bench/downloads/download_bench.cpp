// The downloader's figures (not a test), against the loopback site of bench/site:
//   download_bench WORK [--pairs N] [--budget SECONDS]
// WORK holds layout.tsv and site/ as bench/site/generate.py wrote them; the site is served
// at the layout's base. The plan is the one a fresh install makes (client, asset objects,
// Linux libraries, runtime files), built by the engine from the site's documents.
//   fresh   download_all into an empty folder, against a plain libcurl pool of 10 that
//           checks each body's SHA-1 as download_all does (curl_pool.cpp), and against
//           curl --parallel --parallel-max 10, which checks nothing
//   present download_all with every file present, against the hashing limit (the set's
//           bytes over the cores times one core's `openssl speed -evp sha1` rate, computed
//           beside each run) and against xargs -P<cores> openssl sha1 over the same files
// Prints one ROW line per figure (bench/common/paired_runs.hpp); progress on standard error.
//
// Threads: download_all and the pool run their own; the rest runs on the main thread.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "curl_pool.hpp"
#include "engine/http/downloader.hpp"
#include "engine/minecraft/asset_index.hpp"
#include "engine/minecraft/config.hpp"
#include "engine/minecraft/download_plan.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/util/json.hpp"
#include "paired_runs.hpp"
#include "site_layout.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::read_file;
using bench::read_layout;

template <class Document>
Document read_document(const fs::path& file) {
    auto parsed = engine::json::parse_json<Document>(read_file(file));
    if (!parsed) {
        std::cerr << file << ": " << parsed.error().display() << "\n";
        std::exit(1);
    }
    return std::move(parsed).value();
}

struct Plan {
    std::vector<engine::DownloadEntry> entries;
    std::uint64_t bytes = 0;
};

// The plan of a fresh install into `game_dir`, as install builds it; `bytes` is filled in
// once the files are there.
Plan install_plan(const fs::path& work, const fs::path& game_dir) {
    auto layout = read_layout(work / "layout.tsv");
    const fs::path site = work / "site";
    const auto version = read_document<engine::VersionMeta>(site / layout["version_document"]);
    const auto assets = read_document<engine::AssetIndexDocument>(site / layout["asset_index"]);
    const auto runtime = read_document<engine::JavaFileManifest>(site / layout["runtime_manifest"]);
    engine::EngineConfig config = engine::EngineConfig::make(
        game_dir, "1.20.1", {engine::Authentication::Offline{"bench", {}}});
    config.endpoints.resources = layout["base"] + "/resources";
    std::vector<engine::NativeArchive> natives;
    auto plan = engine::build_download_list(
        assets, version, runtime, engine::runtime_dir(config) / layout["runtime_component"], config,
        false, natives);
    if (!plan) {
        std::cerr << "plan: " << plan.error().display() << "\n";
        std::exit(1);
    }
    return {std::move(plan).value(), 0};
}

std::vector<bench::Transfer> transfers_of(const Plan& plan) {
    std::vector<bench::Transfer> list;
    for (const auto& e : plan.entries) list.push_back({e.url, e.path, e.sha1});
    return list;
}

// Before each fresh run: no folder, and no dirty pages of the last run still being written
// back while the next one is timed.
void clear(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ::sync();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bench::Sample timed_download_all(const Plan& plan) {
    const auto start = Clock::now();
    auto done = engine::download_all(plan.entries, nullptr, nullptr);
    const double seconds = seconds_since(start);
    if (!done) return std::unexpected("download_all: " + done.error().display());
    return seconds;
}

// One core's SHA-1 rate in bytes per wall-clock second (so a busy machine lowers it as it
// lowers ours), from openssl speed over 1 MiB blocks.
std::expected<double, std::string> sha1_core_rate(const fs::path& scratch) {
    const fs::path out_file = scratch / "openssl-speed.txt";
    { std::ofstream truncate(out_file); }
    const int fd = ::open(out_file.c_str(), O_WRONLY);
    auto run = bench::run_child({.argv = {"openssl", "speed", "-elapsed", "-evp", "sha1", "-bytes",
                                          "1048576", "-seconds", "1", "-mr"},
                                 .stdout_fd = fd},
                                60s);
    ::close(fd);
    if (!run) return std::unexpected(run.error());
    std::istringstream lines(read_file(out_file));
    for (std::string line; std::getline(lines, line);) {
        // "+F:<n>:sha1:<bytes per second>"
        if (line.rfind("+F:", 0) == 0) return std::stod(line.substr(line.rfind(':') + 1));
    }
    return std::unexpected("openssl speed printed no rate");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: download_bench WORK [--pairs N]\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const fs::path work = fs::absolute(argv[1]);
    const int pairs = bench::pairs_argument(argc, argv, 10);
    const auto budget = bench::budget_argument(argc, argv, std::chrono::seconds(300));
    const fs::path scratch = work / "downloads";
    const fs::path ours_dir = scratch / "ours";
    const fs::path base_dir = scratch / "baseline";
    fs::create_directories(scratch);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    Plan ours_plan = install_plan(work, ours_dir);
    const Plan base_plan = install_plan(work, base_dir);
    const auto base_list = transfers_of(base_plan);
    {
        std::ofstream config(scratch / "curl.conf");
        for (const auto& t : base_list)
            config << "url = \"" << t.url << "\"\noutput = \"" << t.path.string() << "\"\n";
    }

    const auto fresh_ours = [&]() -> bench::Sample {
        clear(ours_dir);
        return timed_download_all(ours_plan);
    };
    const auto fresh_pool = [&]() -> bench::Sample {
        clear(base_dir);
        const auto start = Clock::now();
        auto done = bench::curl_pool_fetch(base_list, 10);
        const double seconds = seconds_since(start);
        if (!done) return std::unexpected("libcurl pool: " + done.error());
        return seconds;
    };
    const auto fresh_curl = [&]() -> bench::Sample {
        clear(base_dir);
        auto run = bench::run_child(
            {.argv = {"curl", "--parallel", "--parallel-max", "10", "--create-dirs", "-s", "-f",
                      "-K", (scratch / "curl.conf").string()}},
            600s);
        if (!run) return std::unexpected(run.error());
        return run->seconds;
    };

    // One unmeasured run of each warms the server's file cache and the connections' path.
    std::cerr << "warming up\n";
    if (auto warm = fresh_ours(); !warm) {
        std::cout << bench::failed_row_line("fresh download_all", "-", warm.error()) << std::endl;
        return 1;
    }
    fresh_pool();
    for (const auto& e : ours_plan.entries) ours_plan.bytes += fs::file_size(e.path);
    char size_text[64];
    std::snprintf(size_text, sizeof size_text, "%zu files, %.0f MB", ours_plan.entries.size(),
                  static_cast<double>(ours_plan.bytes) / 1e6);
    std::cerr << "download plan: " << size_text << "\n";

    const std::string fresh = "fresh download_all (in-order window of 10), " +
                              std::string(size_text) + ", loopback nginx";
    std::cerr << fresh << " vs libcurl pool\n";
    bench::print_row(fresh,
                     "plain libcurl pool: 10 threads, one reused easy handle each, "
                     "SHA-1 (OpenSSL) of each body as it arrives, checked "
                     "(bench/downloads/curl_pool.cpp)",
                     bench::run_pairs(pairs, fresh_ours, fresh_pool, budget), bench::seconds_text);
    std::cerr << fresh << " vs curl --parallel\n";
    bench::print_row(fresh, "curl --parallel --parallel-max 10",
                     bench::run_pairs(pairs, fresh_ours, fresh_curl, budget), bench::seconds_text);

    // Everything present: ours_dir holds the whole set after the last fresh run; it is
    // filled again should that run have failed.
    clear(ours_dir);
    if (auto filled = timed_download_all(ours_plan); !filled) {
        std::cout << bench::failed_row_line("download_all, everything present", "-", filled.error())
                  << std::endl;
        return 1;
    }
    const auto present_ours = [&]() { return timed_download_all(ours_plan); };
    const auto hashing_limit = [&]() -> bench::Sample {
        auto rate = sha1_core_rate(scratch);
        if (!rate) return std::unexpected(rate.error());
        return static_cast<double>(ours_plan.bytes) / (cores * *rate);
    };
    const auto xargs_sha1 = [&]() -> bench::Sample {
        auto run = bench::run_child(
            {.argv = {"sh", "-c",
                      "find '" + ours_dir.string() + "' -type f -print0 | xargs -0 -n64 -P" +
                          std::to_string(cores) + " openssl sha1 >/dev/null"}},
            600s);
        if (!run) return std::unexpected(run.error());
        return run->seconds;
    };
    present_ours();  // warm
    const std::string present = "download_all, everything present (second Play's check), " +
                                std::string(size_text) + " in the page cache";
    std::cerr << present << " vs the hashing limit\n";
    bench::print_row(present,
                     "hashing limit, computed not run: bytes / (" + std::to_string(cores) +
                         " cores x one core's openssl speed -evp sha1 rate)",
                     bench::run_pairs(pairs, present_ours, hashing_limit, budget),
                     bench::seconds_text);
    std::cerr << present << " vs xargs openssl sha1\n";
    bench::print_row(present, "find | xargs -0 -n64 -P" + std::to_string(cores) + " openssl sha1",
                     bench::run_pairs(pairs, present_ours, xargs_sha1, budget),
                     bench::seconds_text);

    clear(scratch);
    return 0;
}
