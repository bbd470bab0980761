// A plain libcurl pool (see curl_pool.hpp). Threads: `next` and `failure` (under `lock`)
// are shared; each thread owns its easy handle and its open file.
#include "curl_pool.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace bench {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

}  // namespace

std::expected<void, std::string> curl_pool_fetch(const std::vector<Transfer>& list, int transfers) {
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::string failure;
    auto work = [&] {
        std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
        curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_body);
        // The engine's client reads in pieces of this size too.
        curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, 128L * 1024L);
        for (std::size_t i; (i = next++) < list.size();) {
            std::error_code ignored;
            std::filesystem::create_directories(list[i].path.parent_path(), ignored);
            std::unique_ptr<std::FILE, FileCloser> file(std::fopen(list[i].path.c_str(), "wb"));
            CURLcode code = CURLE_WRITE_ERROR;
            if (file) {
                curl_easy_setopt(handle.get(), CURLOPT_URL, list[i].url.c_str());
                curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, file.get());
                code = curl_easy_perform(handle.get());
            }
            if (code != CURLE_OK || !file || std::fclose(file.release()) != 0) {
                std::lock_guard hold(lock);
                if (failure.empty()) failure = list[i].url + ": " + curl_easy_strerror(code);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < transfers; ++t) pool.emplace_back(work);
    for (auto& thread : pool) thread.join();
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

}  // namespace bench
