#pragma once
// The page's callback and event ids arrive as JavaScript numbers (doubles); the shell keeps
// them as 64-bit integers. A double that is not a whole number from 0 up to below 2^64 names
// no id: converting it would be undefined behaviour, so it is refused first. Pure function.
#include <cstdint>
#include <optional>

namespace shell {

// The id `number` names; none for a fraction, a negative number, 2^64 or more, an
// infinity or NaN.
std::optional<std::uint64_t> page_id(double number);

}  // namespace shell
