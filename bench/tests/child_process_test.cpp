// Timed child processes: a hung run is ended with what it started, and each run reports
// its own time and memory.
#include "child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ARunPastItsLimitIsEndedWithTheProcessesItStarted) {
    const auto pid_file = testing::TempDir() + "child_process_grandchild.pid";
    // The shell starts a sleeping grandchild in its group and waits for it.
    auto run = bench::run_child(
        {.argv = {"sh", "-c", "sleep 300 & echo $! > '" + pid_file + "'; wait"}}, 500ms);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().find("still running"), std::string::npos) << run.error();
    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // The grandchild is gone (or a zombie about to be reaped by init) within a moment.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) ::usleep(10'000);
    }
    EXPECT_TRUE(gone);
}

TEST(ChildProcess, ReportsExitCodesEnvironmentAndPeakMemory) {
    auto ok = bench::run_child({.argv = {"sh", "-c", "test \"$BENCH_X\" = 1 && test -z \"$HOME\""},
                                .env = {"BENCH_X=1", "HOME"}},
                               10s);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->exit_code, 0);
    EXPECT_GT(ok->peak_rss_mb, 0);

    auto failed = bench::run_child({.argv = {"sh", "-c", "exit 3"}}, 10s);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("ended with 3"), std::string::npos) << failed.error();

    // 64 MiB touched by the child shows in its peak, not in ours.
    auto big = bench::run_child(
        {.argv = {"python3", "-c",
                  "b = bytearray(64 << 20)\nfor i in range(0, len(b), 4096): b[i] = 1"}},
        30s);
    ASSERT_TRUE(big) << big.error();
    EXPECT_GT(big->peak_rss_mb, 64);
}

}  // namespace
