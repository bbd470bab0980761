// Benchmark driver for the downloader (not a test). Subcommands:
//   generate <asset-index.json> <data-dir>   synthetic objects shaped like the index, plus
//                                            20 library-sized files; writes <data-dir>/plan.json
//                                            (the synthetic index) and <data-dir>/libs.tsv
//   curl-config <data-dir> <base-url> <out>  the same transfers as a curl --config list
//   fetch <data-dir> <base-url> <out> [ordered|free]
//                                            downloads the plan into <out>: `download_all`
//                                            (ordered window) or a plain pool of 10 workers
//   verify <data-dir> <base-url> <out>       `download_all` over files already present
// fetch and verify print the wall time and the peak RSS on standard error.
//
// Threads: the pool mode's workers share only an atomic task index and the client.
#include <openssl/evp.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/minecraft/download_plan.hpp"
#include "engine/util/json.hpp"

namespace {

using namespace engine;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha1_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string random_bytes(std::uint64_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    for (; i < size; ++i) bytes[i] = static_cast<char>(random());
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int generate(const std::filesystem::path& index_file, const std::filesystem::path& data) {
    auto index = json::parse_json<AssetIndexDocument>(read_file(index_file));
    if (!index) {
        std::cerr << "asset index: " << index.error().display() << "\n";
        return 1;
    }
    // Same names and sizes; fresh content, so every object has its own hash.
    AssetIndexDocument synthetic;
    std::uint64_t seed = 1;
    for (const auto& [name, object] : index->objects) {
        std::string bytes = random_bytes(object.size, seed++);
        std::string hash = sha1_hex(bytes);
        write_file(data / hash.substr(0, 2) / hash, bytes);
        synthetic.objects[name] = {hash, object.size};
    }
    std::ofstream(data / "plan.json") << json::to_compact_json(synthetic);

    std::ofstream libs(data / "libs.tsv");
    std::mt19937_64 sizes(42);
    for (int n = 0; n < 20; ++n) {
        const std::uint64_t size = 5'000'000 + sizes() % 15'000'001;
        std::string bytes = random_bytes(size, 1'000'000 + n);
        const std::string path =
            "bench/lib-" + std::to_string(n) + "/lib-" + std::to_string(n) + ".jar";
        write_file(data / "libraries" / path, bytes);
        libs << path << '\t' << sha1_hex(bytes) << '\t' << size << '\n';
    }
    return 0;
}

std::vector<DownloadEntry> make_plan(const std::filesystem::path& data, const std::string& base,
                                     const std::filesystem::path& out) {
    auto index = json::parse_json<AssetIndexDocument>(read_file(data / "plan.json"));
    if (!index) {
        std::cerr << "plan.json: " << index.error().display() << "\n";
        std::exit(1);
    }
    VersionMeta version;
    std::istringstream libs(read_file(data / "libs.tsv"));
    std::string path, sha1, size;
    while (std::getline(libs, path, '\t') && std::getline(libs, sha1, '\t') &&
           std::getline(libs, size)) {
        Library library;
        library.name = "bench:" + path;
        library.downloads = LibraryDownloads{
            File{sha1, std::stoll(size), base + "/libraries/" + path, path}, std::nullopt};
        version.libraries.push_back(std::move(library));
    }
    EngineConfig config = EngineConfig::make(out, "bench", {Authentication::Offline{"bench", {}}});
    config.endpoints.resources = base;
    std::vector<NativeArchive> natives;
    // The client jar has no address here, so the plan drops it.
    auto plan = build_download_list(*index, version, {}, out / "runtime", config, false, natives);
    if (!plan) {
        std::cerr << "plan: " << plan.error().display() << "\n";
        std::exit(1);
    }
    return std::move(plan).value();
}

int curl_config(const std::filesystem::path& data, const std::string& base,
                const std::filesystem::path& out) {
    for (const DownloadEntry& e : make_plan(data, base, out)) {
        if (e.url.empty()) continue;
        std::cout << "url = \"" << e.url << "\"\noutput = \"" << e.path.string() << "\"\n";
    }
    return 0;
}

// A plain pool of 10 workers: no in-order window, the next task starts as soon as any
// worker is free.
std::expected<void, EngineError> free_pool(const std::vector<DownloadEntry>& plan) {
    std::vector<DownloadTask> tasks;
    for (const auto& e : plan)
        if (auto t = plan_download_task(e)) tasks.push_back(std::move(*t));
    auto client = std::make_shared<http::Client>();
    auto counter = std::make_shared<DownloadCounter>();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 10; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < tasks.size();)
                if (!download_task(tasks[i], counter, nullptr, client, tasks.size())) failed = true;
        });
    }
    for (auto& w : workers) w.join();
    if (failed) return std::unexpected(EngineError::message("a transfer failed"));
    return {};
}

int run(const std::string& mode, const std::filesystem::path& data, const std::string& base,
        const std::filesystem::path& out) {
    std::vector<DownloadEntry> plan = make_plan(data, base, out);
    const auto started = std::chrono::steady_clock::now();
    auto done = mode == "free" ? free_pool(plan) : download_all(plan, nullptr, nullptr);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%s: %zu entries, %.3f s, peak RSS %.1f MB\n", mode.c_str(), plan.size(),
                 seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (!done) {
        std::cerr << "failed: " << done.error().display() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "generate") return generate(args[1], args[2]);
    if (args.size() == 4 && args[0] == "curl-config") return curl_config(args[1], args[2], args[3]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "fetch")
        return run(args.size() == 5 ? args[4] : "ordered", args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "verify") return run("verify", args[1], args[2], args[3]);
    std::cerr << "usage: see the head of download_bench.cpp\n";
    return 2;
}
