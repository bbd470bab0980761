#pragma once
// Bringing the mod folder in line with the server's manifest. One call runs its files one
// after another on the worker that runs it and keeps nothing afterwards; two calls may
// overlap (each download streams into a temporary file of its own beside the target,
// which a rename puts in place whole, so neither leaves a partial file).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/http/client.hpp"
#include "engine/platform.hpp"
#include "engine/util/deployment.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"
#include "launcher/events/page_events.hpp"

namespace launcher {

struct SyncProgressPayload {
    std::string stage;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string file;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    bool operator==(const SyncProgressPayload&) const = default;
};

// Whether a manifest path stays inside the folder it is joined to, whichever of "/" and
// "\" divides it: no root, no drive prefix, no ".." component.
bool is_confined_mod_path(std::string_view path);

// The name of the file at the top of the mod folder that a confined manifest path writes,
// with paths divided as on `platform` ("/", and on Windows "\" too): the one component
// left without the empty and "." ones. None for a path into a sub-folder, one that names a
// folder (ends in a separator or "."), or one with a ".." component.
std::optional<std::string> top_level_mod_name(std::string_view path,
                                              const engine::Platform& platform);

// How far a mod's body may run past the size the manifest states before the download
// stops: the stated size is only reported, so a server a little off keeps working.
inline constexpr std::uint64_t kModSizeSlack = 64ull << 20;

// Fetches the manifest, then checks, downloads and verifies each listed file and removes
// the unlisted ".jar" files and the launcher's leftover temporaries in the folders it
// wrote; "sync://progress" on the way. `options` sets the requests' stall limit.
std::expected<void, AppError> sync_mods(const engine::Deployment& deployment,
                                        const std::filesystem::path& mods_folder,
                                        PageEvents& events,
                                        const engine::http::ClientOptions& options = {});

}  // namespace launcher

template <>
struct engine::json::Record<launcher::SyncProgressPayload> {
    using T = launcher::SyncProgressPayload;
    static constexpr std::string_view expected = "struct SyncProgressPayload";
    static constexpr auto fields = std::tuple{
        field("stage", &T::stage, required, always),
        field("current", &T::current, required, always),
        field("total", &T::total, required, always),
        field("file", &T::file, required, always),
        field("bytes_done", &T::bytes_done, required, always),
        field("bytes_total", &T::bytes_total, required, always),
    };
};
