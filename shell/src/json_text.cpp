/*
 * Quotes text as a JSON string literal. Quotes, backslashes and control bytes are escaped, and the
 * other bytes are copied unchanged.
 */
#include "shell/json_text.hpp"

#include <cstdio>

namespace shell {

std::string json_quote(std::string_view text) {
    std::string out;
    // This only reserves the two quotes; escapes can still grow the string.
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else if (c == 0xe2 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8) {
                    // The UTF-8 bytes E2 80 A8 and E2 80 A9 are U+2028 and U+2029, which are
                    // escaped so the text stays valid inside JavaScript source. The mask 0xfe
                    // matches both last bytes.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    // This skips the two bytes already read as part of the sequence.
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace shell
