#pragma once
// Bytes as lower-case hexadecimal, as the launcher writes digests: for the baselines that
// check a body's digest the way the launcher does. Pure; any thread.
#include <cstddef>
#include <string>

namespace bench {

inline std::string hex_text(const unsigned char* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace bench
