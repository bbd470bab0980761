#pragma once
// Text from bytes and paths that come from outside: UTF-8 validation, and conversion with
// every ill-formed part replaced by U+FFFD (event payloads, class path, launch templates).
// Pure.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// Well-formed UTF-8: no overlong forms, no surrogates, at most U+10FFFF.
bool valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
std::string path_text(const std::filesystem::path& path);

}  // namespace engine
