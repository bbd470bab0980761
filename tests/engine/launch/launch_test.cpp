/*
 * Tests for launch that store the fixture's version document, install a shell script as the
 * runtime's java program and check what the script left behind. The script always writes its
 * working folder to a cwd file beside itself, so a test can tell which folder the game started in.
 * The failure cases check the error kind and whether the instance folder was created. The
 * thread-starved launches go through expect_survives, whose lambda returns an empty string on
 * success and otherwise names what went wrong.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/minecraft/install.hpp"
#include "engine/minecraft/launch.hpp"
#include "engine/util/json.hpp"
#include "engine/util/zip_builder.hpp"
#include "support/in_child.hpp"
#include "support/refused_threads.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// An installed version whose Java is a shell script that records where and how it ran.
class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The game folder sits inside the temporary folder, so every path the launch derives from
        // game_dir stays within this test's own folder.
        config = EngineConfig::make(dir.path() / "game", "1.20.1",
                                    Authentication{Authentication::Offline{"Steve", "fixed-uuid"}});
        // The linux profile makes the runtime program bin/java rather than javaw, so the shell
        // script written by install_java is the program launch runs.
        config.platform = Platform::linux_x64();
        version.id = "1.20.1";
        version.type = "release";
        version.main_class = "a.Main";
        version.asset_index.id = "5";
        // Component jre puts the runtime at game_dir/runtimes/jre, which is where install_java
        // writes the script.
        version.java_version = JavaVersion{"jre", 17};
        // One game argument whose placeholder launch must expand; InstanceFolderIsTheWorkingFolder
        // expects it to become the instance folder.
        version.arguments = Arguments{{Element{std::string("--dir=${game_directory}")}}, {}};
    }

    // Writes the script where the config resolves java for component jre on linux. Its first line
    // records the working folder in a cwd file next to the script, and then body runs with the
    // launch arguments as "$@". owner_all sets the execute bit, without which the operating system
    // cannot run the file as a program.
    void install_java(const std::string& body) {
        const fs::path java = config.game_dir / "runtimes/jre/bin/java";
        test::write_bytes(java, "#!/bin/sh\npwd > \"$(dirname \"$0\")/cwd\"\n" + body);
        fs::permissions(java, fs::perms::owner_all);
    }
    // Serializes the fixture's version to compact JSON at version_json(config), the path launch
    // reads. The ASSERT only returns from this helper, so callers keep running after a failed
    // store.
    void store() {
        ASSERT_TRUE(store_document(version_json(config), json::to_compact_json(version)));
    }

    test::TempDir dir{"launch"};
    EngineConfig config;
    VersionMeta version;
};

TEST_F(Launch, FailuresStartNothing) {
    struct Case {
        const char* label;
        std::optional<std::string> document;  // nothing: no stored file
        std::optional<JavaVersion> java;
        EngineError::Kind kind;
        // True only for the missing-program case, the one case whose failure comes after the
        // instance folder has been made.
        bool game_dir_created;
    } cases[] = {
        {"no stored document", std::nullopt, JavaVersion{"jre", 17}, EngineError::Io, false},
        {"stored document is not a version", "{\"id\":\"1.20.1\"}", JavaVersion{"jre", 17},
         EngineError::Json, false},
        {"component leads outside", "", JavaVersion{"../../x", 17}, EngineError::Io, false},
        {"no such program", "", JavaVersion{"absent", 17}, EngineError::Io, true},
    };
    for (const Case& c : cases) {
        // Each case starts with no game folder and no instance folder, so a document or folder
        // left by an earlier case cannot change this one.
        fs::remove_all(dir.path() / "game");
        config.instance = Instance{"inst", dir.path() / "instances"};
        fs::remove_all(dir.path() / "instances");
        version.java_version = c.java;
        // An empty string stores the fixture's valid version, and a non-empty one is written raw.
        // With nullopt nothing is written at all, so launch finds no document and fails with Io.
        if (c.document && c.document->empty()) store();
        if (c.document && !c.document->empty())
            test::write_bytes(version_json(config), *c.document);
        auto process = launch(config, nullptr);
        ASSERT_FALSE(process) << c.label;
        EXPECT_EQ(process.error().kind(), c.kind) << c.label << ": " << process.error().display();
        EXPECT_EQ(fs::exists(dir.path() / "instances/inst"), c.game_dir_created) << c.label;
    }
}

TEST_F(Launch, InstanceFolderIsTheWorkingFolder) {
    config.instance = Instance{"survival", dir.path() / "instances"};
    install_java("printf '%s\\n' \"$@\"\n");
    store();
    // The emitter runs each work item at once on the thread that posts it. That thread is the
    // output reader, not the test, so lines is guarded by lock.
    auto emitter = Emitter::make([](std::function<void()> work) { work(); });
    std::mutex lock;
    std::vector<std::string> lines;
    emitter->on(EventKind::Console, [&](std::vector<std::uint8_t> bytes) {
        auto payload = decode_payload(EventKind::Console, bytes);
        std::lock_guard hold(lock);
        lines.push_back(std::get<ConsoleLine>(*payload).line);
    });
    auto process = launch(config, emitter);
    ASSERT_TRUE(process) << process.error().display();
    // wait yields the exit code, and 0 means the script ran to its end.
    EXPECT_EQ(process->wait().value(), 0);
    const fs::path instance = dir.path() / "instances/survival";
    // canonical throws when the path is missing, so this line also needs the instance folder to
    // exist after the launch.
    EXPECT_EQ(test::read_bytes(config.game_dir / "runtimes/jre/bin/cwd"),
              fs::canonical(instance).string() + "\n");
    // printf echoes each argument on its own line, so the lines are the command line after the
    // program: the default memory flag, the main class and the expanded --dir.
    const std::vector<std::string> want = {"-Xmx2G", "a.Main", "--dir=" + instance.string()};
    // Output may still be arriving after wait returns, so poll up to 1000 times at 10 ms, about 10
    // s, until all three lines are in.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard hold(lock);
            if (lines.size() >= want.size()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard hold(lock);
    EXPECT_EQ(lines, want);
}

TEST_F(Launch, WithoutEmitterTheOutputIsClosed) {
    // Nothing reads the game's output: the pipe is closed at once, and a game that does not
    // write to it runs as usual.
    install_java("echo done > \"$(dirname \"$0\")/ended\"\n");
    store();
    auto process = launch(config, nullptr);
    ASSERT_TRUE(process) << process.error().display();
    EXPECT_TRUE(process->wait());
    // The ended file shows that the script reached its last line, not only that wait succeeded.
    EXPECT_TRUE(fs::exists(config.game_dir / "runtimes/jre/bin/ended"));
}

// A launch on a system out of threads never ends the launcher: without a thread to collect
// the game nothing starts; without one for its output reader the game runs on with its
// output unread, as without an emitter, and is collected when it ends.
TEST_F(Launch, ThreadsThatCannotStartEndNeitherTheLauncherNorLeaveAZombie) {
    // Writes nothing to its output, which no one may read.
    install_java("touch \"$(dirname \"$0\")/ran\"\n");
    store();
    struct Case {
        const char* name;
        int allowed;  // thread starts let through
        // Whether launch is expected to return a process for this number of allowed thread starts.
        bool launched;
    } cases[] = {
        {"no collector", 0, false},
        {"no output reader", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::expect_survives([&]() -> std::string {
            const fs::path ran = config.game_dir / "runtimes/jre/bin/ran";
            auto emitter = Emitter::make([](std::function<void()> work) { work(); });
            std::expected<GameProcess, EngineError> process =
                std::unexpected(EngineError::message("not tried"));
            {
                // Thread starts are refused only while refusing is in scope. With 0 allowed even
                // the collector cannot start; with 1 the collector starts and the output reader is
                // refused.
                testing::RefusedThreadStarts refusing(c.allowed);
                process = launch(config, emitter);
                // If no start was refused, the case would not have tested a thread shortage at
                // all.
                if (refusing.refused() == 0) return "no start was refused";
            }
            if (process.has_value() != c.launched)
                return process ? "launched" : "not launched: " + process.error().display();
            if (!process) {
                // A refused collector must come back as resource_unavailable_try_again (EAGAIN),
                // the code thread creation gives when resources run out.
                if (process.error().io_code() != std::errc::resource_unavailable_try_again)
                    return "failed otherwise: " + process.error().display();
                if (test_support::has_children()) return "a game was started";
                return {};
            }
            // Replacing the GameProcess lets go of the handle. The game must still be reaped by
            // the launcher's collector, and still_a_child polls for that up to 1000 × 10 ms.
            const pid_t pid = process->pid();
            process = std::unexpected(EngineError::message("let go"));
            for (int i = 0; i < 1000 && test_support::still_a_child(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (test_support::still_a_child(pid)) return "the ended game was never collected";
            if (!fs::exists(ran)) return "the game did not run";
            return {};
        });
    }
}

}  // namespace
}  // namespace engine
