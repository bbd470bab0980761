#pragma once
// The web view's own context menu keeps only a text field's editing actions (menu_filter.hpp);
// a menu with nothing left is not shown.
#include <webkit2/webkit2.h>

namespace shell {

// For `view`. Main thread.
void trim_context_menu(WebKitWebView* view);

}  // namespace shell
