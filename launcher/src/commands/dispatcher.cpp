#include "launcher/commands/dispatcher.hpp"

#include <atomic>
#include <exception>

#include "engine/util/json.hpp"
#include "engine/util/json_string.hpp"
#include "engine/util/json_value.hpp"
#include "launcher/commands/escaped_failure.hpp"
#include "launcher/launch/launch_game.hpp"
#include "launcher/settings/local_paths.hpp"
#include "launcher/manifest/manifest.hpp"
#include "launcher/mods/mod_sync.hpp"
#include "launcher/settings/settings.hpp"
#include "launcher/status/status.hpp"

namespace launcher {
namespace {

enum class Command {
    load_config,
    save_config,
    detect_java,
    vpn_start,
    vpn_stop,
    vpn_status,
    get_status,
    get_manifest,
    sync_mods,
    launch_game,
};

// By length first, then by bytes: no text is built for a name.
std::optional<Command> match_command(std::string_view name) {
    switch (name.size()) {
        case 8:
            if (name == "vpn_stop") return Command::vpn_stop;
            break;
        case 9:
            if (name == "vpn_start") return Command::vpn_start;
            if (name == "sync_mods") return Command::sync_mods;
            break;
        case 10:
            if (name == "vpn_status") return Command::vpn_status;
            if (name == "get_status") return Command::get_status;
            break;
        case 11:
            if (name == "load_config") return Command::load_config;
            if (name == "save_config") return Command::save_config;
            if (name == "detect_java") return Command::detect_java;
            if (name == "launch_game") return Command::launch_game;
            break;
        case 12:
            if (name == "get_manifest") return Command::get_manifest;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Reads the argument `key` of `invocation` as a T, or gives the rejection value.
template <class T>
std::expected<T, std::string> read_arg(const bridge::Invocation& invocation, std::string_view key) {
    auto reject = [&](std::string_view reason) {
        return std::unexpected(
            engine::json::quote(invalid_args_text(key, invocation.name, reason)));
    };
    auto args = engine::json::parse_json<engine::json::Value>(invocation.args_json);
    const engine::json::Value* value = args ? args->find(key) : nullptr;
    if (value == nullptr) return reject(missing_key_text(invocation.name, key));
    auto read = engine::json::from_value<T>(*value);
    if (!read) return reject(read.error().message);
    return *std::move(read);
}

std::expected<LauncherConfig, std::string> read_config_arg(const bridge::Invocation& invocation) {
    return read_arg<LauncherConfig>(invocation, "config");
}

std::expected<LaunchOptions, std::string> read_launch_options_arg(
    const bridge::Invocation& invocation) {
    return read_arg<LaunchOptions>(invocation, "opts");
}

// Resolves with `answer` (compact JSON) or rejects with the error's text.
template <class T, class Write>
void answer(const bridge::Invocation& invocation, const std::expected<T, AppError>& result,
            Write write) {
    if (result) {
        invocation.resolve(write(*result));
    } else {
        invocation.reject(app_error_to_invoke_error(result.error()));
    }
}

void answer_null(const bridge::Invocation& invocation,
                 const std::expected<void, AppError>& result) {
    if (result) {
        invocation.resolve("null");
    } else {
        invocation.reject(app_error_to_invoke_error(result.error()));
    }
}

void save_config_handler(const engine::Deployment& deployment,
                         const bridge::Invocation& invocation) {
    auto config = read_config_arg(invocation);
    if (!config) return invocation.reject(std::move(config).error());
    answer_null(invocation, save_config(deployment, *config));
}

void launch_game_handler(const engine::Deployment& deployment, const bridge::Invocation& invocation,
                         const PageEventsHandle& events, GameEngine& game_engine,
                         const engine::http::ClientOptions& http) {
    auto options = read_launch_options_arg(invocation);
    if (!options) return invocation.reject(std::move(options).error());
    answer_null(invocation, launch_game(deployment, *options, events, game_engine, http));
}

template <class T>
std::string compact(const T& value) {
    return engine::json::to_compact_json(value);
}

// Lets the invocation answer at most once, so an exception that comes after its answer went
// out (from the shell's own callback, say) is not answered a second time.
void answer_once(bridge::Invocation& invocation) {
    // Shared by the copy a task holds and the dispatcher's own.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto guard = [answered](std::function<void(std::string)> inner) {
        return [answered, inner = std::move(inner)](std::string json) {
            if (answered->exchange(true)) return;
            inner(std::move(json));
        };
    };
    invocation.resolve = guard(std::move(invocation.resolve));
    invocation.reject = guard(std::move(invocation.reject));
}

// The answer for an exception caught while `invocation` ran. Gives up silently only when
// not even this short text can be built.
void reject_escaped(const bridge::Invocation& invocation) noexcept {
    try {
        invocation.reject(app_error_to_invoke_error(escaped_failure(std::current_exception())));
    } catch (...) {
    }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text += command;
    text += " missing required key ";
    text += key;
    return text;
}

Dispatcher::Dispatcher(engine::Deployment deployment, bridge::EventSink& sink,
                       DispatcherOptions options)
    : Dispatcher(deployment, sink, make_engine(deployment), options) {}

Dispatcher::Dispatcher(engine::Deployment deployment, bridge::EventSink& sink,
                       std::shared_ptr<GameEngine> game_engine, DispatcherOptions options)
    : deployment_(std::move(deployment)),
      http_(options.http),
      events_(std::make_shared<PageEvents>(sink)),
      game_engine_(std::move(game_engine)),
      pool_(options.workers) {}

Dispatcher::~Dispatcher() {
    events_->close();
}

bridge::CommandHandler Dispatcher::handler() {
    return [this](bridge::Invocation invocation) { dispatch_command(std::move(invocation)); };
}

bool Dispatcher::dispatch_command(bridge::Invocation invocation) {
    try {
        answer_once(invocation);
    } catch (...) {
        // No memory even to wrap the callbacks: answer through the shell's own.
        reject_escaped(invocation);
        return true;
    }
    try {
        return dispatch(invocation);
    } catch (...) {
        // Only an at-once command or a task that could not be queued gets here, and the
        // invocation is still ours.
        reject_escaped(invocation);
        return true;
    }
}

bool Dispatcher::dispatch(bridge::Invocation& invocation) {
    const std::optional<Command> command = match_command(invocation.name);
    if (!command) {
        invocation.reject(engine::json::quote("Command " + invocation.name + " not found"));
        return false;
    }
    switch (*command) {
        case Command::load_config:
            invocation.resolve(compact(load_config(deployment_)));
            return true;
        case Command::save_config:
            save_config_handler(deployment_, invocation);
            return true;
        case Command::detect_java: {
            const auto java = detect_java();
            invocation.resolve(java ? engine::json::quote(*java) : "null");
            return true;
        }
        case Command::vpn_start:
        case Command::vpn_stop:
            invocation.resolve("null");
            return true;
        case Command::vpn_status:
            invocation.resolve("false");
            return true;
        default:
            break;
    }

    // The asynchronous four: the task owns everything it touches.
    auto queued = pool_.submit([command = *command, deployment = deployment_, http = http_,
                                events = events_, game_engine = game_engine_,
                                invocation = invocation] {
        try {
            switch (command) {
                case Command::get_status:
                    answer(invocation, get_status(deployment, http), compact<ServerStatus>);
                    break;
                case Command::get_manifest:
                    answer(invocation, get_manifest(deployment, http), compact<LauncherManifest>);
                    break;
                case Command::sync_mods:
                    answer_null(invocation, sync_mods(deployment, mods_dir(), *events, http));
                    break;
                case Command::launch_game:
                    launch_game_handler(deployment, invocation, events, *game_engine, http);
                    break;
                default:
                    break;
            }
        } catch (...) {
            // Out of memory, a thread that could not start: still an answer for the page.
            reject_escaped(invocation);
        }
    });
    if (!queued) {
        // No worker for the task and none to be had: told now, in the words of a thread that
        // could not start within a command, rather than when some later command gets one.
        // The system's own text would read as a file-system failure.
        invocation.reject(app_error_to_invoke_error(AppError::message(std::string(kNoResources))));
    }
    return true;
}

}  // namespace launcher
