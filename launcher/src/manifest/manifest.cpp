/*
 * Fetches the launcher manifest from the deployment's endpoint and flattens it into a
 * LauncherManifest, lifting the mods' version and file list out of their nested object.
 */
#include "launcher/manifest/manifest.hpp"

#include "launcher/net/fetch_document.hpp"

namespace launcher {

std::string manifest_url(const engine::Deployment& deployment) {
    return deployment.endpoint() + "/launcher-manifest.json";
}

std::expected<RawManifest, AppError> fetch_manifest(const engine::Deployment& deployment,
                                                    const engine::http::ClientOptions& options) {
    return fetch_document<RawManifest>(manifest_url(deployment), options);
}

std::expected<LauncherManifest, AppError> get_manifest(const engine::Deployment& deployment,
                                                       const engine::http::ClientOptions& options) {
    auto raw = fetch_manifest(deployment, options);
    // Errors from fetching pass through unchanged. On success, the raw fields are moved into the
    // result.
    if (!raw) return std::unexpected(std::move(raw).error());
    return LauncherManifest{
        .project = std::move(raw->project),
        .launcher_version = std::move(raw->launcher_version),
        .mods_version = std::move(raw->mods.version),
        .mods = std::move(raw->mods.files),
    };
}

}  // namespace launcher
