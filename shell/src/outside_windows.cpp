/*
 * Connects handlers that drop a view's print requests and cancel its file and colour chooser
 * requests. Each handler returns TRUE, so WebKit treats the signal as handled and opens none of
 * its own windows.
 */
#include "outside_windows.hpp"

namespace shell {
namespace {

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    return TRUE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean on_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

}  // namespace

void refuse_outside_windows(WebKitWebView* view) {
    g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_color_chooser), nullptr);
}

}  // namespace shell
