#pragma once
// JSON string literals in the one escaping the launcher writes everywhere (settings file,
// answers, events, rejections). Pure functions.
#include <string>
#include <string_view>

namespace launcher {

// `text` between double quotes: `"` and `\` escaped with a backslash, 0x08, 0x09, 0x0A,
// 0x0C, 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex), every
// other byte (non-ASCII UTF-8 included) unchanged.
std::string json_string(std::string_view text);

}  // namespace launcher
