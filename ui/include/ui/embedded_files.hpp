#pragma once
// The page files built into the program: each stored as one brotli stream under its path
// with a leading "/". The table is constant data made by the build (ui/tools/embed_files);
// any thread may read it without a lock, and every lookup works in buffers of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/page_files.hpp"

namespace ui {

struct EmbeddedEntry {
    std::string_view key;                  // "/index.html", "/assets/index-….js"
    std::span<const std::uint8_t> stored;  // one complete brotli stream
};

// Content-security-policy hashes of one page, beside those that apply to every page.
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

class EmbeddedFiles final : public bridge::PageFiles {
  public:
    // `entries` must be sorted by key (the generator writes them so).
    constexpr EmbeddedFiles(std::span<const EmbeddedEntry> entries,
                            std::span<const std::string_view> global_hashes,
                            std::span<const PageHashes> page_hashes)
        : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

    // The file bytes under exactly this key (byte for byte, case-sensitive), decompressed
    // anew on every call; nothing when no key matches or the stream does not decode.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;

    // Every entry with its stored (compressed) bytes, in table order.
    std::span<const EmbeddedEntry> list() const { return entries_; }

    // The hashes that apply to every page followed by the page's own.
    std::vector<std::string_view> hashes_for(std::string_view page) const;

  private:
    std::span<const EmbeddedEntry> entries_;
    std::span<const std::string_view> global_hashes_;
    std::span<const PageHashes> page_hashes_;
};

// Decodes one complete brotli stream; nothing on a decoder error, a truncated stream or
// bytes after the end of the stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

// The table of the page this program was built with (defined by the generated source that
// the build links in: the real page for the product, a test page for the shell's tests).
const EmbeddedFiles& page_files();

}  // namespace ui
