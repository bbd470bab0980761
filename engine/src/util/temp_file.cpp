// Temporary files beside their targets, and the sweep of leftovers. Threads: see the header;
// nothing here keeps state between calls.
#include "engine/util/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace engine {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

void unlink_path(const fs::path& path) {
    ::unlink(path.c_str());
}

constexpr std::string_view kSuffix = ".part";

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The target's name as a temporary's name carries it; older forms never cut it.
struct Stem {
    std::string_view name;
    bool may_be_cut = false;
};

std::optional<Stem> stem_of_temporary(std::string_view name) {
    // "<name>.<16 hex>.part"
    if (detail::has_temporary_tail(name, kSuffix))
        return Stem{name.substr(0, name.size() - detail::temporary_tail(kSuffix)), true};
    if (!name.starts_with('.')) return std::nullopt;
    // ".<name>.<8 hex>.tmp", as older releases stored their documents
    if (detail::has_temporary_tail(name.substr(1), ".tmp", 8))
        return Stem{name.substr(1, name.size() - 1 - 13)};
    // ".<name>.part-<digits>-<digits>"
    const std::size_t mark = name.rfind(".part-");
    if (mark != std::string_view::npos && mark > 1) {
        const std::string_view numbers = name.substr(mark + 6);
        const std::size_t dash = numbers.find('-');
        if (dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) &&
            all_digits(numbers.substr(dash + 1)))
            return Stem{name.substr(1, mark - 1)};
    }
    return std::nullopt;
}

bool is_temporary_of(std::string_view name, detail::TargetNames& targets) {
    const std::optional<Stem> stem = stem_of_temporary(name);
    if (!stem) return false;
    return stem->may_be_cut ? targets.contains_cut(stem->name, detail::temporary_tail(kSuffix))
                            : targets.contains(stem->name);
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
    std::size_t limit = SIZE_MAX;  // until a name turns out too long
    for (int tries = 0; tries < 16; ++tries) {
        fs::path name = detail::temporary_beside(target, kSuffix, limit);
        int fd = -1;
        if (unnamed) {
            fd = create_locked_unnamed(folder, name);
            if (fd < 0 && errno != EEXIST && errno != ENAMETOOLONG) {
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
        if (fd >= 0)
            return TempFile(detail::HeldTemporary(fd, std::move(name), target, &unlink_path));
        // A target whose name leaves no room for the tail: the next name is cut to fit.
        if (errno == ENAMETOOLONG && limit == SIZE_MAX) {
            limit = detail::name_limit(folder);
            continue;
        }
        if (errno != EEXIST) return std::unexpected(last_error());
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

std::expected<void, std::error_code> TempFile::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd(), bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

std::expected<void, std::error_code> TempFile::sync() {
    if (::fsync(fd()) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> TempFile::commit() {
    return held_.commit();
}

bool is_temporary_name(std::string_view name) {
    return stem_of_temporary(name).has_value();
}

std::size_t sweep_temporaries(const fs::path& folder, std::span<const std::string_view> targets) {
    if (targets.empty()) return 0;
    detail::TargetNames names(folder, targets);
    std::size_t removed = 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) break;
        const fs::path& entry = it->path();
        if (!is_temporary_of(entry.filename().native(), names)) continue;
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
