#pragma once
// What a Java runtime needs beyond its downloaded bytes on a POSIX platform: the execute
// bits of its programs and the symbolic links of its file manifest. The Windows profile
// needs neither. Every step works through folder descriptors opened one component at a
// time from the runtime folder without following links, and follows a link already on disk
// only when it stays inside that folder: a link that leads out is removed where it stands
// in the way, so neither the runtime step nor the downloads after it ever reach outside.
// Blocking file-system work on the calling thread; no shared state.
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/http/downloader.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/platform.hpp"

namespace engine {

// Whether a link named `link_name` (relative to the runtime folder) pointing at `target`
// (relative to the link's own folder) stays inside the runtime folder on paper: the name is
// confined, the target is relative, holds no NUL, and is some ".." components followed by
// names only (so a link met on the way never moves what a ".." means), with no more ".."
// than the name has folders above it.
bool runtime_link_confined(std::string_view link_name, std::string_view target);

// Before the downloads: along the path of every planned file of `runtime_folder` (those of
// the plan's entries that lie below it), removes each link that would lead out of the
// folder, the planned file's own name included, so that the downloader, which follows the
// links it meets, stays inside. Links that stay inside are kept. EngineError::Io when a
// link cannot be removed.
std::expected<void, EngineError> clear_links_leading_out(
    const std::vector<DownloadEntry>& plan, const std::filesystem::path& runtime_folder);

// On the Linux profile: gives every present file whose entry says `executable` its execute
// bits, and makes every `link` entry a symbolic link (replacing a file or another link
// standing there) when its target, resolved from the real folder that the link stands in,
// stays inside `runtime_folder`; a refused link entry leaves no link at its name. Files are
// looked up, and a link's missing folders made, below the real folders that the links
// already made lead to. Other profiles: nothing. EngineError::Io when a mode, folder or link
// cannot be set.
std::expected<void, EngineError> finish_runtime_files(const JavaFileManifest& manifest,
                                                      const std::filesystem::path& runtime_folder,
                                                      const Platform& platform);

}  // namespace engine
