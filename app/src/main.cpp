// The program entry: sets up the shell with its two plugins and the back-end's command
// dispatcher, builds the application context on a thread of its own, then runs the window's
// event loop on the main thread until the window closes.
#include <malloc.h>

#include "engine/util/crypto_lifetime.hpp"
#include "engine/util/deployment.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "shell/application.hpp"
#include "shell/shell_plugin.hpp"
#include "shell/startup.hpp"
#include "shell/updater_plugin.hpp"
#include "ui/context.hpp"
#include "ui/embedded_files.hpp"

namespace {

// Returns only when the event loop has returned; every failure on the way ends the program
// with exit code 101.
int run() {
    const engine::Deployment deployment = engine::Deployment::from_environment();

    shell::Builder builder;                        // the shell's defaults
    builder.plugin(shell::make_shell_plugin());    // granted nothing
    builder.plugin(shell::make_updater_plugin());  // reads its settings from the context
    launcher::Dispatcher dispatcher(deployment, builder.event_sink());
    builder.invoke_handler(dispatcher.handler());

    bridge::AppContext context = shell::create_context_on_thread(
        [&deployment] { return ui::build_context(ui::page_files(), deployment); });

    shell::run_or_exit(builder, std::move(context));
    return 0;
}

int app_main() {
    return run();
}

int entry_point(int /*argc*/, char** /*argv*/) {
    // Before any thread starts. A Play runs thousands of short-lived threads (event
    // listeners, transfers, the hashing pool); glibc gives threads arenas of their own, up
    // to eight per core, and each keeps the memory its threads freed: measured over a fresh
    // Play, about 30 arenas held 7 MB of the peak and 9 MB after it. Two arenas keep that
    // small; these threads allocate too little for the shared arenas to slow them.
    mallopt(M_ARENA_MAX, 2);
    // Blocks of 64 KiB and more (documents, transfer buffers) go back to the system when
    // freed instead of staying in an arena whose threshold glibc keeps raising: about 1 MB
    // off the peak of a fresh Play.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    engine::keep_crypto_state_until_exit();
    return app_main();
}

}  // namespace

int main(int argc, char** argv) {
    return entry_point(argc, argv);
}
