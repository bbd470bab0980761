/*
 * Two shapes of the manifest. RawManifest mirrors the published document, with the mod list nested
 * under "mods" beside its version. LauncherManifest is the flat form, with that version and list
 * at the top level. The Record specialisations below name each struct's JSON keys, every field
 * listed as required, and each nested struct has a record of its own.
 */
#pragma once
// The launcher manifest the server publishes, and the answer of `get_manifest`. Each call
// makes its own client and shares nothing.
#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "engine/http/client.hpp"
#include "engine/util/deployment.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"

namespace launcher {

// One listed file. path is joined under the mod folder; size is the length the manifest states,
// which mod_sync only reports and lets a body run up to kModSizeSlack past; sha256 is a hex digest
// that hashes_match compares without regard to ASCII case; url is where the body comes from.
struct ModFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    bool operator==(const ModFile&) const = default;
};

// The document's "mods" object: the mod set's version and its files.
struct RawMods {
    std::string version;
    std::vector<ModFile> files;
    bool operator==(const RawMods&) const = default;
};

struct RawManifest {
    std::string project;
    std::string launcher_version;
    RawMods mods;
    bool operator==(const RawManifest&) const = default;
};

// The flat form that get_manifest answers with; the dispatcher writes it as compact JSON for the
// page.
struct LauncherManifest {
    std::string project;
    std::string launcher_version;
    std::string mods_version;
    std::vector<ModFile> mods;
    bool operator==(const LauncherManifest&) const = default;
};

// "{endpoint}/launcher-manifest.json".
std::string manifest_url(const engine::Deployment& deployment);

// `options` sets the request's stall limit (players always have the client's default).
std::expected<RawManifest, AppError> fetch_manifest(
    const engine::Deployment& deployment, const engine::http::ClientOptions& options = {});
std::expected<LauncherManifest, AppError> get_manifest(
    const engine::Deployment& deployment, const engine::http::ClientOptions& options = {});

}  // namespace launcher

template <>
struct engine::json::Record<launcher::ModFile> {
    using T = launcher::ModFile;
    static constexpr std::string_view expected = "struct ModFile";
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required, always),
        field("size", &T::size, required, always),
        field("sha256", &T::sha256, required, always),
        field("url", &T::url, required, always),
    };
};

template <>
struct engine::json::Record<launcher::RawMods> {
    using T = launcher::RawMods;
    static constexpr std::string_view expected = "struct RawMods";
    static constexpr auto fields = std::tuple{
        field("version", &T::version, required, always),
        field("files", &T::files, required, always),
    };
};

template <>
struct engine::json::Record<launcher::RawManifest> {
    using T = launcher::RawManifest;
    static constexpr std::string_view expected = "struct RawManifest";
    static constexpr auto fields = std::tuple{
        field("project", &T::project, required, always),
        field("launcher_version", &T::launcher_version, required, always),
        field("mods", &T::mods, required, always),
    };
};

// The page's form of the answer: the dispatcher writes get_manifest's result through this record,
// so these four keys are what the page receives.
template <>
struct engine::json::Record<launcher::LauncherManifest> {
    using T = launcher::LauncherManifest;
    static constexpr std::string_view expected = "struct LauncherManifest";
    static constexpr auto fields = std::tuple{
        field("project", &T::project, required, always),
        field("launcher_version", &T::launcher_version, required, always),
        field("mods_version", &T::mods_version, required, always),
        field("mods", &T::mods, required, always),
    };
};
