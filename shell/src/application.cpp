#include "shell/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "download_refusal.hpp"
#include "engine/util/json_string.hpp"
#include "gobject_ptr.hpp"
#include "gtk_start.hpp"
#include "page_scheme.hpp"
#include "shell/callback_guard.hpp"
#include "shell/events.hpp"
#include "site_storage.hpp"
#include "web_window.hpp"

namespace shell {

// Main thread only, except `events`, which locks for itself.
struct Builder::State {
    std::vector<std::unique_ptr<Plugin>> plugins;
    bridge::CommandHandler handler = [](bridge::Invocation call) {
        call.reject(engine::json::quote("Command " + call.name + " not found"));
    };
    EventHub events;
    bridge::AppContext context;
    std::vector<std::unique_ptr<WebWindow>> windows;
    int open_windows = 0;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() {
    state_->events.set_waker({});
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    state_->plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(bridge::CommandHandler handler) {
    state_->handler = std::move(handler);
    return *this;
}

bridge::EventSink& Builder::event_sink() {
    return state_->events;
}

std::expected<void, std::string> Builder::run(bridge::AppContext context) {
    std::string failure = "an exception that is not a std::exception";
    try {
        return run_app(std::move(context));
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
    }
    // Events sent from now on have no page to reach.
    state_->events.set_waker({});
    state_->windows.clear();
    return std::unexpected("the application could not be built: " + failure);
}

std::expected<void, std::string> Builder::run_app(bridge::AppContext context) {
    State& s = *state_;
    if (context.windows.empty() || context.files == nullptr) {
        return std::unexpected(std::string("the application context has no window to open"));
    }
    // Named after the identifier (gtk_start.hpp); the web view's folders are set below, so
    // they do not follow the program's name.
    if (!start_gtk_as(context.identity.identifier)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(std::string("failed to initialize GTK: cannot open display ") +
                               (display ? display : "(none)"));
    }
    s.context = std::move(context);
    g_set_application_name(s.context.identity.product_name.c_str());
    s.context.files->setup();
    for (auto& plugin : s.plugins) plugin->setup(s.context);

    // The web view keeps its browsing data between starts, in folders named after the
    // application's identifier, and within a bound.
    const std::string& id = s.context.identity.identifier;
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr));
    SiteStorage storage(data_dir.get(), cache_dir.get());
    GObjectPtr<WebKitWebContext> web_context(
        webkit_web_context_new_with_website_data_manager(storage.manager()));
    register_page_scheme(web_context.get(), *s.context.files);
    refuse_downloads(web_context.get());

    // Back-end events are flushed in one script per idle pass of the main loop.
    s.events.set_waker([&s] {
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* state = static_cast<State*>(p);
                guarded("event flush", [&] {
                    const std::vector<QueuedEvent> batch = state->events.take();
                    for (auto& window : state->windows) window->deliver(batch);
                });
                return G_SOURCE_REMOVE;
            },
            &s);
    });

    for (const bridge::WindowConfig& config : s.context.windows) {
        WindowServices services{&s.context, &s.handler, &s.events, &s.plugins, [&s] {
                                    if (--s.open_windows == 0) gtk_main_quit();
                                }};
        ++s.open_windows;
        s.windows.push_back(std::make_unique<WebWindow>(web_context.get(), config, services));
    }
    gtk_main();

    // Events sent from now on have no page to reach.
    s.events.set_waker({});
    s.windows.clear();
    return {};
}

}  // namespace shell
