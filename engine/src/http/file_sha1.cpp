// Threads: see file_sha1.hpp; each thread reads through a buffer of its own.
#include "engine/http/file_sha1.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "engine/util/regular_file.hpp"

namespace engine {
namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fetched once: looking the algorithm up on every file costs more than hashing a small one.
const EVP_MD* sha1_algorithm() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

std::unexpected<EngineError> io_error(std::error_code code) {
    return std::unexpected(EngineError::io(code));
}

std::unexpected<EngineError> io_error(int code) {
    return io_error(std::error_code(code, std::system_category()));
}

// The SHA-1 of what remains to be read from `fd`.
std::expected<std::string, EngineError> sha1_of(int fd) {
    constexpr std::size_t kBufferSize = 256 * 1024;
    thread_local std::vector<char> buffer(kBufferSize);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || sha1_algorithm() == nullptr ||
        EVP_DigestInit_ex(ctx.get(), sha1_algorithm(), nullptr) != 1)
        return io_error(ENOMEM);

    auto read = read_pieces(fd, buffer, [&](std::span<const char> piece) {
        EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
    });
    if (!read) return io_error(read.error());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return io_error(ENOMEM);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(static_cast<std::size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return hex;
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
