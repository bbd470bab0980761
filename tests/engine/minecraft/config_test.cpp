/*
 * Tests for EngineConfig and the name, path and argument helpers derived from it. FixedLoader is a
 * Loader whose merge returns the vanilla version unchanged and whose version string is fixed,
 * enough to show how a loader changes the version name and every path built from it. Each test
 * starts from offline_config, rooted at /games/mc for version 1.20.1, and sets only the fields it
 * examines.
 */
#include "engine/minecraft/config.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

class FixedLoader : public Loader {
  public:
    explicit FixedLoader(std::string version) : version_(std::move(version)) {}
    std::expected<VersionMeta, EngineError> merge(const EngineConfig&, VersionMeta vanilla,
                                                  std::shared_ptr<Emitter>) const override {
        // The vanilla version is returned as given, so only version() has an effect on the config.
        return vanilla;
    }
    std::string version() const override { return version_; }

  private:
    std::string version_;
};

// Offline authentication with no uuid; game folder /games/mc and version 1.20.1 are the bases
// every expected path below is built on.
EngineConfig offline_config() {
    return EngineConfig::make("/games/mc", "1.20.1",
                              Authentication{Authentication::Offline{"Steve", std::nullopt}});
}

TEST(EngineConfigTest, MakeSetsThreeFieldsAndLeavesTheRestEmpty) {
    const EngineConfig config = offline_config();
    EXPECT_EQ(config.game_dir, fs::path("/games/mc"));
    EXPECT_EQ(config.version, "1.20.1");
    const Authentication steve{Authentication::Offline{"Steve", std::nullopt}};
    EXPECT_EQ(config.authentication, steve);
    EXPECT_TRUE(config.custom_java_args.empty());
    EXPECT_TRUE(config.custom_args.empty());
    EXPECT_FALSE(config.custom_version_name);
    EXPECT_FALSE(config.instance);
    EXPECT_FALSE(config.custom_runtime_dir);
    EXPECT_FALSE(config.memory);
    EXPECT_FALSE(config.loader);
    EXPECT_FALSE(config.client);
    // The platform defaults to the host's profile rather than being left unset like the optional
    // fields.
    EXPECT_EQ(config.platform, Platform::host());
}

TEST(EngineConfigTest, WithoutLoaderCopiesEverythingButTheLoader) {
    EngineConfig config = offline_config();
    config.custom_java_args = {"-Dx=1"};
    config.custom_args = {"--quickPlayMultiplayer", "host:25565"};
    config.custom_version_name = "custom";
    config.instance = Instance{"inst", "/roots"};
    config.custom_runtime_dir = fs::path("/rt");
    config.memory = Memory{Memory::Gigabyte{4}};
    config.loader = std::make_unique<FixedLoader>("0.18.4");
    config.platform = Platform::windows_x64();
    config.endpoints.piston_meta = "http://127.0.0.1:1";

    // without_loader returns a copy with every other field, endpoints included, and leaves the
    // original still holding its loader.
    const EngineConfig copy = config.without_loader();
    EXPECT_FALSE(copy.loader);
    EXPECT_TRUE(config.loader);
    EXPECT_EQ(copy.game_dir, config.game_dir);
    EXPECT_EQ(copy.version, config.version);
    EXPECT_EQ(copy.authentication, config.authentication);
    EXPECT_EQ(copy.custom_java_args, config.custom_java_args);
    EXPECT_EQ(copy.custom_args, config.custom_args);
    EXPECT_EQ(copy.custom_version_name, config.custom_version_name);
    EXPECT_EQ(copy.instance, config.instance);
    EXPECT_EQ(copy.custom_runtime_dir, config.custom_runtime_dir);
    EXPECT_EQ(copy.memory, config.memory);
    EXPECT_EQ(copy.platform, config.platform);
    EXPECT_EQ(copy.endpoints, config.endpoints);
}

TEST(EngineConfigTest, VersionNameAndVersionPaths) {
    struct Case {
        const char* name;
        std::optional<std::string> custom_name;
        std::optional<std::string> loader_version;
        std::string expected;
    };
    // The custom name wins over everything. Otherwise a loader appends its version to the game
    // version, 1.20.1 with 0.18.4 giving 1.20.1-0.18.4, and with neither the plain version is
    // used.
    const Case cases[] = {
        {"plain version", std::nullopt, std::nullopt, "1.20.1"},
        {"with loader", std::nullopt, "0.18.4", "1.20.1-0.18.4"},
        {"custom name wins over loader", "mine", "0.18.4", "mine"},
        {"custom name without loader", "mine", std::nullopt, "mine"},
    };
    for (const auto& c : cases) {
        EngineConfig config = offline_config();
        config.custom_version_name = c.custom_name;
        if (c.loader_version) config.loader = std::make_unique<FixedLoader>(*c.loader_version);
        EXPECT_EQ(version_name(config), c.expected) << c.name;
        // Each version's folder is versions/<name>, and its jar and json are <name>.jar and
        // <name>.json inside it.
        const fs::path dir = fs::path("/games/mc") / "versions" / c.expected;
        EXPECT_EQ(version_dir(config), dir) << c.name;
        EXPECT_EQ(version_jar(config), dir / (c.expected + ".jar")) << c.name;
        EXPECT_EQ(version_json(config), dir / (c.expected + ".json")) << c.name;
    }
}

TEST(EngineConfigTest, RuntimeAndIndexFolders) {
    EngineConfig config = offline_config();
    EXPECT_EQ(indexes_dir(config), fs::path("/games/mc/assets/indexes"));
    EXPECT_EQ(runtime_dir(config), fs::path("/games/mc/runtimes"));
    // A custom runtime folder replaces game_dir/runtimes entirely rather than being nested inside
    // it.
    config.custom_runtime_dir = fs::path("/elsewhere/rt");
    EXPECT_EQ(runtime_dir(config), fs::path("/elsewhere/rt"));
}

TEST(EngineConfigTest, JavaExecutableFollowsTheProfile) {
    struct Case {
        const char* name;
        Platform platform;
        std::string component;
        fs::path expected;
    };
    // Windows resolves to bin/javaw and linux to bin/java under runtime_dir/component, and an
    // empty component leaves out the component folder.
    const Case cases[] = {
        {"windows component", Platform::windows_x64(), "java-runtime-gamma",
         "/games/mc/runtimes/java-runtime-gamma/bin/javaw"},
        {"windows empty component", Platform::windows_x64(), "", "/games/mc/runtimes/bin/javaw"},
        {"linux component", Platform::linux_x64(), "jre-legacy",
         "/games/mc/runtimes/jre-legacy/bin/java"},
    };
    for (const auto& c : cases) {
        EngineConfig config = offline_config();
        config.platform = c.platform;
        auto path = java_executable(config, c.component);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(*path, c.expected) << c.name;
    }
}

TEST(EngineConfigTest, MemoryArguments) {
    // The unit letter follows the variant (M for Megabyte, G for Gigabyte), and the number is
    // written unchanged, 65535 included.
    EXPECT_EQ((Memory{Memory::Megabyte{4096}}).jvm_argument(), "-Xmx4096M");
    EXPECT_EQ((Memory{Memory::Gigabyte{65535}}).jvm_argument(), "-Xmx65535G");
}

TEST(EngineConfigTest, EndpointsComeFromTheDeployment) {
    Deployment deployment;
    deployment.piston_meta = "http://127.0.0.1:1";
    deployment.launcher_meta = "http://127.0.0.1:2";
    deployment.resources = "http://127.0.0.1:3";
    deployment.fabric_meta = "http://127.0.0.1:4/v2/";
    // Endpoints::from takes the four deployment addresses in order: piston_meta, launcher_meta,
    // resources, fabric_meta.
    EXPECT_EQ(Endpoints::from(deployment),
              (Endpoints{"http://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:3",
                         "http://127.0.0.1:4/v2/"}));
}

}  // namespace
}  // namespace engine
