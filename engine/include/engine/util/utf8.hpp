#pragma once
// UTF-8 in one place: the well-formedness rules (no overlong forms, no surrogates, at most
// U+10FFFF), decoding, encoding, and the lossy conversion of bytes from outside. The
// document reader, the game's output and the launch command's nick all take their
// characters from here. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::utf8 {

inline bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length a sequence with this lead byte claims, from the lead alone (1 for ASCII and
// for bytes that cannot lead).
inline std::size_t claimed_length(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// The length of the well-formed sequence at `at`, or minus the length of its maximal
// ill-formed subpart (at least 1), as the replacement of ill-formed parts counts them.
inline int sequence_at(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    int need;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        if (at + i >= s.size()) return -i;
        const std::uint8_t next = byte(at + i);
        if (next < low || next > high) return -i;
        low = 0x80;
        high = 0xBF;
    }
    return need + 1;
}

struct CodePoint {
    char32_t value;
    std::size_t length;  // in bytes
};

// The character at the start of a non-empty well-formed text.
inline CodePoint first(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    const std::size_t n = claimed_length(text[0]);
    if (text.size() < n) return {0xFFFD, 1};
    char32_t cp = n == 1 ? b0 : n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
    for (std::size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {cp, n};
}

// The character at the end of a non-empty well-formed text.
inline CodePoint last(std::string_view text) {
    std::size_t n = 1;
    while (n < text.size() && n < 4 && is_continuation(text[text.size() - n])) ++n;
    return first(text.substr(text.size() - n));
}

// Appends the encoding of a code point (at most U+10FFFF).
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace engine::utf8

namespace engine {

// Well-formed UTF-8. Plain ASCII, the common case, is passed eight bytes at a time.
bool valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace engine
