#include "engine/minecraft/install.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/http/downloader.hpp"
#include "engine/http/fetch.hpp"
#include "engine/minecraft/asset_index.hpp"
#include "engine/minecraft/download_plan.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/minecraft/processors.hpp"
#include "engine/minecraft/read_json.hpp"
#include "engine/minecraft/rules.hpp"
#include "engine/minecraft/runtime_files.hpp"
#include "engine/minecraft/text_file.hpp"
#include "engine/minecraft/version_manifest.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/util/expected.hpp"
#include "engine/util/json.hpp"
#include "engine/util/temp_file.hpp"
#include "engine/util/temp_folder.hpp"
#include "engine/util/zip.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::expected<void, EngineError> create_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    return {};
}

// Step 2: the stored document as it is, or the publisher's (merged with the loader's
// profile), stored before anything else is fetched.
std::expected<VersionMeta, EngineError> version_document(const EngineConfig& config,
                                                         const VersionManifest& manifest,
                                                         const std::shared_ptr<Emitter>& emitter) {
    const fs::path stored = version_json(config);
    if (path_exists(stored)) return read_json<VersionMeta>(stored);

    const auto entry = std::find_if(manifest.versions.begin(), manifest.versions.end(),
                                    [&](const Version& v) { return v.id == config.version; });
    if (entry == manifest.versions.end())
        return std::unexpected(EngineError::unknown_version("Vanilla"));
    VersionMeta version = TRY(fetch<VersionMeta>(entry->url, config.client));
    if (config.loader)
        version = TRY(config.loader->merge(config.without_loader(), std::move(version), emitter));
    TRY_VOID(store_document(stored, json::to_compact_json(version)));
    return version;
}

// Step 3: the stored asset index, or the publisher's, stored.
std::expected<AssetIndexDocument, EngineError> asset_index(const EngineConfig& config,
                                                           const VersionMeta& version) {
    const std::string file_name = version.asset_index.id + ".json";
    if (!is_confined_path(file_name))
        return std::unexpected(EngineError::io_invalid_input(
            "asset index id leads outside its folder: " + version.asset_index.id));
    const fs::path stored = indexes_dir(config) / file_name;
    if (path_exists(stored)) {
        const std::string text = TRY(read_text_file(stored));
        auto parsed = json::parse_json<AssetIndexDocument>(text);
        if (!parsed) return std::unexpected(EngineError::json(parsed.error()));
        return std::move(parsed).value();
    }
    AssetIndexDocument index =
        TRY(fetch<AssetIndexDocument>(version.asset_index.url, config.client));
    TRY_VOID(store_document(stored, json::to_compact_json(index)));
    return index;
}

// Step 5: set when the natives folder holds no entry at all.
std::expected<bool, EngineError> natives_needed(const fs::path& natives) {
    std::error_code ec;
    fs::directory_iterator it(natives, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    return it == fs::directory_iterator();
}

// Step 10: the archives are extracted into a folder of their own, which then takes the
// place of the empty natives folder whole; a run stopped half-way leaves the natives folder
// empty, so the next run extracts again.
std::expected<TempFolder, EngineError> natives_staging(const fs::path& natives) {
    auto staging = TempFolder::create(natives);
    if (!staging) return std::unexpected(EngineError::io(staging.error()));
    return std::move(staging).value();
}

std::expected<void, EngineError> put_natives_in_place(TempFolder& staging) {
    auto placed = staging.commit();
    // Another install filled the natives folder meanwhile, also whole: it stays.
    if (!placed && placed.error() != std::errc::directory_not_empty &&
        placed.error() != std::errc::file_exists)
        return std::unexpected(EngineError::io(placed.error()));
    return {};
}

// After a completed install: what killed runs left of what install writes itself, the
// version document and jar, the asset index and this version's natives staging folder (the
// natives folder gets no temporaries: archives go to the libraries, extraction to the
// staging folder, and a sweep there could take an extracted file). The writers still at
// work hold their locks, so their files stay.
void sweep_leftovers(const EngineConfig& config, const VersionMeta& version,
                     const fs::path& natives) {
    const std::string document = version_json(config).filename().string();
    const std::string jar = version_jar(config).filename().string();
    const std::string index = version.asset_index.id + ".json";
    const std::string staging = natives.filename().string();
    const std::string_view in_version[] = {document, jar};
    const std::string_view in_indexes[] = {index};
    const std::string_view in_natives[] = {staging};
    sweep_temporaries(version_dir(config), in_version);
    sweep_temporaries(indexes_dir(config), in_indexes);
    sweep_temporary_folders(natives.parent_path(), in_natives);
}

}  // namespace

std::expected<void, EngineError> store_document(const fs::path& file, std::string_view text) {
    TRY_VOID(create_folder(file.parent_path()));
    auto temporary = TempFile::create(file);
    if (!temporary) return std::unexpected(EngineError::io(temporary.error()));
    // Durable before the rename: a stored document that came out empty after a crash would
    // be read on every later install and never fetched again.
    auto done = temporary->write_all(std::span(text.data(), text.size()));
    if (done) done = temporary->sync();
    if (done) done = temporary->commit();
    if (!done) return std::unexpected(EngineError::io(done.error()));
    return {};
}

std::expected<void, EngineError> install(const EngineConfig& config,
                                         const std::shared_ptr<Emitter>& emitter,
                                         const DownloadPolicy& policy) {
    const auto& client = config.client;
    // 1. The version manifest, on every install.
    const auto manifest = TRY(fetch<VersionManifest>(
        config.endpoints.piston_meta + std::string(kVersionManifestPath), client));
    // 2, 3. The version document and the asset index.
    VersionMeta version = TRY(version_document(config, manifest, emitter));
    const AssetIndexDocument assets = TRY(asset_index(config, version));
    // 4, 5. The natives folder, and whether it is still empty.
    const fs::path natives_folder = config.game_dir / "natives" / config.version;
    TRY_VOID(create_folder(natives_folder));
    const bool needed = TRY(natives_needed(natives_folder));
    // 6. The Java runtime's file manifest.
    const std::string component = version.java_version ? version.java_version->component : "";
    if (!is_confined_path(component))
        return std::unexpected(EngineError::io_invalid_input(
            "Java runtime component leads outside the runtime folder: " + component));
    const auto runtime_index = TRY(fetch<JavaRuntimeIndex>(
        config.endpoints.launcher_meta + std::string(kJavaRuntimeIndexPath), client));
    const std::string manifest_url =
        TRY(select_java_runtime(runtime_index, component, config.platform));
    const auto runtime_manifest = TRY(fetch<JavaFileManifest>(manifest_url, client));
    const fs::path runtime_folder = runtime_dir(config) / component;
    // 7, 8. Plan and download.
    std::vector<NativeArchive> natives;
    natives.reserve(10);
    const auto plan = TRY(build_download_list(assets, version, runtime_manifest, runtime_folder,
                                              config, needed, natives));
    // The downloader follows the links it meets; none that an earlier run left may lead out.
    TRY_VOID(clear_links_leading_out(plan, runtime_folder));
    TRY_VOID(download_all(plan, emitter, client, policy));
    TRY_VOID(finish_runtime_files(runtime_manifest, runtime_folder, config.platform));
    // 9. Second copies of the assets for indexes that ask for them.
    if (assets.is_virtual.value_or(false) || assets.map_to_resources.value_or(false))
        copy_assets(config.game_dir, plan);
    // 10. Native archives: fetched once more, once, then extracted. The game loads what they
    // hold, so they are held to their size and SHA-1 as the planned files are.
    if (!natives.empty()) {
        TRY_VOID(create_folder(natives_folder));
        TempFolder staging = TRY(natives_staging(natives_folder));
        for (const NativeArchive& archive : natives) {
            TRY_VOID(download_file(archive.url, fs::path(archive.path), declared_size(archive.size),
                                   archive.sha1, emitter, client, policy));
            TRY_VOID(extract_zip(fs::path(archive.path), staging.path()));
        }
        TRY_VOID(put_natives_in_place(staging));
    }
    // 11. Installer processors.
    TRY_VOID(run_processors(config, version, component));
    // 12. The document again, with the processors' marks.
    TRY_VOID(store_document(version_json(config), json::to_compact_json(version)));
    sweep_leftovers(config, version, natives_folder);
    return {};
}

}  // namespace engine
