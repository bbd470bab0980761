// The page's numbers as callback and event ids: every double in range converts exactly, and
// none outside it reaches the conversion (the sanitizer build fails on one that does).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/page_id.hpp"

namespace {

TEST(PageId, Table) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double number;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {"zero", 0.0, 0},
        {"negative zero", -0.0, 0},
        {"a callback id", 7.0, 7},
        {"2^53", 9007199254740992.0, 9007199254740992ULL},
        {"2^63", 9223372036854775808.0, 9223372036854775808ULL},
        {"2^64 - 2048, the largest double below 2^64", 18446744073709549568.0,
         18446744073709549568ULL},
        {"2^64", 18446744073709551616.0, std::nullopt},
        {"1e20", 1e20, std::nullopt},
        {"the largest double", std::numeric_limits<double>::max(), std::nullopt},
        {"infinity", inf, std::nullopt},
        {"minus infinity", -inf, std::nullopt},
        {"NaN", std::nan(""), std::nullopt},
        {"negative", -1.0, std::nullopt},
        {"-1e20", -1e20, std::nullopt},
        {"a fraction", 1.5, std::nullopt},
        {"below one", 0.25, std::nullopt},
        {"the smallest double above zero", std::numeric_limits<double>::denorm_min(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::page_id(c.number), c.id) << c.name;
    }
}

}  // namespace
