// launch_game with the engine replaced by a double: the nick rule, the configuration built,
// the forwarding of engine events and the start and end events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "engine/minecraft/launch.hpp"

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/launch/forward_events.hpp"
#include "launcher/launch/launch_game.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::Call;
using testing::Event;
using testing::IsolatedHome;
using testing::RecordingSink;

class StubLoader final : public engine::Loader {
  public:
    // fabric_loader passes its argument here, so `version()` tells the test which loader version
    // launch_game asked for. merge hands back the vanilla metadata unchanged.
    explicit StubLoader(std::string version) : version_(std::move(version)) {}
    std::expected<engine::VersionMeta, engine::EngineError> merge(
        const engine::EngineConfig&, engine::VersionMeta vanilla,
        std::shared_ptr<engine::Emitter>) const override {
        return vanilla;
    }
    std::string version() const override { return version_; }

  private:
    std::string version_;
};

// Waits until the test lets the game end.
class HeldGame final : public RunningGame {
  public:
    // All HeldGames of one FakeEngine share `game_end`, so a single set_value ends them all.
    // Setting it before the launch makes `wait` return at once.
    explicit HeldGame(std::shared_future<void> end) : end_(std::move(end)) {}
    void wait() override { end_.wait(); }

  private:
    std::shared_future<void> end_;
};

// What launch_game handed to the engine.
struct Seen {
    fs::path game_dir;
    std::string version;
    std::string username;
    bool has_uuid = true;
    std::optional<engine::Memory> memory;
    std::string loader_version;
    std::vector<std::string> custom_args;
    std::vector<std::string> custom_java_args;
    std::optional<std::string> custom_version_name;
    bool same_emitter = false;
};

class FakeEngine final : public GameEngine {
  public:
    ~FakeEngine() override {
        // The reader runs until the pipe's write end is closed. Joining here keeps a
        // still-joinable std::thread from ending the process when the engine is destroyed.
        if (output_reader.joinable()) output_reader.join();
    }
    std::unique_ptr<engine::Loader> fabric_loader(std::string version) override {
        return std::make_unique<StubLoader>(std::move(version));
    }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig& config,
        const std::shared_ptr<engine::Emitter>& emitter) override {
        std::lock_guard guard(mutex);
        ++installs;
        // std::get throws if the authentication is not the Offline alternative, so only offline
        // configurations are recorded.
        const auto& offline =
            std::get<engine::Authentication::Offline>(config.authentication.value);
        // This is a snapshot of the config taken under the mutex. The loader version comes from
        // the StubLoader, or is empty when no loader was set.
        seen = Seen{config.game_dir,
                    config.version,
                    offline.username,
                    offline.uuid.has_value(),
                    config.memory,
                    config.loader ? config.loader->version() : "",
                    config.custom_args,
                    config.custom_java_args,
                    config.custom_version_name};
        install_emitter = emitter;
        // Payloads are sent synchronously before install returns, so the forwarding seen by the
        // tests happens on the install path.
        for (const auto& payload : emit_during_install) emitter->emit(payload);
        if (install_error) return std::unexpected(*install_error);
        return {};
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>& emitter) override {
        std::lock_guard guard(mutex);
        ++launches;
        // This is a pointer comparison: it is true only when launch receives the very emitter
        // object that install received.
        seen.same_emitter = emitter == install_emitter;
        if (launch_error) return std::unexpected(*launch_error);
        // The engine's own reader of the game's output, as launch starts it.
        if (game_output)
            output_reader = std::thread(engine::read_game_output, std::move(game_output), emitter);
        // The handle waits on `game_end`, so the game is "running" until the test sets `end_game`.
        return std::make_unique<HeldGame>(game_end);
    }

    std::mutex mutex;
    int installs = 0;
    int launches = 0;
    Seen seen;
    std::shared_ptr<engine::Emitter> install_emitter;
    std::vector<engine::Payload> emit_during_install;
    std::optional<engine::EngineError> install_error;
    std::optional<engine::EngineError> launch_error;
    std::promise<void> end_game;
    // `end_game` is declared before this member, so the promise already exists when its future is
    // taken during construction.
    std::shared_future<void> game_end = end_game.get_future().share();
    engine::UniqueFd game_output;  // when set, the launched game's standard output
    std::thread output_reader;
};

class Launch : public ::testing::Test {
  protected:
    Launch() {
        // `server_host` feeds the quick-play argument, which later shows up as
        // "mc.test.invalid:25565".
        deployment_.server_host = "mc.test.invalid";
        deployment_.identifier = "test.launcher";
    }

    testing::Answer launch(const std::string& opts) {
        // Kept to the end of the test: the game's end is announced while its dispatcher lives.
        auto& dispatcher =
            dispatchers_.emplace_back(std::make_unique<Dispatcher>(deployment_, sink_, engine_));
        // `opts` is spliced in verbatim, so callers pass JSON text in either object form or array
        // form.
        Call call("launch_game", R"({"opts":)" + opts + "}");
        EXPECT_TRUE(dispatcher->dispatch_command(call.invocation()));
        auto answer = call.wait();
        // A value of 1 shows the command's reply callback fired exactly once.
        EXPECT_EQ(answer.calls, 1);
        return answer;
    }

    IsolatedHome home_;
    engine::Deployment deployment_;
    RecordingSink sink_;
    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
    std::vector<std::unique_ptr<Dispatcher>> dispatchers_;
};

TEST_F(Launch, TheTrimmedNickNeedsThreeBytes) {
    // The limit is three bytes after trimming. "Ян" is two letters but four UTF-8 bytes and
    // passes. Ideographic space, no-break space, paragraph separator and tab all trim away,
    // leaving "ab", which fails.
    struct Case {
        const char* name;
        std::string nick;
        bool passes;
        std::string username;
    } cases[] = {
        {"ab with spaces", "  ab  ", false, ""},
        {"three spaces", "   ", false, ""},
        {"empty", "", false, ""},
        {"Unicode spaces around ab", "\u3000\u00a0ab\u2029\t", false, ""},
        {"two Cyrillic letters", "Ян", true, "Ян"},
        {"three letters", "abc", true, "abc"},
        {"inner space kept", " a b ", true, "a b"},
        {"no upper bound", std::string(300, 'n'), true, std::string(300, 'n')},
    };
    for (const Case& c : cases) {
        engine_ = std::make_shared<FakeEngine>();
        // Ending the game before the launch keeps each case from waiting. The fresh engine keeps
        // `installs` and `seen` per case.
        engine_->end_game.set_value();
        const auto answer = launch(R"({"nick":)" + engine::json::quote(c.nick) +
                                   R"(,"ram_mb":1024,"java_path":null})");
        if (!c.passes) {
            EXPECT_FALSE(answer.resolved) << c.name;
            EXPECT_EQ(answer.json, engine::json::quote(kNickTooShort)) << c.name;
            EXPECT_EQ(engine_->installs, 0) << c.name;
            // An absent game directory shows that the nick is checked before anything is created
            // on disk.
            EXPECT_FALSE(fs::exists(home_.game_dir()))
                << c.name << ": nothing is prepared for a refused nick";
        } else {
            EXPECT_TRUE(answer.resolved) << c.name << ": " << answer.json;
            EXPECT_EQ(engine_->seen.username, c.username) << c.name;
        }
    }
}

TEST_F(Launch, TheEngineGetsThisServersConfiguration) {
    std::size_t launched = 0;
    for (const std::string opts :
         {R"({"nick":" Steve ","ram_mb":4096,"java_path":"C:\\other\\javaw.exe","x":1})",
          R"([" Steve ",4096,null])"}) {
        engine_ = std::make_shared<FakeEngine>();
        const auto answer = launch(opts);
        ASSERT_TRUE(answer.resolved) << opts << ": " << answer.json;
        EXPECT_EQ(answer.json, "null");
        const Seen& seen = engine_->seen;
        EXPECT_EQ(seen.game_dir, home_.game_dir()) << opts;
        EXPECT_TRUE(fs::is_directory(home_.game_dir())) << opts;
        // The version and loader version are fixed by the launcher; the page's options do not
        // choose them.
        EXPECT_EQ(seen.version, "1.20.1");
        EXPECT_EQ(seen.username, "Steve");
        EXPECT_FALSE(seen.has_uuid) << "the engine draws a fresh UUID per launch";
        ASSERT_TRUE(seen.memory.has_value());
        EXPECT_EQ(seen.memory->jvm_argument(), "-Xmx4096M");
        EXPECT_EQ(seen.loader_version, "0.18.4");
        EXPECT_EQ(seen.custom_args,
                  (std::vector<std::string>{"--quickPlayMultiplayer", "mc.test.invalid:25565"}));
        EXPECT_TRUE(seen.custom_java_args.empty());
        EXPECT_FALSE(seen.custom_version_name.has_value());
        EXPECT_TRUE(seen.same_emitter) << "install and launch share one emitter";
        engine_->end_game.set_value();
        EXPECT_TRUE(sink_.wait_for("game://closed", ++launched));
    }
}

TEST_F(Launch, MemoryIsNotChecked) {
    engine_->end_game.set_value();
    // A ram_mb of 0 is accepted and becomes "-Xmx0M".
    ASSERT_TRUE(launch(R"({"nick":"Steve","ram_mb":0})").resolved);
    EXPECT_EQ(engine_->seen.memory->jvm_argument(), "-Xmx0M");
}

TEST_F(Launch, StartedThenClosedOnceWhenTheGameEnds) {
    const auto answer = launch(R"({"nick":"Steve","ram_mb":2048})");
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(sink_.events_named("game://started"),
              (std::vector<Event>{{"game://started", "null"}}));
    EXPECT_TRUE(sink_.events_named("game://closed").empty())
        << "the command answers while the game runs";
    engine_->end_game.set_value();
    ASSERT_TRUE(sink_.wait_for("game://closed", 1));
    // The pause gives a duplicate "closed" event time to arrive, so the single-event check means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink_.events_named("game://closed"), (std::vector<Event>{{"game://closed", "null"}}));
}

TEST_F(Launch, EngineFailuresCarryTheirPrefixAndSendNoGameEvents) {
    struct Case {
        const char* name;
        std::optional<engine::EngineError> install, launch;
        std::string text;
        // An install failure never reaches launch (0 calls). A launch failure comes after one
        // call. Each engine error's text gets its stage prefix.
        int launches;
    } cases[] = {
        {"install", engine::EngineError::unknown_version("Fabric Loader"), std::nullopt,
         "установка игры: Unknown Fabric Loader version", 0},
        {"launch", std::nullopt, engine::EngineError::missing_value("Child -> stdout"),
         "запуск: Could not take optional value: Child -> stdout", 1},
    };
    for (const Case& c : cases) {
        engine_ = std::make_shared<FakeEngine>();
        engine_->install_error = c.install;
        engine_->launch_error = c.launch;
        const auto answer = launch(R"({"nick":"Steve","ram_mb":2048})");
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, engine::json::quote(c.text)) << c.name;
        EXPECT_EQ(engine_->launches, c.launches) << c.name;
        EXPECT_TRUE(sink_.events_named("game://started").empty()) << c.name;
        EXPECT_TRUE(sink_.events_named("game://closed").empty()) << c.name;
    }
}

TEST_F(Launch, AGameDirectoryThatCannotBeMadeIsAFileSystemFailure) {
    // A regular file at the game directory's path makes creating the directory fail.
    testing::write_file(home_.game_dir(), "a file where the folder belongs");
    const auto answer = launch(R"({"nick":"Steve","ram_mb":2048})");
    EXPECT_FALSE(answer.resolved);
    // `rfind(prefix, 0) == 0` is a starts-with test. The leading quote is there because the answer
    // is a JSON string.
    EXPECT_EQ(answer.json.rfind("\"файловая система: ", 0), 0u) << answer.json;
    EXPECT_EQ(engine_->installs, 0);
}

TEST_F(Launch, EngineEventsBecomePageEvents) {
    for (std::uint64_t i = 1; i <= 12; ++i) {
        // The path given to each multiple-download payload is not forwarded: the expected `file`
        // is empty, while the single-download event below keeps its path.
        engine_->emit_during_install.push_back(engine::MultipleDownloadProgress{
            "libraries/x" + std::to_string(i) + ".jar", i, 12, "Library"});
    }
    engine_->emit_during_install.push_back(
        engine::SingleDownloadProgress{"assets/objects/ab/abcd", 512, 0});
    engine_->emit_during_install.push_back(engine::ConsoleLine{"[main] \"hello\" \xFF"});
    engine_->end_game.set_value();
    ASSERT_TRUE(launch(R"({"nick":"Steve","ram_mb":2048})").resolved);
    ASSERT_TRUE(sink_.wait_for("install://progress", 12));
    ASSERT_TRUE(sink_.wait_for("install://file", 1));
    ASSERT_TRUE(sink_.wait_for("game://log", 1));

    std::vector<std::string> progress;
    for (const Event& e : sink_.events_named("install://progress")) progress.push_back(e.payload);
    // Progress events arrive in no fixed order, so both sides are sorted before comparing.
    std::sort(progress.begin(), progress.end());
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back("{\"current\":" + std::to_string(i) + ",\"total\":12,\"file\":\"\"}");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(
        sink_.events_named("install://file"),
        (std::vector<Event>{
            {"install://file", R"({"current":512,"total":0,"file":"assets/objects/ab/abcd"})"}}));
    EXPECT_EQ(sink_.events_named("game://log"),
              (std::vector<Event>{{"game://log", "\"[main] \\\"hello\\\" \xEF\xBF\xBD\""}}));
}

// Keeps the "game://log" payloads; cheap enough per event for a flood.
class LogSink final : public bridge::EventSink {
  public:
    void emit(std::string_view event, std::string json_payload) override {
        // Other events are dropped before locking, so a flood costs only the log events.
        if (event != "game://log") return;
        std::lock_guard guard(mutex_);
        logs_.push_back(std::move(json_payload));
        changed_.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock guard(mutex_);
        // Generous bound only so that a stuck pipeline fails instead of hanging.
        changed_.wait_for(guard, std::chrono::seconds(120), [&] { return logs_.size() >= count; });
        return logs_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> logs_;
};

TEST_F(Launch, AFloodOfGameOutputReachesThePageWhole) {
    constexpr std::size_t kLines = 200000;
    int fds[2];
    // O_CLOEXEC keeps both ends from being inherited by any child process started meanwhile.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    engine::UniqueFd read_end(fds[0]), write_end(fds[1]);
    // The read end goes to the engine's reader. The write end stays with the test, which plays the
    // game.
    engine_->game_output = std::move(read_end);
    engine_->end_game.set_value();
    LogSink sink;
    auto events = std::make_shared<PageEvents>(sink);
    // Whatever happens below, nothing reaches the sink once the test leaves.
    const std::unique_ptr<PageEvents, void (*)(PageEvents*)> close_at_end(
        events.get(), [](PageEvents* e) { e->close(); });
    ASSERT_TRUE(
        launch_game(deployment_, LaunchOptions{"Steve", 2048, std::nullopt}, events, *engine_));

    // The game: 100-byte lines, each naming its number, written as fast as the pipe takes.
    const auto line = [](std::size_t i) {
        std::string text = "[main] \"line\"\t" + std::to_string(i) + " ";
        text.resize(99, 'x');
        return text;
    };
    std::string out;
    for (std::size_t i = 0; i < kLines; ++i) {
        out += line(i);
        out += '\n';
        // Writes go out in batches of at least 8192 bytes (82 lines make 8200), plus the final
        // partial batch. Any short write fails the ASSERT.
        if (out.size() >= 8192 || i + 1 == kLines) {
            ASSERT_EQ(::write(write_end.get(), out.data(), out.size()),
                      static_cast<ssize_t>(out.size()));
            out.clear();
        }
    }
    // Closing the write end gives the reader end of file, which ends the stream of game output.
    write_end.reset();

    const std::vector<std::string> logs = sink.wait_for(kLines);
    ASSERT_EQ(logs.size(), kLines);
    // Events come in no fixed order; each line comes once, whole.
    std::vector<bool> seen(kLines);
    for (const std::string& json : logs) {
        // The tab appears escaped as \t in the JSON, so the number begins two characters after it.
        // stoul stops at the following space.
        const std::size_t number = std::stoul(json.substr(json.find("\\t") + 2));
        ASSERT_LT(number, kLines) << json;
        EXPECT_FALSE(seen[number]) << "twice: " << json;
        seen[number] = true;
        // Each payload must equal the original line, quoted, so a split or merged line fails.
        EXPECT_EQ(json, engine::json::quote(line(number)));
    }
}

TEST(ForwardEvents, PayloadsThatDoNotDecodeSendNothing) {
    RecordingSink sink;
    PageEvents events(sink);
    forward_install_progress(events, {1, 2, 3});
    forward_install_file(events, {});
    // Buffers that do not decode send nothing.
    forward_game_log(events, {5, 0, 0, 0, 0, 0, 0, 0, 'a'});
    EXPECT_TRUE(sink.events().empty());
    // An encoded empty ConsoleLine still sends one event, so it is failing to decode, not
    // emptiness, that drops a payload.
    forward_game_log(events, engine::encode_payload(engine::ConsoleLine{""}));
    EXPECT_EQ(sink.events(), (std::vector<Event>{{"game://log", "\"\""}}));
}

TEST(ForwardEvents, AClosedChannelDropsEvents) {
    RecordingSink sink;
    PageEvents events(sink);
    events.close();
    // Once closed, even a well-formed payload is dropped.
    forward_game_log(events, engine::encode_payload(engine::ConsoleLine{"late"}));
    EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace launcher
