// Temporary folders beside their targets, their sweep, and removal that never follows a
// link. Threads: see the header; nothing here keeps state between calls.
#include "engine/util/temp_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "engine/util/unique_fd.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".partdir";

std::error_code last_error() {
    return {errno, std::system_category()};
}

UniqueFd open_folder(const fs::path& folder) {
    return UniqueFd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folder `name` in `parent`, opened without following a link.
UniqueFd open_child_folder(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether `name` in `parent` still is the object open at `fd`.
bool still_named(int parent, const char* name, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The names in the folder open at `fd`, "." and ".." left out.
std::expected<std::vector<std::string>, std::error_code> list(int fd) {
    const int copy = ::dup(fd);
    if (copy < 0) return std::unexpected(last_error());
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const std::error_code error = last_error();
        ::close(copy);
        return std::unexpected(error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const std::error_code error = errno != 0 ? last_error() : std::error_code();
    ::closedir(dir);
    if (error) return std::unexpected(error);
    return names;
}

// Removes `name` in `parent` and all below it. Each folder is opened from its parent with
// O_NOFOLLOW, so a link, even one swapped in on the way, is only ever unlinked.
std::expected<void, std::error_code> remove_at(int parent, const char* name) {
    UniqueFd folder = open_child_folder(parent, name);
    if (!folder) {
        if (errno == ENOENT) return {};
        if (errno != ENOTDIR && errno != ELOOP) return std::unexpected(last_error());
        if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT)
            return std::unexpected(last_error());
        return {};
    }
    auto names = list(folder.get());
    if (!names) return std::unexpected(names.error());
    for (const std::string& child : *names) {
        struct stat info {};
        if (::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(last_error());
        }
        if (S_ISDIR(info.st_mode)) {
            if (auto done = remove_at(folder.get(), child.c_str()); !done) return done;
        } else if (::unlinkat(folder.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
            return std::unexpected(last_error());
        }
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return std::unexpected(last_error());
    return {};
}

void remove_folder_tree(const fs::path& path) {
    (void)remove_tree(path);
}

}  // namespace

std::expected<TempFolder, std::error_code> TempFolder::create(const fs::path& target) {
    const fs::path folder = target.parent_path();
    const UniqueFd parent = open_folder(folder);
    if (!parent) return std::unexpected(last_error());
    std::size_t limit = SIZE_MAX;  // until a name turns out too long
    for (int tries = 0; tries < 16; ++tries) {
        const std::string name =
            detail::temporary_beside(target, kSuffix, limit).filename().string();
        if (::mkdirat(parent.get(), name.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            // A target whose name leaves no room for the tail: the next name is cut to fit.
            if (errno == ENAMETOOLONG && limit == SIZE_MAX) {
                limit = detail::name_limit(folder);
                continue;
            }
            return std::unexpected(last_error());
        }
        UniqueFd fd = open_child_folder(parent.get(), name.c_str());
        if (!fd) {
            if (errno == ENOENT) continue;  // swept before it could be locked
            return std::unexpected(last_error());
        }
        // A sweep that took the folder before the lock did removes it; so does one that
        // finished just before: either way, another name.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
            !still_named(parent.get(), name.c_str(), fd.get()))
            continue;
        return TempFolder(
            detail::HeldTemporary(fd.release(), folder / name, target, &remove_folder_tree));
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

std::expected<void, std::error_code> TempFolder::commit() {
    return held_.commit();
}

bool is_temporary_folder_name(std::string_view name) {
    return detail::has_temporary_tail(name, kSuffix);
}

std::size_t sweep_temporary_folders(const fs::path& folder,
                                    std::span<const std::string_view> targets) {
    if (targets.empty()) return 0;
    const UniqueFd parent = open_folder(folder);
    if (!parent) return 0;
    auto names = list(parent.get());
    if (!names) return 0;
    detail::TargetNames ours(folder, targets);
    constexpr std::size_t kTail = detail::temporary_tail(kSuffix);
    std::size_t removed = 0;
    for (const std::string& name : *names) {
        if (!is_temporary_folder_name(name) ||
            !ours.contains_cut(std::string_view(name).substr(0, name.size() - kTail), kTail))
            continue;
        const UniqueFd held = open_child_folder(parent.get(), name.c_str());
        // Only a real folder whose builder is gone, and only while the name still is it.
        if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 ||
            !still_named(parent.get(), name.c_str(), held.get()))
            continue;
        if (remove_at(parent.get(), name.c_str())) ++removed;
    }
    return removed;
}

std::expected<void, std::error_code> remove_tree(const fs::path& path) {
    const UniqueFd parent = open_folder(path.parent_path());
    if (!parent) return std::unexpected(last_error());
    return remove_at(parent.get(), path.filename().c_str());
}

}  // namespace engine
