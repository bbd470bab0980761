/*
 * Decides whether a page's command may run, or returns a message naming the command. Every command
 * must come from the served page, and only those starting with plugin: go on to the window and
 * grant checks.
 */
#include "shell/grant_check.hpp"

namespace shell {

std::expected<void, std::string> check_command(const bridge::Grant& grant, const Caller& caller,
                                               std::string_view command) {
    if (!caller.from_served_page) {
        return std::unexpected(std::string(command) +
                               " refused: the call did not come from the launcher's own page");
    }
    if (!command.starts_with("plugin:")) return {};  // the back-end's own commands
    if (!grant.window_matches(caller.window_label)) {
        return std::unexpected(std::string(command) + " not allowed on window " +
                               std::string(caller.window_label));
    }
    // Commands under kShellPluginPrefix are refused even when the grant lists them.
    if (command.starts_with(kShellPluginPrefix) || !grant.grants(command)) {
        return std::unexpected(std::string(command) + " not allowed: not in the window's grant");
    }
    return {};
}

}  // namespace shell
