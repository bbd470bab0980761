// The back-end on a system out of threads: every command is answered, at once when no worker
// can take it, the launcher is not ended, and a started game is collected when it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

#include "engine/util/json_string.hpp"
#include "engine/util/process.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/commands/escaped_failure.hpp"
#include "launcher/commands/worker_pool.hpp"
#include "launcher/support.hpp"
#include "support/in_child.hpp"
#include "support/refused_threads.hpp"

namespace launcher {
namespace {
using namespace std::chrono_literals;

using engine::testing::RefusedThreadStarts;
using testing::Call;
using testing::IsolatedHome;
using testing::RecordingSink;

constexpr const char* kPlay = R"({"opts":{"nick":"Steve","ram_mb":1024}})";

TEST(WorkerPool, ATaskNoWorkerCanTakeIsRefusedAtOnceAndNeverRunsLater) {
    WorkerPool pool(WorkerLimits{.ceiling = 4, .base = 1, .idle_exit = 30s});
    std::atomic<int> refused_ran{0};
    {
        RefusedThreadStarts refusing(0);
        const auto queued = pool.submit([&] { ++refused_ran; });
        ASSERT_FALSE(queued);
        EXPECT_EQ(queued.error(), std::errc::resource_unavailable_try_again);
    }
    // The next task gets a worker of its own; the refused one is not in its way.
    std::promise<void> first;
    ASSERT_TRUE(pool.submit([&] { first.set_value(); }));
    ASSERT_EQ(first.get_future().wait_for(30s), std::future_status::ready);
    // That worker, idle again (within moments of its task), takes the next task while no
    // thread can be started.
    std::promise<void> second;
    {
        RefusedThreadStarts refusing(0);
        bool queued = false;
        for (int i = 0; i < 1500 && !queued; ++i) {
            std::this_thread::sleep_for(20ms);
            queued = pool.submit([&] { second.set_value(); }).has_value();
        }
        ASSERT_TRUE(queued);
        EXPECT_EQ(second.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_EQ(refused_ran, 0);
}

// An install that counts its calls and goes no further.
class CountingEngine final : public GameEngine {
  public:
    std::unique_ptr<engine::Loader> fabric_loader(std::string) override { return nullptr; }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        ++installs;
        return std::unexpected(engine::EngineError::message("no install"));
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        return std::unexpected(engine::EngineError::message("no game"));
    }
    std::atomic<int> installs{0};
};

// With no worker and none to be started, each asynchronous command is answered within the
// call with the launcher's words for it, and not run later when a worker comes; an idle
// worker still takes a command while no thread can start.
TEST(Dispatcher, EveryAsyncCommandIsAnsweredAtOnceWhenNoWorkerCanStart) {
    testing::LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> asked;
    server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(mutex);
        asked.push_back(req.path);
        res.set_content(R"([true,"","",1,[1,2]])", "application/json");
    });
    server.start();
    // The server's own threads all run before any start is refused.
    ASSERT_TRUE(httplib::Client(server.base()).Get("/warm-up"));
    IsolatedHome home;
    RecordingSink sink;
    auto engine = std::make_shared<CountingEngine>();
    Dispatcher dispatcher(server.deployment(), sink, engine);

    const std::string no_resources = engine::json::quote(std::string(kNoResources));
    {
        RefusedThreadStarts refusing(0);
        for (const char* name : {"get_status", "get_manifest", "sync_mods", "launch_game"}) {
            Call call(name, name == std::string_view("launch_game") ? kPlay : "{}");
            EXPECT_TRUE(dispatcher.dispatch_command(call.invocation())) << name;
            EXPECT_TRUE(call.answered()) << name << " is answered within the call";
            if (!call.answered()) continue;
            const auto answer = call.wait();
            EXPECT_FALSE(answer.resolved) << name;
            EXPECT_EQ(answer.json, no_resources) << name;
            EXPECT_EQ(answer.calls, 1) << name;
        }
        EXPECT_GT(refusing.refused(), 0);
        Call vpn("vpn_status");
        dispatcher.dispatch_command(vpn.invocation());
        EXPECT_EQ(vpn.wait().json, "false");
    }

    Call status("get_status");
    dispatcher.dispatch_command(status.invocation());
    EXPECT_TRUE(status.wait().resolved);
    {
        // The one worker runs tasks in order: a refused task left queued would have run first.
        std::lock_guard guard(mutex);
        EXPECT_EQ(asked, (std::vector<std::string>{"/warm-up", "/status.json"}));
    }
    EXPECT_EQ(engine->installs, 0);

    // That worker, idle again within moments, takes a poll while no thread can be started.
    RefusedThreadStarts refusing(0);
    bool resolved = false;
    for (int i = 0; i < 1500 && !resolved; ++i) {
        std::this_thread::sleep_for(20ms);
        Call again("get_status");
        dispatcher.dispatch_command(again.invocation());
        const auto answer = again.wait();
        EXPECT_TRUE(answer.resolved || answer.json == no_resources) << answer.json;
        resolved = answer.resolved;
    }
    EXPECT_TRUE(resolved);
}

// A real game whose handle waits for it, as the engine's does.
class ProcessGame final : public RunningGame {
  public:
    explicit ProcessGame(engine::GameProcess process) : process_(std::move(process)) {}
    void wait() override { (void)process_.wait(); }

  private:
    engine::GameProcess process_;
};

// Starts a real game that runs until `go` exists in its folder, then refuses every thread
// start from there on, so that the Play's exit watcher cannot start.
class RefusingAfterLaunch final : public GameEngine {
  public:
    explicit RefusingAfterLaunch(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::unique_ptr<engine::Loader> fabric_loader(std::string) override { return nullptr; }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        return {};
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        auto process = engine::GameProcess::start(
            "/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.02; done"}, folder_);
        if (!process) return std::unexpected(process.error());
        pid = process->pid();
        refusing.emplace(0);
        return std::make_unique<ProcessGame>(*std::move(process));
    }

    pid_t pid = -1;
    std::optional<RefusedThreadStarts> refusing;

  private:
    std::filesystem::path folder_;
};

// A Play whose game started but whose exit watcher cannot: the launcher answers the Play and
// every command after it, and the game, once it ends, is collected.
TEST(Dispatcher, APlayWhoseExitWatcherCannotStartEndsNothingAndLeavesNoZombie) {
    test_support::expect_survives([]() -> std::string {
        IsolatedHome home;
        RecordingSink sink;
        auto engine = std::make_shared<RefusingAfterLaunch>(home.root());
        engine::Deployment deployment;
        deployment.server_endpoint = "http://127.0.0.1:9";
        deployment.identifier = "test.launcher";
        Dispatcher dispatcher(deployment, sink, engine);

        Call play("launch_game", kPlay);
        dispatcher.dispatch_command(play.invocation());
        const auto answer = play.wait();
        if (!answer.resolved || answer.json != "null" || answer.calls != 1)
            return "the Play was answered " + answer.json;
        if (!engine->refusing || engine->refusing->refused() == 0)
            return "the exit watcher was not refused";
        // Still no thread to be had: each command is answered, one way or the other.
        for (const char* name : {"get_status", "vpn_status"}) {
            Call call(name);
            dispatcher.dispatch_command(call.invocation());
            if (call.wait().calls != 1) return std::string(name) + " was not answered once";
        }
        engine->refusing.reset();
        if (!sink.events_named("game://closed").empty()) return "the game's end came early";

        testing::write_file(home.root() / "go", "");
        for (int i = 0; i < 1000 && test_support::still_a_child(engine->pid); ++i)
            std::this_thread::sleep_for(10ms);
        if (test_support::still_a_child(engine->pid)) return "the ended game was never collected";
        return {};
    });
}

}  // namespace
}  // namespace launcher
