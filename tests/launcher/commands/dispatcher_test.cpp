// The command table: names, at-once answers, argument rejections, error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>

#include "engine/http/downloader.hpp"
#include "engine/util/json_string.hpp"
#include "launcher/commands/app_error.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/commands/escaped_failure.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {

using testing::Call;
using testing::IsolatedHome;
using testing::RecordingSink;

engine::Deployment test_deployment() {
    engine::Deployment deployment;
    deployment.server_endpoint = "http://127.0.0.1:9";
    deployment.identifier = "test.launcher";
    return deployment;
}

// Names are matched exactly: a misspelling, different case, a trailing space or the empty name is
// rejected, dispatch_command returns false, and the call is still answered once with the quoted
// "not found" text.
TEST(Dispatcher, UnknownNamesAreRejectedAndNotHandled) {
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink);
    // Each literal is copied into a std::string so it can be joined into the expected text.
    for (const std::string name :
         {"get_statuz", "", "Load_config", "load_config ", "vpn", "get_manifests"}) {
        Call call(name);
        EXPECT_FALSE(dispatcher.dispatch_command(call.invocation())) << name;
        const auto answer = call.wait();
        EXPECT_FALSE(answer.resolved) << name;
        EXPECT_EQ(answer.json, engine::json::quote("Command " + name + " not found")) << name;
        EXPECT_EQ(answer.calls, 1) << name;
    }
}

// The vpn commands are handled and answered before dispatch_command returns; vpn_status reads
// false even right after vpn_start, and none of them sends an event to the sink.
TEST(Dispatcher, VpnCommandsAnswerAtOnceAndStatusStaysOff) {
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink);
    struct Case {
        const char* name;
        const char* answer;
    } cases[] = {{"vpn_status", "false"},
                 {"vpn_start", "null"},
                 {"vpn_status", "false"},
                 {"vpn_stop", "null"},
                 {"vpn_status", "false"}};
    for (const Case& c : cases) {
        Call call(c.name);
        EXPECT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        // answered() is checked before wait(), so the test can tell an answer given during the
        // call from one given later.
        ASSERT_TRUE(call.answered()) << c.name << " must answer within the call";
        const auto answer = call.wait();
        EXPECT_TRUE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
    }
    EXPECT_TRUE(sink.events().empty());
}

// Each case's arguments fail to read, so the command is handled (true) but rejected with
// invalid_args_text built from the argument key, the command and the reader's reason.
TEST(Dispatcher, ArgumentsThatCannotBeReadAreRejectedBeforeTheBodyRuns) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        std::string reason;
    };
    const std::string key_config = "config", key_opts = "opts";
    const Case cases[] = {
        {"no config", "save_config", "{}", "command save_config missing required key config"},
        {"args not an object", "save_config", "[]",
         "command save_config missing required key config"},
        {"missing vpn_enabled", "save_config",
         R"({"config":{"nick":"A","ram_mb":1,"java_path":null}})", "missing field `vpn_enabled`"},
        {"first missing in order", "save_config", R"({"config":{"java_path":"x"}})",
         "missing field `nick`"},
        {"number", "save_config", R"({"config":5})",
         "invalid type: integer `5`, expected struct LauncherConfig"},
        {"short array", "save_config", R"({"config":["A",1,null]})",
         "invalid length 3, expected struct LauncherConfig with 4 elements"},
        {"repeated key", "save_config",
         R"({"config":{"nick":"A","nick":"B","ram_mb":1,"java_path":null,"vpn_enabled":true}})",
         "duplicate field `nick`"},
        {"null nick", "save_config", R"({"config":{"nick":null,"ram_mb":1,"vpn_enabled":true}})",
         "invalid type: null, expected a string"},
        {"vpn as text", "save_config", R"({"config":{"nick":"A","ram_mb":1,"vpn_enabled":"yes"}})",
         "invalid type: string \"yes\", expected a boolean"},
        {"no opts", "launch_game", "{}", "command launch_game missing required key opts"},
        {"opts number", "launch_game", R"({"opts":5})",
         "invalid type: integer `5`, expected struct LaunchOptions"},
        {"opts without ram", "launch_game", R"({"opts":{"nick":"Steve"}})",
         "missing field `ram_mb`"},
        {"opts short array", "launch_game", R"({"opts":["Steve",1024]})",
         "invalid length 2, expected struct LaunchOptions with 3 elements"},
    };
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink);
    for (const Case& c : cases) {
        Call call(c.command, c.args);
        EXPECT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        const auto answer = call.wait();
        const std::string key =
            std::string_view(c.command) == "save_config" ? key_config : key_opts;
        // The expected texts contain no position, and the find below confirms the reader's " at
        // line " suffix never reaches the answer.
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, engine::json::quote(invalid_args_text(key, c.command, c.reason)))
            << c.name;
        EXPECT_EQ(answer.json.find(" at line "), std::string::npos) << c.name;
    }
    // Neither a config file nor the game folder exists afterwards, so rejected arguments stop the
    // command before its body writes anything.
    EXPECT_FALSE(std::filesystem::exists(home.root() / "test.launcher" / "config.json"));
    EXPECT_FALSE(std::filesystem::exists(home.game_dir()));
}

// -1 is below and 4294967296 one above the u32 range; only the prefix is compared, because the
// rest is the reader's own width text.
TEST(Dispatcher, OutOfRangeMemoryIsRejectedWithTheReadersWidthText) {
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink);
    for (const char* ram : {"-1", "4294967296"}) {
        Call call("save_config", std::string(R"({"config":{"nick":"A","ram_mb":)") + ram +
                                     R"(,"java_path":null,"vpn_enabled":false}})");
        dispatcher.dispatch_command(call.invocation());
        const auto answer = call.wait();
        const std::string prefix =
            "\"invalid args `config` for command `save_config`: invalid value: integer `" +
            std::string(ram) + "`, expected ";
        EXPECT_FALSE(answer.resolved) << ram;
        // rfind(prefix, 0) == 0 means the answer starts with the prefix.
        EXPECT_EQ(answer.json.rfind(prefix, 0), 0u) << ram << ": " << answer.json;
    }
}

// "-0" reads as the integer 0 and is saved, while "-0.0" and "-0e0" are both reported as the
// floating point `-0.0` and rejected, for launch_game as well as save_config.
TEST(Dispatcher, MemoryOfMinusZeroIsZeroAndWithAFractionOrExponentIsRejected) {
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink);
    const std::string reason = "invalid type: floating point `-0.0`, expected u32";
    struct Case {
        const char* command;
        const char* ram;
        std::string answer;
    };
    const Case cases[] = {
        {"save_config", "-0", "null"},
        {"save_config", "-0.0",
         engine::json::quote(invalid_args_text("config", "save_config", reason))},
        {"save_config", "-0e0",
         engine::json::quote(invalid_args_text("config", "save_config", reason))},
        {"launch_game", "-0.0",
         engine::json::quote(invalid_args_text("opts", "launch_game", reason))},
    };
    for (const Case& c : cases) {
        const std::string args =
            std::string_view(c.command) == "save_config"
                ? std::string(R"({"config":{"nick":"A","ram_mb":)") + c.ram +
                      R"(,"java_path":null,"vpn_enabled":false}})"
                : std::string(R"({"opts":{"nick":"Steve","ram_mb":)") + c.ram + "}}";
        Call call(c.command, args);
        dispatcher.dispatch_command(call.invocation());
        EXPECT_EQ(call.wait().json, c.answer) << c.command << " " << c.ram;
    }
    Call load("load_config");
    dispatcher.dispatch_command(load.invocation());
    // The only save that succeeded was the "-0" case, so the stored config has ram_mb 0 and
    // java_path null.
    EXPECT_EQ(load.wait().json, R"({"nick":"A","ram_mb":0,"java_path":null,"vpn_enabled":false})");
}

// Each kind of error puts its own label before its detail, and app_error_to_invoke_error gives the
// same text as display(), quoted as a JSON string.
TEST(AppError, DisplayTexts) {
    struct Case {
        const char* name;
        AppError error;
        std::string text;
    } cases[] = {
        {"net", AppError::net("error decoding response body"),
         "сеть: error decoding response body"},
        {"io", AppError::io(std::error_code(ENOENT, std::system_category())),
         "файловая система: No such file or directory (os error 2)"},
        {"io text", AppError::io_text("file name contained an unexpected NUL byte"),
         "файловая система: file name contained an unexpected NUL byte"},
        {"integrity", AppError::integrity("a.jar", "AB12", "cd34"),
         "целостность не сошлась для a.jar: ожидалось AB12, получено cd34"},
        {"message", AppError::message("Ник слишком короткий (мин. 3 символа)"),
         "Ник слишком короткий (мин. 3 символа)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.text) << c.name;
        EXPECT_EQ(app_error_to_invoke_error(c.error), engine::json::quote(c.text)) << c.name;
    }
    // The quote in the file name comes out as \" inside the JSON string, so names are escaped and
    // not copied raw.
    EXPECT_EQ(app_error_to_invoke_error(AppError::integrity("a\"b.jar", "AB12", "cd34")),
              "\"целостность не сошлась для a\\\"b.jar: ожидалось AB12, получено cd34\"");
}

// Only the quote, the backslash, the five short escapes and the other bytes below 0x20 are
// escaped; '/', DEL and multi-byte UTF-8 pass through unchanged.
TEST(JsonText, EscapesExactlyTheListedBytes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"/\x7f", "\"/\x7f\""},
        {"Ник", "\"Ник\""},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::json::quote(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// The server holds its first request until release is set, so the first get_status stays
// unanswered while a second one is dispatched and answered, showing each task runs on its own.
TEST(Dispatcher, TasksAnswerLaterAndNeverWaitForEachOther) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> requests{0};
    // After what its handler touches, so it stops before that goes.
    testing::LoopbackServer server;
    server.server().Get("/status.json", [&](const httplib::Request&, httplib::Response& res) {
        // Only the request that sees requests at 0 waits; every later request is answered at once.
        if (requests++ == 0) released.wait();  // the first poll hangs until the test lets go
        res.set_content(R"([true,"","",1,[1,2]])", "application/json");
    });
    server.start();
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(server.deployment(), sink);

    Call stuck("get_status");
    EXPECT_TRUE(dispatcher.dispatch_command(stuck.invocation()));
    while (requests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Call next("get_status");
    EXPECT_TRUE(dispatcher.dispatch_command(next.invocation()));
    EXPECT_TRUE(next.wait().resolved);
    EXPECT_FALSE(stuck.answered());
    release.set_value();
    const auto answer = stuck.wait();
    EXPECT_TRUE(answer.resolved);
    // Released late, the first call is still answered exactly once.
    EXPECT_EQ(answer.calls, 1);
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// An engine whose install throws what the test gives it.
class ThrowingEngine final : public GameEngine {
  public:
    // install runs the given thrower, then reports success if nothing was thrown; launch always
    // fails, and fabric_loader always gives nullptr.
    explicit ThrowingEngine(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
    std::unique_ptr<engine::Loader> fabric_loader(std::string) override { return nullptr; }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        thrower_();
        return {};
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        return std::unexpected(engine::EngineError::message("no game"));
    }

  private:
    std::function<void()> thrower_;
};

// An engine whose install downloads a few files with the real downloader and reports each
// finished one to a listener that runs out of memory, on whichever thread finished it.
class FailingReportEngine final : public GameEngine {
  public:
    FailingReportEngine(std::string base, std::filesystem::path folder)
        : base_(std::move(base)), folder_(std::move(folder)) {}
    std::unique_ptr<engine::Loader> fabric_loader(std::string) override { return nullptr; }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        // The emitter runs each listener at once, on the thread that emits, so the bad_alloc from
        // the listener is thrown on whichever download thread reports progress.
        auto emitter = engine::Emitter::make([](std::function<void()> work) { work(); });
        emitter->on(engine::EventKind::MultipleDownloadProgress,
                    [](std::vector<std::uint8_t>) { throw std::bad_alloc(); });
        std::vector<engine::DownloadEntry> plan;
        // Six entries, f1 to f6, against a window of 3, so more downloads are planned than the
        // window holds at a time.
        for (int n = 1; n <= 6; ++n) {
            const std::string name = "f" + std::to_string(n);
            plan.push_back(
                {name, "", base_ + "/" + name, folder_ / name, engine::DownloadKind::library()});
        }
        engine::DownloadPolicy policy;
        policy.window = 3;
        // Whatever download_all returns becomes install's result, which is how the listener's
        // failure reaches the dispatcher.
        return engine::download_all(plan, emitter, nullptr, policy);
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        return std::unexpected(engine::EngineError::message("no game"));
    }

  private:
    std::string base_;
    std::filesystem::path folder_;
};

// What the engine's download threads throw never ends the program or leaves the Play
// unanswered: the Play fails in the engine's words and the dispatcher goes on answering.
TEST(Dispatcher, AThrowOnTheEnginesDownloadThreadsIsAnswered) {
    testing::LoopbackServer server;
    // One handler serves every path /f followed by a digit, giving each file the same three-byte
    // body.
    server.server().Get(R"(/f\d)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("abc", "application/octet-stream");
    });
    server.start();
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(test_deployment(), sink,
                          std::make_shared<FailingReportEngine>(server.base(), home.root() / "f"));
    Call call("launch_game", R"({"opts":{"nick":"Steve","ram_mb":1024}})");
    EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
    const auto answer = call.wait();
    EXPECT_FALSE(answer.resolved);
    // The engine's "internal error: out of memory" is answered after the dispatcher's install
    // label, and not as the dispatcher's own out-of-memory text.
    EXPECT_EQ(answer.json, engine::json::quote("установка игры: internal error: out of memory"));
    EXPECT_EQ(answer.calls, 1);
    Call next("vpn_status");
    dispatcher.dispatch_command(next.invocation());
    EXPECT_EQ(next.wait().json, "false");
}

// Exceptions thrown by install are mapped: bad_alloc and length_error to kOutOfMemory, a
// system_error for unavailable resources to kNoResources, and anything else, a non-exception int
// included, to kInternalFailure.
TEST(Dispatcher, AnExceptionInACommandIsAnsweredInTheLaunchersOwnWords) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::string_view text;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, kOutOfMemory},
        {"string too long", [] { throw std::length_error("basic_string::_M_create"); },
         kOutOfMemory},
        {"no thread",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         kNoResources},
        {"a library's failure", [] { throw std::runtime_error("boom"); }, kInternalFailure},
        {"not an exception type", [] { throw 42; }, kInternalFailure},
    };
    for (const Case& c : cases) {
        // A fresh home, sink and dispatcher for each case, so one case's failure cannot affect the
        // next.
        IsolatedHome home;
        RecordingSink sink;
        Dispatcher dispatcher(test_deployment(), sink, std::make_shared<ThrowingEngine>(c.thrower));
        Call call("launch_game", R"({"opts":{"nick":"Steve","ram_mb":1024}})");
        EXPECT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        const auto answer = call.wait();
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, engine::json::quote(std::string(c.text))) << c.name;
        EXPECT_EQ(answer.calls, 1) << c.name;
        // The dispatcher goes on answering.
        Call next("vpn_status");
        dispatcher.dispatch_command(next.invocation());
        EXPECT_EQ(next.wait().json, "false") << c.name;
    }
}

}  // namespace
}  // namespace launcher
