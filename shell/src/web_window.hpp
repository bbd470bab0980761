#pragma once
// One window of the application: a GTK window holding the web view that shows the served
// page, the page's message handler, and the native move/resize handling. The window shows
// the shell's own page and no other: navigations of the whole window elsewhere and new
// windows are refused, no frame gets a response the web view would save as a file, no page
// shows a dialog, a chooser, a print window or the web view's own menu, a page that stops
// answering or whose process ends brings the window back to its own page (page_guards.hpp),
// and each load of the page gets a client with a fresh key.
//
// Threads: main thread only. Answers to a page's calls may be given from any thread; they
// are carried to the main thread before they touch WebKit (see `Answer` in the source).
// Every callback registered with GTK or WebKit runs its body through `guarded`: nothing
// thrown reaches their C frames.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "shell/events.hpp"
#include "shell/hit_test.hpp"
#include "shell/page_keys.hpp"
#include "shell/plugin.hpp"
#include "bridge/app_context.hpp"

namespace shell {

// What a window needs from the application around it.
struct WindowServices {
    const bridge::AppContext* context = nullptr;
    bridge::CommandHandler* handler = nullptr;
    EventHub* events = nullptr;
    std::vector<std::unique_ptr<Plugin>>* plugins = nullptr;
    std::function<void()> on_destroyed;
};

class WebWindow {
  public:
    WebWindow(WebKitWebContext* web_context, const bridge::WindowConfig& config,
              WindowServices services);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Delivers a batch of back-end events to this window's listening page.
    void deliver(const std::vector<QueuedEvent>& events);

  private:
    struct Press {
        bool down = false;
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void load_changed(WebKitLoadEvent event);
    bool button_press(GtkWidget* widget, GdkEventButton* event);
    void run_plugin_command(const std::string& command, JSCValue* args, bridge::Invocation call);
    void run_event_command(std::string_view command, JSCValue* args, bridge::Invocation& call);
    void run_window_command(std::string_view command, JSCValue* args, bridge::Invocation& call);
    void install_client(const std::string& key);
    void load_start_page();

    const bridge::WindowConfig& config_;
    WindowServices services_;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    PageKeys keys_;  // which page load's messages are honoured
    ListenerTable listeners_;
    DragRegions regions_;
    Press press_;
};

}  // namespace shell
