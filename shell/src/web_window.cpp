/*
 * Builds one GTK window around a WebKit view that is kept on the shell's own page, and turns that
 * page's messages into commands. Each load start installs a client script carrying a fresh key
 * from keys_. Each commit decides whether the document is the shell's own page, drops its
 * listeners and drag regions, and reloads the start page if it is not. A page message becomes an
 * Answer whose Invocation is passed to a plugin, to the built-in event and window commands, or to
 * the services handler, and the reply always goes out on the main thread. Primary button presses
 * start resize drags at the edges or move drags inside regions the page declared. on_destroy nulls
 * the widget pointers that later calls check.
 */
#include "web_window.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "engine/util/json_string.hpp"
#include "gobject_ptr.hpp"
#include "page_guards.hpp"
#include "page_scheme.hpp"
#include "shell/callback_guard.hpp"
#include "shell/client_script.hpp"
#include "shell/content_disposition.hpp"
#include "shell/grant_check.hpp"
#include "shell/page_id.hpp"

namespace shell {
namespace {

// Width of the band along the undecorated window's sides that resizes it.
constexpr double kResizeBorder = 5;

// Runs `fn(data)` on the main thread: at once when called there while the loop runs, else
// queued for the loop. Once the loop has ended nothing runs (WebKit is gone by then).
void on_main_thread(GSourceFunc fn, gpointer data, GDestroyNotify destroy) {
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main)) {
        fn(data);
        // Runs destroy right after fn, just as the idle source would once fn returned
        // G_SOURCE_REMOVE.
        destroy(data);
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, destroy);
    }
}

// One page call awaiting its answer. The first of resolve/reject wins; the answer and the
// release of the WebKit objects always happen on the main thread.
class Answer : public std::enable_shared_from_this<Answer> {
  public:
    // Takes references of its own to reply and context; the destructor gives them back.
    Answer(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(static_cast<JSCContext*>(g_object_ref(context))) {}

    // Runs on whichever thread drops the last shared_ptr, which may be a plugin's worker thread,
    // so the unrefs are handed to the main thread.
    ~Answer() {
        // Without memory for the hand-over the two references stay behind: a leak, not a crash.
        guarded("releasing a page call", [&] {
            auto* held = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, context_);
            on_main_thread(
                [](gpointer p) -> gboolean {
                    auto* h = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p);
                    webkit_script_message_reply_unref(h->first);
                    g_object_unref(h->second);
                    return G_SOURCE_REMOVE;
                },
                held,
                [](gpointer p) {
                    delete static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p);
                });
        });
    }

    // Any thread; never throws into the back-end that answers.
    void settle(bool ok, std::string json) noexcept {
        // The exchange lets exactly one caller through across threads; any later resolve or reject
        // does nothing.
        if (answered_.exchange(true)) return;
        struct Job {
            std::shared_ptr<Answer> answer;
            bool ok;
            std::string json;
        };
        guarded("answering a page call", [&] {
            on_main_thread(
                [](gpointer p) -> gboolean {
                    auto* job = static_cast<Job*>(p);
                    guarded("answering a page call",
                            [&] { job->answer->send(job->ok, job->json); });
                    return G_SOURCE_REMOVE;
                },
                new Job{shared_from_this(), ok, std::move(json)},
                [](gpointer p) { delete static_cast<Job*>(p); });
        });
    }

    // Both callbacks hold a shared_ptr, so the Answer lives as long as any copy of the Invocation.
    bridge::Invocation invocation(std::string name, std::string args_json) {
        auto self = shared_from_this();
        return bridge::Invocation{
            std::move(name), std::move(args_json),
            [self](std::string json) { self->settle(true, std::move(json)); },
            [self](std::string json) { self->settle(false, std::move(json)); }};
    }

  private:
    void send(bool ok, const std::string& json) {
        // An empty json becomes null. For example, settle(true,"5") sends {"ok":true,"value":5},
        // and settle(false,"") sends {"ok":false,"value":null}.
        std::string envelope = std::string("{\"ok\":") + (ok ? "true" : "false") +
                               ",\"value\":" + (json.empty() ? "null" : json) + "}";
        JSCValue* value = jsc_value_new_from_json(context_, envelope.c_str());
        // A back-end answer that is not valid JSON is replaced with a fixed error envelope, so the
        // page always receives a value. The exception is cleared so it does not carry over into
        // the next call on this context.
        if (value == nullptr || jsc_context_get_exception(context_) != nullptr) {
            jsc_context_clear_exception(context_);
            if (value != nullptr) g_object_unref(value);
            value = jsc_value_new_from_json(
                context_, "{\"ok\":false,\"value\":\"the answer is not valid JSON\"}");
        }
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

// Whether the web view would show the response in its frame. Left to itself it saves one
// sent as an attachment to the player's disk, and may do so with one it cannot show.
bool shown_in_frame(WebKitResponsePolicyDecision* decision) {
    // A type the view cannot display is never shown, whatever its disposition.
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(
        webkit_response_policy_decision_get_response(decision));
    const char* disposition = headers != nullptr
                                  ? soup_message_headers_get_list(headers, "Content-Disposition")
                                  : nullptr;
    // A missing header is passed to disposition_is_inline as an empty string.
    return disposition_is_inline(disposition != nullptr ? disposition : "");
}

// A null value or a non-object yields an empty pointer, so callers can read messages of any shape.
GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
    if (object == nullptr || !jsc_value_is_object(object)) return nullptr;
    return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    auto value = property(object, name);
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

std::optional<double> number_property(JSCValue* object, const char* name) {
    auto value = property(object, name);
    if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
    return jsc_value_to_double(value.get());
}

// JSON has no undefined, so an undefined value or a failed serialization gives the fallback.
std::string to_json(JSCValue* value, const char* fallback) {
    if (value == nullptr || jsc_value_is_undefined(value)) return fallback;
    GCharPtr json(jsc_value_to_json(value, 0));
    return json ? std::string(json.get()) : std::string(fallback);
}

// Each item's first four elements are read as numbers, and a missing or non-numeric element counts
// as 0. An item with any NaN or infinite element makes the sum non-finite and is dropped. At most
// 4096 items are read.
std::vector<Rect> read_rects(JSCValue* list) {
    std::vector<Rect> rects;
    if (list == nullptr || !jsc_value_is_array(list)) return rects;
    const auto length = number_property(list, "length").value_or(0);
    for (guint i = 0; i < length && i < 4096; ++i) {
        GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(list, i));
        double v[4] = {};
        for (guint j = 0; j < 4; ++j) {
            GObjectPtr<JSCValue> n(jsc_value_object_get_property_at_index(item.get(), j));
            v[j] = n && jsc_value_is_number(n.get()) ? jsc_value_to_double(n.get()) : 0;
        }
        if (std::isfinite(v[0] + v[1] + v[2] + v[3])) rects.push_back({v[0], v[1], v[2], v[3]});
    }
    return rects;
}

// button_press calls this only with an edge other than Edge::none.
GdkWindowEdge gdk_edge(Edge edge) {
    switch (edge) {
        case Edge::north:
            return GDK_WINDOW_EDGE_NORTH;
        case Edge::south:
            return GDK_WINDOW_EDGE_SOUTH;
        case Edge::east:
            return GDK_WINDOW_EDGE_EAST;
        case Edge::west:
            return GDK_WINDOW_EDGE_WEST;
        case Edge::north_west:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case Edge::north_east:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case Edge::south_west:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        default:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
}

// Each icon is square RGBA with 8 bits per channel, so a 32-pixel icon has rows of 128 bytes and
// 4096 bytes in all. The pixbuf keeps its own reference to the bytes, so this one can be dropped;
// the caller owns the returned pixbufs.
std::vector<GdkPixbuf*> icon_pixbufs(const bridge::AppContext& context) {
    std::vector<GdkPixbuf*> icons;
    for (const bridge::IconImage& image : context.icons) {
        GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
        icons.push_back(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.size,
                                                  image.size, image.size * 4));
        g_bytes_unref(bytes);
    }
    return icons;
}

}  // namespace

WebWindow::WebWindow(WebKitWebContext* web_context, const bridge::WindowConfig& config,
                     WindowServices services)
    : config_(config),
      services_(std::move(services)),
      keys_(new_page_key),
      listeners_(services_.events) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);

    std::vector<GdkPixbuf*> icons = icon_pixbufs(*services_.context);
    GList* list = nullptr;
    // The list only borrows the pixbufs. gtk_window_set_icon_list takes its own references, so
    // freeing the list drops the ones icon_pixbufs created.
    for (GdkPixbuf* icon : icons) list = g_list_append(list, icon);
    gtk_window_set_icon_list(window, list);
    g_list_free_full(list, g_object_unref);

    // The content manager and its message handler are set up before the view, because the view
    // receives them at construction.
    content_ = webkit_user_content_manager_new();
    const std::string handler(kMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, handler.c_str(), nullptr);
    // The handler's name selects the detailed signal, so only messages sent to this handler reach
    // on_message.
    g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, config.devtools);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // A document restored from the back/forward cache would still hold a key that a later
    // load retired: every visit of a page is a fresh load with a client of its own.
    webkit_settings_set_enable_page_cache(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    guard_view(view_, [this] { load_start_page(); });

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // For example, a config.url of "index.html" loads kOrigin followed by "/index.html", the same
    // address load_start_page uses.
    const std::string start = std::string(kOrigin) + "/" + config.url;
    webkit_web_view_load_uri(view_, start.c_str());

    // A hidden window is neither shown nor focused.
    if (config.visible) {
        gtk_widget_show_all(window_);
        if (config.focus) gtk_window_present(window);
    }
}

WebWindow::~WebWindow() {
    if (window_ != nullptr) {
        // Disconnecting first means destroying the window here does not run on_destroy or
        // services_.on_destroyed. If the window is already gone, on_destroy has set window_ to
        // null and this step is skipped.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
    if (content_ != nullptr) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
}

void WebWindow::install_client(const std::string& key) {
    // Removes the previous client, so only the client with the newest key is injected.
    webkit_user_content_manager_remove_all_scripts(content_);
    const std::string source = client_script(key, services_.context->page);
    // WebKit itself keeps the client out of every document that is not the shell's own page.
    const std::string own_pages = std::string(kOrigin) + "/*";
    const char* const allow[] = {own_pages.c_str(), nullptr};
    // Injected into the top frame at document start, so the client runs before the page's own
    // scripts.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

// The idle job holds its own reference to the view, so the view is still valid when the job runs,
// even if the window is destroyed in between.
void WebWindow::load_start_page() {
    struct Load {
        GObjectPtr<WebKitWebView> view;
        std::string uri;
    };
    // After the signal that asked for it has returned.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            auto* load = static_cast<Load*>(p);
            // Not into a view whose window has gone meanwhile.
            if (gtk_widget_get_parent(GTK_WIDGET(load->view.get())) != nullptr) {
                webkit_web_view_load_uri(load->view.get(), load->uri.c_str());
            }
            return G_SOURCE_REMOVE;
        },
        new Load{GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view_))),
                 std::string(kOrigin) + "/" + config_.url},
        [](gpointer p) { delete static_cast<Load*>(p); });
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    // Returning false leaves the decision to WebKit's default handling.
    return guarded("navigation policy", false,
                   [&] { return static_cast<WebWindow*>(self)->decide_policy(decision, type); });
}

// The window shows the launcher's page and nothing else: a page in a frame (the map) may
// navigate inside its frame, but neither it nor any link sends the whole window elsewhere,
// opens another window or has a response saved to disk.
bool WebWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return true;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // about: documents ask no response decision, so the check below never sees one
            // sent to the whole window. No frame of the launcher's page needs one: a frame
            // asking for about:blank keeps the empty document it already has.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string_view target = uri != nullptr ? uri : "";
            // about:srcdoc is let through, and every other navigation goes on to be checked when
            // its response arrives.
            if (target.starts_with("about:") && target != "about:srcdoc") {
                webkit_policy_decision_ignore(decision);
                return true;
            }
            // Left to WebKit, whose decision then leads to the response check below.
            return false;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // No page writes a file: a response the frame would not show is refused, never
            // left to the default, which would make it a download.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!shown_in_frame(response)) {
                webkit_policy_decision_ignore(decision);
                return true;
            }
            // A navigation action does not say which frame it navigates; the response to a
            // load does, before anything of it is shown.
            if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                const char* uri = webkit_uri_request_get_uri(
                    webkit_response_policy_decision_get_request(response));
                if (uri == nullptr || !is_own_uri(uri)) {
                    webkit_policy_decision_ignore(decision);
                    return true;
                }
            }
            // Used explicitly rather than left to the default.
            webkit_policy_decision_use(decision);
            return true;
        }
        default:
            // Any other decision type is left to WebKit.
            return false;
    }
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    guarded("page load", [&] { static_cast<WebWindow*>(self)->load_changed(event); });
}

void WebWindow::load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        // Where the load goes is not known yet (the web view still gives the old page's
        // address); the next document of the shell's own page gets a fresh key, the page on
        // show keeps its own until then.
        install_client(keys_.load_started());
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view_);
        const bool own = uri != nullptr && is_own_uri(uri);
        // keys_ learns whether the committed document is the shell's own page, which decides
        // whether keys_.served() holds for later clicks and deliveries.
        keys_.committed(own);
        // Listeners and drag regions belonged to the previous document.
        listeners_.clear();
        regions_ = {};
        // A top-level document that is not the shell's own page got past the navigation
        // policy (one that asks no response decision, such as about:blank): the window goes
        // back to its page rather than stay without a bridge.
        if (!own) load_start_page();
    }
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
    guarded("page message", [&] { static_cast<WebWindow*>(self)->handle_message(message, reply); });
    // TRUE tells WebKit the message was taken, whether or not handling succeeded.
    return TRUE;
}

void WebWindow::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    std::shared_ptr<Answer> answer;
    try {
        // Created first, so every later failure can still answer the page. If even this fails, the
        // reply is answered directly.
        answer = std::make_shared<Answer>(reply, jsc_value_get_context(message));
    } catch (...) {
        webkit_script_message_reply_return_error_message(reply, "the call could not be taken");
        throw;
    }
    std::string command;
    try {
        const std::string key = string_property(message, "key").value_or("");
        const std::string kind = string_property(message, "kind").value_or("");
        command = string_property(message, "cmd").value_or("");
        // The caller counts as coming from the served page only if keys_ accepts the key it sent.
        const Caller caller{config_.label, keys_.accepts(key)};

        if (kind == "regions") {
            // Regions sent by any other document are ignored, but that document is still answered
            // null.
            if (caller.from_served_page) {
                regions_.drag = read_rects(property(message, "drag").get());
                regions_.no_drag = read_rects(property(message, "noDrag").get());
            }
            answer->settle(true, "null");
            return;
        }
        // The grant check runs before any command is dispatched.
        if (auto allowed = check_command(services_.context->grant, caller, command); !allowed) {
            answer->settle(false, engine::json::quote(allowed.error()));
            return;
        }
        auto args = property(message, "args");
        // Commands with the "plugin:" prefix go to run_plugin_command; all others go to the
        // services handler.
        if (command.starts_with("plugin:")) {
            run_plugin_command(command, args.get(),
                               answer->invocation(command, to_json(args.get(), "{}")));
            return;
        }
        dispatch_guarded(*services_.handler,
                         answer->invocation(command, to_json(args.get(), "{}")));
    } catch (...) {
        // Whatever ran first, the page gets an answer (unless one went out already).
        answer->settle(false, command_failure_json(command));
        throw;
    }
}

void WebWindow::run_plugin_command(const std::string& command, JSCValue* args,
                                   bridge::Invocation call) {
    // "plugin:{plugin}|{command}"
    const std::string_view rest = std::string_view(command).substr(7);
    const auto bar = rest.find('|');
    const std::string_view plugin = rest.substr(0, bar);
    const std::string_view name = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
    // These are checked before the plugin list, so a plugin named "event" or "window" is never
    // reached.
    if (plugin == "event") return run_event_command(name, args, call);
    if (plugin == "window") return run_window_command(name, args, call);
    for (auto& p : *services_.plugins) {
        if (p->name() != plugin) continue;
        // Copied before handle runs, because a plugin may move the call away (UpdaterPlugin::check
        // does), yet a false result still has to be rejected.
        auto reject = call.reject;
        call.name = std::string(name);
        if (!p->handle(call)) reject(engine::json::quote("Command " + command + " not found"));
        return;
    }
    call.reject(engine::json::quote("Command " + command + " not found"));
}

void WebWindow::run_event_command(std::string_view command, JSCValue* args,
                                  bridge::Invocation& call) {
    const auto event = string_property(args, "event");
    if (!event || event->empty()) {
        call.reject(engine::json::quote("invalid args `event` for command `" +
                                        std::string(command) +
                                        "`: a non-empty event name is required"));
        return;
    }
    if (command == "listen") {
        // A missing handler number, or one that page_id does not accept, rejects the call.
        const auto number = number_property(args, "handler");
        const auto handler = number ? page_id(*number) : std::nullopt;
        if (!handler) {
            call.reject(
                engine::json::quote("invalid args `handler` for command `listen`: a callback id "
                                    "is required"));
            return;
        }
        // Resolves with the listener id that listeners_.listen returns.
        call.resolve(std::to_string(listeners_.listen(*event, *handler)));
    } else if (command == "unlisten") {
        // An id that names no listener removes none, and the page learns nothing of it.
        const auto number = number_property(args, "eventId");
        const auto id = number ? page_id(*number) : std::nullopt;
        if (id) listeners_.unlisten(*event, *id);
        call.resolve("null");
    } else if (command == "emit" || command == "emit_to") {
        // emit and emit_to are handled alike. A missing payload is sent as null.
        services_.events->emit(*event, to_json(property(args, "payload").get(), "null"));
        call.resolve("null");
    } else {
        call.reject(
            engine::json::quote("Command plugin:event|" + std::string(command) + " not found"));
    }
}

void WebWindow::run_window_command(std::string_view command, JSCValue* args,
                                   bridge::Invocation& call) {
    // The label defaults to this window's own. Any other label, or a window already destroyed, is
    // rejected.
    const std::string label = string_property(args, "label").value_or(config_.label);
    if (label != config_.label || window_ == nullptr) {
        call.reject(engine::json::quote("window not found: " + label));
        return;
    }
    GtkWindow* window = GTK_WINDOW(window_);
    // Sizes are reported in device pixels: a logical 800 by 600 at scale 2 is reported as 1600 by
    // 1200.
    const int scale = gtk_widget_get_scale_factor(window_);
    auto size_json = [scale](int w, int h) {
        return "{\"width\":" + std::to_string(w * scale) +
               ",\"height\":" + std::to_string(h * scale) + "}";
    };
    if (command == "minimize") {
        gtk_window_iconify(window);
        call.resolve("null");
    } else if (command == "close") {
        // The call is resolved first and the window closed on idle. The idle source holds a
        // reference to the window until it has run.
        call.resolve("null");
        // After this message's answer has gone out.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer w) -> gboolean {
                gtk_window_close(GTK_WINDOW(w));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(window_), g_object_unref);
    } else if (command == "start_dragging") {
        // A move drag starts only while the primary button recorded in press_ is still held;
        // otherwise the call is resolved without a drag.
        if (press_.down) {
            gtk_window_begin_move_drag(window, static_cast<gint>(press_.button),
                                       static_cast<gint>(press_.x_root),
                                       static_cast<gint>(press_.y_root), press_.time);
        }
        call.resolve("null");
    } else if (command == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
        call.resolve(size_json(a.width, a.height));
    } else if (command == "outer_size") {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        call.resolve(size_json(w, h));
    } else if (command == "scale_factor") {
        call.resolve(std::to_string(scale));
    } else if (command == "title") {
        call.resolve(
            engine::json::quote(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
    } else {
        call.reject(
            engine::json::quote("Command plugin:window|" + std::string(command) + " not found"));
    }
}

gboolean WebWindow::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    return guarded("button press", false,
                   [&] { return static_cast<WebWindow*>(self)->button_press(widget, event); });
}

bool WebWindow::button_press(GtkWidget* widget, GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    if (event->type == GDK_BUTTON_PRESS) {
        // Only single presses are recorded. A double-click event leaves press_ alone and starts no
        // drag.
        press_ = {true, event->button, event->x_root, event->y_root, event->time};
    }
    if (event->type != GDK_BUTTON_PRESS) return false;
    GtkWindow* window = GTK_WINDOW(window_);
    // Resize edges apply only to a resizable window without decorations, within kResizeBorder
    // pixels of its sides.
    const Edge edge = config_.resizable && !config_.decorations
                          ? resize_edge(gtk_widget_get_allocated_width(widget),
                                        gtk_widget_get_allocated_height(widget), event->x, event->y,
                                        kResizeBorder)
                          : Edge::none;
    if (edge != Edge::none) {
        gtk_window_begin_resize_drag(window, gdk_edge(edge), static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root),
                                     static_cast<gint>(event->y_root), event->time);
        press_.down = false;  // the release goes to the window manager
        return true;
    }
    // A move drag starts only for the served page, and only where starts_move finds the point
    // inside the regions that page declared.
    if (keys_.served() && starts_move(regions_, event->x, event->y)) {
        gtk_window_begin_move_drag(window, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
        press_.down = false;
        return true;
    }
    // Returning false lets the press reach the page.
    return false;
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    // Returns FALSE so the page still receives the release.
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<WebWindow*>(self)->press_.down = false;
    return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // The nulls make the destructor, run_window_command and deliver skip the widgets that are
    // gone.
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->keys_.reset();
    guarded("window destroyed", [&] {
        w->listeners_.clear();
        if (w->services_.on_destroyed) w->services_.on_destroyed();
    });
}

void WebWindow::deliver(const std::vector<QueuedEvent>& events) {
    // Nothing is delivered unless the view is alive, the served page is showing and it has
    // listeners.
    if (view_ == nullptr || !keys_.served() || listeners_.empty()) return;
    const std::string script = listeners_.delivery_script(events);
    if (script.empty()) return;
    // Runs the script without waiting for its result or collecting any error.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell
