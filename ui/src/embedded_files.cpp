/*
 * Looks up Brotli-compressed entries by key and inflates them on demand, and gathers hash strings
 * for a page. get binary-searches entries_, which must be sorted by key, then hands the stored
 * bytes to brotli_decode. hashes_for joins the global hashes with those of each matching page.
 * Nothing is cached, so every get decodes again.
 */
#include "ui/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace ui {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // Output starts as large as the input but at least 64 bytes; e.g. 10 stored bytes begin at 64
    // and grow to 128, then 256, as needed.
    std::vector<std::uint8_t> out(std::max<std::size_t>(stored.size(), 64));
    std::size_t in_left = stored.size();
    const std::uint8_t* in = stored.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t out_left = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in,
                                                                   &out_left, &next_out, nullptr);
        // The decoder moved next_out forward, so the space left tells how many bytes are filled so
        // far.
        written = out.size() - out_left;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (in_left != 0) return std::nullopt;  // bytes after the stream's end
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Resizing keeps the bytes already written, and the next pass resumes at
                // out.data() + written, recomputed because the buffer may have moved.
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is truncated
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedFiles::get(std::string_view key) const {
    // Sorted keys: a binary search that allocates nothing before the entry is found.
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const EmbeddedEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound finds the first key not less than the one asked for, so a different key there
    // means the key is absent.
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return brotli_decode(it->stored);
}

std::vector<std::string_view> EmbeddedFiles::hashes_for(std::string_view page) const {
    std::vector<std::string_view> hashes(global_hashes_.begin(), global_hashes_.end());
    for (const PageHashes& own : page_hashes_) {
        // Every matching entry is appended after the globals, so a page listed twice contributes
        // its hashes twice.
        if (own.page == page) hashes.insert(hashes.end(), own.hashes.begin(), own.hashes.end());
    }
    return hashes;
}

}  // namespace ui
