// The start-up baseline: the plainest GTK 3 + WebKitGTK window that shows the launcher's
// built page the way the launcher does (880 x 620, centred, undecorated, the page's files
// served from a URI scheme of its own), with no back-end behind it.
//   bare_webview PAGE_FOLDER
// Single-threaded: everything runs on the GTK main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Set once by main before the main loop starts; serve resolves every request path against it.
std::filesystem::path page_folder;

// Picks the MIME type from the extension alone, so "app.js" gives text/javascript, while ".htm" or
// ".svg" fall through to application/octet-stream.
const char* content_type(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".woff2") return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    // substr(1) drops the leading slash, because appending an absolute path to a
    // std::filesystem::path would replace page_folder entirely.
    const auto file = page_folder / path.substr(1);
    std::ifstream in(file, std::ios::binary);
    // A path containing ".." and a file that cannot be opened both get the same not-found error.
    if (path.find("..") != std::string::npos || !in) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The memory stream keeps its own reference to the bytes, so ours can be dropped before the
    // stream is handed over.
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                     content_type(file));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: bare_webview PAGE_FOLDER\n");
        return 2;
    }
    page_folder = argv[1];
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 880, 620);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Closing the window ends gtk_main, so main returns 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
