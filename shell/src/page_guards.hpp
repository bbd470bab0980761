#pragma once
// What stands between the pages in a web view and the launcher's window, beside the
// download refusal of the whole web context: no page's dialog, login or chooser, no print
// window, no menu of the web view's own, and no page that holds the window
// (page_dialogs.hpp, outside_windows.hpp, context_menu.hpp, page_watch.hpp).
#include <webkit2/webkit2.h>

#include <functional>

namespace shell {

// For `view`, for as long as it lives; `show_page_again` loads the window's own page afresh
// after the view's web process ended. Main thread.
void guard_view(WebKitWebView* view, std::function<void()> show_page_again);

}  // namespace shell
