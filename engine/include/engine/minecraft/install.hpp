#pragma once
// Puts one game version into the game directory: the version document (merged with the
// loader's profile when a loader is configured), the asset index and objects, the client
// jar, the libraries and native libraries, the Java runtime and the installer processors'
// results, in the order launch needs them.
//
// Threads: `install` blocks the calling thread; the downloads and the asset copies run on
// the downloader's workers and the data-parallel pool while it waits. It holds no lock of
// its own. Stored documents are written to a temporary file (TempFile) and renamed into
// place, and native libraries are extracted into a temporary folder (TempFolder) that takes
// the empty natives folder's place whole, so neither two installs into one game folder nor
// a killed one leave a document or a native library partly written. A completed install
// sweeps the temporaries that killed runs left in the folders it writes.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/http/downloader.hpp"
#include "engine/minecraft/config.hpp"
#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/error.hpp"

namespace engine {

// The version manifest's path on the publisher's version-manifest service.
inline constexpr std::string_view kVersionManifestPath = "/mc/game/version_manifest_v2.json";
// The Java runtime index's path on the publisher's launcher-metadata service.
inline constexpr std::string_view kJavaRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// Installs the configured version. Events reach the emitter (which may be null) only
// through the downloads, which keep to `policy` (the system's limits unless a test shortens
// them). The first failure ends the install; what was written stays.
std::expected<void, EngineError> install(const EngineConfig& config,
                                         const std::shared_ptr<Emitter>& emitter,
                                         const DownloadPolicy& policy = {});

// The storing procedure of the version document and the asset index: the whole text
// written to a TempFile beside `file` (parents created), made durable and renamed over it.
std::expected<void, EngineError> store_document(const std::filesystem::path& file,
                                                std::string_view text);

}  // namespace engine
