/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and writes them as lowercase hex. A
 * Sha256 object owns one digest context, takes bytes through update in any number of pieces, and
 * hex_digest finalises it. sha256_hex runs that sequence over one string, and sha256_file runs it
 * over a regular file read in 1 MiB pieces. hashes_match compares two hex strings with ASCII
 * letters folded to lower case.
 */
#include "launcher/mods/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>

#include <vector>

#include "engine/util/regular_file.hpp"

namespace launcher {

// The EVP type stays out of the header, and the Free deleter hands the context back to
// EVP_MD_CTX_free when the owning pointer goes.
struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->ctx.get(), EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size());
}

// This finalises the context, and EVP takes no more updates after that. Each digest byte becomes
// two hex digits, high nibble first, so byte 0x3f gives "3f" and a 32-byte digest gives 64
// characters.
std::string Sha256::hex_digest() {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), digest, &length);
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xF]);
    }
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

std::expected<std::string, AppError> sha256_file(const std::filesystem::path& path) {
    // Only a regular file: a pipe or a device in a mod's place would never end the read.
    auto file = engine::open_regular_file(path);
    if (!file) return std::unexpected(AppError::io(file.error()));
    posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Hashed piece by piece: the same digest as the whole file, without holding it.
    std::vector<char> buffer(1 << 20);
    Sha256 hasher;
    auto read = engine::read_pieces(file->get(), buffer, [&](std::span<const char> piece) {
        hasher.update(std::string_view(piece.data(), piece.size()));
    });
    if (!read) return std::unexpected(AppError::io(read.error()));
    return hasher.hex_digest();
}

// Only ASCII letters are folded, so a manifest hash written "AB12" matches the "ab12" that
// hex_digest gives. Strings of different lengths never match.
bool hashes_match(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace launcher
