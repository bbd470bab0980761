#pragma once
// The local folders the back-end works in, and the Java search. Pure reads of the
// environment and the file system; nothing here creates anything unless it says so.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform.hpp"
#include "engine/util/deployment.hpp"

namespace launcher {

// A UTF-8 text as a path (on Windows not through the ANSI code page).
std::filesystem::path utf8_path(std::string_view text);

// The variable's value when it is set and valid Unicode (an empty value counts).
std::optional<std::string> env_text(const char* name);

// The per-user settings folder joined with the application identifier: on Windows the
// roaming application-data folder, elsewhere `$XDG_CONFIG_HOME` (when absolute) or
// `~/.config`; "." when the system names no such folder.
std::filesystem::path settings_dir(const engine::Deployment& deployment);

// The settings file, "config.json" in the settings folder; creates the folder first (a
// failure to create it shows later, when the file is read or written).
std::filesystem::path config_path(const engine::Deployment& deployment);

// ".minecraft" in the first of `APPDATA`, `HOME`, `USERPROFILE` that is set and valid
// Unicode, else in ".".
std::filesystem::path resolve_game_dir();
// The game directory joined with "mods".
std::filesystem::path mods_dir();

// The folder of the running program, when the system can tell.
std::optional<std::filesystem::path> program_dir();

// The platform's Java candidate (`Platform::java_candidate`) below "runtime/bin" beside the
// program, else below "bin" in `JAVA_HOME`; the first that exists, as text.
std::optional<std::string> detect_java(const std::optional<std::filesystem::path>& program_folder,
                                       const engine::Platform& platform);
std::optional<std::string> detect_java();

}  // namespace launcher
