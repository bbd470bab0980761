// Threads: see regular_file.hpp; nothing here keeps state between calls.
#include "engine/util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace engine {
namespace {

std::error_code system_error(int code) {
    return {code, std::system_category()};
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a pipe from holding the opening; it changes nothing for a regular
    // file, so it stays. O_NOCTTY: a terminal named here never becomes the launcher's
    // controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(system_error(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(system_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(system_error(EINVAL));
    return fd;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return std::unexpected(file.error());
    std::string text;
    char buffer[65536];
    auto read = read_pieces(file->get(), buffer, [&](std::span<const char> piece) {
        text.append(piece.begin(), piece.end());
    });
    if (!read) return std::unexpected(read.error());
    return text;
}

bool file_or_folder_at(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status);
}

}  // namespace engine
