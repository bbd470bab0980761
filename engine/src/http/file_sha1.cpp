// Threads: see file_sha1.hpp; each thread reads through a buffer of its own.
#include "engine/http/file_sha1.hpp"

#include <optional>
#include <vector>

#include "engine/http/sha1_digest.hpp"
#include "engine/util/regular_file.hpp"

namespace engine {
namespace {

std::unexpected<EngineError> io_error(std::error_code code) {
    return std::unexpected(EngineError::io(code));
}

// The SHA-1 of what remains to be read from `fd`.
std::expected<std::string, EngineError> sha1_of(int fd) {
    constexpr std::size_t kBufferSize = 256 * 1024;
    thread_local std::vector<char> buffer(kBufferSize);

    auto digest = Sha1Digest::start();
    if (!digest) return io_error(digest.error());
    auto read =
        read_pieces(fd, buffer, [&](std::span<const char> piece) { digest->update(piece); });
    if (!read) return io_error(read.error());
    auto hex = digest->finish();
    if (!hex) return io_error(hex.error());
    return std::move(hex).value();
}

}  // namespace

std::expected<std::string, EngineError> file_sha1(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return io_error(file.error());
    return sha1_of(file->get());
}

std::expected<std::optional<std::string>, EngineError> present_file_sha1(
    const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) {
        // Rare: tell a missing path, or a pipe, device or socket in the file's place (both
        // downloaded), from a folder or a file that is there but cannot be opened.
        if (!file_or_folder_at(path)) return std::nullopt;
        return io_error(file.error());
    }
    auto hash = sha1_of(file->get());
    if (!hash) return std::unexpected(std::move(hash).error());
    return std::move(hash).value();
}

}  // namespace engine
