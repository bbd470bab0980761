// JSON string literals. Pure. The escaping is the engine writer's, byte for byte (a test
// holds the two together); this one writes into a buffer sized once, since every game
// output line passes through it on its way to the page.
#include "launcher/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace launcher {
namespace {

// For each byte: 0 when it stands as it is, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> kEscape = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the eight bytes in `w` must be escaped: below 0x20, '"' or '\\'.
bool word_needs_escape(std::uint64_t w) {
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (control | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) != 0;
}

}  // namespace

std::string json_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most text needs no escape: skip it eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word_needs_escape(word)) break;
            i += 8;
        }
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = kEscape[c];
        if (escape == 0) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out += '\\';
        out += escape;
        if (escape == 'u') {
            out += "00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    return out;
}

}  // namespace launcher
