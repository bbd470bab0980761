// The context's small helpers. Pure; the context is read-only once built.
#include "bridge/app_context.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>

namespace bridge {
namespace {

// Rejects empty text and leading zeros ("01", though "0" passes); from_chars must take the whole
// text and fit in unsigned, so "1a" or an overflowing value fails.
bool parse_unsigned(std::string_view text, unsigned& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const auto dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos || !parse_unsigned(rest.substr(0, dot), *parts[i])) {
            return std::unexpected("invalid version: " + std::string(text));
        }
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

bool Grant::grants(std::string_view command) const {
    // Binary search holds only while commands stays sorted; std::less<> compares strings with the
    // view directly.
    return std::ranges::binary_search(commands, command, std::less<>{});
}

bool Grant::window_matches(std::string_view label) const {
    // Copied because fnmatch needs a null-terminated name.
    const std::string name(label);
    return std::ranges::any_of(window_patterns, [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    });
}

const WindowConfig* AppContext::window(std::string_view label) const {
    // The first window with this label; null when none matches.
    auto it = std::ranges::find(windows, label, &WindowConfig::label);
    return it == windows.end() ? nullptr : &*it;
}

}  // namespace bridge
