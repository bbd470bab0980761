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
    // Before any thread starts. glibc gives threads arenas of their own, up to eight per
    // core, and each keeps the memory its threads freed; two arenas take about 2 MB off the
    // peak of a fresh Play, and cost at most a few percent of the presence test, within the
    // spread between runs. The mmap threshold stays glibc's own: fixed at 64 KiB, it made every
    // larger block an mmap and a munmap, and a fresh download and a second sync two to three
    // times slower, for a megabyte less.
    mallopt(M_ARENA_MAX, 2);
    engine::keep_crypto_state_until_exit();
    return app_main();
}

}  // namespace

int main(int argc, char** argv) {
    return entry_point(argc, argv);
}
