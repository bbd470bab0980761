#include "page_watch.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

#include "shell/callback_guard.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Several seconds in a row: a page that is only slow, as on a busy machine during a big
// install, answers well within it.
constexpr auto kStuckAfter = 4s;
// How often the process is asked, and how often the watch looks.
constexpr auto kAskEvery = 1s;
constexpr guint kLookEveryMs = 250;

// The questions go into a world of the watch's own, where no page script can see them.
constexpr const char* kWatchWorld = "vk-page-watch";

HangWatch::Clock::time_point now() {
    return HangWatch::Clock::now();
}

}  // namespace

PageWatch::PageWatch(WebKitWebView* view, std::function<void()> show_page_again)
    : view_(view),
      show_page_again_(std::move(show_page_again)),
      watch_(kStuckAfter, kAskEvery),
      questions_(g_cancellable_new()) {
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(on_responsive_changed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
    timer_ = g_timeout_add(kLookEveryMs, on_tick, this);
}

PageWatch::~PageWatch() {
    stop();
    g_cancellable_cancel(questions_);
    g_object_unref(questions_);
}

void PageWatch::stop() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
    watch_.disarm();
}

gboolean PageWatch::on_tick(gpointer self) {
    guarded("page watch", [&] { static_cast<PageWatch*>(self)->tick(); });
    return G_SOURCE_CONTINUE;
}

void PageWatch::tick() {
    if (view_ == nullptr) return;
    const auto time = now();
    if (watch_.stuck(time)) {
        std::fprintf(stderr,
                     "shell: the page stopped answering for %lld s; its web process is ended "
                     "and the launcher's page shown again\n",
                     static_cast<long long>(kStuckAfter.count()));
        watch_.disarm();
        // Ends the process at once; the view then reports it as terminated.
        webkit_web_view_terminate_web_process(view_);
        return;
    }
    if (!watch_.ask_due(time)) return;
    // Freed by its answer, which always comes: with a result, an error, or cancelled.
    auto* call = new Question{this, watch_.asked()};
    webkit_web_view_evaluate_javascript(view_, "0", -1, kWatchWorld, nullptr, questions_,
                                        on_answer, call);
}

void PageWatch::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Question> call(static_cast<Question*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    // Cancelled only when the watch is gone. Any other error is an answer too: the process
    // was there to give it.
    const bool cancelled =
        error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    if (!cancelled) call->watch->watch_.answered(call->id, now());
}

void PageWatch::on_responsive_changed(GObject* view, GParamSpec*, gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    watch->watch_.responsiveness(
        webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE, now());
}

void PageWatch::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The process has a document on show: it is up and answering.
    watch->watch_.arm(now());
    watch->watch_.responsiveness(webkit_web_view_get_is_web_process_responsive(view) != FALSE,
                                 now());
}

void PageWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    // Until the next document commits, nothing answers.
    watch->watch_.disarm();
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        std::fprintf(stderr, "shell: the page's web process ended (%s); the launcher's page is "
                             "shown again\n",
                     reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                         : "crashed");
    }
    guarded("showing the page again", [&] { watch->show_page_again_(); });
}

void PageWatch::on_destroy(GtkWidget*, gpointer self) {
    static_cast<PageWatch*>(self)->stop();
}

}  // namespace shell
