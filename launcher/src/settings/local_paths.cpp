/*
 * Finds the per-user folders the launcher works in and reads environment values as UTF-8 text.
 * env_text keeps a value only when it can be had as UTF-8; on Windows that means converting it
 * from the wide environment. utf8_path turns UTF-8 text into a path. The settings folder sits
 * under the platform's roaming config location, and the game folder is ".minecraft" under the
 * first home-like variable that is set. Java is looked for beside the program first, then under
 * JAVA_HOME.
 */
#include "launcher/settings/local_paths.hpp"

#include "engine/minecraft/path_text.hpp"
#include "engine/util/utf8.hpp"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shlobj.h>
#endif

namespace launcher {
namespace fs = std::filesystem;

namespace {

// Empty or relative values are refused, so XDG_CONFIG_HOME=relative/dir is skipped and
// roaming_folder falls back to HOME/.config.
std::optional<fs::path> absolute_env_path(const char* name) {
    auto value = env_text(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path path = utf8_path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> roaming_folder() {
#ifdef _WIN32
    PWSTR wide = nullptr;
    std::optional<fs::path> folder;
    // CoTaskMemFree runs whether or not the call succeeded, since the buffer is released in both
    // cases and freeing a null pointer does nothing.
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &wide) == S_OK) {
        folder = fs::path(wide);
    }
    CoTaskMemFree(wide);
    return folder;
#else
    if (auto xdg = absolute_env_path("XDG_CONFIG_HOME")) return xdg;
    if (auto home = absolute_env_path("HOME")) return *home / ".config";
    return std::nullopt;
#endif
}

}  // namespace

// The bytes go through char8_t so that fs::path reads them as UTF-8 and converts them to the
// native encoding. A plain char string would be read in the narrow native encoding instead.
fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::optional<std::string> env_text(const char* name) {
#ifdef _WIN32
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    // Any exception from the conversion makes the variable count as unset.
    try {
        const auto u8 = fs::path(value).u8string();
        return std::string(u8.begin(), u8.end());
    } catch (...) {
        return std::nullopt;
    }
#else
    const char* value = std::getenv(name);
    if (value == nullptr || !engine::valid_utf8(value)) return std::nullopt;
    return std::string(value);
#endif
}

fs::path settings_dir(const engine::Deployment& deployment) {
    if (auto roaming = roaming_folder()) return *roaming / deployment.identifier;
    // With no roaming folder, the settings go into the working folder. That is why save_config
    // sweeps only its own temporaries there.
    return fs::path(".");
}

fs::path config_path(const engine::Deployment& deployment) {
    const fs::path folder = settings_dir(deployment);
    std::error_code ignored;
    // Creating the folder is best effort: if it fails, the error shows up when the file is later
    // read or written.
    fs::create_directories(folder, ignored);
    return folder / "config.json";
}

fs::path resolve_game_dir() {
    // The first variable that is set wins, even when it is empty: an empty APPDATA gives the
    // relative path ".minecraft".
    for (const char* name : {"APPDATA", "HOME", "USERPROFILE"}) {
        if (auto value = env_text(name)) return utf8_path(*value) / ".minecraft";
    }
    return fs::path(".") / ".minecraft";
}

fs::path mods_dir() {
    return resolve_game_dir() / "mods";
}

std::optional<fs::path> program_dir() {
    std::error_code error;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // An n equal to the buffer size means the name was truncated, so it is refused rather than
    // used.
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    fs::path exe(buffer);
#else
    // On Linux, /proc/self/exe links to the running executable; if it cannot be read, there is no
    // program folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
#endif
    if (!exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<std::string> detect_java(const std::optional<fs::path>& program_folder,
                                       const engine::Platform& platform) {
    std::error_code error;
    if (program_folder) {
        // The runtime bundled beside the program comes before JAVA_HOME. An error from exists
        // counts as the file being absent.
        const fs::path beside = *program_folder / "runtime" / "bin" / platform.java_candidate;
        if (fs::exists(beside, error)) return engine::path_text(beside);
    }
    if (auto java_home = env_text("JAVA_HOME")) {
        const fs::path candidate = utf8_path(*java_home) / "bin" / platform.java_candidate;
        if (fs::exists(candidate, error)) return engine::path_text(candidate);
    }
    return std::nullopt;
}

std::optional<std::string> detect_java() {
    return detect_java(program_dir(), engine::Platform::host());
}

}  // namespace launcher
