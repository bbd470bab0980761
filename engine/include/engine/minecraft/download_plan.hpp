#pragma once
// The download plan of a game version (client jar, asset objects, libraries, Java runtime
// files), the native-library archives install extracts afterwards, the choice of the Java
// runtime component, and the second copies of assets for "virtual" and "resources" indexes.
//
// Threads: `build_download_list` and `select_java_runtime` run on the install's thread and
// only read their inputs. `copy_assets` runs `copy_asset` on the oneTBB pool; each entry
// touches only its own target (asset names are unique within an index).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/downloader.hpp"
#include "engine/minecraft/asset_index.hpp"
#include "engine/minecraft/config.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/platform.hpp"

namespace engine {

// A native-library archive to fetch again and extract after the downloads.
struct NativeArchive {
    std::string sha1;
    std::string url;
    // The planned entry's path as text.
    std::string path;
    std::int64_t size = 0;
    bool operator==(const NativeArchive&) const = default;
};

// A size as a document declares it (signed in the version document), as the downloader
// takes it: 0, unknown, for a size that is absent (0) or negative.
std::uint64_t declared_size(std::int64_t size);

// The plan: the client jar unless present with its SHA-1, every asset object (larger ones
// first, which keeps the download window full), every library file that applies on the
// configuration's platform (its native archive instead of its artifact when
// `natives_needed`), and every Java runtime file under `runtime_folder`, each with the size
// its document declares. Native archives
// are appended to `natives`. Fails with EngineError::Io when the present client jar cannot
// be hashed or a path taken from a document would leave its folder; nothing is planned then.
std::expected<std::vector<DownloadEntry>, EngineError> build_download_list(
    const AssetIndexDocument& asset_index, const VersionMeta& version,
    const JavaFileManifest& runtime_manifest, const std::filesystem::path& runtime_folder,
    const EngineConfig& config, bool natives_needed, std::vector<NativeArchive>& natives);

// The file-manifest URL of the runtime `component` for the platform's runtime key.
// EngineError::NotFound "Java map by operating system" / "Java gamecore", or
// EngineError::UnknownVersion "Java version".
std::expected<std::string, EngineError> select_java_runtime(const JavaRuntimeIndex& index,
                                                            std::string_view component,
                                                            const Platform& platform);

// Places an asset entry's second copy under its plain name: assets/virtual/legacy for a
// virtual index, else resources for map_to_resources. A copy already holding the object's
// SHA-1 is left alone; anything else at the target (a pipe or a link to a device included)
// is replaced by a temporary renamed over it. Never fails: an asset that cannot be copied
// is simply absent.
void copy_asset(const std::filesystem::path& game_dir, const DownloadEntry& entry);

// `copy_asset` for every entry of the plan, on the data-parallel pool; returns when all
// are done. Entries that are not assets are passed over.
void copy_assets(const std::filesystem::path& game_dir, const std::vector<DownloadEntry>& plan);

}  // namespace engine
