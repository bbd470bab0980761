// A plain libcurl pool (see curl_pool.hpp). Threads: `next` and `failure` (under `lock`)
// are shared; each thread owns its easy handle and its open file.
#include "curl_pool.hpp"

#include "hex_text.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace bench {

namespace {

// These deleters let unique_ptr free each thread's easy handle, file and digest context on every
// way out of its loop.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One body on its way to its file.
struct Body {
    // Both are borrowed from the working thread, and a Body lasts for one transfer.
    std::FILE* file;
    EVP_MD_CTX* digest;
};

// The libcurl write callback: it feeds each piece to the digest before writing it. A short fwrite
// returns less than size*count, which makes libcurl stop with CURLE_WRITE_ERROR.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    EVP_DigestUpdate(body.digest, data, size * count);
    return std::fwrite(data, size, count, body.file) * size;
}

// Finishes the digest: SHA-1 gives 20 bytes, so 40 hex characters. The context must be initialised
// again before reuse, which the loop does for each file.
std::string hex_of(EVP_MD_CTX* digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest, bytes, &length);
    return bench::hex_text(bytes, length);
}

}  // namespace

std::expected<void, std::string> curl_pool_fetch(const std::vector<Transfer>& list, int transfers) {
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::string failure;
    auto work = [&] {
        std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
        std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
        curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_body);
        // The engine's client reads in pieces of this size too.
        curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, 128L * 1024L);
        // Each thread claims the next index atomically, so every entry is fetched by exactly one
        // thread; a thread stops once the index passes the end.
        for (std::size_t i; (i = next++) < list.size();) {
            std::error_code ignored;
            std::filesystem::create_directories(list[i].path.parent_path(), ignored);
            std::unique_ptr<std::FILE, FileCloser> file(std::fopen(list[i].path.c_str(), "wb"));
            // The code starts as a write error, so a file that cannot be opened, or a digest that
            // cannot start, fails with that code and no transfer.
            CURLcode code = CURLE_WRITE_ERROR;
            Body body{file.get(), digest.get()};
            if (file && EVP_DigestInit_ex(digest.get(), EVP_sha1(), nullptr) == 1) {
                curl_easy_setopt(handle.get(), CURLOPT_URL, list[i].url.c_str());
                curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
                code = curl_easy_perform(handle.get());
            }
            // Thanks to short-circuiting, the digest is only finished when the transfer succeeded
            // and a SHA-1 was given.
            const bool same =
                code == CURLE_OK && (list[i].sha1.empty() || hex_of(digest.get()) == list[i].sha1);
            // release() hands the file to fclose, so the unique_ptr does not close it again, and a
            // failed close counts as a failure. Only the first failure's text is kept, and other
            // threads go on through the list.
            if (!same || !file || std::fclose(file.release()) != 0) {
                std::lock_guard hold(lock);
                if (failure.empty())
                    failure =
                        list[i].url + ": " +
                        (code != CURLE_OK ? curl_easy_strerror(code) : "not the planned file");
            }
        }
    };
    std::vector<std::thread> pool;
    // A transfers count of 0 or less starts no thread and returns success with nothing fetched.
    for (int t = 0; t < transfers; ++t) pool.emplace_back(work);
    for (auto& thread : pool) thread.join();
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

}  // namespace bench
