// UTF-8 validation and lossy conversion. Pure.
#include "engine/minecraft/path_text.hpp"

#include <cstdint>

namespace engine {

namespace {

// Length of the well-formed sequence at `at`, or minus the length of its maximal
// ill-formed subpart (at least 1).
int sequence_length(std::string_view s, std::size_t at) {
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

}  // namespace

bool valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = sequence_length(bytes, at);
        if (length < 0) return false;
        at += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = sequence_length(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out.append("\xEF\xBF\xBD");
            at += -length;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return lossy_utf8(reinterpret_cast<const char*>(path.u8string().c_str()));
#else
    return lossy_utf8(path.native());
#endif
}

}  // namespace engine
