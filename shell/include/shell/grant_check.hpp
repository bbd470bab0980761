#pragma once
// The check every page message passes before anything runs: plugin commands against the
// window's grant, and every command against where the message came from. Pure function.
#include <expected>
#include <string>
#include <string_view>

#include "bridge/app_context.hpp"

namespace shell {

// Where a message came from, as the shell established it.
struct Caller {
    std::string_view window_label;  // the window whose web view received the message
    // The message carried the key of the page load the shell itself served in that web
    // view's top frame (a foreign-origin frame or a page navigated away from has none).
    bool from_served_page = false;
};

// The shell plugin is registered with its defaults; none of its commands is ever granted.
inline constexpr std::string_view kShellPluginPrefix = "plugin:shell|";

// Nothing on success; else the refusal text the page receives.
std::expected<void, std::string> check_command(const bridge::Grant& grant, const Caller& caller,
                                               std::string_view command);

}  // namespace shell
