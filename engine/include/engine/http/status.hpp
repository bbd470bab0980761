#pragma once
// Standard reason phrases of HTTP status codes. Pure functions; no state.
#include <string>
#include <string_view>

namespace engine::http {

// The standard phrase of a status code ("Not Found" for 404), empty when it has none.
std::string_view standard_reason(long status);

// The code, a space and its standard phrase ("404 Not Found"); "<unknown status code>"
// stands in for a code without one.
std::string status_text(long status);

}  // namespace engine::http
