#pragma once
// The player's settings and their file "config.json". Commands run on the thread that
// delivers them; nothing here keeps state between calls.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "engine/util/deployment.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"

namespace launcher {

struct LauncherConfig {
    std::string nick;
    std::uint32_t ram_mb = 4096;
    std::optional<std::string> java_path;
    bool vpn_enabled = false;
    bool operator==(const LauncherConfig&) const = default;
};

// The file's form: "{", one line per field indented by two spaces, "}"; line feeds, no
// final line feed.
std::string config_file_text(const LauncherConfig& config);

// The settings in the file, or the defaults when it is missing or not a valid record.
// Creates the settings folder, never the file.
LauncherConfig load_config(const engine::Deployment& deployment);

// Replaces the file's content with `config` (through a temporary file, so a cut-off write
// never loses the old settings).
std::expected<void, AppError> save_config(const engine::Deployment& deployment,
                                          const LauncherConfig& config);

}  // namespace launcher

template <>
struct engine::json::Record<launcher::LauncherConfig> {
    using T = launcher::LauncherConfig;
    static constexpr std::string_view expected = "struct LauncherConfig";
    static constexpr auto fields = std::tuple{
        field("nick", &T::nick, required, always),
        field("ram_mb", &T::ram_mb, required, always),
        field("java_path", &T::java_path, optional, null),
        field("vpn_enabled", &T::vpn_enabled, required, always),
    };
};
