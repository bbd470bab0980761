// The start-up steps that end the program: the context-creation thread and running the
// application, each failing with exit code 101 and its message.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <limits>

#include "shell/startup.hpp"
#include "ui/context.hpp"
#include "ui/embedded_files.hpp"

namespace {

// Built from the embedded page files and a default Deployment. The first test counts on it
// succeeding with exactly one window.
std::expected<bridge::AppContext, std::string> good_context() {
    return ui::build_context(ui::page_files(), engine::Deployment{});
}

TEST(ContextThread, BuildsOnANamedThreadWithAn8MiBStack) {
    std::string name;
    std::size_t stack = 0;
    bool on_main = true;
    const pthread_t main_thread = pthread_self();
    // The lambda runs on the context thread, so name, stack and on_main describe that thread
    // rather than the test's. The context it returns is what the call gives back.
    bridge::AppContext context = shell::create_context_on_thread([&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        on_main = pthread_equal(pthread_self(), main_thread) != 0;
        return good_context();
    });
    EXPECT_EQ(context.windows.size(), 1u);
    EXPECT_FALSE(on_main);
    EXPECT_EQ(name, "application con");  // the system keeps 15 characters of the name
    // The check is "at least" rather than "equal" because the size reported for a running thread
    // may be larger than the one requested.
    EXPECT_GE(stack, shell::kContextStack);
}

TEST(StartupDeathTest, FailuresExitWith101AndTheirMessage) {
    // Threadsafe style re-runs the test program for each death statement, so the child has every
    // thread it needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shell::create_context_on_thread([] {
                    return std::expected<bridge::AppContext, std::string>(
                        std::unexpected(std::string("invalid version: 2.0")));
                }),
                ::testing::ExitedWithCode(101),
                "thread 'application context creation' failed: invalid version: 2.0\n"
                "the generated application context failed during its creation");

    // A stack of half the address space cannot be reserved, so creating the thread fails and the
    // system's reason follows the colon.
    EXPECT_EXIT(
        shell::create_context_on_thread(good_context, std::numeric_limits<std::size_t>::max() / 2),
        ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: .+");

    // With neither display variable set, running the application cannot reach a display.
    // run_or_exit then ends the program with 101 and that error.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            shell::Builder builder;
            shell::run_or_exit(builder, *good_context());
        },
        ::testing::ExitedWithCode(101), "error while running the application: .*display");
}

}  // namespace
