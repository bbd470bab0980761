/*
 * Tests how the launch command line is built from an engine configuration and version metadata.
 * build_classpath feeds build_templates, which maps each ${...} placeholder to a value.
 * build_arguments then orders heap size, JVM arguments, main class and game arguments,
 * substituting the templates; arguments_of calls them in that order. The single-pass substitute,
 * the choice of Java executable and the offline player's id are also covered.
 */
#include <gtest/gtest.h>

#include "engine/minecraft/launch.hpp"

namespace engine {
namespace {

Element text(std::string s) {
    return Element{std::move(s)};
}

// A rule that allows only the named operating system, with no further conditions.
Rule allow_os(OsName name) {
    return Rule{Action::Allow, Os{name, std::nullopt}, std::nullopt};
}

Element conditional(std::vector<Rule> rules, Value value) {
    return Element{Class{std::move(rules), std::move(value)}};
}

// A library with a single artifact download at path; the class path uses that path below the
// libraries folder.
Library artifact_library(std::string name, std::string path) {
    Library library;
    library.name = std::move(name);
    library.downloads = LibraryDownloads{File{"", 0, "https://x/" + path, path}, std::nullopt};
    return library;
}

VersionMeta base_version() {
    VersionMeta v;
    v.id = "1.20.1";
    v.type = "release";
    v.main_class = "net.minecraft.client.main.Main";
    v.asset_index.id = "5";
    v.java_version = JavaVersion{"java-runtime-gamma", 17};
    return v;
}

// An offline account with root "/games/mc". The default Windows profile makes ";" the class path
// separator.
EngineConfig base_config(Platform platform = Platform::windows_x64()) {
    EngineConfig config = EngineConfig::make("/games/mc", "1.20.1",
                                             Authentication{Authentication::Offline{"Steve", {}}});
    config.platform = platform;
    return config;
}

// The templates need the class path, so it is built first; the player id is fixed here.
std::vector<std::string> arguments_of(const EngineConfig& config, const VersionMeta& version) {
    const auto templates =
        build_templates(config, version, "uuid-1", build_classpath(config, version));
    return build_arguments(config, version, templates);
}

// With no memory set the heap defaults to 2G. Megabytes and gigabytes keep their unit letter, and
// zero is passed on unchanged.
TEST(LaunchArguments, HeapSizeComesFirst) {
    struct Case {
        std::optional<Memory> memory;
        const char* first;
    } cases[] = {
        {std::nullopt, "-Xmx2G"},
        {Memory{Memory::Megabyte{4096}}, "-Xmx4096M"},
        {Memory{Memory::Gigabyte{3}}, "-Xmx3G"},
        {Memory{Memory::Megabyte{0}}, "-Xmx0M"},
    };
    for (const Case& c : cases) {
        EngineConfig config = base_config();
        config.memory = c.memory;
        EXPECT_EQ(arguments_of(config, base_version()).front(), c.first) << c.first;
    }
}

// Without a JVM argument list the JVM side is built in: heap, library path, then "-cp" and the
// class path ending with the client jar. Custom JVM arguments follow, substituted, then the main
// class. Next come the legacy game arguments, split on any white space with no empty pieces, and
// the custom game arguments come last.
TEST(LaunchArguments, LegacyDocumentsInTheirOrder) {
    struct Case {
        const char* label;
        std::optional<std::string> minecraft_arguments;
        std::vector<std::string> game;
    } cases[] = {
        {"no game arguments at all", std::nullopt, {}},
        {"double and trailing spaces give no empty arguments",
         "--username  ${auth_player_name} --version ${version_name} ",
         {"--username", "Steve", "--version", "1.20.1"}},
        {"any Unicode white space separates",
         "\t--a\xE3\x80\x80"
         "b\xC2\xA0"
         "c\n d\xE2\x80\x83",
         {"--a", "b", "c", "d"}},
        {"only white space", "  \t ", {}},
    };
    for (const Case& c : cases) {
        EngineConfig config = base_config();
        config.custom_java_args = {"-Dx=${version_type}"};
        config.custom_args = {"--quickPlayMultiplayer", "mc.example:25565"};
        VersionMeta version = base_version();
        version.minecraft_arguments = c.minecraft_arguments;
        version.libraries = {artifact_library("a:b:1", "a/b/1/b-1.jar")};

        std::vector<std::string> expected = {
            "-Xmx2G",      "-Djava.library.path=/games/mc/natives/1.20.1",
            "-cp",         "/games/mc/libraries/a/b/1/b-1.jar;/games/mc/versions/1.20.1/1.20.1.jar",
            "-Dx=release", "net.minecraft.client.main.Main"};
        expected.insert(expected.end(), c.game.begin(), c.game.end());
        expected.insert(expected.end(), {"--quickPlayMultiplayer", "mc.example:25565"});
        EXPECT_EQ(arguments_of(config, version), expected) << c.label;
    }
}

// Rules decide JVM elements only: one matching the platform is kept, a list value gives several
// arguments, and the rest drop out. Conditional game elements are left out even when their rules
// match or when they have no rules. No library path is added here. The main class is not
// substituted, and an unknown placeholder stays as written.
TEST(LaunchArguments, ConditionalElementsFollowTheirRulesOnTheJvmSideOnly) {
    VersionMeta version = base_version();
    version.main_class = "a.${version_name}.Main";
    version.arguments = Arguments{
        // game
        {text("--version"), text("${version_name}/${version_name}"),
         conditional({allow_os(OsName::Windows)}, Value{std::string("--demo")}),
         conditional({}, Value{std::string("--always-but-conditional")}), text("${foo}")},
        // jvm
        {conditional({allow_os(OsName::Osx)}, Value{std::string("-XstartOnFirstThread")}),
         conditional({allow_os(OsName::Windows)},
                     Value{std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}}),
         conditional({allow_os(OsName::Linux)}, Value{std::string("-Dlinux=${natives_directory}")}),
         text("-cp"), text("${classpath}")}};

    struct Case {
        Platform platform;
        std::vector<std::string> expected;
    } cases[] = {
        {Platform::windows_x64(),
         {"-Xmx2G", "-Dos.name=Windows 10", "-Dos.version=10.0", "-cp",
          "/games/mc/versions/1.20.1/1.20.1.jar", "a.${version_name}.Main", "--version",
          "1.20.1/1.20.1", "${foo}"}},
        {Platform::linux_x64(),
         {"-Xmx2G", "-Dlinux=/games/mc/natives/1.20.1", "-cp",
          "/games/mc/versions/1.20.1/1.20.1.jar", "a.${version_name}.Main", "--version",
          "1.20.1/1.20.1", "${foo}"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arguments_of(base_config(c.platform), version), c.expected) << c.platform.os_name;
}

// Natives libraries, libraries marked skip_args, those whose rules fail and those whose artifact
// has no path stay off the class path. The rest keep their order, and the client jar comes last,
// named after custom_version_name. The w library appears only on Windows, where its rule matches.
TEST(LaunchArguments, ClassPathKeepsLibraryOrderAndEndsWithTheClientJar) {
    VersionMeta version = base_version();
    Library natives = artifact_library("n:n:1", "n/n/1/n-1.jar");
    natives.natives = Natives{};
    Library skipped = artifact_library("s:s:1", "s/s/1/s-1.jar");
    skipped.skip_args = true;
    Library windows_only = artifact_library("w:w:1", "w/w/1/w-1.jar");
    windows_only.rules = std::vector<Rule>{allow_os(OsName::Windows)};
    Library no_path = artifact_library("p:p:1", "p");
    // Clearing the path leaves an artifact with an address but no place in the libraries folder.
    no_path.downloads->artifact->path.reset();
    version.libraries = {
        artifact_library("z:z:1", "z/z/1/z-1.jar"), natives, skipped, windows_only, no_path,
        artifact_library("a:a:1", "a/a/1/a-1.jar")};
    version.arguments = Arguments{{}, {text("${classpath_separator}"), text("${classpath}")}};

    struct Case {
        Platform platform;
        std::vector<std::string> expected;
    } cases[] = {
        {Platform::windows_x64(),
         {"-Xmx2G", ";",
          "/games/mc/libraries/z/z/1/z-1.jar;/games/mc/libraries/w/w/1/w-1.jar;"
          "/games/mc/libraries/a/a/1/a-1.jar;/games/mc/versions/1.20.1-0.18.4/1.20.1-0.18.4.jar",
          "net.minecraft.client.main.Main"}},
        {Platform::linux_x64(),
         {"-Xmx2G", ":",
          "/games/mc/libraries/z/z/1/z-1.jar:/games/mc/libraries/a/a/1/a-1.jar:"
          "/games/mc/versions/1.20.1-0.18.4/1.20.1-0.18.4.jar",
          "net.minecraft.client.main.Main"}},
    };
    for (const Case& c : cases) {
        EngineConfig config = base_config(c.platform);
        config.custom_version_name = "1.20.1-0.18.4";
        EXPECT_EQ(arguments_of(config, version), c.expected) << c.platform.os_name;
    }
}

// An offline account uses the given player id for both ids, plus the offline token. The game
// directory is the instance folder joined with the instance name, and game_assets lies under the
// assets folder. The templates are an ordered list of pairs, compared in full, order included.
TEST(LaunchTemplates, ValuesForEachAccountAndFolder) {
    VersionMeta version = base_version();
    version.type = "snapshot";

    EngineConfig offline = base_config();
    offline.instance = Instance{"survival", "/instances"};
    const auto t = build_templates(offline, version, "11111111-2222-4333-8444-555555555555", "CP");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"${auth_player_name}", "Steve"},
        {"${auth_xuid}", "11111111-2222-4333-8444-555555555555"},
        {"${auth_uuid}", "11111111-2222-4333-8444-555555555555"},
        {"${auth_access_token}", std::string(kOfflineAccessToken)},
        {"${user_type}", "mojang"},
        {"${clientid}", "00000000402b5328"},
        {"${user_properties}", ""},
        {"${launcher_name}", "vorlane"},
        {"${launcher_version}", "1.1.3"},
        {"${version_name}", "1.20.1"},
        {"${game_directory}", "/instances/survival"},
        {"${assets_root}", "/games/mc/assets"},
        {"${game_assets}", "/games/mc/assets/virtual/legacy"},
        {"${assets_index_name}", "5"},
        {"${version_type}", "snapshot"},
        {"${natives_directory}", "/games/mc/natives/1.20.1"},
        {"${classpath}", "CP"},
        {"${library_directory}", "/games/mc/libraries"},
        {"${classpath_separator}", ";"},
    };
    EXPECT_EQ(t, expected);
    EXPECT_EQ(kOfflineAccessToken.size(), 5u);

    // A Microsoft account brings its own name, ids and token and the type "msa", so the given id
    // goes unused. custom_version_name changes version_name but not the natives folder, and with
    // no instance the game directory is the root.
    EngineConfig microsoft = base_config(Platform::linux_x64());
    microsoft.authentication = Authentication{Authentication::Microsoft{"Alex", "x1", "u1", "tok"}};
    microsoft.custom_version_name = "custom";
    const auto m = build_templates(microsoft, version, "unused", "CP");
    // Finds a key in the list, or returns a marker when it is absent.
    auto value = [&](std::string_view key) {
        for (const auto& [k, v] : m)
            if (k == key) return v;
        return std::string("<missing>");
    };
    EXPECT_EQ(value("${auth_player_name}"), "Alex");
    EXPECT_EQ(value("${auth_xuid}"), "x1");
    EXPECT_EQ(value("${auth_uuid}"), "u1");
    EXPECT_EQ(value("${auth_access_token}"), "tok");
    EXPECT_EQ(value("${user_type}"), "msa");
    EXPECT_EQ(value("${version_name}"), "custom");
    EXPECT_EQ(value("${game_directory}"), "/games/mc");
    EXPECT_EQ(value("${natives_directory}"), "/games/mc/natives/1.20.1");
    EXPECT_EQ(value("${classpath_separator}"), ":");
}

// substitute scans once from the left and never searches what it inserts, so "${game_directory}"
// becomes "/x/${a}". Incomplete or unknown placeholders stay as written. In "$${a}}" and
// "${x${a}}" only the complete known placeholder inside is replaced.
TEST(LaunchTemplates, SubstitutionIsOnePassLeftToRight) {
    const LaunchTemplates t = {{"${a}", "A"}, {"${game_directory}", "/x/${a}"}, {"${b}", "${a}"}};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"${a}${a}", "AA"},
        {"--dir=${game_directory}", "--dir=/x/${a}"},  // inserted values are not searched
        {"${b}", "${a}"},
        {"${foo} and ${a}", "${foo} and A"},
        {"${", "${"},
        {"${a", "${a"},
        {"$${a}}", "$A}"},
        {"${x${a}}", "${xA}"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(substitute(c.in, t), c.out) << c.in;
}

// Without a runtime component the executable is javaw on Windows and java on Linux, directly under
// runtimes/bin. With a component, it sits in a folder named after it. Component names that climb
// out or look like a drive are refused with an Io error.
TEST(LaunchProgram, RuntimeComponentPicksTheExecutable) {
    struct Case {
        Platform platform;
        std::optional<JavaVersion> java;
        std::optional<std::string> program;  // nothing: refused
    } cases[] = {
        {Platform::windows_x64(), std::nullopt, "/games/mc/runtimes/bin/javaw"},
        {Platform::linux_x64(), std::nullopt, "/games/mc/runtimes/bin/java"},
        {Platform::linux_x64(), JavaVersion{"java-runtime-gamma", 17},
         "/games/mc/runtimes/java-runtime-gamma/bin/java"},
        {Platform::linux_x64(), JavaVersion{"../../bin", 17}, std::nullopt},
        {Platform::windows_x64(), JavaVersion{"C:evil", 17}, std::nullopt},
    };
    for (const Case& c : cases) {
        VersionMeta version = base_version();
        version.java_version = c.java;
        auto program = java_program(base_config(c.platform), version);
        if (c.program) {
            ASSERT_TRUE(program) << *c.program;
            EXPECT_EQ(program->generic_string(), *c.program);
        } else {
            ASSERT_FALSE(program);
            EXPECT_EQ(program.error().kind(), EngineError::Io);
        }
    }
}

// A given offline id is used as is. Otherwise each call makes a new random id in the 36-character
// form, with the version digit 4 at index 14.
TEST(LaunchProgram, OfflinePlayerUuid) {
    EngineConfig given = base_config();
    given.authentication = Authentication{Authentication::Offline{"Steve", "fixed-uuid"}};
    EXPECT_EQ(player_uuid(given).value(), "fixed-uuid");

    const EngineConfig fresh = base_config();
    const std::string first = player_uuid(fresh).value();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(first, player_uuid(fresh).value());
}

}  // namespace
}  // namespace engine
