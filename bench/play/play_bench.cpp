// Benchmark driver for the Play flow (not a test): the back-end's dispatcher with a
// recording event sink runs sync_mods, then launch_game, the way the page does after a
// click on Play, and waits for both answers and for "game://closed". The deployment comes
// from the environment (run.sh points it at the loopback nginx) and the game folder from
// HOME. Prints on standard error one line: the wall time of each step and of the whole
// flow, the event counts and the process's own peak RSS (children not counted).
// Exit status 0 only when both commands resolved and the game closed.
//
// Threads: the dispatcher's workers, the emitter's threads and the exit watcher call the
// sink; every field of Recorder is guarded by its `lock`.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/util/crypto_lifetime.hpp"
#include "launcher/dispatcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class Recorder : public launcher::EventSink {
  public:
    void emit(std::string_view event, std::string) override {
        std::lock_guard hold(lock);
        ++counts[std::string(event)];
        changed.notify_all();
    }

    // Waits until `event` has been seen; false after `limit`.
    bool wait_for(const std::string& event, std::chrono::seconds limit) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, limit, [&] { return counts.count(event) != 0; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> counts;
};

struct Answer {
    bool resolved = false;
    std::string json;
};

// Runs one command and waits for its answer. The answer's state is shared with the
// callbacks, which may still fire after a wait that gave up.
std::optional<Answer> call(launcher::Dispatcher& dispatcher, const std::string& name,
                           const std::string& args) {
    struct State {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Answer> answer;
    };
    auto state = std::make_shared<State>();
    auto settle = [state](bool resolved) {
        return [state, resolved](std::string json) {
            std::lock_guard hold(state->lock);
            state->answer = Answer{resolved, std::move(json)};
            state->done.notify_all();
        };
    };
    if (!dispatcher.dispatch_command({name, args, settle(true), settle(false)})) {
        std::lock_guard hold(state->lock);
        return state->answer;
    }
    std::unique_lock hold(state->lock);
    state->done.wait_for(hold, std::chrono::minutes(10), [&] { return state->answer.has_value(); });
    return state->answer;
}

double since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

int main() {
    engine::keep_crypto_state_until_exit();  // as the launcher's entry does
    Recorder recorder;
    int status = 0;
    const auto started = Clock::now();
    double sync_s = 0, launch_s = 0;
    {
        launcher::Dispatcher dispatcher(engine::Deployment::from_environment(), recorder);

        auto synced = call(dispatcher, "sync_mods", "{}");
        sync_s = since(started);
        if (!synced || !synced->resolved) {
            std::fprintf(stderr, "sync_mods failed: %s\n", synced ? synced->json.c_str() : "-");
            return 1;
        }
        const auto launch_started = Clock::now();
        auto launched = call(dispatcher, "launch_game",
                             R"({"opts":{"nick":"BenchPlayer","ram_mb":4096,"java_path":null}})");
        launch_s = since(launch_started);
        if (!launched || !launched->resolved) {
            std::fprintf(stderr, "launch_game failed: %s\n",
                         launched ? launched->json.c_str() : "-");
            return 1;
        }
        if (!recorder.wait_for("game://closed", std::chrono::seconds(60))) {
            std::fprintf(stderr, "the game did not close\n");
            status = 1;
        }
    }
    const double total_s = since(started);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::lock_guard hold(recorder.lock);
    std::fprintf(stderr,
                 "play: sync_mods %.3f s, launch_game %.3f s, closed after %.3f s; "
                 "%d sync events, %d install progress events, %d install file events, "
                 "%d log lines; self peak RSS %.1f MB\n",
                 sync_s, launch_s, total_s, recorder.counts["sync://progress"],
                 recorder.counts["install://progress"], recorder.counts["install://file"],
                 recorder.counts["game://log"], static_cast<double>(usage.ru_maxrss) / 1024.0);
    return status;
}
