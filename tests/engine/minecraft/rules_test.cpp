/*
 * Tests the rule checker, the mapping from Maven coordinate to path, the join with the libraries
 * folder, the choice of class path entries and the path confinement check. Each is run from a
 * table of named cases in a loop, so a failing case reports its name and the other cases still
 * run. The allow and disallow helpers build rules with or without an os section. library_with
 * builds a library whose only download is one artifact, and each case then changes a single field
 * of it.
 */
#include "engine/minecraft/rules.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace std::string_literals;

// Builds an Allow rule. When with_os is false, os stays empty and the rule is not limited to any
// platform. When with_os is true with no name and no arch, the os section is present but limits
// nothing, as the "allow empty os" case shows.
Rule allow(std::optional<OsName> name = std::nullopt, std::optional<std::string> arch = {},
           bool with_os = true) {
    Rule rule{Action::Allow, std::nullopt, std::nullopt};
    if (with_os) rule.os = Os{name, std::move(arch)};
    return rule;
}
Rule allow_any() {
    return allow(std::nullopt, std::nullopt, false);
}
// Builds the same rule as allow and only flips the action, so both helpers set os in the same way.
Rule disallow(std::optional<OsName> name = std::nullopt, std::optional<std::string> arch = {},
              bool with_os = true) {
    Rule rule = allow(name, std::move(arch), with_os);
    rule.action = Action::Disallow;
    return rule;
}
Rule disallow_any() {
    return disallow(std::nullopt, std::nullopt, false);
}

// Fixes the result case by case on Windows x64, including the effects of order. Depending on its
// os, a disallow either has no effect or ends the check with the result reached so far. So
// [disallow osx, allow windows] gives false, while [allow any, disallow osx] gives true. Arch is
// compared byte for byte, so "X86_64" does not match.
TEST(CheckRulesTest, WindowsProfile) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        bool applies;
    };
    const Case cases[] = {
        {"empty list", {}, true},
        {"allow without os", {allow_any()}, true},
        {"allow osx", {allow(OsName::Osx)}, false},
        {"allow arch x86 without name", {allow(std::nullopt, "x86")}, false},
        {"allow windows x86_64", {allow(OsName::Windows, "x86_64")}, true},
        {"allow windows", {allow(OsName::Windows)}, true},
        {"allow empty os", {allow()}, true},
        {"allow, then disallow osx ends with true", {allow_any(), disallow(OsName::Osx)}, true},
        {"disallow osx ends with false before allow windows",
         {disallow(OsName::Osx), allow(OsName::Windows)},
         false},
        {"allow, then disallow windows ends with the result so far",
         {allow_any(), disallow(OsName::Windows)},
         true},
        {"disallow without os", {disallow_any()}, false},
        {"allow, disallow without os has no effect", {allow_any(), disallow_any()}, true},
        {"disallow osx x86 has no effect", {disallow(OsName::Osx, "x86"), allow_any()}, true},
        {"disallow osx x86_64 ends (arch equals)",
         {disallow(OsName::Osx, "x86_64"), allow_any()},
         false},
        {"allow windows arch compared byte for byte", {allow(OsName::Windows, "X86_64")}, false},
        {"allow linux does not apply", {allow(OsName::Linux)}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_rules(c.rules, Platform::windows_x64()), c.applies) << c.name;
        // An optional that holds the list must give the same answer as the bare list, and an empty
        // optional counts as applying.
        EXPECT_EQ(check_rules(std::optional(c.rules), Platform::windows_x64()), c.applies)
            << c.name;
    }
    EXPECT_TRUE(check_rules(std::optional<std::vector<Rule>>{}, Platform::windows_x64()));
}

// On Linux x64 only the Linux name matches, because LinuxArm64 is a separate name. A leading
// disallow ends the check with false, as it does on Windows.
TEST(CheckRulesTest, LinuxProfileMatchesLinux) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        bool applies;
    };
    const Case cases[] = {
        {"allow linux", {allow(OsName::Linux)}, true},
        {"allow windows", {allow(OsName::Windows)}, false},
        {"allow, disallow linux", {allow_any(), disallow(OsName::Linux)}, true},
        {"disallow linux first", {disallow(OsName::Linux), allow_any()}, false},
        {"allow linux-arm64 is another name", {allow(OsName::LinuxArm64)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_rules(c.rules, Platform::linux_x64()), c.applies) << c.name;
}

// Slashes replace the dots of the group, then come artifact and version folders and
// artifact-version[-classifier].extension, with jar when no extension is given. Edge cases:
// a:b:1@zip:c gives b-1-c.jar, because the extension counts only at the end. a:b:1:c:d drops d.
// a:b:1@zip@tar keeps zip.
TEST(MavenArtifactPathTest, Coordinates) {
    struct Case {
        std::string coordinate;
        std::string path;
    };
    const Case cases[] = {
        {"org.lwjgl:lwjgl:3.3.1", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
        {"org.lwjgl:lwjgl:3.3.1:natives-windows",
         "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
        {"a:b:1@zip", "a/b/1/b-1.zip"},
        {"a:b:1:c@zip", "a/b/1/b-1-c.zip"},
        {"a:b:1@zip:c", "a/b/1/b-1-c.jar"},
        {"a:b:1:c:d", "a/b/1/b-1-c.jar"},
        {"net.fabricmc:fabric-loader:0.18.4",
         "net/fabricmc/fabric-loader/0.18.4/fabric-loader-0.18.4.jar"},
        {"a:b:1@zip@tar", "a/b/1/b-1.zip"},
    };
    for (const auto& c : cases) {
        auto path = maven_artifact_path(c.coordinate);
        ASSERT_TRUE(path) << c.coordinate << ": " << path.error().display();
        EXPECT_EQ(*path, c.path) << c.coordinate;
    }
}

// Every refused coordinate fails as ParseFailed with a message that repeats the coordinate. The
// refusals cover fewer than three parts, empty parts, a group with a leading dot, a part that is
// "..", a classifier or extension that leaves the folder, and text hidden behind a NUL.
TEST(MavenArtifactPathTest, RefusedCoordinates) {
    const std::string cases[] = {
        "a:b",
        "a",
        "",
        "a:b:..",
        ".a:b:1",
        "::",
        "a:..:1",
        "a:b:1:../../x",
        "a:b:1:x@/../y",
        // The system would cut the path at the NUL: "a/b/.." is the folder above.
        "a:b:..\0x"s,
        "a:b:1@\0"s,
    };
    for (const auto& coordinate : cases) {
        auto path = maven_artifact_path(coordinate);
        // The produced path is printed only when a case is wrongly accepted, so the message shows
        // what would have been used.
        ASSERT_FALSE(path) << coordinate << " gave " << *path;
        EXPECT_EQ(path.error().kind(), EngineError::ParseFailed) << coordinate;
        EXPECT_EQ(path.error().display(), "Could not parse: Invalid artifact format: " + coordinate)
            << coordinate;
    }
}

// Refused coordinates give nullopt here rather than an error, and accepted ones are appended to
// the given folder.
TEST(LibraryPathTest, JoinsTheLibrariesFolder) {
    EXPECT_EQ(library_path("/g/libraries", "a:b:1:c@zip"), "/g/libraries/a/b/1/b-1-c.zip");
    EXPECT_EQ(library_path("/g/libraries", "a:b"), std::nullopt);
    EXPECT_EQ(library_path("/g/libraries", "a:b:.."), std::nullopt);
}

// Builds library a:b:1 with an artifact download and no classifiers. A nullopt path leaves the
// artifact with no place on disk.
Library library_with(std::optional<std::string> artifact_path) {
    Library library;
    library.name = "a:b:1";
    library.downloads =
        LibraryDownloads{File{"00", 1, "https://x/b-1.jar", artifact_path}, std::nullopt};
    return library;
}

// A library yields an entry only when all of these hold: it is not skip_args, it has no natives
// map, it has downloads with an artifact that has a path, its rules apply on Windows x64, and that
// path stays confined. Every other case gives nullopt.
TEST(ClasspathEntryTest, OnlyApplicableArtifactsWithAPath) {
    struct Case {
        const char* name;
        Library library;
        std::optional<std::string> entry;
    };
    Library skipped = library_with("a/b/1/b-1.jar");
    skipped.skip_args = true;
    Library natives = library_with("a/b/1/b-1.jar");
    natives.natives = Natives{};
    Library no_downloads = library_with("a/b/1/b-1.jar");
    no_downloads.downloads.reset();
    Library no_artifact = library_with("a/b/1/b-1.jar");
    no_artifact.downloads->artifact.reset();
    Library osx_only = library_with("a/b/1/b-1.jar");
    osx_only.rules = std::vector{allow(OsName::Osx)};
    Library windows_only = library_with("a/b/1/b-1.jar");
    windows_only.rules = std::vector{allow(OsName::Windows)};
    const Case cases[] = {
        {"plain", library_with("a/b/1/b-1.jar"), "/g/libraries/a/b/1/b-1.jar"},
        {"skip_args", skipped, std::nullopt},
        {"natives map", natives, std::nullopt},
        {"no path", library_with(std::nullopt), std::nullopt},
        {"no downloads", no_downloads, std::nullopt},
        {"no artifact", no_artifact, std::nullopt},
        {"rules do not apply", osx_only, std::nullopt},
        {"rules apply", windows_only, "/g/libraries/a/b/1/b-1.jar"},
        {"path leaves the libraries folder", library_with("../../x.jar"), std::nullopt},
        {"path with a NUL", library_with("a/..\0/x.jar"s), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classpath_entry("/g/libraries", c.library, Platform::windows_x64()), c.entry)
            << c.name;
}

// A path is confined when it is relative and no part between slashes or backslashes is exactly
// "..". So "..a/b" and "a/..b" pass, while "a\\..\\x", a leading separator and a drive letter with
// a colon fail. "1:x" passes because a digit is not a drive letter. Any NUL makes a path
// unconfined.
TEST(IsConfinedPathTest, Examples) {
    struct Case {
        std::string path;
        bool confined;
    };
    const Case cases[] = {
        {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", true},
        {"a\\b.dll", true},
        {"..a/b", true},
        {".../x", true},
        {"./x", true},
        {"a/..b", true},
        {"../x", false},
        {"a/../../x", false},
        {"a\\..\\x", false},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"z:/x", false},
        {"a/..", false},
        {"..", false},
        {"1:x", true},
        // The system cuts a path at its first NUL, so whatever follows one is not what is
        // checked here.
        {"..\0x"s, false},
        {"a/..\0/b"s, false},
        {"a\0"s, false},
        {"\0"s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_confined_path(c.path), c.confined) << c.path;
}

}  // namespace
}  // namespace engine
