#pragma once
// SHA-256 (FIPS 180-4) as lower-case hex, and the manifest's way of comparing hashes.
// A Sha256 belongs to one thread; the functions are pure.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/commands/app_error.hpp"

namespace launcher {

// Incremental: the body of a download is hashed while it arrives.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // 64 lower-case hex digits; the hasher is spent afterwards.
    std::string hex_digest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

// The whole file's hash; AppError::Io when it cannot be read (a folder, a pipe or a device
// included).
std::expected<std::string, AppError> sha256_file(const std::filesystem::path& path);

// Equal length and equal bytes once ASCII A-Z are folded to a-z; nothing else normalised.
bool hashes_match(std::string_view a, std::string_view b);

}  // namespace launcher
