// EngineConfig construction and the game-directory paths. Pure: nothing touches the disk.
#include "engine/minecraft/config.hpp"

#include <utility>

namespace engine {

// Builds the JVM heap flag from whichever unit the variant holds: Megabyte{512} gives "-Xmx512M"
// and Gigabyte{4} gives "-Xmx4G".
std::string Memory::jvm_argument() const {
    struct Argument {
        std::string operator()(const Megabyte& m) const {
            return "-Xmx" + std::to_string(m.count) + "M";
        }
        std::string operator()(const Gigabyte& g) const {
            return "-Xmx" + std::to_string(g.count) + "G";
        }
    };
    return std::visit(Argument{}, value);
}

// Positional aggregate init, so this order must follow Endpoints' members: piston, launcher,
// resources, fabric.
Endpoints Endpoints::from(const Deployment& deployment) {
    return {deployment.piston_meta, deployment.launcher_meta, deployment.resources,
            deployment.fabric_meta};
}

// Only these three fields are set; every other field keeps its default.
EngineConfig EngineConfig::make(std::filesystem::path game_dir, std::string version,
                                Authentication authentication) {
    EngineConfig config;
    config.game_dir = std::move(game_dir);
    config.version = std::move(version);
    config.authentication = std::move(authentication);
    return config;
}

// The loader is the field left out, so it keeps its default, and the copy's version_name can no
// longer take the loader suffix.
EngineConfig EngineConfig::without_loader() const {
    EngineConfig copy;
    copy.game_dir = game_dir;
    copy.version = version;
    copy.authentication = authentication;
    copy.custom_java_args = custom_java_args;
    copy.custom_args = custom_args;
    copy.custom_version_name = custom_version_name;
    copy.instance = instance;
    copy.custom_runtime_dir = custom_runtime_dir;
    copy.memory = memory;
    copy.client = client;
    copy.platform = platform;
    copy.endpoints = endpoints;
    return copy;
}

// A custom name wins; otherwise a loader adds its version, so "1.20.1" with loader version
// "0.15.0" gives "1.20.1-0.15.0".
std::string version_name(const EngineConfig& config) {
    if (config.custom_version_name) return *config.custom_version_name;
    if (config.loader) return config.version + "-" + config.loader->version();
    return config.version;
}

// For example, game_dir/versions/1.20.1-0.15.0, and the jar and the json inside it carry the same
// name.
std::filesystem::path version_dir(const EngineConfig& config) {
    return config.game_dir / "versions" / version_name(config);
}

std::filesystem::path version_jar(const EngineConfig& config) {
    return version_dir(config) / (version_name(config) + ".jar");
}

std::filesystem::path version_json(const EngineConfig& config) {
    return version_dir(config) / (version_name(config) + ".json");
}

std::filesystem::path indexes_dir(const EngineConfig& config) {
    return config.game_dir / "assets" / "indexes";
}

// A custom runtime folder replaces game_dir/runtimes outright rather than nesting inside it.
std::filesystem::path runtime_dir(const EngineConfig& config) {
    if (config.custom_runtime_dir) return *config.custom_runtime_dir;
    return config.game_dir / "runtimes";
}

// Builds the path without touching the disk. With an empty component the bin folder sits directly
// under the runtime folder; otherwise it sits under runtime_dir/<component>.
std::expected<std::filesystem::path, EngineError> java_executable(const EngineConfig& config,
                                                                  std::string_view component) {
    auto folder = runtime_dir(config);
    if (!component.empty()) folder /= std::string(component);
    return folder / "bin" / std::string(config.platform.java_executable_name);
}

}  // namespace engine
