// load_config / save_config through the dispatcher, and the settings file's exact form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/util/temp_file.hpp"

#include "launcher/commands/dispatcher.hpp"
#include "launcher/settings/settings.hpp"
#include "launcher/support.hpp"
#include "support/non_regular_files.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::Call;
using testing::IsolatedHome;
using testing::read_file;
using testing::RecordingSink;
using testing::write_file;

// kDefaultsAnswer is the compact form that load_config answers. kDefaultsFile is the exact text
// that save_config writes: six lines with two-space indents and no final newline.
constexpr const char* kDefaultsAnswer =
    R"({"nick":"","ram_mb":4096,"java_path":null,"vpn_enabled":false})";
constexpr const char* kDefaultsFile =
    "{\n  \"nick\": \"\",\n  \"ram_mb\": 4096,\n  \"java_path\": null,\n  \"vpn_enabled\": "
    "false\n}";

class Settings : public ::testing::Test {
  protected:
    Settings() {
        deployment_.identifier = "test.launcher";
        deployment_.server_endpoint = "http://127.0.0.1:9";
    }
    // The tests expect settings_dir to land directly under the isolated home's root, in a folder
    // named by the identifier.
    fs::path folder() const { return home_.root() / "test.launcher"; }
    fs::path file() const { return folder() / "config.json"; }

    // Each run builds a fresh Dispatcher, so a load sees only what is on disk. The command must
    // answer before dispatch_command returns, not later on another thread.
    testing::Answer run(const std::string& name, const std::string& args = "{}") {
        Dispatcher dispatcher(deployment_, sink_);
        Call call(name, args);
        dispatcher.dispatch_command(call.invocation());
        EXPECT_TRUE(call.answered()) << name << " answers within the call";
        return call.wait();
    }

    IsolatedHome home_;
    engine::Deployment deployment_;
    RecordingSink sink_;
};

// Loading with no file creates the folder but never writes a file into it.
TEST_F(Settings, NoFileGivesTheDefaultsAndCreatesOnlyTheFolder) {
    const auto answer = run("load_config");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, kDefaultsAnswer);
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(file()));
}

// A file is taken as given or replaced wholly by the defaults, never merged. Unknown keys are
// dropped, the four-element array form is read in order, and an absent java_path becomes null. Any
// other fault gives the full defaults: for example, ram_mb 2048 loads but 4294967296 (2^32) or -1
// does not.
TEST_F(Settings, FilesLoadAsGivenOrAsTheFullDefaults) {
    struct Case {
        const char* name;
        std::string content;
        std::string answer;
    } cases[] = {
        {"unknown key dropped",
         R"({"nick":"A","ram_mb":2048,"java_path":null,"vpn_enabled":true,"theme":1})",
         R"({"nick":"A","ram_mb":2048,"java_path":null,"vpn_enabled":true})"},
        {"array form", R"(["A",2048,null,true])",
         R"({"nick":"A","ram_mb":2048,"java_path":null,"vpn_enabled":true})"},
        {"java path absent", R"({"nick":"A","ram_mb":1,"vpn_enabled":false})",
         R"({"nick":"A","ram_mb":1,"java_path":null,"vpn_enabled":false})"},
        {"java path kept",
         R"({"nick":"A","ram_mb":1,"java_path":"C:\\j\\javaw.exe","vpn_enabled":false})",
         R"({"nick":"A","ram_mb":1,"java_path":"C:\\j\\javaw.exe","vpn_enabled":false})"},
        {"trailing white space", "{\"nick\":\"A\",\"ram_mb\":1,\"vpn_enabled\":false} \r\n\t",
         R"({"nick":"A","ram_mb":1,"java_path":null,"vpn_enabled":false})"},
        {"no vpn_enabled", R"({"nick":"A","ram_mb":2048,"java_path":null})", kDefaultsAnswer},
        {"negative memory", R"({"nick":"A","ram_mb":-1,"java_path":null,"vpn_enabled":true})",
         kDefaultsAnswer},
        {"memory too large",
         R"({"nick":"A","ram_mb":4294967296,"java_path":null,"vpn_enabled":true})",
         kDefaultsAnswer},
        {"byte-order mark", "\xEF\xBB\xBF{\"nick\":\"A\",\"ram_mb\":1,\"vpn_enabled\":true}",
         kDefaultsAnswer},
        {"trailing text", R"({"nick":"A","ram_mb":1,"vpn_enabled":true} x)", kDefaultsAnswer},
        {"not UTF-8", "{\"nick\":\"\xFF\",\"ram_mb\":1,\"vpn_enabled\":true}", kDefaultsAnswer},
        {"cut off", "{\n  \"nick\": \"A\",\n  \"ram_mb\": 20", kDefaultsAnswer},
        {"empty", "", kDefaultsAnswer},
        {"five elements", R"(["A",2048,null,true,1])", kDefaultsAnswer},
    };
    // Each pass overwrites the previous case's file in the same folder.
    for (const Case& c : cases) {
        fs::create_directories(folder());
        write_file(file(), c.content);
        const auto answer = run("load_config");
        EXPECT_TRUE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
        // Even a rejected file is left byte for byte as it was.
        EXPECT_EQ(read_file(file()), c.content) << c.name << ": loading never writes";
    }
}

// config.json that is a folder, a link, or a special file must all load as the defaults and be
// left in place.
TEST_F(Settings, ASettingsFileThatCannotBeReadLoadsAsTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a link to a folder",
         [this](const fs::path& p) {
             fs::create_directories(folder() / "elsewhere");
             fs::create_directory_symlink(folder() / "elsewhere", p);
         }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("missing.json", p); }},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const support::NonRegularFile& special : support::non_regular_files(true))
        all.push_back({special.name, special.make});
    for (const Case& c : all) {
        // The folder is rebuilt for each case, so a link or folder made by one case cannot affect
        // the next.
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make(file());
        // The load runs inside ends_within, under the case's name, since each of these loads is
        // required to end.
        const auto answer = support::ends_within(c.name, [&] { return run("load_config"); });
        EXPECT_TRUE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, kDefaultsAnswer) << c.name;
        // symlink_status is used so that a dangling or self-referring link still counts as
        // present.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file()))) << c.name << ": left as it was";
    }
}

// Stale temporaries of config.json in these name patterns must go; anything else in the folder,
// including near-matches, must stay.
TEST_F(Settings, ASaveRemovesTheTemporariesOfKilledSavesAndNothingElse) {
    fs::create_directories(folder());
    // As a kill leaves them: plain files of the launcher's patterns, nobody holding them.
    for (const char* name : {".config.json.part-0-123456789", ".config.json.part-20-7",
                             "config.json.0123456789abcdef.part", ".config.json.0a1b2c3d.tmp"}) {
        // The partial JSON stands for what a save left when it was killed mid-write.
        write_file(folder() / name, "{\n  \"nick\": ");
    }
    // The player's own files, named close to the patterns or even of them: a save writes
    // only config.json, so only that name's temporaries are its own.
    std::vector<std::string> kept = {"notes.part",
                                     "config.json.part",
                                     "config.json.bak",
                                     "config.json.0123456789ABCDEF.part",
                                     ".config.json.part-x-1",
                                     "config.json.0123456789abcde.part",
                                     "notes.0123456789abcdef.part",
                                     ".world.part-1-2",
                                     ".cfg.0123abcd.tmp",
                                     "x.json.fedcba9876543210.part"};
    for (const std::string& name : kept) write_file(folder() / name, "mine");
    // A folder whose name matches a temporary's pattern is still expected to survive the save.
    fs::create_directories(folder() / "dir.0123456789abcdef.part");
    kept.push_back("dir.0123456789abcdef.part");
    // A save still at work elsewhere holds its temporary: it stays.
    auto live = engine::TempFile::create(file());
    ASSERT_TRUE(live.has_value());
    kept.push_back(live->path().filename().string());

    ASSERT_TRUE(run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}").resolved);
    EXPECT_EQ(read_file(file()), kDefaultsFile);
    kept.push_back("config.json");
    // The sorted listing must equal the kept names plus config.json exactly, so one extra or
    // missing entry fails the test.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(read_file(folder() / "notes.part"), "mine");
}

// Without HOME and XDG_CONFIG_HOME the settings live in the working folder, among whatever
// else the player keeps there.
TEST_F(Settings, ASaveInTheWorkingFolderLeavesThePlayersFiles) {
    // The working folder is switched to a temporary one and restored afterwards. With HOME and
    // XDG_CONFIG_HOME unset, settings_dir resolves to ".".
    testing::TempDir work;
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    {
        testing::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
        write_file(work.path() / "notes.0123456789abcdef.part", "mine");
        write_file(work.path() / ".world.part-1-2", "mine");
        // Only this name fits config.json's temporary pattern, and it is the only file the save
        // may remove here.
        write_file(work.path() / "config.json.0123456789abcdef.part", "{\n  \"nick\": ");
        EXPECT_TRUE(
            run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}").resolved);
    }
    fs::current_path(before);
    EXPECT_EQ(read_file(work.path() / "config.json"), kDefaultsFile);
    EXPECT_EQ(read_file(work.path() / "notes.0123456789abcdef.part"), "mine");
    EXPECT_EQ(read_file(work.path() / ".world.part-1-2"), "mine");
    EXPECT_FALSE(fs::exists(work.path() / "config.json.0123456789abcdef.part"));
}

// A successful save answers JSON null.
TEST_F(Settings, SavingTheDefaultsWritesExactlySixLines) {
    const auto answer = run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(read_file(file()), kDefaultsFile);
}

// Quote, backslash and control characters come back escaped, while the Cyrillic letters are
// written as raw UTF-8. The unknown "extra" key is not saved.
TEST_F(Settings, SavedTextsAreEscapedAndReadBackUnchanged) {
    // The nick holds a quote, a backslash, control characters and Cyrillic letters.
    const std::string config =
        R"({"nick":"a\"b\\c\t\u0001Ник","ram_mb":3000,"java_path":"C:\\Java\\bin\\javaw.exe","vpn_enabled":true,"extra":[1]})";
    ASSERT_TRUE(run("save_config", R"({"config":)" + config + "}").resolved);
    EXPECT_EQ(read_file(file()),
              "{\n  \"nick\": \"a\\\"b\\\\c\\t\\u0001Ник\",\n  \"ram_mb\": 3000,\n"
              "  \"java_path\": \"C:\\\\Java\\\\bin\\\\javaw.exe\",\n  \"vpn_enabled\": true\n}");
    EXPECT_EQ(
        run("load_config").json,
        R"({"nick":"a\"b\\c\t\u0001Ник","ram_mb":3000,"java_path":"C:\\Java\\bin\\javaw.exe","vpn_enabled":true})");
}

// The 500-byte old file is fully replaced, with no leftover tail and no temporary beside it.
TEST_F(Settings, SaveReplacesTheWholeFileAndLeavesNothingBeside) {
    fs::create_directories(folder());
    write_file(file(), std::string(500, 'x'));
    ASSERT_TRUE(run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}").resolved);
    EXPECT_EQ(read_file(file()), kDefaultsFile);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

// The answer starts with the filesystem prefix and carries the system's "(os error …)" text. The
// folder in the way and its file stay untouched.
TEST_F(Settings, AFailedSaveAnswersTheSystemsTextAndKeepsWhatWasThere) {
    // config.json is a folder holding a file: it cannot be replaced by a file.
    fs::create_directories(file());
    write_file(file() / "keep", "kept");
    const auto answer = run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json.rfind("\"файловая система: ", 0), 0u) << answer.json;
    EXPECT_NE(answer.json.find(" (os error "), std::string::npos) << answer.json;
    EXPECT_EQ(read_file(file() / "keep"), "kept");
    // The folder must hold only config.json, the folder that blocked the save.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// A config built in code with no java_path writes null, and vpn_enabled is written as false.
// ram_mb 0 is written as it stands.
TEST_F(Settings, ConfigFileTextOfAnAbsentJavaPathIsNull) {
    LauncherConfig config;
    config.nick = "Steve";
    config.ram_mb = 0;
    EXPECT_EQ(config_file_text(config),
              "{\n  \"nick\": \"Steve\",\n  \"ram_mb\": 0,\n  \"java_path\": null,\n  "
              "\"vpn_enabled\": false\n}");
}

}  // namespace
}  // namespace launcher
