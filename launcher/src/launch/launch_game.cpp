#include "launcher/launch/launch_game.hpp"

#include <system_error>
#include <thread>

#include "engine/util/utf8.hpp"
#include "launcher/launch/forward_events.hpp"
#include "launcher/settings/local_paths.hpp"

namespace launcher {
namespace fs = std::filesystem;

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    // The nick came in a JSON text, so it is well-formed UTF-8.
    while (!text.empty()) {
        const auto [cp, n] = engine::utf8::first(text);
        if (!is_white_space(cp)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const auto [cp, n] = engine::utf8::last(text);
        if (!is_white_space(cp)) break;
        text.remove_suffix(n);
    }
    return text;
}

engine::EngineConfig build_engine_config(const engine::Deployment& deployment, fs::path game_dir,
                                         std::string nick, std::uint32_t ram_mb,
                                         GameEngine& game_engine) {
    engine::EngineConfig config = engine::EngineConfig::make(
        std::move(game_dir), std::string(kGameVersion),
        engine::Authentication{engine::Authentication::Offline{std::move(nick), std::nullopt}});
    config.memory = engine::Memory{engine::Memory::Megabyte{ram_mb}};
    config.loader = game_engine.fabric_loader(std::string(kFabricVersion));
    config.custom_args = {"--quickPlayMultiplayer", deployment.server_host + ":25565"};
    config.endpoints = engine::Endpoints::from(deployment);
    return config;
}

std::expected<void, AppError> launch_game(const engine::Deployment& deployment,
                                          const LaunchOptions& options,
                                          const PageEventsHandle& events, GameEngine& game_engine,
                                          const engine::http::ClientOptions& http) {
    const std::string_view nick = trim_unicode_space(options.nick);
    if (nick.size() < 3) return std::unexpected(AppError::message(std::string(kNickTooShort)));

    // Absolute against the launcher's working folder: the game runs in the game folder, so
    // a relative class path, natives or assets folder would miss there.
    std::error_code error;
    fs::path game_dir = fs::absolute(resolve_game_dir(), error);
    if (error) return std::unexpected(AppError::io(error));
    fs::create_directories(game_dir, error);
    if (error) return std::unexpected(AppError::io(error));

    auto emitter = engine::Emitter::make();
    emitter->on(engine::EventKind::MultipleDownloadProgress,
                [events](std::vector<std::uint8_t> payload) {
                    forward_install_progress(*events, payload);
                });
    emitter->on(
        engine::EventKind::SingleDownloadProgress,
        [events](std::vector<std::uint8_t> payload) { forward_install_file(*events, payload); });
    emitter->on(engine::EventKind::Console, [events](std::vector<std::uint8_t> payload) {
        forward_game_log(*events, payload);
    });

    engine::EngineConfig config = build_engine_config(
        deployment, std::move(game_dir), std::string(nick), options.ram_mb, game_engine);
    // A new client for each request would open a new connection, with a full TLS handshake,
    // for each of the Play's documents.
    config.client = std::make_shared<engine::http::Client>(http);

    if (auto installed = game_engine.install(config, emitter); !installed) {
        return std::unexpected(AppError::message("установка игры: " + installed.error().display()));
    }
    auto game = game_engine.launch(config, emitter);
    if (!game) return std::unexpected(AppError::message("запуск: " + game.error().display()));

    events->emit("game://started", "null");
    watch_game_exit(*std::move(game), events);
    return {};
}

void watch_game_exit(std::unique_ptr<RunningGame> game, PageEventsHandle events) {
    auto watch = [game = std::move(game), events = std::move(events)]() mutable {
        game->wait();
        events->emit("game://closed", "null");
        game.reset();
    };
    try {
        std::thread(std::move(watch)).detach();
    } catch (const std::system_error&) {
        // No thread for the watcher: the game runs on, and is still collected when it ends;
        // only its end goes unannounced.
    }
}

}  // namespace launcher
