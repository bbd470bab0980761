// The publisher's real version documents, planned and turned into command lines on both
// platform profiles.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/minecraft/download_plan.hpp"
#include "engine/minecraft/launch.hpp"
#include "engine/minecraft/read_json.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The folder of stored version documents comes from VK_REAL_DOCS at build time, and SetUp skips
// every test here when it is absent.
const fs::path kRealDocs = VK_REAL_DOCS;

// What build produces for one document on one platform: the download plan, the native archives to
// extract and the final argument list.
struct Built {
    std::vector<DownloadEntry> plan;
    std::vector<NativeArchive> natives;
    std::vector<std::string> arguments;
};

// Reads the document and makes an offline config rooted at /games/mc for the platform. The plan is
// built with an empty asset index and an empty java manifest, so its entries come from the version
// document. On a read failure it records a test failure and returns an empty Built, which the
// callers' ASSERT on non-empty arguments then stops at.
Built build(const std::string& file, const Platform& platform) {
    Built out;
    auto version = read_json<VersionMeta>(kRealDocs / file);
    EXPECT_TRUE(version) << file << ": " << (version ? "" : version.error().display());
    if (!version) return out;
    EngineConfig config = EngineConfig::make("/games/mc", version->id,
                                             Authentication{Authentication::Offline{"Steve", {}}});
    config.platform = platform;
    // A version without java_version gets an empty component, which java_executable turns into
    // runtimes/bin/ with no component folder, as config_test shows.
    const std::string component = version->java_version ? version->java_version->component : "";
    auto plan = build_download_list(AssetIndexDocument{}, *version, JavaFileManifest{},
                                    runtime_dir(config) / component, config, true, out.natives);
    EXPECT_TRUE(plan) << file << ": " << (plan ? "" : plan.error().display());
    if (plan) out.plan = *plan;
    EXPECT_TRUE(java_program(config, *version)) << file;
    // The templates carry the values for the ${...} placeholders, including the class path built
    // here, and build_arguments expands the version's argument forms with them.
    const auto templates = build_templates(config, *version, "00000000-0000-4000-8000-000000000000",
                                           build_classpath(config, *version));
    out.arguments = build_arguments(config, *version, templates);
    return out;
}

// True when any planned download has exactly this file name; a name that only shares a prefix does
// not count.
bool plans(const Built& built, std::string_view file_name) {
    return std::any_of(built.plan.begin(), built.plan.end(),
                       [&](const DownloadEntry& e) { return e.name == file_name; });
}

class RealDocuments : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(kRealDocs)) GTEST_SKIP() << "no real documents folder";
    }
};

TEST_F(RealDocuments, EveryVersionPlansAndBuildsItsCommandLine) {
    // The list runs from versions with old-style arguments to current ones, plus a chained
    // document, and each one is built for both platforms.
    for (const char* file :
         {"1.20.1.json", "1.19.2.json", "1.21.1.json", "26.2.json", "1.12.2.json", "1.8.9.json",
          "1.6.4.json", "1.5.2.json", "chain-2025-06-04_1.20.1.json"}) {
        for (const Platform& platform : {Platform::windows_x64(), Platform::linux_x64()}) {
            const std::string label = std::string(file) + " on " + std::string(platform.os_name);
            const Built built = build(file, platform);
            ASSERT_FALSE(built.arguments.empty()) << label;
            // No memory is set in build, so the default -Xmx2G must come first for every version.
            EXPECT_EQ(built.arguments.front(), "-Xmx2G") << label;
            EXPECT_FALSE(built.plan.empty()) << label;
            // None of these placeholders may survive expansion in any argument on either platform.
            for (const std::string& argument : built.arguments) {
                for (const char* key :
                     {"${classpath}", "${natives_directory}", "${auth_player_name}",
                      "${version_name}", "${game_directory}", "${assets_root}"})
                    EXPECT_EQ(argument.find(key), std::string::npos) << label << ": " << argument;
            }
            // -cp must exist and be followed by a class path whose last entry is a jar.
            const auto cp = std::find(built.arguments.begin(), built.arguments.end(), "-cp");
            ASSERT_NE(cp, built.arguments.end()) << label;
            ASSERT_NE(cp + 1, built.arguments.end()) << label;
            EXPECT_TRUE((cp + 1)->ends_with(".jar")) << label;
        }
    }
}

TEST_F(RealDocuments, ModernVersionPlansThePlatformsNatives) {
    struct Case {
        Platform platform;
        std::vector<std::string> planned;
        std::vector<std::string> not_planned;
        // The class path separator the platform joins entries with: ; on windows, : on linux.
        std::string separator;
    } cases[] = {
        {Platform::windows_x64(),
         {"lwjgl-3.3.1-natives-windows.jar", "lwjgl-glfw-3.3.1-natives-windows.jar",
          "lwjgl-3.3.1.jar", "lwjgl-3.3.1-natives-windows-x86.jar",
          "1.20.1.jar"},  // the rules name no architecture
         {"lwjgl-3.3.1-natives-linux.jar", "lwjgl-3.3.1-natives-macos.jar",
          "java-objc-bridge-1.1.jar"},
         ";"},
        {Platform::linux_x64(),
         {"lwjgl-3.3.1-natives-linux.jar", "lwjgl-glfw-3.3.1-natives-linux.jar", "lwjgl-3.3.1.jar",
          "netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar", "1.20.1.jar"},
         {"lwjgl-3.3.1-natives-windows.jar", "lwjgl-3.3.1-natives-macos.jar",
          "java-objc-bridge-1.1.jar"},
         ":"},
    };
    for (const Case& c : cases) {
        const Built built = build("1.20.1.json", c.platform);
        // Only the natives for the case's own platform are planned, and the macOS-only bridge
        // library is left out on both.
        for (const auto& name : c.planned)
            EXPECT_TRUE(plans(built, name)) << c.platform.os_name << ": " << name;
        for (const auto& name : c.not_planned)
            EXPECT_FALSE(plans(built, name)) << c.platform.os_name << ": " << name;
        EXPECT_TRUE(built.natives.empty()) << c.platform.os_name;  // 1.20.1 has no classifiers
        // Finding ".jar" followed by the separator shows that at least two jars were joined with
        // this platform's separator.
        const auto cp = std::find(built.arguments.begin(), built.arguments.end(), "-cp") + 1;
        EXPECT_NE(cp->find(".jar" + c.separator), std::string::npos) << c.platform.os_name;
    }
}

TEST_F(RealDocuments, OldVersionExtractsThePlatformsNativeArchives) {
    for (const Platform& platform : {Platform::windows_x64(), Platform::linux_x64()}) {
        const Built built = build("1.8.9.json", platform);
        ASSERT_FALSE(built.natives.empty()) << platform.os_name;
        // Each native archive must be the platform's variant, so its URL must end in the
        // natives_key plus .jar.
        const std::string suffix = std::string(platform.natives_key) + ".jar";
        for (const NativeArchive& archive : built.natives)
            EXPECT_TRUE(archive.url.ends_with(suffix)) << archive.url;
        // Legacy command line: the natives folder and the class path from the old forms.
        EXPECT_EQ(built.arguments[1], "-Djava.library.path=/games/mc/natives/1.8.9")
            << platform.os_name;
        EXPECT_EQ(built.arguments[2], "-cp") << platform.os_name;
    }
}

}  // namespace
}  // namespace engine
