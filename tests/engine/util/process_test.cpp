/*
 * Tests for GameProcess and run_program, which start programs as child processes. A game starts in
 * the given folder with each argument passed untouched and leads its own session. It keeps running
 * after its handle is gone. Once it ends it is collected exactly once, even when its handle was
 * let go at a moment when no thread could start. run_program runs a program to its end and returns
 * its exit code together with both outputs. Waits on the file system are bounded loops of 10 ms
 * sleeps, at most about 10 seconds each.
 */
#include "engine/util/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "engine/util/zip_builder.hpp"
#include "support/in_child.hpp"
#include "support/refused_threads.hpp"

namespace engine {
namespace {

using test::TempDir;
using test_support::expect_survives;
using test_support::has_children;
using test_support::still_a_child;

// Reads until end of file or the first failed read, so a read error yields whatever arrived before
// it rather than an error.
std::string read_all(UniqueFd fd) {
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
}

// "sh" fills $0, so the loop prints only the later arguments; "$HOME", "*", the empty string and
// "x;y" come back bracketed and unchanged, which shows no shell expanded or split them on the way
// in.
TEST(GameProcess, RunsInItsFolderWithEachArgumentWhole) {
    TempDir dir("proc");
    const std::vector<std::string> args = {
        "-c",    "pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; exit 3",
        "sh",    "a b",
        "$HOME", "",
        "*",     "--quickPlayMultiplayer",
        "x;y"};
    auto process = GameProcess::start("/bin/sh", args, dir.path());
    ASSERT_TRUE(process) << process.error().display();
    const std::string out = read_all(process->take_stdout());
    // The expected folder is canonicalised so that a temporary folder reached through a link still
    // matches what pwd prints in the child.
    EXPECT_EQ(out, std::filesystem::canonical(dir.path()).string() +
                       "\n[a b]\n[$HOME]\n[]\n[*]\n[--quickPlayMultiplayer]\n[x;y]\n");
    auto code = process->wait();
    ASSERT_TRUE(code);
    // The shell's "exit 3" comes back through wait as the exit code, not as an error.
    EXPECT_EQ(*code, 3);
    // The output pipe was already taken above, so a second take yields nothing.
    EXPECT_FALSE(process->take_stdout());
}

TEST(GameProcess, LeadsItsOwnSession) {
    TempDir dir("proc");
    auto process = GameProcess::start("/bin/sh", {"-c", "exit 0"}, dir.path());
    ASSERT_TRUE(process);
    // A process whose session id equals its own pid leads that session.
    EXPECT_EQ(::getsid(process->pid()), process->pid());
    // The child's session also differs from the test process's own, so it is not in the launcher's
    // session.
    EXPECT_NE(::getsid(process->pid()), ::getsid(0));
    EXPECT_TRUE(process->wait());
}

// The shell waits for the "go" file, which is written only after the handle's scope has closed;
// the marker can therefore appear only if the handle's destruction did not end the game.
TEST(GameProcess, OutlivesItsHandle) {
    TempDir dir("proc");
    {
        auto process = GameProcess::start(
            "/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.02; done; echo alive > marker"},
            dir.path());
        ASSERT_TRUE(process);
    }
    test::write_bytes(dir.path() / "go", "");
    // Waits for the marker; the bound only keeps a broken build from hanging.
    for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path() / "marker"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "marker"));
}

// The stray descriptor lacks close-on-exec; the test passes only when its number is absent from
// the child's descriptor listing, so the launcher closes such descriptors for the child itself.
TEST(GameProcess, KeepsTheLaunchersOtherDescriptors) {
    TempDir dir("proc");
    // Without close-on-exec, as a careless library would open it.
    UniqueFd stray(::fcntl(STDIN_FILENO, F_DUPFD, 40));
    ASSERT_TRUE(stray);
    auto process = GameProcess::start("/bin/sh", {"-c", "ls /proc/self/fd"}, dir.path());
    ASSERT_TRUE(process);
    const std::string out = read_all(process->take_stdout());
    EXPECT_TRUE(process->wait());
    // Wrapping the number in newlines matches only a whole listing line, so descriptor 40 is not
    // mistaken for 140 or 4.
    EXPECT_EQ(("\n" + out).find("\n" + std::to_string(stray.get()) + "\n"), std::string::npos)
        << out;
}

// A program that cannot be executed is reported to the caller as an Io error with ENOENT, not as
// an exit code of the child.
TEST(GameProcess, MissingProgramIsIo) {
    TempDir dir("proc");
    auto process = GameProcess::start(dir.path() / "runtimes" / "bin" / "java", {}, dir.path());
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().kind(), EngineError::Io);
    EXPECT_EQ(process.error().io_code(), std::errc::no_such_file_or_directory);
}

// Games whose handles go while no thread can be started: the launcher goes on, and each
// game, once it ends, is collected without a thread started for it.
TEST(GameProcess, HandlesLetGoWhileNoThreadCanStartLeaveNoZombie) {
    using Games = std::optional<GameProcess>[2];
    // Each case lets go of both handles in a different way while thread starts are refused.
    struct Case {
        const char* name;
        std::function<void(Games&)> let_go;
    } cases[] = {
        {"destroyed",
         [](Games& games) {
             games[0].reset();
             games[1].reset();
         }},
        {"moved over",
         [](Games& games) {
             *games[0] = std::move(*games[1]);  // the first game's handle goes here
             games[1].reset();                  // a handle that holds nothing
             // Moving out of games[0] and dropping the moved-to object at the end of the lambda
             // releases the second game's handle as well.
             GameProcess moved = std::move(*games[0]);
             games[0].reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda returns an empty string on success and a message naming the failure
        // otherwise.
        expect_survives([&]() -> std::string {
            TempDir dir("proc");
            Games games;
            pid_t pids[2];
            for (int i = 0; i < 2; ++i) {
                auto started = GameProcess::start(
                    "/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.02; done"}, dir.path());
                if (!started) return "not started: " + started.error().display();
                pids[i] = started->pid();
                games[i].emplace(*std::move(started));
            }
            // From this point on, thread starts are refused, so letting go of the handles below
            // cannot rely on a new thread.
            testing::RefusedThreadStarts refusing(0);
            c.let_go(games);
            test::write_bytes(dir.path() / "go", "");
            for (const pid_t pid : pids) {
                // Both games end only once "go" exists; each pid is polled until it is no longer
                // an uncollected child of the test.
                for (int i = 0; i < 1000 && still_a_child(pid); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (still_a_child(pid)) return "an ended game was never collected";
            }
            return {};
        });
    }
}

// No game starts when nothing could collect it once it ends.
TEST(GameProcess, StartsNothingWhenNoThreadCanStart) {
    // The start must fail with EAGAIN and leave no child behind; the refused() count shows that a
    // thread start was actually attempted and refused, rather than never tried.
    expect_survives([]() -> std::string {
        TempDir dir("proc");
        testing::RefusedThreadStarts refusing(0);
        auto process = GameProcess::start("/bin/sh", {"-c", "touch started"}, dir.path());
        if (process) return "started without anything to collect it";
        if (process.error().kind() != EngineError::Io ||
            process.error().io_code() != std::errc::resource_unavailable_try_again)
            return "failed otherwise: " + process.error().display();
        if (has_children()) return "a child was started";
        if (refusing.refused() == 0) return "no start was refused";
        return {};
    });
}

// Each game is collected once, by whoever asks first or by itself once it ends, and never
// touches another child: a program run meanwhile gets its own exit code.
TEST(GameProcess, IsCollectedOnceAndTouchesNoOtherChild) {
    // If a dropped game were collected by a wait for any child, that wait could take run_program's
    // child and steal its exit code of 5; the checks below show that each collection targets its
    // own pid.
    TempDir dir("proc");
    pid_t dropped = -1;
    {
        auto game = GameProcess::start(
            "/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.02; done"}, dir.path());
        ASSERT_TRUE(game) << game.error().display();
        dropped = game->pid();
    }
    auto run = run_program("/bin/sh", {"-c", "exit 5"});
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->exit_code, 5);
    // The dropped game is still waiting for "go", so it must still be an uncollected child here.
    EXPECT_TRUE(still_a_child(dropped));
    test::write_bytes(dir.path() / "go", "");
    for (int i = 0; i < 1000 && still_a_child(dropped); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(still_a_child(dropped));

    auto process = GameProcess::start("/bin/sh", {"-c", "exit 7"}, dir.path());
    ASSERT_TRUE(process) << process.error().display();
    // wait collects the game and returns its code, 7.
    EXPECT_EQ(process->wait().value(), 7);
    EXPECT_FALSE(still_a_child(process->pid()));
    // A second wait finds no child left to collect and fails with ECHILD, so the game is collected
    // only once.
    auto again = process->wait();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().io_code(), std::errc::no_child_process);
}

// The child writes 1,000,000 bytes to stdout and then 700,000 bytes plus "boom" (700,004 in all)
// to stderr. Both amounts exceed a pipe's buffer, so reading one stream to its end before the
// other would block both processes.
TEST(RunProgram, CollectsBothOutputsWithoutBlocking) {
    auto run = run_program("/bin/sh", {"-c",
                                       "head -c 1000000 /dev/zero; head -c 700000 /dev/zero >&2;"
                                       "printf boom >&2; exit 1"});
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_EQ(run->standard_output.size(), 1000000u);
    EXPECT_EQ(run->standard_error.size(), 700004u);
    EXPECT_TRUE(run->standard_error.ends_with("boom"));

    // A missing program is an Io error here as well.
    auto missing = run_program("/nonexistent/java", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), EngineError::Io);
}

}  // namespace
}  // namespace engine
