// load_config / save_config through the dispatcher, and the settings file's exact form.
#include <gtest/gtest.h>

#include "launcher/dispatcher.hpp"
#include "launcher/settings.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::Call;
using testing::IsolatedHome;
using testing::read_file;
using testing::RecordingSink;
using testing::write_file;

// Compact JSON that load_config answers when no usable file exists: empty nick, 4096 for ram_mb,
// null java_path and VPN off. Every rejected file in the table below must produce exactly this
// text.
constexpr const char* kDefaultsAnswer =
    R"({"nick":"","ram_mb":4096,"java_path":null,"vpn_enabled":false})";
// The same defaults in the form written to disk: one key per line, two-space indent, ": " between
// key and value, and no trailing newline. The save tests compare the file byte for byte against
// this.
constexpr const char* kDefaultsFile =
    "{\n  \"nick\": \"\",\n  \"ram_mb\": 4096,\n  \"java_path\": null,\n  \"vpn_enabled\": "
    "false\n}";

// Each test gets an isolated home, so the launcher's settings folder resolves inside a throwaway
// directory, along with a deployment whose identifier names that folder.
class Settings : public ::testing::Test {
  protected:
    Settings() {
        // The identifier doubles as the folder name that folder() expects under the isolated home,
        // so changing one means changing the other.
        deployment_.identifier = "test.launcher";
        deployment_.server_endpoint = "http://127.0.0.1:9";
    }
    fs::path folder() const { return home_.root() / "test.launcher"; }
    // Every assertion about written bytes reads this path, the config.json inside the identifier's
    // folder.
    fs::path file() const { return folder() / "config.json"; }

    // Builds a fresh Dispatcher for each call, so nothing carries over between loads and saves
    // except what is on disk. Checking answered() before wait() requires the settings commands to
    // answer inside dispatch_command itself. wait() then returns the recorded answer.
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

// With nothing on disk, loading answers the defaults and creates the folder, but writes no file.
TEST_F(Settings, NoFileGivesTheDefaultsAndCreatesOnlyTheFolder) {
    const auto answer = run("load_config");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, kDefaultsAnswer);
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(file()));
}

// A file is either taken as given or replaced wholesale by the defaults, never merged. For
// example, the "no vpn_enabled" case yields nick "" and 4096, not "A" and 2048. Unknown keys are
// dropped, a missing java_path reads as null, and the array form is positional (nick, ram_mb,
// java_path, vpn_enabled). A ram_mb of 4294967296 (2^32) is rejected, as is -1.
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
    for (const Case& c : cases) {
        // write_file does not create parent folders, so the folder must exist before each case's
        // file is written.
        fs::create_directories(folder());
        write_file(file(), c.content);
        const auto answer = run("load_config");
        EXPECT_TRUE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
        // Re-reading the bytes after each load shows that load_config leaves every file untouched,
        // even ones it rejects.
        EXPECT_EQ(read_file(file()), c.content) << c.name << ": loading never writes";
    }
}

TEST_F(Settings, SavingTheDefaultsWritesExactlySixLines) {
    // The settings go in wrapped as {"config": ...}. A successful save answers the JSON literal
    // null.
    const auto answer = run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(read_file(file()), kDefaultsFile);
}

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

TEST_F(Settings, SaveReplacesTheWholeFileAndLeavesNothingBeside) {
    fs::create_directories(folder());
    // The old content is longer than the new text, so any untruncated tail of x's would show up in
    // the comparison below.
    write_file(file(), std::string(500, 'x'));
    ASSERT_TRUE(run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}").resolved);
    EXPECT_EQ(read_file(file()), kDefaultsFile);
    // Listing the folder proves that no temporary or backup file remains beside config.json.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

// A save that cannot replace the path must fail with a JSON string: a fixed prefix, then the
// system's message ending in " (os error N)". It must leave the folder's existing contents as they
// were.
TEST_F(Settings, AFailedSaveAnswersTheSystemsTextAndKeepsWhatWasThere) {
    // config.json is a folder holding a file: it cannot be replaced by a file.
    fs::create_directories(file());
    write_file(file() / "keep", "kept");
    const auto answer = run("save_config", std::string(R"({"config":)") + kDefaultsAnswer + "}");
    EXPECT_FALSE(answer.resolved);
    // rfind(..., 0) == 0 is a prefix test. The leading quote shows the answer is a JSON string.
    EXPECT_EQ(answer.json.rfind("\"файловая система: ", 0), 0u) << answer.json;
    EXPECT_NE(answer.json.find(" (os error "), std::string::npos) << answer.json;
    EXPECT_EQ(read_file(file() / "keep"), "kept");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// A default LauncherConfig has no java_path and vpn_enabled false. A ram_mb of 0 is written as 0
// rather than being replaced by the 4096 default.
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
