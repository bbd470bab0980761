// Threads: see sha1_digest.hpp; the fetched algorithm is immutable once made.
#include "engine/http/sha1_digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>

namespace engine {
namespace {

// Fetched once: looking the algorithm up on every file costs more than hashing a small one.
const EVP_MD* sha1_algorithm() {
    // The lookup runs once per process, and C++ makes that first initialisation thread-safe. A
    // failed fetch stays nullptr, so every later start() reports it again instead of retrying.
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

// start() and finish() report any OpenSSL failure through this as ENOMEM, whatever the real cause
// was.
std::unexpected<std::error_code> no_memory() {
    return std::unexpected(std::error_code(ENOMEM, std::system_category()));
}

// ASCII-only and independent of locale, so hex digits compare without case. Bytes outside 'A'..'Z'
// pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void Sha1Digest::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

// The context, the algorithm and the init are checked in that order, and any one failing yields
// ENOMEM.
std::expected<Sha1Digest, std::error_code> Sha1Digest::start() {
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || sha1_algorithm() == nullptr ||
        EVP_DigestInit_ex(context.get(), sha1_algorithm(), nullptr) != 1)
        return no_memory();
    return Sha1Digest(std::move(context));
}

void Sha1Digest::update(std::span<const char> bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

// Each byte becomes two lowercase digits, high nibble first: 0x3f gives "3f". SHA-1's 20 bytes
// give 40 characters.
std::expected<std::string, std::error_code> Sha1Digest::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return no_memory();

    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(static_cast<std::size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return hex;
}

// Strings of different lengths never match, so "ab" and "abc" differ, while "AB" and "ab" match.
bool same_digest(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace engine
