/*
 * Loads and saves the launcher's JSON settings file at the deployment's config path. Loading never
 * fails: a missing, unreadable or unparsable file yields a default LauncherConfig. Saving writes
 * pretty JSON through replace_file and reports I/O errors.
 */
#include "launcher/settings.hpp"

#include <fstream>
#include <iterator>

#include "launcher/atomic_file.hpp"
#include "launcher/local_paths.hpp"

namespace launcher {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads the bytes verbatim in binary mode. A read error after opening gives nullopt rather
    // than partial text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::string config_file_text(const LauncherConfig& config) {
    return engine::json::to_pretty_json(config);
}

LauncherConfig load_config(const engine::Deployment& deployment) {
    const auto text = read_whole_file(config_path(deployment));
    if (!text) return {};
    auto config = engine::json::parse_json<LauncherConfig>(*text);
    return config ? *std::move(config) : LauncherConfig{};
}

std::expected<void, AppError> save_config(const engine::Deployment& deployment,
                                          const LauncherConfig& config) {
    const std::string text = config_file_text(config);
    auto written = replace_file(config_path(deployment), text);
    if (!written) return std::unexpected(AppError::io(written.error()));
    return {};
}

}  // namespace launcher
