#pragma once
// What the page is told when a command ends by an exception instead of an answer (out of
// memory, a thread that cannot start, a library that throws): the launcher's own words,
// never a library's text. Pure.
#include <exception>

#include "launcher/commands/app_error.hpp"

namespace launcher {

inline constexpr std::string_view kOutOfMemory = "внутренняя ошибка лаунчера: не хватило памяти";
inline constexpr std::string_view kNoResources =
    "внутренняя ошибка лаунчера: не хватило системных ресурсов";
inline constexpr std::string_view kInternalFailure = "внутренняя ошибка лаунчера";

// An AppError::Message for the exception `failure` holds.
AppError escaped_failure(const std::exception_ptr& failure);

}  // namespace launcher
