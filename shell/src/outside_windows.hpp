#pragma once
// Nothing a page asks for opens outside the launcher's window: the web view's defaults
// would show GTK's print window (and stop the page while it is up), its file chooser and
// its colour chooser. The launcher's page needs none of them; a print request is dropped,
// and a chooser is cancelled, so the input keeps its value.
#include <webkit2/webkit2.h>

namespace shell {

// For `view`. Main thread.
void refuse_outside_windows(WebKitWebView* view);

}  // namespace shell
