/*
 * Tests finish_runtime_files, which completes a downloaded Java runtime from its file manifest,
 * and runtime_link_confined, which decides whether a link may be made. On the Linux profile, files
 * marked executable get execute bits, and links are created or replaced when their target stays
 * inside the runtime folder. The Windows profile leaves everything as downloaded. Links leading
 * out, names climbing out and existing folders are left alone, and a second run changes nothing.
 */
#include "engine/minecraft/runtime_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/util/zip_builder.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The target is taken relative to the link's own folder. "a/b/c" with "../../d" ends at d in the
// runtime root and is allowed, while "bin/x" with "../../x" ends one level above it. Absolute
// targets, backslashes, drive letters, empty targets, names that climb out or start at the root,
// and NUL bytes in either part are refused.
TEST(RuntimeLinks, TargetMustStayInsideTheRuntimeFolder) {
    struct Case {
        std::string name;
        std::string target;
        bool confined;
    } cases[] = {
        {"bin/libjli.so", "../lib/libjli.so", true},
        {"a/b/c", "../../d", true},
        {"legal/java.base/LICENSE", "../java.desktop/LICENSE", true},
        {"bin/x", "../../x", false},
        {"bin/x", "/etc/passwd", false},
        {"bin/x", "..\\..\\y", false},
        {"bin/x", "C:\\x", false},
        {"bin/x", "", false},
        {"a", "..", false},
        {"x", ".", false},
        {"../x", "y", false},
        {"/x", "y", false},
        {"a/b", "c/../../../d", false},
        {"bin/x", "./java", true},
        {"a/b/c", "../..", true},
        // A name before ".." may later be a link elsewhere, which moves what ".." means.
        {"a/b/c", "d/../e", false},
        {"bin/x", "..\0/y"s, false},
        {"bin\0/../../x"s, "y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime_link_confined(c.name, c.target), c.confined)
            << c.name << " -> " << c.target;
}

// Each entry drives one path through finish_runtime_files: an executable file, a plain file, an
// executable entry with nothing on disk, and a new link. The rest are a link already pointing
// elsewhere, a file and a folder standing where links belong, a link leading out, and a name
// climbing out.
JavaFileManifest manifest() {
    JavaFileManifest m;
    m.files["bin/java"] = RuntimeFile{"file", std::nullopt, true, std::nullopt};
    m.files["lib/plain"] = RuntimeFile{"file", std::nullopt, false, std::nullopt};
    m.files["lib/missing"] = RuntimeFile{"file", std::nullopt, true, std::nullopt};
    m.files["bin/link"] = RuntimeFile{"link", std::nullopt, std::nullopt, "../lib/plain"};
    m.files["bin/stale"] = RuntimeFile{"link", std::nullopt, std::nullopt, "../lib/plain"};
    m.files["bin/was-file"] = RuntimeFile{"link", std::nullopt, std::nullopt, "java"};
    m.files["bin/folder"] = RuntimeFile{"link", std::nullopt, std::nullopt, "java"};
    m.files["bin/out"] = RuntimeFile{"link", std::nullopt, std::nullopt, "../../outside"};
    m.files["../escape"] = RuntimeFile{"link", std::nullopt, std::nullopt, "bin/java"};
    return m;
}

// Sets up what the manifest meets on disk. The executable starts without execute bits,
// "bin/was-file" is a file and "bin/folder" a folder where links are expected, and "bin/stale"
// links to a wrong target.
void lay_out(const fs::path& runtime) {
    test::write_bytes(runtime / "bin/java", "#!/bin/sh\n");
    test::write_bytes(runtime / "lib/plain", "data");
    test::write_bytes(runtime / "bin/was-file", "old");
    fs::create_directories(runtime / "bin/folder");
    fs::create_symlink("elsewhere", runtime / "bin/stale");
    fs::permissions(runtime / "bin/java", fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RuntimeFiles, LinuxProfileSetsExecuteBitsAndLinks) {
    test::TempDir dir("runtime");
    const fs::path runtime = dir.path() / "runtimes" / "java-runtime-gamma";
    lay_out(runtime);
    ASSERT_TRUE(finish_runtime_files(manifest(), runtime, Platform::linux_x64()));

    const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    EXPECT_EQ(fs::status(runtime / "bin/java").permissions() & exec, exec);
    EXPECT_EQ(fs::status(runtime / "lib/plain").permissions() & exec, fs::perms::none);
    // An entry with no file on disk is not created just to set its bits.
    EXPECT_FALSE(fs::exists(runtime / "lib/missing"));
    // A link that already exists with another target is rewritten to the manifest's target.
    for (const char* link : {"bin/link", "bin/stale"}) {
        ASSERT_TRUE(fs::is_symlink(runtime / link)) << link;
        EXPECT_EQ(fs::read_symlink(runtime / link), "../lib/plain") << link;
    }
    ASSERT_TRUE(fs::is_symlink(runtime / "bin/was-file"));
    // symlink_status shows the folder itself, so this proves it was not replaced by a link.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(runtime / "bin/folder")));
    // Neither the link whose target leads out nor the one whose name climbs out is created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "bin/out")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime.parent_path() / "escape")));

    // Run again: nothing to change, nothing fails.
    ASSERT_TRUE(finish_runtime_files(manifest(), runtime, Platform::linux_x64()));
    EXPECT_EQ(fs::read_symlink(runtime / "bin/link"), "../lib/plain");
}

RuntimeFile link_to(std::string target) {
    return RuntimeFile{"link", std::nullopt, std::nullopt, std::move(target)};
}

// Every link below `runtime` (none followed on the way) and where it leads, for the links
// whose resolved target lies outside `runtime`.
std::vector<std::string> links_leading_out(const fs::path& runtime) {
    std::vector<std::string> out;
    const fs::path root = fs::canonical(runtime);
    // The iterator does not descend through directory links, so each link is seen once, at its own
    // place.
    for (auto it = fs::recursive_directory_iterator(runtime); it != fs::end(it); ++it) {
        if (!it->is_symlink()) continue;
        // weakly_canonical follows every link along the path, so a chain of links resolves to
        // where it really ends.
        const fs::path resolved = fs::weakly_canonical(it->path());
        // mismatch walks the root's components against the resolved path. Stopping before the
        // root's end means the resolved path does not lie below the root.
        const auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin());
        if (end != root.end()) out.push_back(it->path().string() + " -> " + resolved.string());
    }
    return out;
}

// A chain of links, each harmless on paper, whose second link, made through the first,
// would point at the home folder; a program of the manifest lies below it.
TEST(RuntimeFiles, ChainedLinksNeverLeadOutOfTheRuntimeFolder) {
    struct Case {
        const char* label;
        // What an earlier release may have left standing: a link, relative to the runtime
        // folder, and its target.
        std::vector<std::pair<std::string, std::string>> left;
    } cases[] = {
        {"fresh runtime folder", {}},
        {"escaping link left by an earlier install", {{"d1/e", "../../../.."}}},
        {"absolute link left by an earlier install", {{"d1/e", "/"}}},
        {"link through a link left by an earlier install",
         {{"d1/e", "f"}, {"d1/f", "../../../../.."}}},
    };
    for (const Case& c : cases) {
        test::TempDir dir("runtime");
        // sandbox/1/2/3/home/game/runtimes/java-runtime-gamma
        const fs::path home = dir.path() / "1/2/3/home";
        const fs::path runtime = home / "game/runtimes/java-runtime-gamma";
        fs::create_directories(runtime / "d1/d2/d3/d4");
        // A file sits at two heights above the runtime, so an escape of either depth would find
        // one to change.
        for (const fs::path& above : {dir.path() / "1/2/x.bin", home / "x.bin"})
            test::write_bytes(above, "a file of the player's");
        // Leftover links are made before either install. The later link "d1/d2/d3/d4/s/e" lands on
        // "d1/e" through s, so it meets them there.
        for (const auto& [link, target] : c.left) fs::create_symlink(target, runtime / link);

        JavaFileManifest first;
        first.files["d1/d2/d3/d4/s"] = link_to("../../..");  // to d1
        // The first install makes s, whose target stays inside the runtime and is allowed.
        ASSERT_TRUE(finish_runtime_files(first, runtime, Platform::linux_x64())) << c.label;

        JavaFileManifest second = first;
        // Seen from its own folder "d1/d2/d3/d4/s", this target ends at d1. Through link s that
        // folder is d1 itself, though, so the link would end four levels up, at home. The x.bin
        // entry below it is marked executable, which would then change the player's file.
        second.files["d1/d2/d3/d4/s/e"] = link_to("../../../..");
        second.files["d1/d2/d3/d4/s/e/x.bin"] =
            RuntimeFile{"file", std::nullopt, true, std::nullopt};
        // Twice, so whatever order the map gives, each entry sees the others' links.
        for (int run = 0; run < 2; ++run)
            ASSERT_TRUE(finish_runtime_files(second, runtime, Platform::linux_x64())) << c.label;

        // No link below the runtime may resolve outside it. Both files above keep their content
        // and stay without the execute bit.
        EXPECT_EQ(links_leading_out(runtime), std::vector<std::string>{}) << c.label;
        for (const fs::path& above : {dir.path() / "1/2/x.bin", home / "x.bin"}) {
            EXPECT_EQ(fs::status(above).permissions() & fs::perms::owner_exec, fs::perms::none)
                << c.label << ": " << above;
            EXPECT_EQ(test::read_bytes(above), "a file of the player's") << c.label;
        }
        // The harmless link of the chain is made; the one that would lead out is not.
        ASSERT_TRUE(fs::is_symlink(runtime / "d1/d2/d3/d4/s")) << c.label;
        EXPECT_EQ(fs::read_symlink(runtime / "d1/d2/d3/d4/s"), "../../..") << c.label;
    }
}

// On the Windows profile no bits are set and no link is made; the file stays a file and the stale
// link keeps its old target.
TEST(RuntimeFiles, WindowsProfileLeavesFilesAsDownloaded) {
    test::TempDir dir("runtime");
    const fs::path runtime = dir.path() / "runtime";
    lay_out(runtime);
    ASSERT_TRUE(finish_runtime_files(manifest(), runtime, Platform::windows_x64()));
    EXPECT_EQ(fs::status(runtime / "bin/java").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "bin/link")));
    EXPECT_FALSE(fs::is_symlink(runtime / "bin/was-file"));
    EXPECT_EQ(fs::read_symlink(runtime / "bin/stale"), "elsewhere");
}

}  // namespace
}  // namespace engine
