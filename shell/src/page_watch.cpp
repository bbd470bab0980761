#include "page_watch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "shell/callback_guard.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Several seconds in a row without an answer, a question open for three of them: a page
// that is only slow, as on a busy machine during a big install, answers well within them.
// Asked every two seconds, a stuck process is found within about six.
constexpr HangWatch::Limits kLimits{.silence = 4s, .open = 3s};
// Whole seconds, so GLib can wake the idle launcher for this together with its other timers.
constexpr guint kAskEverySeconds = 2;

HangWatch::Clock::time_point now() {
    return HangWatch::Clock::now();
}

}  // namespace

PageWatch::PageWatch(WebKitWebView* view, std::function<void()> show_page_again)
    : view_(view),
      show_page_again_(std::move(show_page_again)),
      watch_(kLimits),
      questions_(g_cancellable_new()) {
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(on_responsive_changed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
    ask_timer_ = g_timeout_add_seconds(kAskEverySeconds, on_ask, this);
}

PageWatch::~PageWatch() {
    stop();
    g_cancellable_cancel(questions_);
    g_object_unref(questions_);
}

void PageWatch::stop() {
    if (ask_timer_ != 0) g_source_remove(ask_timer_);
    ask_timer_ = 0;
    if (check_timer_ != 0) g_source_remove(check_timer_);
    check_timer_ = 0;
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
    watch_.disarm();
}

gboolean PageWatch::on_ask(gpointer self) {
    guarded("page watch", [&] { static_cast<PageWatch*>(self)->ask(); });
    return G_SOURCE_CONTINUE;
}

void PageWatch::ask() {
    if (view_ == nullptr || !watch_.ask_due()) return;
    // Freed by its answer, which always comes: with a result, an error, or cancelled.
    auto* call = new Question{this, watch_.asked(now())};
    webkit_web_view_can_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY, questions_,
                                                on_answer, call);
    check_later();
}

void PageWatch::check_later() {
    if (check_timer_ != 0) g_source_remove(check_timer_);
    check_timer_ = 0;
    const auto when = watch_.next_check();
    if (view_ == nullptr || !when) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*when - now());
    check_timer_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
                                 on_check, this);
}

gboolean PageWatch::on_check(gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    watch->check_timer_ = 0;  // this run ends the timer; `check` may start the next one
    guarded("page watch", [&] { watch->check(); });
    return G_SOURCE_REMOVE;
}

void PageWatch::check() {
    if (view_ == nullptr) return;
    if (!watch_.stuck(now())) {
        check_later();
        return;
    }
    std::fprintf(stderr,
                 "shell: the page stopped answering for %lld s; its web process is ended "
                 "and the launcher's page shown again\n",
                 static_cast<long long>(kLimits.silence.count()));
    watch_.disarm();
    // Ends the process at once; the view then reports it as terminated.
    webkit_web_view_terminate_web_process(view_);
}

void PageWatch::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Question> call(static_cast<Question*>(data));
    GError* error = nullptr;
    webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Cancelled only when the watch is gone. Any other error is an answer too: the process
    // was there to give it.
    const bool cancelled =
        error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    if (cancelled) return;
    call->watch->watch_.answered(call->id, now());
    call->watch->check_later();
}

void PageWatch::on_responsive_changed(GObject* view, GParamSpec*, gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    watch->watch_.responsiveness(
        webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE, now());
    watch->check_later();
}

void PageWatch::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The process has a document on show: it is up and answering.
    watch->watch_.arm(now());
    watch->watch_.responsiveness(webkit_web_view_get_is_web_process_responsive(view) != FALSE,
                                 now());
    watch->check_later();
}

void PageWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
    auto* watch = static_cast<PageWatch*>(self);
    // Until the next document commits, nothing answers.
    watch->watch_.disarm();
    watch->check_later();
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
