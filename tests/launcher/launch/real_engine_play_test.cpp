// A Play through the dispatcher with the real engine, against a loopback publisher whose
// Java runtime runs the machine's own Java on a test game: the game must really start and
// run its main class, whatever form the game folder's path has.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/http/raw_reply_server.hpp"
#include "engine/http/wrong_bodies.hpp"
#include "engine/install/install_fixture.hpp"
#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::Call;
using testing::ScopedEnv;
using testing::TempDir;

using Env = std::optional<std::string>;

// Runs the scope in `folder`; the old working folder comes back after.
class ScopedWorkingDir {
  public:
    explicit ScopedWorkingDir(const fs::path& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingDir() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  private:
    fs::path old_;
};

// The value after `flag` in the game's command line, or "" when there is none.
std::string after(const std::vector<std::string>& command, std::string_view flag) {
    const auto at = std::find(command.begin(), command.end(), flag);
    return at != command.end() && at + 1 != command.end() ? *(at + 1) : "";
}

class RealEnginePlay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!publisher.failure.empty()) GTEST_FAIL() << publisher.failure;
        deployment = publisher.deployment();
    }

    engine::test::PublisherFixture publisher;
    engine::Deployment deployment;
    TempDir dir;
};

TEST_F(RealEnginePlay, TheGameStartsInARelativeGameFolder) {
    struct Case {
        const char* name;
        Env home;
        fs::path game;  // relative to the working folder
    } cases[] = {
        {"home below the working folder", "players/steve", "players/steve/.minecraft"},
        {"home beside the working folder", "../steve", "../steve/.minecraft"},
        {"no variable: the working folder itself", std::nullopt, ".minecraft"},
    };
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "config").string());
    ScopedEnv appdata("APPDATA", std::nullopt), userprofile("USERPROFILE", std::nullopt);
    testing::RecordingSink sink;
    Dispatcher dispatcher(deployment, sink);
    std::size_t played = 0;
    for (const Case& c : cases) {
        const fs::path work = dir.path() / std::to_string(played) / "work";
        fs::create_directories(work);
        ScopedWorkingDir in_work(work);
        ScopedEnv home("HOME", c.home);

        Call call("launch_game", R"({"opts":{"nick":"Steve","ram_mb":256,"java_path":null}})");
        ASSERT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        const auto answer = call.wait();
        ASSERT_TRUE(answer.resolved) << c.name << ": " << answer.json;
        ++played;
        ASSERT_TRUE(sink.wait_for("game://closed", played)) << c.name;

        // The test game leaves its marker only once its main class runs.
        const fs::path game = work / c.game;
        if (!fs::is_regular_file(game / "marker.txt")) {
            ADD_FAILURE() << c.name << ": the game did not run its main class";
            continue;
        }
        EXPECT_EQ(testing::read_file(game / "marker.txt"), "ran in " + fs::canonical(game).string())
            << c.name;

        // Every path the game is given holds in its own working folder.
        std::vector<std::string> command;
        std::istringstream lines(
            testing::read_file(game / "runtimes/java-runtime-gamma/last-arguments"));
        for (std::string line; std::getline(lines, line);) command.push_back(line);
        std::vector<fs::path> paths = {after(command, "--gameDir"), after(command, "--assetsDir")};
        for (const std::string& argument : command)
            if (argument.starts_with("-Djava.library.path="))
                paths.emplace_back(argument.substr(argument.find('=') + 1));
        std::istringstream classpath(after(command, "-cp"));
        for (std::string entry; std::getline(classpath, entry, ':');) paths.emplace_back(entry);
        EXPECT_EQ(paths.size(), 8u) << c.name;
        for (const fs::path& path : paths) {
            EXPECT_TRUE(path.is_absolute()) << c.name << ": " << path;
            EXPECT_TRUE(fs::exists(path)) << c.name << ": " << path;
        }
        EXPECT_TRUE(fs::equivalent(after(command, "--gameDir"), game)) << c.name;
    }
}

// A Play whose asset object comes with other bytes from the publisher's object service fails,
// once the engine's own tries are spent, with the page's text naming the file and both
// hashes; the object is not kept and the game does not start.
TEST_F(RealEnginePlay, AFileThatIsNotThePlannedOneFailsThePlayNamingIt) {
    using engine::testing::raw_ok;
    const std::string route = publisher.route_of("asset-a");
    const std::string hash = engine::test::sha1_hex(publisher.bytes_of("asset-a"));
    const std::string other = engine::testing::other_bytes(publisher.bytes_of("asset-a"));
    std::map<std::string, std::string> objects;
    for (const char* key : {"asset-a", "asset-b", "asset-c"})
        objects[publisher.route_of(key)] = publisher.bytes_of(key);
    engine::testing::RawReplyServer server([&](const std::string& path, int) {
        if (path == route) return raw_ok(other);
        const auto object = objects.find(path);
        return object != objects.end() ? raw_ok(object->second)
                                       : engine::testing::raw_reply("404 Not Found", "", "");
    });
    deployment.resources = server.url("/objects");
    testing::IsolatedHome home;
    testing::RecordingSink sink;
    Dispatcher dispatcher(deployment, sink);

    Call call("launch_game", R"({"opts":{"nick":"Steve","ram_mb":256,"java_path":null}})");
    ASSERT_TRUE(dispatcher.dispatch_command(call.invocation()));
    const auto answer = call.wait();
    const fs::path file = home.game_dir() / "assets/objects" / hash.substr(0, 2) / hash;
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json,
              engine::json::quote(
                  "установка игры: Download failed with status code: " + file.string() +
                  " has the SHA-1 " + engine::test::sha1_hex(other) + ", not the planned " + hash));
    EXPECT_EQ(server.requests(route), 3);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(sink.events_named("game://started").empty());
}

}  // namespace
}  // namespace launcher
