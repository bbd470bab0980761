#pragma once
// The command table: the ten commands the page may invoke, their arguments and how their
// answers travel back. The settings, Java and VPN commands answer within the call, on the
// thread that delivers it; the status, manifest, sync and launch commands run as tasks on
// the dispatcher's worker pool and answer when done (at once, with the launcher's words for
// a system out of resources, when no worker can take one and none can be started).
//
// No exception leaves a command: whatever escapes one becomes an AppError text for the page,
// and the call is still answered, once.
//
// Threads: dispatch_command may be called from any thread. The dispatcher holds no state
// that commands share: each task owns a copy of the deployment, its invocation and a handle
// to the page events. Destroying the dispatcher stops events and drops queued tasks; a
// running task ends on its own (its answer then goes nowhere the shell still waits for).
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "engine/http/client.hpp"
#include "engine/util/deployment.hpp"
#include "bridge/commands.hpp"
#include "launcher/launch/game_engine.hpp"
#include "launcher/events/page_events.hpp"
#include "launcher/commands/worker_pool.hpp"

namespace launcher {

// How the dispatcher runs its tasks. The program always uses the defaults; tests shorten
// the waits so that a stalled server or an idle worker shows within a test's time.
struct DispatcherOptions {
    // The requests of the back-end (status, manifest, mods) and of a Play's install: a
    // request fails once no byte has come for the stall limit.
    engine::http::ClientOptions http{};
    WorkerLimits workers{};
};

class Dispatcher {
  public:
    Dispatcher(engine::Deployment deployment, bridge::EventSink& sink, DispatcherOptions options = {});
    // With another engine in place of the real one (tests).
    Dispatcher(engine::Deployment deployment, bridge::EventSink& sink,
               std::shared_ptr<GameEngine> game_engine, DispatcherOptions options = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // True when the name is one of the ten commands (it has answered, or its task has
    // started). Any other name is rejected with "Command {} not found" and gives false.
    bool dispatch_command(bridge::Invocation invocation);

    // The handler the shell installs; it calls dispatch_command.
    bridge::CommandHandler handler();

  private:
    bool dispatch(bridge::Invocation& invocation);

    engine::Deployment deployment_;
    engine::http::ClientOptions http_;
    PageEventsHandle events_;
    std::shared_ptr<GameEngine> game_engine_;
    WorkerPool pool_;
};

// The reasons of an argument that cannot be read, for the rejection text
// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace launcher
