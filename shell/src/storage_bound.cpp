/*
 * Measures how much disk space a folder tree occupies by counting allocated blocks rather than
 * file lengths, and turns byte counts into shares of a volume's capacity.
 */
#include "shell/storage_bound.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

namespace shell {
namespace {

std::uint64_t allocated(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    // lstat reports a symlink's own blocks, not those of its target. A path that cannot be read
    // counts as 0.
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

}  // namespace

double volume_share(std::uint64_t bytes, std::uint64_t capacity) {
    if (capacity == 0) return -1;
    if (bytes >= capacity) return 1;
    const double share = static_cast<double>(bytes) / static_cast<double>(capacity);
    return bytes == 0 ? 0 : std::max(share, std::numeric_limits<double>::min());
}

std::uint64_t disk_usage(const std::filesystem::path& folder) {
    std::error_code error;
    // A missing path, or a symlink to a folder, measures 0.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return 0;
    // Folder by folder, so that one that goes away while it is read (the web view writes
    // and removes files all the time) costs only itself.
    std::uint64_t total = allocated(folder);
    std::vector<std::filesystem::path> folders{folder};
    while (!folders.empty()) {
        const std::filesystem::path current = std::move(folders.back());
        folders.pop_back();
        std::filesystem::directory_iterator it(current, error);
        for (const std::filesystem::directory_iterator end; !error && it != end;
             it.increment(error)) {
            total += allocated(it->path());
            // A link to a folder counts its own blocks but is never followed.
            if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
            // Cleared for each entry, so one failed check does not end the loop over the remaining
            // entries.
            error.clear();
        }
        // Cleared for each folder, so a folder that cannot be opened does not stop the others on
        // the stack.
        error.clear();
    }
    return total;
}

}  // namespace shell
