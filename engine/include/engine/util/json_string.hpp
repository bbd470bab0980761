#pragma once
// JSON string literals in the one escaping the launcher writes everywhere: stored documents,
// the settings file, command answers, events, and the texts the shell puts into its
// scripts. Pure functions; any thread.
#include <string>
#include <string_view>

namespace engine::json {

// Where a literal goes. A script the shell evaluates also gets U+2028 and U+2029 escaped,
// the two characters older script engines took for line ends inside a literal.
enum class Quoting { document, script };

// Appends `text` between double quotes: `"` and `\` escaped with a backslash, 0x08, 0x09,
// 0x0A, 0x0C, 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex),
// every other byte (non-ASCII UTF-8 included) unchanged, except as `quoting` says.
void append_quoted(std::string& out, std::string_view text, Quoting quoting = Quoting::document);

// The same as a string of its own.
std::string quote(std::string_view text, Quoting quoting = Quoting::document);

}  // namespace engine::json
