#pragma once
// The game launch command. A launch runs on a worker; the exit watcher on a thread of its
// own, holding its own handle to the page events.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/http/client.hpp"
#include "engine/minecraft/config.hpp"
#include "engine/util/deployment.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"
#include "launcher/events/page_events.hpp"
#include "launcher/launch/game_engine.hpp"

namespace launcher {

struct LaunchOptions {
    std::string nick;
    std::uint32_t ram_mb = 0;
    std::optional<std::string> java_path;  // read, never used: the game runs on the installed Java
    bool operator==(const LaunchOptions&) const = default;
};

inline constexpr std::string_view kGameVersion = "1.20.1";
inline constexpr std::string_view kFabricVersion = "0.18.4";
inline constexpr std::string_view kNickTooShort = "Ник слишком короткий (мин. 3 символа)";

// `text` without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

// The configuration the engine installs and launches for this server.
engine::EngineConfig build_engine_config(const engine::Deployment& deployment,
                                         std::filesystem::path game_dir, std::string nick,
                                         std::uint32_t ram_mb, GameEngine& game_engine);

// Checks the nick, prepares the game directory, installs and starts the game; answers once
// it has started. "game://closed" follows when it ends. The engine's requests of one call
// share one client of `http`'s settings, so they share its connections and TLS sessions.
std::expected<void, AppError> launch_game(const engine::Deployment& deployment,
                                          const LaunchOptions& options,
                                          const PageEventsHandle& events, GameEngine& game_engine,
                                          const engine::http::ClientOptions& http = {});

// Waits for the game on a thread of its own, then sends "game://closed" once.
void watch_game_exit(std::unique_ptr<RunningGame> game, PageEventsHandle events);

}  // namespace launcher

template <>
struct engine::json::Record<launcher::LaunchOptions> {
    using T = launcher::LaunchOptions;
    static constexpr std::string_view expected = "struct LaunchOptions";
    static constexpr auto fields = std::tuple{
        field("nick", &T::nick, required, always),
        field("ram_mb", &T::ram_mb, required, always),
        field("java_path", &T::java_path, optional, null),
    };
};
