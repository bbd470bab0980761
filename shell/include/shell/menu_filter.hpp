#pragma once
// Which entries of the web view's own context menu stay. The launcher's page has no context
// menu, and a page in a frame must not get one that navigates, reloads, opens a window or
// saves a file in the launcher's window: only the editing actions of a text field (cut,
// copy, paste, delete, select all) stay, with a separator only between two of them. A menu
// left empty is not shown. Pure function.
#include <vector>

#include <webkit2/webkit2.h>

namespace shell {

struct MenuEntry {
    WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    bool separator = false;
};

// For each entry of `menu`, in order, whether it stays.
std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& menu);

}  // namespace shell
