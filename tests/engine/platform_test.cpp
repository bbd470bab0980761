/*
 * Checks that the Windows and Linux platform profiles carry their expected names, keys, executable
 * names and separators. It also checks that Platform::host() matches the profile picked at compile
 * time.
 */
#include "engine/platform.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(PlatformTest, Profiles) {
    constexpr Platform windows = Platform::windows_x64();
    EXPECT_EQ(windows.os_name, "windows");
    EXPECT_EQ(windows.arch, "x86_64");
    EXPECT_EQ(windows.java_runtime_key, "windows-x64");
    EXPECT_EQ(windows.natives_key, "natives-windows");
    EXPECT_EQ(windows.java_executable_name, "javaw");
    EXPECT_EQ(windows.classpath_separator, ";");
    // path_separator is a single character, while classpath_separator is a string.
    EXPECT_EQ(windows.path_separator, '\\');
    EXPECT_EQ(windows.java_candidate, "javaw.exe");

    constexpr Platform linux_profile = Platform::linux_x64();
    EXPECT_EQ(linux_profile.os_name, "linux");
    EXPECT_EQ(linux_profile.arch, "x86_64");
    EXPECT_EQ(linux_profile.java_runtime_key, "linux");
    EXPECT_EQ(linux_profile.natives_key, "natives-linux");
    EXPECT_EQ(linux_profile.java_executable_name, "java");
    EXPECT_EQ(linux_profile.classpath_separator, ":");
    EXPECT_EQ(linux_profile.path_separator, '/');
    EXPECT_EQ(linux_profile.java_candidate, "java");
}

// Any build without _WIN32 or VK_PLATFORM_WINDOWS defined expects the Linux profile, whatever its
// real host.
TEST(PlatformTest, HostIsTheBuildsProfile) {
#if defined(_WIN32) || defined(VK_PLATFORM_WINDOWS)
    EXPECT_EQ(Platform::host(), Platform::windows_x64());
#else
    EXPECT_EQ(Platform::host(), Platform::linux_x64());
#endif
}

}  // namespace
}  // namespace engine
