#pragma once
// Opening a file that is read as it stands (a stored document, an archive, a file to hash)
// only when it is a regular file. A pipe in its place would block the opening until a
// writer comes, a device such as /dev/zero would never end the reading. The file is opened
// without waiting and looked at through the descriptor, so what is checked is what is read.
// Blocking file I/O on the calling thread; no shared state.
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "engine/util/unique_fd.hpp"

namespace engine {

// The file at `path` (links followed) open for reading, or why not: the system's error when
// it cannot be opened, EISDIR for a folder, EINVAL for anything else that is no regular
// file (a pipe, a device). A socket cannot be opened at all (ENXIO).
std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path);

// The whole content of the regular file at `path`, or the error of the opening or a read.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path);

// Whether a regular file or a folder stands at `path` (links followed): what a presence test
// counts as present. A pipe, a device or a socket in a file's place does not count; it is
// replaced as a damaged file is.
bool file_or_folder_at(const std::filesystem::path& path);

// Reads `fd` to its end through `buffer`, handing every piece to `take`; the system's error
// when a read fails.
template <class Take>
std::expected<void, std::error_code> read_pieces(int fd, std::span<char> buffer, Take&& take) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        if (got == 0) return {};
        take(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
    }
}

}  // namespace engine
