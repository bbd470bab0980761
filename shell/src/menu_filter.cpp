/*
 * Picks which context menu entries stay and returns one flag per entry in menu order. Only cut,
 * copy, paste, paste as plain text, delete and select all stay, along with separators that lie
 * between two kept actions.
 */
#include "shell/menu_filter.hpp"

namespace shell {
namespace {

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& menu) {
    std::vector<bool> kept(menu.size(), false);
    // A separator stays when an action stays both before it and after it, and no other
    // separator stays in between.
    std::ptrdiff_t pending_separator = -1;
    bool action_before = false;
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].separator) {
            // Only the first separator after a kept action is remembered, so a run of separators
            // keeps one, and a leading separator is never kept.
            if (action_before && pending_separator < 0) pending_separator = static_cast<std::ptrdiff_t>(i);
            continue;
        }
        if (!is_editing_action(menu[i].action)) continue;
        // For [copy, separator, open link, paste], the entries copy, the separator and paste stay,
        // because skipped actions leave the pending separator in place.
        if (pending_separator >= 0) kept[static_cast<std::size_t>(pending_separator)] = true;
        pending_separator = -1;
        action_before = true;
        kept[i] = true;
    }
    return kept;
}

}  // namespace shell
