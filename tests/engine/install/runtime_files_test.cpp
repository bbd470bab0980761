#include "engine/minecraft/runtime_files.hpp"

#include <gtest/gtest.h>

#include "engine/util/zip_builder.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeLinks, TargetMustStayInsideTheRuntimeFolder) {
    struct Case {
        const char* name;
        const char* target;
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime_link_confined(c.name, c.target), c.confined)
            << c.name << " -> " << c.target;
}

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
    EXPECT_FALSE(fs::exists(runtime / "lib/missing"));
    for (const char* link : {"bin/link", "bin/stale"}) {
        ASSERT_TRUE(fs::is_symlink(runtime / link)) << link;
        EXPECT_EQ(fs::read_symlink(runtime / link), "../lib/plain") << link;
    }
    ASSERT_TRUE(fs::is_symlink(runtime / "bin/was-file"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(runtime / "bin/folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "bin/out")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime.parent_path() / "escape")));

    // Run again: nothing to change, nothing fails.
    ASSERT_TRUE(finish_runtime_files(manifest(), runtime, Platform::linux_x64()));
    EXPECT_EQ(fs::read_symlink(runtime / "bin/link"), "../lib/plain");
}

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
