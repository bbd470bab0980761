#pragma once
// The Fabric mod loader: merges the loader's launch profile into the game's version
// document, from the loader's metadata service. The merge blocks on its three requests, one
// after the other, on the calling thread; a Fabric object is immutable and may be shared.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/minecraft/config.hpp"
#include "engine/minecraft/loader/fabric_documents.hpp"

namespace engine {

inline constexpr std::string_view kFabricMetaBase = "https://meta.fabricmc.net/v2/";

class Fabric final : public Loader {
  public:
    // `base_url` is the service's "/v2/" base, a deployment setting.
    explicit Fabric(std::string loader_version,
                    std::string base_url = std::string(kFabricMetaBase));

    // Fetches the loader list, then the game list, then the profile of the found versions,
    // and applies the profile. Only the configuration's client is used; the emitter is not.
    std::expected<VersionMeta, EngineError> merge(const EngineConfig& without_loader,
                                                  VersionMeta vanilla,
                                                  std::shared_ptr<Emitter> emitter) const override;
    std::string version() const override { return version_; }

    // The three request addresses.
    std::string loader_list_url() const;
    std::string game_list_url() const;
    std::string profile_url(std::string_view game_version, std::string_view loader_version) const;

  private:
    std::string version_;
    std::string base_;
};

// The game document with the profile applied: replaced libraries removed, the profile's
// libraries appended, its arguments appended when the document has arguments, its main
// class set. Everything else stays the game's.
VersionMeta apply_fabric_profile(VersionMeta vanilla, const CustomMeta& profile);

// A profile library as a version-document library; nothing without a URL or a coordinate.
std::optional<Library> map_fabric_library(const ProfileLibrary& library);

// Drops, in place, every game library whose artifact id (second ":" field of its name)
// equals that of a profile library; names without one count as equal.
void remove_replaced_libraries(std::vector<Library>& libraries,
                               const std::vector<ProfileLibrary>& profile_libraries);

// The first entry whose version equals `version` byte for byte, or null.
const FabricLoader* find_loader_version(const std::vector<FabricLoader>& loaders,
                                        std::string_view version);
const LoaderGameVersion* find_game_version(const std::vector<LoaderGameVersion>& games,
                                           std::string_view version);

}  // namespace engine
