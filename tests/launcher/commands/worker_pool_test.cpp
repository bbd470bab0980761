// The worker pool and the dispatcher's tasks under bursts: a ceiling on the workers,
// idle workers that end, polls that find a worker while long commands run, and requests
// to a server that never answers giving back their threads and sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/support.hpp"
#include "launcher/commands/worker_pool.hpp"

namespace launcher {
namespace {
using namespace std::chrono_literals;

using testing::Call;
using testing::descriptor_count;
using testing::IsolatedHome;
using testing::RawServer;
using testing::RecordingSink;
using testing::thread_count;

// Waits (bounded) until `done` holds; gives whether it did.
template <class Done>
bool eventually(Done done) {
    // The deadline is fixed once before the first check, so the whole wait is bounded at about 30
    // seconds. A condition that already holds returns true without any sleep.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(WorkerPool, ABurstRunsEveryTaskWithinTheCeilingAndIdleWorkersEnd) {
    // The threads already in the process are counted first, so the later bounds measure only what
    // this pool adds on top of them.
    const std::size_t baseline = thread_count();
    const WorkerLimits limits{.ceiling = 4, .base = 1, .idle_exit = 100ms};
    WorkerPool pool(limits);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // `running` counts tasks inside their bodies at the same moment, `most` keeps the highest
    // value `running` reached, and `finished` counts bodies that returned.
    std::atomic<int> running{0}, most{0}, finished{0};
    constexpr int kTasks = 20;
    for (int i = 0; i < kTasks; ++i) {
        // Each task captures its own copy of the shared_future, so all twenty block on the one
        // release below.
        EXPECT_TRUE(pool.submit([&, released] {
            const int now = ++running;
            int seen = most;
            // `most` is raised to `now` only while `now` is larger. A failed exchange reloads
            // `seen`, so when another task has stored a higher value the loop ends instead of
            // overwriting it.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            released.wait();
            --running;
            ++finished;
        }));
    }
    EXPECT_TRUE(eventually([&] { return running == 4; }));
    // With every task blocked and a ceiling of 4, exactly four can run. The pause leaves a fifth
    // worker time to appear, so `most == 4` shows the ceiling held and not that the pool was slow.
    std::this_thread::sleep_for(50ms);  // a fifth would have started by now
    EXPECT_EQ(most, 4);
    EXPECT_LE(thread_count(), baseline + limits.ceiling);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return finished == kTasks; }));
    // After the 20 tasks drain, workers above `base` end after 100 ms idle, so the count must fall
    // back to the baseline plus one.
    EXPECT_TRUE(eventually([&] { return thread_count() <= baseline + limits.base; }))
        << thread_count() << " threads, " << baseline << " before";
}

TEST(WorkerPool, AThrowingTaskLeavesThePoolWorking) {
    // With a ceiling of 1, the single worker must outlive both a std::exception and a thrown int
    // for the third task to run.
    WorkerPool pool(WorkerLimits{.ceiling = 1, .base = 1, .idle_exit = 100ms});
    EXPECT_TRUE(pool.submit([] { throw std::runtime_error("task failed"); }));
    EXPECT_TRUE(pool.submit([] { throw 42; }));
    std::promise<void> ran;
    EXPECT_TRUE(pool.submit([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

DispatcherOptions burst_options() {
    DispatcherOptions options;
    // A 1 s stall limit bounds each request to a silent server. A 200 ms idle exit lets surplus
    // workers end well inside the 30 s that `eventually` allows.
    options.http.stall_limit = 1s;
    options.workers.idle_exit = 200ms;
    return options;
}

TEST(WorkerPool, PollsOfAServerThatNeverAnswersEndAndGiveBackThreadsAndSockets) {
    RawServer server("");  // accepts, reads the request, never answers
    IsolatedHome home;
    RecordingSink sink;
    const DispatcherOptions options = burst_options();
    Dispatcher dispatcher(server.deployment(), sink, options);
    {
        // The first request sets up what the HTTP and TLS libraries keep for the process.
        Call first("get_status");
        dispatcher.dispatch_command(first.invocation());
        first.wait();
    }
    // Both counts are taken after the warm-up request, so what the libraries keep for the whole
    // process is not charged to the burst.
    const std::size_t threads_before = thread_count();
    const std::size_t descriptors_before = descriptor_count();

    std::vector<Call> polls;
    for (int i = 0; i < 40; ++i) polls.emplace_back("get_status");
    for (const Call& poll : polls) EXPECT_TRUE(dispatcher.dispatch_command(poll.invocation()));
    std::size_t most = 0;
    // The thread count is sampled every 10 ms until the last poll is answered. This gives a peak
    // for the burst, though a spike shorter than one sample can be missed.
    while (!polls.back().answered()) {
        most = std::max(most, thread_count());
        std::this_thread::sleep_for(10ms);
    }
    for (const Call& poll : polls) {
        const auto answer = poll.wait();
        // Every poll ends with the stall limit's timeout behind the network prefix, not with any
        // answer from the server.
        EXPECT_EQ(answer.json, engine::json::quote("сеть: operation timed out"));
        EXPECT_EQ(answer.calls, 1);
    }
    EXPECT_LE(most, threads_before + 16) << "at most 16 workers at once";
    // At least 40 accepted connections shows that each poll reached the server rather than being
    // turned away before sending.
    EXPECT_GE(server.connections(), 40);
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before + options.workers.base; }))
        << thread_count() << " threads, " << threads_before << " before";
    // Each timed-out request must close its socket, so the descriptor count returns to its level
    // before the burst.
    EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors_before; }))
        << descriptor_count() << " descriptors, " << descriptors_before << " before";
}

// An install that lasts until the test ends it.
class EndlessInstall final : public GameEngine {
  public:
    explicit EndlessInstall(std::shared_future<void> end) : end_(std::move(end)) {}
    std::unique_ptr<engine::Loader> fabric_loader(std::string) override { return nullptr; }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        // `started` counts installs that have begun. Each one then blocks on the shared future,
        // and the error makes every Play end unresolved once released.
        ++started;
        end_.wait();
        return std::unexpected(engine::EngineError::message("stopped"));
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig&, const std::shared_ptr<engine::Emitter>&) override {
        return std::unexpected(engine::EngineError::message("no game"));
    }
    std::atomic<int> started{0};

  private:
    std::shared_future<void> end_;
};

TEST(WorkerPool, StatusPollsAreAnsweredWhileLongInstallsHoldWorkers) {
    testing::LoopbackServer server;
    server.server().Get("/status.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"([true,"","",1,[1,2]])", "application/json");
    });
    server.start();
    IsolatedHome home;
    RecordingSink sink;
    std::promise<void> end;
    auto engine = std::make_shared<EndlessInstall>(end.get_future().share());
    Dispatcher dispatcher(server.deployment(), sink, engine, burst_options());
    // More Plays at once than the page ever starts.
    std::vector<Call> launches;
    for (int i = 0; i < 4; ++i) {
        launches.emplace_back("launch_game", R"({"opts":{"nick":"Steve","ram_mb":1024}})");
        dispatcher.dispatch_command(launches.back().invocation());
    }
    // The polls are sent only after all four installs hold a worker, so each poll must be served
    // by a further worker.
    EXPECT_TRUE(eventually([&] { return engine->started == 4; }));
    for (int i = 0; i < 10; ++i) {
        Call poll("get_status");
        dispatcher.dispatch_command(poll.invocation());
        EXPECT_TRUE(poll.wait().resolved) << "poll " << i;
    }
    // One set_value frees all four installs at once. Each returns "stopped", so every Play is
    // answered with a rejection.
    end.set_value();
    for (const Call& launch : launches) EXPECT_FALSE(launch.wait().resolved);
}

}  // namespace
}  // namespace launcher
