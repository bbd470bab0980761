// The game directory, the settings folder and the Java search.
#include <gtest/gtest.h>

#include "launcher/commands/dispatcher.hpp"
#include "launcher/settings/local_paths.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

using Env = std::optional<std::string>;

// Each case sets APPDATA, HOME and USERPROFILE, with nullopt meaning the variable is absent, and
// expects the first usable one to be the parent of .minecraft. An empty APPDATA still counts and
// gives the bare relative ".minecraft". An APPDATA that is not valid Unicode is passed over for
// HOME. With none set, the parent is ".".
TEST(LocalPaths, GameDirectoryFollowsTheFirstUsableVariable) {
    struct Case {
        const char* name;
        Env appdata, home, userprofile;
        fs::path expected;
    } cases[] = {
        {"appdata first", "/a", "/h", "/u", fs::path("/a") / ".minecraft"},
        {"empty appdata counts", "", "/h", "/u", fs::path(".minecraft")},
        {"home when no appdata", std::nullopt, "/h", "/u", fs::path("/h") / ".minecraft"},
        {"userprofile last", std::nullopt, std::nullopt, "/u", fs::path("/u") / ".minecraft"},
        {"not unicode skipped", "/a\xFF", "/h", "/u", fs::path("/h") / ".minecraft"},
        {"none", std::nullopt, std::nullopt, std::nullopt, fs::path(".") / ".minecraft"},
    };
    for (const Case& c : cases) {
        // The three guards are rebuilt on each pass, so every case sees only its own values and
        // none inherits a variable from the case before.
        ScopedEnv a("APPDATA", c.appdata), h("HOME", c.home), u("USERPROFILE", c.userprofile);
        EXPECT_EQ(resolve_game_dir(), c.expected) << c.name;
        // mods_dir is checked against the same expectation, so it must follow exactly the
        // directory that resolve_game_dir picks, in every case.
        EXPECT_EQ(mods_dir(), c.expected / "mods") << c.name;
    }
}

// XDG_CONFIG_HOME is taken only when it is absolute, so "rel" falls back to HOME/.config. With no
// HOME, or an empty one, the answer is "." alone, without the identifier joined on.
TEST(LocalPaths, SettingsFolderIsTheConfigFolderJoinedWithTheIdentifier) {
    engine::Deployment deployment;
    deployment.identifier = "id.test";
    struct Case {
        const char* name;
        Env xdg, home;
        fs::path expected;
    } cases[] = {
        {"xdg", "/x", "/h", fs::path("/x") / "id.test"},
        {"home when no xdg", std::nullopt, "/h", fs::path("/h") / ".config" / "id.test"},
        {"relative xdg ignored", "rel", "/h", fs::path("/h") / ".config" / "id.test"},
        {"none", std::nullopt, std::nullopt, fs::path(".")},
        {"empty home", std::nullopt, "", fs::path(".")},
    };
    for (const Case& c : cases) {
        ScopedEnv x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(settings_dir(deployment), c.expected) << c.name;
    }
}

// The runtime under the program's runtime/bin wins over JAVA_HOME/bin, and the candidate's name
// comes from each platform profile in turn.
TEST(DetectJava, PrefersTheRuntimeBesideTheProgramThenJavaHome) {
    TempDir dir;
    const fs::path program = dir.path() / "program";
    const fs::path java_home = dir.path() / "jdk";
    for (const auto& profile : {engine::Platform::windows_x64(), engine::Platform::linux_x64()}) {
        const std::string candidate(profile.java_candidate);
        const fs::path beside = program / "runtime" / "bin" / candidate;
        const fs::path in_home = java_home / "bin" / candidate;
        // Both trees are cleared before each profile so that the previous profile's candidate
        // cannot answer for this one.
        fs::remove_all(program);
        fs::remove_all(java_home);
        fs::create_directories(beside.parent_path());
        fs::create_directories(in_home.parent_path());
        {
            ScopedEnv env("JAVA_HOME", java_home.string());
            // Both bin folders exist but no candidate is in them yet, so the empty folders alone
            // must give no answer.
            EXPECT_EQ(detect_java(program, profile), std::nullopt)
                << candidate << ": nothing there";
            write_file(in_home, "");
            EXPECT_EQ(detect_java(program, profile), in_home.string()) << candidate;
            // Without a program path, the search still reaches JAVA_HOME.
            EXPECT_EQ(detect_java(std::nullopt, profile), in_home.string()) << candidate;
            fs::create_directories(beside);  // a folder counts as well
            EXPECT_EQ(detect_java(program, profile), beside.string()) << candidate;
        }
        {
            // The candidate exists under this JAVA_HOME, but the variable is not valid Unicode, so
            // it must be ignored. The program tree was removed first, so nothing beside the
            // program can answer instead.
            ScopedEnv env("JAVA_HOME", java_home.string() + "\xFF");
            fs::remove_all(program);
            fs::create_directories(java_home.string() + "\xFF/bin/" + candidate);
            EXPECT_EQ(detect_java(program, profile), std::nullopt) << candidate << ": not unicode";
        }
        {
            // The program tree is still gone from the block above, so with no JAVA_HOME nothing is
            // found.
            ScopedEnv env("JAVA_HOME", std::nullopt);
            EXPECT_EQ(detect_java(program, profile), std::nullopt) << candidate;
        }
    }
}

// The dispatcher's answer is the found path as a JSON string, or JSON null when there is none.
TEST(DetectJava, AnswersThroughTheDispatcherAsTextOrNull) {
    TempDir dir;
    testing::RecordingSink sink;
    Dispatcher dispatcher(engine::Deployment{}, sink);
    const fs::path java = dir.path() / "bin" / std::string(engine::Platform::host().java_candidate);
    fs::create_directories(java.parent_path());
    write_file(java, "");
    ScopedEnv env("JAVA_HOME", dir.path().string());
    {
        testing::Call call("detect_java");
        dispatcher.dispatch_command(call.invocation());
        const auto answer = call.wait();
        EXPECT_TRUE(answer.resolved);
        // The test program has no runtime beside it, so JAVA_HOME's candidate answers.
        EXPECT_EQ(answer.json, "\"" + java.string() + "\"");
    }
    // The same dispatcher is asked again after the file is gone, so no earlier answer may be
    // reused.
    fs::remove(java);
    testing::Call call("detect_java");
    dispatcher.dispatch_command(call.invocation());
    EXPECT_EQ(call.wait().json, "null");
}

}  // namespace
}  // namespace launcher
