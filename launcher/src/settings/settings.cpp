// The settings commands run on the thread that delivers them and keep nothing between calls.
#include "launcher/settings/settings.hpp"

#include "engine/util/regular_file.hpp"
#include "engine/util/temp_file.hpp"
#include "launcher/settings/local_paths.hpp"

namespace launcher {
namespace fs = std::filesystem;

namespace {

// The new content goes to a temporary file beside the target, reaches the disk, then is
// renamed over the target: a cut-off write never loses the old settings.
std::expected<void, std::error_code> write_settings_file(const fs::path& target,
                                                         std::string_view text) {
    auto temporary = engine::TempFile::create(target);
    if (!temporary) return std::unexpected(temporary.error());
    if (auto written = temporary->write_all(text); !written) return written;
    if (auto synced = temporary->sync(); !synced) return synced;
    return temporary->commit();
}

}  // namespace

std::string config_file_text(const LauncherConfig& config) {
    return engine::json::to_pretty_json(config);
}

LauncherConfig load_config(const engine::Deployment& deployment) {
    try {
        // Only a regular file: a pipe or a device could block the event loop.
        const auto text = engine::read_regular_file(config_path(deployment));
        if (!text) return {};
        auto config = engine::json::parse_json<LauncherConfig>(*text);
        return config ? *std::move(config) : LauncherConfig{};
    } catch (...) {
        // Whatever goes wrong while reading, the page gets the defaults.
        return {};
    }
}

std::expected<void, AppError> save_config(const engine::Deployment& deployment,
                                          const LauncherConfig& config) {
    const std::string text = config_file_text(config);
    const fs::path target = config_path(deployment);
    auto written = write_settings_file(target, text);
    // Temporaries of saves cut off by a kill (no writer holds them any more), and nothing
    // else: the folder may be the working folder, with anything of the player's in it.
    const std::string name = target.filename().string();
    const std::string_view names[] = {name};
    engine::sweep_temporaries(target.parent_path(), names);
    if (!written) return std::unexpected(AppError::io(written.error()));
    return {};
}

}  // namespace launcher
