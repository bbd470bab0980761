#pragma once
// Error propagation for std::expected: keeps call sites flat without exceptions.
#include <expected>
#include <utility>

// Yields the value of an expected, or returns its error from the enclosing function.
#define TRY(expr)                                                           \
    ({                                                                      \
        auto&& tried_ = (expr);                                             \
        if (!tried_) return std::unexpected(std::move(tried_).error());     \
        std::move(tried_).value();                                          \
    })

// The same for std::expected<void, E>.
#define TRY_VOID(expr)                                                      \
    do {                                                                    \
        auto&& tried_ = (expr);                                             \
        if (!tried_) return std::unexpected(std::move(tried_).error());     \
    } while (0)
