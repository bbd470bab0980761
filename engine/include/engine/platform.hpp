#pragma once
// The platform profile: every value the engine takes from "the machine it runs on" (rule
// matching, the Java runtime key, native classifiers, the Java executable, the class-path
// separator) lives here, so the Windows values and the Linux values are two constant
// profiles and tests can exercise either on any host. Plain constant data; no state.
#include <string_view>

namespace engine {

struct Platform {
    // The os name a rule's `os.name` must equal, and the architecture its `os.arch` must
    // equal byte for byte.
    std::string_view os_name;
    std::string_view arch;
    // The platform key of the Java runtime index ("windows-x64").
    std::string_view java_runtime_key;
    // The classifier key of a library's native files ("natives-windows").
    std::string_view natives_key;
    // The file name of the Java executable below a runtime's "bin" folder; on Windows the
    // process layer starts it with ".exe" added.
    std::string_view java_executable_name;
    // Separator between class-path entries.
    std::string_view classpath_separator;
    // The separator that "/" becomes in planned library and runtime paths.
    char path_separator;
    // The file that the launcher's Java search looks for below "bin".
    std::string_view java_candidate;

    static constexpr Platform windows_x64() {
        return {"windows", "x86_64", "windows-x64", "natives-windows",
                "javaw",   ";",      '\\',          "javaw.exe"};
    }
    // (Not `linux()`: GNU mode predefines `linux` as a macro.)
    static constexpr Platform linux_x64() {
        return {"linux", "x86_64", "linux", "natives-linux", "java", ":", '/', "java"};
    }
    // The profile of the platform this build targets.
    static constexpr Platform host() {
#if defined(_WIN32) || defined(VK_PLATFORM_WINDOWS)
        return windows_x64();
#else
        return linux_x64();
#endif
    }

    constexpr bool operator==(const Platform&) const = default;
};

}  // namespace engine
