#pragma once
// The shell's application builder: plugins, the back-end's command handler and the event
// sink are set up first; `run` then opens the context's window on its embedded page and
// runs the GTK event loop on the calling (main) thread until the window closes.
//
// Threads: everything here belongs to the main thread, except `event_sink()`, whose emit
// may be called from any thread (see shell/events.hpp).
#include <expected>
#include <memory>
#include <string>

#include "bridge/commands.hpp"
#include "shell/plugin.hpp"
#include "bridge/app_context.hpp"

namespace shell {

class Builder {
  public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Receives every command of the page that is not a plugin command.
    Builder& invoke_handler(bridge::CommandHandler handler);
    // Lives as long as the builder; events reach the pages of the running application.
    bridge::EventSink& event_sink();

    // Builds the application from the context and runs its event loop; returns when the
    // window has closed. Fails when the display cannot be opened, the context has no
    // window to open, or building the window fails; throws nothing.
    std::expected<void, std::string> run(bridge::AppContext context);

  private:
    std::expected<void, std::string> run_app(bridge::AppContext context);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace shell
