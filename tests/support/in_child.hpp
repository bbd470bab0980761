#pragma once
// Checks that must not take the test program down with them: a body run in a child copy of
// the program (a fault that ends the process fails only that test), and whether a process
// is still a child to be collected. Header-only, for every test program.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

// Runs `body` in a child copy of the test program (started afresh, so no thread of this
// one is missing there); `body` gives what went wrong, or nothing. The test fails when the
// child reports a problem or ends any other way (std::terminate: status 134).
inline void expect_survives(const std::function<std::string()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problems = body();
            std::fputs(problems.c_str(), stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Whether `pid` is still a child of this process to be collected (running, or ended and
// not yet waited for), asked without collecting it.
inline bool still_a_child(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether this process has any child to be collected.
inline bool has_children() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace test_support
