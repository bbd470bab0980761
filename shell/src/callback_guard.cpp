#include "shell/callback_guard.hpp"

#include <cstdio>
#include <functional>

#include "engine/util/json_string.hpp"

namespace shell {

std::string command_failure_json(std::string_view command) {
    return engine::json::quote("command `" + std::string(command) + "` failed: internal error");
}

void report_escaped_exception(std::string_view where, const std::exception* failure) noexcept {
    const char* what = "an exception that is not a std::exception";
    if (failure != nullptr) {
        try {
            what = failure->what();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "shell: %.*s failed: %s\n", static_cast<int>(where.size()), where.data(),
                 what);
}

void dispatch_guarded(const bridge::CommandHandler& handler, bridge::Invocation call) noexcept {
    guarded("command handler", [&] {
        // Kept before the call moves on: the handler owns it from then on.
        std::function<void(std::string)> reject = call.reject;
        const std::string name = call.name;
        try {
            handler(std::move(call));
        } catch (...) {
            if (reject) reject(command_failure_json(name));
            throw;  // reported once, by the outer guard
        }
    });
}

}  // namespace shell
