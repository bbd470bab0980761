// Temporary files beside their targets, and the sweep of leftovers. Threads: see the header;
// nothing here keeps state between calls.
#include "engine/util/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace engine {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

std::uint64_t random_tag() {
    std::uint64_t tag = 0;
    while (::getrandom(&tag, sizeof tag, 0) != static_cast<ssize_t>(sizeof tag)) {
        if (errno != EINTR) break;
    }
    return tag;
}

fs::path temporary_name(const fs::path& target) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part",
                  static_cast<unsigned long long>(random_tag()));
    fs::path name = target;
    name += suffix;
    return name;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An unnamed file in the folder, locked, then given its name: the name is never seen
// without its lock. Gives -1 with errno set when the file system cannot do this.
int create_locked_unnamed(const fs::path& folder, const fs::path& name) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The plain way, for file systems without unnamed files: the lock follows the creation
// at once, which leaves a sweep in another process a window of a few instructions.
int create_locked_named(const fs::path& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    return fd;
}

}  // namespace

std::expected<TempFile, std::error_code> TempFile::create(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    bool unnamed = true;
    for (int tries = 0; tries < 16; ++tries) {
        fs::path name = temporary_name(target);
        int fd = -1;
        if (unnamed) {
            fd = create_locked_unnamed(folder, name);
            if (fd < 0 && errno != EEXIST) {
                // ENOENT or ENOTDIR: the folder itself is missing; anything else is a file
                // system (or a /proc) that cannot link unnamed files.
                if (errno == ENOENT || errno == ENOTDIR) {
                    std::error_code error;
                    if (!fs::is_directory(folder, error)) return std::unexpected(last_error());
                }
                unnamed = false;
                fd = create_locked_named(name);
            }
        } else {
            fd = create_locked_named(name);
        }
        if (fd >= 0) return TempFile(fd, std::move(name), target);
        if (errno != EEXIST) return std::unexpected(last_error());
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)) {
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() {
    // Removed while still locked, so no sweep races the removal.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::expected<void, std::error_code> TempFile::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

std::expected<void, std::error_code> TempFile::sync() {
    if (::fsync(fd_) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> TempFile::commit() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(last_error());
    path_.clear();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
}

bool is_temporary_name(std::string_view name) {
    // "<name>.<16 hex>.part"
    constexpr std::size_t kTail = 1 + 16 + 5;
    if (name.size() > kTail && name.ends_with(".part") && name[name.size() - kTail] == '.') {
        bool hex = true;
        for (std::size_t i = name.size() - kTail + 1; i < name.size() - 5; ++i)
            hex = hex && is_lower_hex(name[i]);
        if (hex) return true;
    }
    // ".<name>.<8 hex>.tmp", as older releases stored their documents
    constexpr std::size_t kOldTail = 1 + 8 + 4;
    if (name.size() > kOldTail + 1 && name.front() == '.' && name.ends_with(".tmp") &&
        name[name.size() - kOldTail] == '.') {
        bool hex = true;
        for (std::size_t i = name.size() - kOldTail + 1; i < name.size() - 4; ++i)
            hex = hex && is_lower_hex(name[i]);
        if (hex) return true;
    }
    // ".<name>.part-<digits>-<digits>"
    if (name.size() > 1 && name.front() == '.') {
        const std::size_t mark = name.rfind(".part-");
        if (mark != std::string_view::npos && mark > 1) {
            const std::string_view numbers = name.substr(mark + 6);
            const std::size_t dash = numbers.find('-');
            if (dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) &&
                all_digits(numbers.substr(dash + 1)))
                return true;
        }
    }
    return false;
}

std::size_t sweep_temporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) break;
        const fs::path& entry = it->path();
        if (!is_temporary_name(entry.filename().native())) continue;
        const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // Only a regular file whose writer is gone, and only while the name still is it.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(entry.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlink(entry.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace engine
