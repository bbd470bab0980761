// Benchmark driver for the mod synchronisation (not a test):
//   sync_bench <work-dir> [runs]
// Generates 50 mods of 1-8 MB under <work-dir>/data (once), serves them and their manifest
// from memory on a loopback server, and times, `runs` times each:
//   first sync    sync_mods into an empty mod folder
//   curl          one curl fetching the same 50 URLs one after another (connection reused),
//                 and 50 curl processes one after another
//   second sync   sync_mods with every mod present (hashing only)
//   sha256sum     one sha256sum over the same 50 files
// and prints the medians and the ratios.
//
// Threads: the server's workers read the immutable bodies; the main thread runs the rest.
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dispatcher.hpp"
#include "launcher/json_text.hpp"
#include "launcher/sha256.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMods = 50;

class NullSink final : public launcher::EventSink {
  public:
    void emit(std::string_view, std::string) override {}
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Deterministic sizes and contents, so a second run reuses the data.
void generate(const fs::path& data) {
    fs::create_directories(data);
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::uint64_t> size(1u << 20, 8u << 20);
    for (int i = 0; i < kMods; ++i) {
        std::string bytes(size(random), '\0');
        for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + j, &word, 8);
        }
        write_file(data / ("mod-" + std::to_string(i) + ".jar"), bytes);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void run_or_die(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
}

double time_sync(launcher::Dispatcher& dispatcher) {
    std::promise<std::string> answer;
    auto answered = answer.get_future();
    auto shared = std::make_shared<std::promise<std::string>>(std::move(answer));
    launcher::Invocation invocation{
        "sync_mods", "{}", [shared](std::string json) { shared->set_value("ok " + json); },
        [shared](std::string json) { shared->set_value("failed " + json); }};
    const auto start = Clock::now();
    dispatcher.dispatch_command(std::move(invocation));
    const std::string result = answered.get();
    const double elapsed = seconds_since(start);
    if (result != "ok null") {
        std::cerr << "sync_mods " << result << "\n";
        std::exit(1);
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sync_bench <work-dir> [runs]\n";
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path data = work / "data";
    if (!fs::exists(data / ("mod-" + std::to_string(kMods - 1) + ".jar"))) {
        std::cout << "generating " << kMods << " mods under " << data << "\n";
        generate(data);
    }

    std::map<std::string, std::string> bodies;
    std::uint64_t total_bytes = 0;
    for (int i = 0; i < kMods; ++i) {
        const std::string name = "mod-" + std::to_string(i) + ".jar";
        bodies[name] = read_file(data / name);
        total_bytes += bodies[name].size();
    }

    httplib::Server server;
    std::string manifest;
    server.Get("/launcher-manifest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
    });
    server.Get(R"(/m/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        const auto it = bodies.find(req.matches[1]);
        if (it == bodies.end()) {
            res.status = 404;
            return;
        }
        const std::string& body = it->second;
        res.set_content_provider(
            body.size(), "application/java-archive",
            [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::string files;
    std::string curl_args;
    std::string sha_args;
    std::vector<std::string> urls;
    for (const auto& [name, body] : bodies) {
        if (!files.empty()) files += ",";
        const std::string url = base + "/m/" + name;
        urls.push_back(url);
        files += "{\"path\":" + launcher::json_string(name) +
                 ",\"size\":" + std::to_string(body.size()) + ",\"sha256\":\"" +
                 launcher::sha256_hex(body) + "\",\"url\":\"" + url + "\"}";
        curl_args += " -o '" + (work / "curl" / name).string() + "' '" + url + "'";
    }
    manifest = R"({"project":"bench","launcher_version":"1","mods":{"version":"1","files":[)" +
               files + "]}}";

    // The launcher's game directory under the work folder.
    const fs::path home = work / "home";
    setenv("APPDATA", home.c_str(), 1);
    const fs::path mods = home / ".minecraft" / "mods";
    for (const auto& [name, body] : bodies) sha_args += " '" + (mods / name).string() + "'";

    NullSink sink;
    engine::Deployment deployment;
    deployment.server_endpoint = base;
    launcher::Dispatcher dispatcher(deployment, sink);

    std::vector<double> first, second, curl_one, curl_each, sha;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(mods);
        first.push_back(time_sync(dispatcher));
        second.push_back(time_sync(dispatcher));

        fs::remove_all(work / "curl");
        fs::create_directories(work / "curl");
        auto start = Clock::now();
        run_or_die("curl -s -f" + curl_args);
        curl_one.push_back(seconds_since(start));

        fs::remove_all(work / "curl");
        fs::create_directories(work / "curl");
        start = Clock::now();
        for (std::size_t i = 0; i < urls.size(); ++i) {
            run_or_die("curl -s -f -o '" + (work / "curl" / ("f" + std::to_string(i))).string() +
                       "' '" + urls[i] + "'");
        }
        curl_each.push_back(seconds_since(start));

        start = Clock::now();
        run_or_die("sha256sum" + sha_args + " >/dev/null");
        sha.push_back(seconds_since(start));
    }
    server.stop();
    serving.join();

    std::printf("%d mods, %.1f MB, %d runs (medians)\n", kMods, total_bytes / 1e6, runs);
    std::printf("first sync            %.3f s\n", median(first));
    std::printf("curl, one process     %.3f s\n", median(curl_one));
    std::printf("curl, 50 processes    %.3f s\n", median(curl_each));
    std::printf("second sync           %.3f s\n", median(second));
    std::printf("sha256sum             %.3f s\n", median(sha));
    std::printf("first sync / curl (one process)   = %.2fx   (target <= 1.1x)\n",
                median(first) / median(curl_one));
    std::printf("first sync / curl (50 processes)  = %.2fx\n", median(first) / median(curl_each));
    std::printf("second sync / sha256sum           = %.2fx   (target <= 0.5x)\n",
                median(second) / median(sha));
    return 0;
}
