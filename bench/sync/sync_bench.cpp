// The mod synchronisation's figures (not a test), against the loopback site of bench/site:
//   sync_bench WORK [--pairs N] [--budget SECONDS]
// The site's sync/ folder holds 50 mods and their launcher manifest; the back-end's
// dispatcher runs sync_mods as the page does, with the game folder under WORK.
//   first sync   into an empty mod folder, against one process fetching the same URLs one
//                after another with one reused libcurl handle, hashing each body with
//                OpenSSL's SHA-256 as it arrives and writing it to its file
//   second sync  every mod present, against `openssl sha256` over the same files, one
//                process, one file after another as the sync goes
// Prints one ROW line per figure (bench/common/paired_runs.hpp); progress on standard error.
//
// Threads: the dispatcher's worker runs sync_mods; the main thread waits for its answer
// and runs the baselines.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "child_process.hpp"
#include "hex_text.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/manifest/manifest.hpp"
#include "paired_runs.hpp"
#include "site_layout.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class NullSink final : public bridge::EventSink {
  public:
    void emit(std::string_view, std::string) override {}
};

using bench::read_file;
using bench::read_layout;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void clear(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ::sync();
}

bench::Sample timed_sync(launcher::Dispatcher& dispatcher) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto answered = answer->get_future();
    const auto start = Clock::now();
    dispatcher.dispatch_command(
        {"sync_mods", "{}", [answer](std::string json) { answer->set_value("ok " + json); },
         [answer](std::string json) { answer->set_value("failed " + json); }});
    if (answered.wait_for(600s) != std::future_status::ready)
        return std::unexpected("sync_mods gave no answer within 600 s");
    const std::string result = answered.get();
    const double seconds = seconds_since(start);
    if (result != "ok null") return std::unexpected("sync_mods " + result);
    return seconds;
}

// The first-sync baseline: fetch, hash and write, one file after another.
class SequentialFetch {
  public:
    SequentialFetch() : handle_(curl_easy_init()), digest_(EVP_MD_CTX_new()) {
        curl_easy_setopt(handle_.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &SequentialFetch::body);
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, this);
    }

    std::expected<void, std::string> run(const std::vector<launcher::ModFile>& mods,
                                         const fs::path& folder) {
        fs::create_directories(folder);
        for (const auto& mod : mods) {
            file_ = std::fopen((folder / mod.path).c_str(), "wb");
            if (file_ == nullptr) return std::unexpected(mod.path + ": cannot create");
            EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
            curl_easy_setopt(handle_.get(), CURLOPT_URL, mod.url.c_str());
            const CURLcode code = curl_easy_perform(handle_.get());
            const bool closed = std::fclose(file_) == 0;
            if (code != CURLE_OK) return std::unexpected(mod.url + ": " + curl_easy_strerror(code));
            if (!closed) return std::unexpected(mod.path + ": write failed");
            unsigned char sum[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(digest_.get(), sum, &length);
            if (bench::hex_text(sum, length) != mod.sha256)
                return std::unexpected(mod.path + ": hash differs");
        }
        return {};
    }

  private:
    static std::size_t body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<SequentialFetch*>(self_ptr);
        EVP_DigestUpdate(self->digest_.get(), data, size * count);
        return std::fwrite(data, size, count, self->file_) * size;
    }
    struct CurlDeleter {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    struct DigestDeleter {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<CURL, CurlDeleter> handle_;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
    std::FILE* file_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sync_bench WORK [--pairs N]\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const fs::path work = fs::absolute(argv[1]);
    const int pairs = bench::pairs_argument(argc, argv, 10);
    const auto budget = bench::budget_argument(argc, argv, std::chrono::seconds(300));
    auto layout = read_layout(work / "layout.tsv");
    auto manifest = engine::json::parse_json<launcher::RawManifest>(
        read_file(work / "site" / layout["sync_manifest"]));
    if (!manifest) {
        std::cerr << "sync manifest: " << manifest.error().display() << "\n";
        return 1;
    }
    const std::vector<launcher::ModFile>& mods = manifest->mods.files;
    std::uint64_t bytes = 0;
    for (const auto& mod : mods) bytes += mod.size;

    // The launcher's game folder lies under APPDATA when it is set.
    const fs::path scratch = work / "sync";
    const fs::path home = scratch / "home";
    const fs::path mods_dir = home / ".minecraft" / "mods";
    const fs::path base_dir = scratch / "baseline";
    ::setenv("APPDATA", home.c_str(), 1);
    // The deployment through its documented variables, as the launcher reads it.
    ::setenv("VK_SERVER_HOST", "127.0.0.1", 1);
    ::setenv(
        "VK_SERVER_ENDPOINT",
        (layout["base"] + "/" + fs::path(layout["sync_manifest"]).parent_path().string()).c_str(),
        1);
    NullSink sink;
    launcher::Dispatcher dispatcher(engine::Deployment::from_environment(), sink);
    SequentialFetch fetch;

    const auto first_ours = [&]() -> bench::Sample {
        clear(mods_dir);
        return timed_sync(dispatcher);
    };
    const auto first_base = [&]() -> bench::Sample {
        clear(base_dir);
        const auto start = Clock::now();
        auto done = fetch.run(mods, base_dir);
        const double seconds = seconds_since(start);
        if (!done) return std::unexpected(done.error());
        return seconds;
    };
    std::vector<std::string> sha_command = {"openssl", "sha256"};
    for (const auto& mod : mods) sha_command.push_back((mods_dir / mod.path).string());
    const auto second_ours = [&]() { return timed_sync(dispatcher); };
    const auto second_base = [&]() -> bench::Sample {
        auto run = bench::run_child({.argv = sha_command}, 600s);
        if (!run) return std::unexpected(run.error());
        return run->seconds;
    };

    char size_text[64];
    std::snprintf(size_text, sizeof size_text, "%zu mods, %.0f MB", mods.size(),
                  static_cast<double>(bytes) / 1e6);
    const std::string first = "mod sync, first sync (" + std::string(size_text) + ", loopback)";
    std::cerr << "warming up\n";
    if (auto warm = first_ours(); !warm) {
        std::cout << bench::failed_row_line(first, "-", warm.error()) << std::endl;
        return 1;
    }
    first_base();
    std::cerr << first << "\n";
    bench::print_row(first,
                     "sequential libcurl fetch, one reused handle, SHA-256 (OpenSSL) of each "
                     "body as it arrives, written to its file",
                     bench::run_pairs(pairs, first_ours, first_base, budget), bench::seconds_text);

    const std::string second =
        "mod sync, second sync (" + std::string(size_text) + " present, in the page cache)";
    clear(mods_dir);
    if (auto filled = timed_sync(dispatcher); !filled) {
        std::cout << bench::failed_row_line(second, "-", filled.error()) << std::endl;
        return 1;
    }
    second_base();  // warm
    std::cerr << second << "\n";
    bench::print_row(second, "openssl sha256 over the same files, one process, one after another",
                     bench::run_pairs(pairs, second_ours, second_base, budget),
                     bench::seconds_text);
    clear(scratch);
    return 0;
}
