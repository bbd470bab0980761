// JSON string literals. Pure. Every game output line passes through here on its way to the
// page, so runs that need no escape are skipped eight bytes at a time.
#include "engine/util/json_string.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace engine::json {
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
constexpr unsigned char kSeparatorLead = 0xE2;  // first byte of U+2028 and U+2029

std::uint64_t zero_byte(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// Whether any of the eight bytes in `w` may need an escape: below 0x20, '"' or '\\', and
// for a script the lead byte of the two line separators.
bool word_needs_escape(std::uint64_t w, Quoting quoting) {
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    std::uint64_t found = control | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'));
    if (quoting == Quoting::script) found |= zero_byte(w ^ (kOnes * kSeparatorLead));
    return found != 0;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, Quoting quoting) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word_needs_escape(word, quoting)) break;
            i += 8;
        }
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (quoting == Quoting::script && c == kSeparatorLead && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            out.append(text.data() + run, i - run);
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            run = i + 1;
            continue;
        }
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
}

std::string quote(std::string_view text, Quoting quoting) {
    std::string out;
    append_quoted(out, text, quoting);
    return out;
}

}  // namespace engine::json
