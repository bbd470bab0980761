#pragma once
// What a Java runtime needs beyond its downloaded bytes on a POSIX platform: the execute
// bits of its programs and the symbolic links of its file manifest. The Windows profile
// needs neither. Blocking file-system work on the calling thread; no shared state.
#include <expected>
#include <filesystem>
#include <string_view>

#include "engine/minecraft/error.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/platform.hpp"

namespace engine {

// Whether a link named `link_name` (relative to the runtime folder) pointing at `target`
// (relative to the link's own folder) stays inside the runtime folder.
bool runtime_link_confined(std::string_view link_name, std::string_view target);

// On the Linux profile: gives every present file whose entry says `executable` its execute
// bits, and makes every `link` entry whose name and target stay inside `runtime_folder` a
// symbolic link (replacing a file or another link standing there). Other profiles: nothing.
// EngineError::Io when a mode or link cannot be set.
std::expected<void, EngineError> finish_runtime_files(const JavaFileManifest& manifest,
                                                      const std::filesystem::path& runtime_folder,
                                                      const Platform& platform);

}  // namespace engine
