/*
 * Builds the application context on a thread of its own with a chosen stack size, waits for that
 * thread, and hands the context back to the caller. A failure to start the thread, to build the
 * context or to run the builder ends the process through exit_startup_failure, which prints one
 * line and exits with kStartupFailureExit.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace shell {
namespace {

// Lives on the caller's stack. The caller reads context only after pthread_join has returned, so
// the two threads never touch it at the same time.
struct ContextJob {
    const ContextFactory* factory;
    std::optional<bridge::AppContext> context;
};

void* build_on_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // The system keeps at most 15 characters of a thread's name.
    const std::string name(kContextThreadName.substr(0, 15));
    pthread_setname_np(pthread_self(), name.c_str());
    auto built = (*job->factory)();
    if (built) {
        job->context = std::move(*built);
    } else {
        // This thread's own report; the main thread adds its line after it.
        std::fprintf(stderr, "thread '%.*s' failed: %s\n",
                     static_cast<int>(kContextThreadName.size()), kContextThreadName.data(),
                     built.error().c_str());
    }
    return nullptr;
}

}  // namespace

void exit_startup_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // Worker threads may still run: leave without running destructors under them.
    std::_Exit(kStartupFailureExit);
}

// Blocks until the factory returns. A failed factory leaves job.context empty, so its error is
// printed twice: the thread's own line first, then the line from this function.
bridge::AppContext create_context_on_thread(const ContextFactory& factory, std::size_t stack_size) {
    ContextJob job{&factory, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    // The thread is started only if the stack size was accepted, so rc holds whichever step failed
    // first.
    if (rc == 0) rc = pthread_create(&thread, &attr, build_on_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        exit_startup_failure(std::string("unable to create thread with 8MiB stack: ") +
                             std::strerror(rc) + " (os error " + std::to_string(rc) + ")");
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        exit_startup_failure("the generated application context failed during its creation");
    }
    return std::move(*job.context);
}

void run_or_exit(Builder& builder, bridge::AppContext context) {
    if (auto ran = builder.run(std::move(context)); !ran) {
        exit_startup_failure("error while running the application: " + ran.error());
    }
}

}  // namespace shell
