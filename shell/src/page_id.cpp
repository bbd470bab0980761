#include "shell/page_id.hpp"

#include <cmath>

namespace shell {

std::optional<std::uint64_t> page_id(double number) {
    // Written so that NaN fails the range test too; 0x1p64 is 2^64 exactly.
    if (!(number >= 0 && number < 0x1p64) || number != std::floor(number)) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

}  // namespace shell
