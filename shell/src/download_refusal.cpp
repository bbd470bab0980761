#include "download_refusal.hpp"

#include <cstdio>
#include <string_view>

#include "shell/callback_guard.hpp"

namespace shell {
namespace {

// A download cancelled as it started can still be asked where to go when its response was
// already in: the answer is "nowhere", and the web view's own choice of a file in the
// player's download folder never runs.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    guarded("refusing a download", [&] {
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination),
                         nullptr);
        webkit_download_cancel(download);
        // A data: address can be long; its start says enough.
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string_view shown = std::string_view(uri != nullptr ? uri : "").substr(0, 120);
        std::fprintf(stderr, "shell: refused a download of %.*s\n", static_cast<int>(shown.size()),
                     shown.data());
    });
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell
