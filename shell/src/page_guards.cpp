#include "page_guards.hpp"

#include "context_menu.hpp"
#include "outside_windows.hpp"
#include "page_dialogs.hpp"
#include "page_watch.hpp"

namespace shell {

void guard_view(WebKitWebView* view, std::function<void()> show_page_again) {
    refuse_page_dialogs(view);
    refuse_outside_windows(view);
    trim_context_menu(view);
    // The view owns its watch; the watch stops when the view is destroyed.
    g_object_set_data_full(G_OBJECT(view), "vk-page-watch",
                           new PageWatch(view, std::move(show_page_again)),
                           [](gpointer watch) { delete static_cast<PageWatch*>(watch); });
}

}  // namespace shell
