// Threads: see file_sha1.hpp; each thread reads through a buffer of its own.
#include "engine/http/file_sha1.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace engine {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fetched once: looking the algorithm up on every file costs more than hashing a small one.
const EVP_MD* sha1_algorithm() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

std::unexpected<EngineError> io_error(int code) {
    return std::unexpected(EngineError::io(std::error_code(code, std::system_category())));
}

// The SHA-1 of what remains to be read from `fd`.
std::expected<std::string, EngineError> sha1_of(int fd) {
    constexpr std::size_t kBufferSize = 256 * 1024;
    thread_local std::vector<unsigned char> buffer(kBufferSize);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || sha1_algorithm() == nullptr ||
        EVP_DigestInit_ex(ctx.get(), sha1_algorithm(), nullptr) != 1)
        return io_error(ENOMEM);

    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
        }
        if (got == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
    }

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
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return io_error(errno);
    return sha1_of(file.fd);
}

std::expected<std::optional<std::string>, EngineError> present_file_sha1(
    const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        // Rare: tell a missing path from one that is there but cannot be opened.
        const int code = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return std::nullopt;
        return io_error(code);
    }
    auto hash = sha1_of(file.fd);
    if (!hash) return std::unexpected(std::move(hash).error());
    return std::move(hash).value();
}

}  // namespace engine
