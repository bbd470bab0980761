#pragma once
// No page can hold the launcher. The launcher's page and the map in its frame share one web
// process: a script of the map's that never returns freezes the launcher's page too, and a
// process that ends leaves the window blank. The watch asks the process a question that
// only its main thread answers (whether it could copy now) every two seconds, and reads the
// view's responsiveness; when the process leaves a question unanswered for a few seconds in
// a row (hang_watch.hpp), the watch ends it. Whenever the process ends, by the watch, a
// crash or a kill, the window shows its own page again from its start, through
// `show_page_again`. Commands still running in the back-end answer into the ended page,
// which drops the answer.
//
// Threads: main thread only (GLib timers and the view's signals).
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>

#include "shell/hang_watch.hpp"

namespace shell {

class PageWatch {
  public:
    PageWatch(WebKitWebView* view, std::function<void()> show_page_again);
    ~PageWatch();
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;

  private:
    struct Question {
        PageWatch* watch;
        std::uint64_t id;
    };
    static gboolean on_ask(gpointer self);
    static gboolean on_check(gpointer self);
    static void on_answer(GObject* view, GAsyncResult* result, gpointer self);
    static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    void ask();
    // Times the next look at the process for when it could first count as stuck, so an
    // answering process costs the idle launcher no wakeups beyond the questions.
    void check_later();
    void check();
    void stop();

    WebKitWebView* view_;  // a child of the window; null once it is destroyed
    std::function<void()> show_page_again_;
    HangWatch watch_;
    GCancellable* questions_;  // cancelled with the watch, so no late answer finds it gone
    guint ask_timer_ = 0;
    guint check_timer_ = 0;
};

}  // namespace shell
