#pragma once
// Small JSON text helpers for what the shell writes itself (event names, refusal texts).
#include <string>
#include <string_view>

namespace shell {

// `text` as a JSON string literal; also safe inside a script (U+2028/U+2029 escaped).
std::string json_quote(std::string_view text);

}  // namespace shell
