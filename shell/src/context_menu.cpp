#include "context_menu.hpp"

#include <vector>

#include "shell/callback_guard.hpp"
#include "shell/menu_filter.hpp"

namespace shell {
namespace {

// Returns whether the menu is not to be shown.
bool trim(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntry> entries;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        items.push_back(item);
        entries.push_back({webkit_context_menu_item_get_stock_action(item),
                           webkit_context_menu_item_is_separator(item) != FALSE});
    }
    const std::vector<bool> kept = kept_menu_entries(entries);
    bool any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (kept[i]) {
            any = true;
        } else {
            webkit_context_menu_remove(menu, items[i]);
        }
    }
    return !any;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    // Should the filter fail, no menu is safer than the web view's.
    return guarded("context menu", true, [&] { return trim(menu); });
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace shell
