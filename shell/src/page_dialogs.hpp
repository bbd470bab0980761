#pragma once
// No page speaks in the launcher's name: the web view would show a page's script dialogs
// (alert, confirm, prompt, the question before leaving a page) and a server's login request
// over the launcher's own page, titled with its address, and hold the page until they are
// answered. Each is answered at once as if the player had dismissed it: confirm gives false,
// prompt null, the page may be left, and a login request is answered without credentials,
// so the frame gets the server's own answer to a request without them.
#include <webkit2/webkit2.h>

namespace shell {

// For `view`. Main thread.
void refuse_page_dialogs(WebKitWebView* view);

}  // namespace shell
