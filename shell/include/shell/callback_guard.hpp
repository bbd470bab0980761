#pragma once
// Keeps C++ exceptions on this side of GLib, GTK and WebKit: a throw that unwinds into their C
// frames ends the program. Every callback the shell registers runs its body through `guarded`,
// and every page command reaches its handler through `dispatch_guarded`.
//
// Threads: stateless; used on the main thread and on the shell's own worker threads.
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bridge/commands.hpp"

namespace shell {

// What the page receives, as a JSON string, when a command ended in an exception; the
// exception's own text (say "std::bad_alloc") is an implementation detail and is not sent.
std::string command_failure_json(std::string_view command);

// Writes one line naming the callback and the exception to standard error; never throws.
void report_escaped_exception(std::string_view where, const std::exception* failure) noexcept;

// Runs `body()` and gives its result; gives `fallback` when it throws anything.
template <class Body, class Result = std::invoke_result_t<Body&>>
requires(!std::is_void_v<Result>) Result
    guarded(std::string_view where, Result fallback, Body&& body)
noexcept {
    try {
        return body();
    } catch (const std::exception& failure) {
        report_escaped_exception(where, &failure);
    } catch (...) {
        report_escaped_exception(where, nullptr);
    }
    return fallback;
}

// Runs `body()`; does nothing more when it throws.
template <class Body>
requires std::is_void_v<std::invoke_result_t<Body&>>
void guarded(std::string_view where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& failure) {
        report_escaped_exception(where, &failure);
    } catch (...) {
        report_escaped_exception(where, nullptr);
    }
}

// Hands `call` to `handler`. When the handler throws, the call is rejected with
// `command_failure_json`; a call it had already answered keeps that answer, since only the
// first answer of an invocation counts.
void dispatch_guarded(const bridge::CommandHandler& handler, bridge::Invocation call) noexcept;

}  // namespace shell
