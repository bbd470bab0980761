// Validation and lossy conversion of bytes from outside. Pure.
#include "engine/util/utf8.hpp"

#include <cstring>

namespace engine {

bool valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    // Eight ASCII bytes per step; the first word with a high bit is rechecked below from its
    // start. For 20 ASCII bytes, the words at 0 and 8 pass and bytes 16 to 19 go below.
    for (std::uint64_t word; at + 8 <= bytes.size(); at += 8) {
        std::memcpy(&word, bytes.data() + at, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (at < bytes.size()) {
        const int length = utf8::sequence_at(bytes, at);
        if (length < 0) return false;
        at += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = utf8::sequence_at(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            // An invalid run of -length bytes becomes one U+FFFD, written as its three UTF-8
            // bytes.
            out.append("\xEF\xBF\xBD");
            at += -length;
        }
    }
    return out;
}

}  // namespace engine
