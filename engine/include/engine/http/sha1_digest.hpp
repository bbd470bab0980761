#pragma once
// A SHA-1 computed piece by piece: of a file as it is read, of a body as it is written.
// A digest belongs to one thread at a time; the algorithm is looked up once per process.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

// OpenSSL's context, kept opaque here.
struct evp_md_ctx_st;

namespace engine {

class Sha1Digest {
  public:
    // A digest of no bytes yet; ENOMEM when OpenSSL cannot make one.
    static std::expected<Sha1Digest, std::error_code> start();

    void update(std::span<const char> bytes);
    // The SHA-1 of every byte given, as 40 lower-case hex digits. Ends the digest.
    std::expected<std::string, std::error_code> finish();

  private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    explicit Sha1Digest(std::unique_ptr<evp_md_ctx_st, ContextDeleter> context)
        : context_(std::move(context)) {}

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

// Whether two hex digests name the same bytes: equal but for the case of ASCII letters.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace engine
