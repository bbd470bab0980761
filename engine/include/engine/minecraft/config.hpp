#pragma once
// What a caller hands to install and launch, and the game-directory paths derived from it.
// Built by the caller, then read-only: several threads may read one EngineConfig at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/platform.hpp"
#include "engine/util/deployment.hpp"

namespace engine {

namespace http {
class Client;
}

struct Authentication {
    // No account: user type "mojang"; a fresh random UUID per launch when none is given.
    struct Offline {
        std::string username;
        std::optional<std::string> uuid;
        bool operator==(const Offline&) const = default;
    };
    struct Microsoft {
        std::string username;
        std::string xuid;
        std::string uuid;
        std::string access_token;
        bool operator==(const Microsoft&) const = default;
    };
    std::variant<Offline, Microsoft> value;
    bool operator==(const Authentication&) const = default;
};

// The game's maximum heap.
struct Memory {
    struct Megabyte {
        std::uint64_t count = 0;
        bool operator==(const Megabyte&) const = default;
    };
    struct Gigabyte {
        std::uint16_t count = 0;
        bool operator==(const Gigabyte&) const = default;
    };
    std::variant<Megabyte, Gigabyte> value;

    // "-Xmx{n}M" or "-Xmx{n}G".
    std::string jvm_argument() const;
    bool operator==(const Memory&) const = default;
};

// The publisher's services the engine talks to. Taken from the deployment so tests can
// point install at loopback servers.
struct Endpoints {
    std::string piston_meta;
    std::string launcher_meta;
    std::string resources;
    std::string fabric_meta;

    static Endpoints from(const Deployment& deployment);
    bool operator==(const Endpoints&) const = default;
};

struct EngineConfig;

// A mod loader whose profile install merges into the vanilla version document.
class Loader {
  public:
    virtual ~Loader() = default;
    // Blocking: the caller runs it on a worker thread. `without_loader` is the
    // configuration without its loader; the emitter may be null.
    virtual std::expected<VersionMeta, EngineError> merge(
        const EngineConfig& without_loader, VersionMeta vanilla,
        std::shared_ptr<Emitter> emitter) const = 0;
    // The loader's version text ("0.18.4").
    virtual std::string version() const = 0;
};

struct Instance {
    std::string name;
    std::filesystem::path root;
    bool operator==(const Instance&) const = default;
};

struct EngineConfig {
    std::filesystem::path game_dir;
    std::string version;
    Authentication authentication;
    std::vector<std::string> custom_java_args;
    std::vector<std::string> custom_args;
    std::optional<std::string> custom_version_name;
    std::optional<Instance> instance;
    std::optional<std::filesystem::path> custom_runtime_dir;
    std::optional<Memory> memory;
    // Owned; released with the configuration.
    std::unique_ptr<Loader> loader;
    // Shared by every request when set; else each request makes its own client.
    std::shared_ptr<http::Client> client;
    // The platform whose rules, runtime key, natives and executable apply.
    Platform platform = Platform::host();
    Endpoints endpoints = Endpoints::from(Deployment{});

    // `new` of the design: these three fields set, every other one empty.
    static EngineConfig make(std::filesystem::path game_dir, std::string version,
                             Authentication authentication);
    // A copy without the loader; the client handle is shared, not duplicated.
    EngineConfig without_loader() const;
};

// custom_version_name, else version "-" loader version, else version.
std::string version_name(const EngineConfig& config);
// game_dir/"versions"/(version name)
std::filesystem::path version_dir(const EngineConfig& config);
// version folder/(version name).jar
std::filesystem::path version_jar(const EngineConfig& config);
// version folder/(version name).json
std::filesystem::path version_json(const EngineConfig& config);
// game_dir/"assets"/"indexes"
std::filesystem::path indexes_dir(const EngineConfig& config);
// custom_runtime_dir, else game_dir/"runtimes"
std::filesystem::path runtime_dir(const EngineConfig& config);
// runtime folder/(component)/"bin"/(the platform's Java executable name). Never fails and
// touches nothing on disk.
std::expected<std::filesystem::path, EngineError> java_executable(const EngineConfig& config,
                                                                  std::string_view component);

}  // namespace engine
