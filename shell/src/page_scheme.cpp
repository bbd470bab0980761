// Answers the web views' requests for kScheme URIs. WebKit calls the handler on the main
// thread; the file table is constant, so nothing here needs a lock.
#include "page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "shell/asset_resolver.hpp"
#include "shell/callback_guard.hpp"

namespace shell {
namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Answers `request` and sets `answered` as it does; the request is finished exactly once.
void serve_file(WebKitURISchemeRequest* request, const bridge::PageFiles* files, bool& answered) {
    // Frames of other origins (the map page) reach this handler too: they get nothing.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if ((origin != nullptr && std::string_view(origin) != kOrigin) || !is_own_uri(uri)) {
        answered = true;
        finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "not served to this origin");
        return;
    }

    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    GCharPtr path(g_uri_unescape_string(raw_path ? raw_path : "", nullptr));
    auto asset = path ? resolve_asset(*files, path.get()) : std::nullopt;
    if (!asset) {
        answered = true;
        finish_error(request, G_IO_ERROR_NOT_FOUND, "no such page file");
        return;
    }

    const gint64 size = static_cast<gint64>(asset->bytes.size());
    auto* owned = new std::vector<std::uint8_t>(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    const std::string type(asset->content_type);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* reply = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(reply, "Content-Type", type.c_str());
    soup_message_headers_set_content_length(reply, size);
    soup_message_headers_replace(reply, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), reply);  // takes `reply`
    answered = true;
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    bool answered = false;
    guarded("page file request",
            [&] { serve_file(request, static_cast<const bridge::PageFiles*>(data), answered); });
    if (!answered) finish_error(request, G_IO_ERROR_FAILED, "the page file could not be served");
}

}  // namespace

bool is_own_uri(std::string_view uri) {
    if (!uri.starts_with(kOrigin)) return false;
    const std::string_view rest = uri.substr(kOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void register_page_scheme(WebKitWebContext* context, const bridge::PageFiles& files) {
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           const_cast<bridge::PageFiles*>(&files), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure, CORS-enabled origin of its own, so module scripts and fonts load as they do
    // from an ordinary site.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell
