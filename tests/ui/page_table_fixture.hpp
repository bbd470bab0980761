#pragma once
// A small embedded file table made in the test, for lookups and fallbacks that do not
// depend on which page the program was built with.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/embedded_files.hpp"

namespace vk_test {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// Owns the bytes and keys its EmbeddedFiles points into; entries are given sorted.
struct PageTable {
    struct File {
        std::string key;
        std::vector<std::uint8_t> stored;
    };
    std::vector<File> files;
    std::vector<ui::EmbeddedEntry> entries;
    std::vector<std::string_view> hashes;
    std::vector<ui::PageHashes> page_hashes;

    ui::EmbeddedFiles table() {
        entries.clear();
        for (const File& f : files) entries.push_back({f.key, f.stored});
        return ui::EmbeddedFiles(entries, hashes, page_hashes);
    }
};

}  // namespace vk_test
