#include "launcher/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace launcher {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::error_code last_error() {
    return {errno, std::system_category()};
}

// A name no other writer uses: two overlapping writers of one target each have their own
// temporary file, and the last rename wins whole. It does not end in the target's
// extension, so a half-written file is never taken for the real one.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = "." + target.filename().string() + ".part-" +
                       std::to_string(counter.fetch_add(1)) + "-" +
                       std::to_string(random() % 1000000007u);
    return target.parent_path() / name;
}

#ifdef _WIN32
std::FILE* open_new(const fs::path& path) {
    return _wfopen(path.c_str(), L"wbx");
}
int flush_to_disk(std::FILE* file) {
    return _commit(_fileno(file));
}
#else
std::FILE* open_new(const fs::path& path) {
    return std::fopen(path.c_str(), "wbx");
}
int flush_to_disk(std::FILE* file) {
    return fsync(fileno(file));
}
#endif

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  Durability durability) {
    const fs::path temporary = temporary_beside(target);
    std::error_code failure;
    {
        File file(open_new(temporary));
        if (!file) return std::unexpected(last_error());
        if (!bytes.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            failure = last_error();
        } else if (std::fflush(file.get()) != 0 ||
                   (durability == Durability::flushed && flush_to_disk(file.get()) != 0)) {
            failure = last_error();
        }
        if (!failure && std::fclose(file.release()) != 0) failure = last_error();
    }
    if (!failure) fs::rename(temporary, target, failure);
    if (failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::unexpected(failure);
    }
    return {};
}

}  // namespace launcher
