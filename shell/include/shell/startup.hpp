#pragma once
// The start-up steps around the shell that end the program on failure: building the
// application context on a thread of its own, and running the application. Each failure
// writes its message to standard error and ends the process with exit code 101.
//
// Threads: called on the main thread; the context is built on the new thread while the
// main thread waits, then moved back.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/application.hpp"
#include "bridge/app_context.hpp"

namespace shell {

inline constexpr int kStartupFailureExit = 101;
inline constexpr std::size_t kContextStack = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "application context creation";

using ContextFactory = std::function<std::expected<bridge::AppContext, std::string>()>;

// Writes `message` and a line break to standard error and ends the process with 101.
[[noreturn]] void exit_startup_failure(std::string_view message);

// Runs `factory` on a thread named kContextThreadName with `stack_size` bytes of stack and
// waits for it. Ends the program (101) when the thread cannot start or the context fails.
bridge::AppContext create_context_on_thread(const ContextFactory& factory,
                                        std::size_t stack_size = kContextStack);

// Builds the application from `builder` and `context` and runs its event loop; ends the
// program (101) when that fails.
void run_or_exit(Builder& builder, bridge::AppContext context);

}  // namespace shell
