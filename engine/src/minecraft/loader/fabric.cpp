/*
 * Turns a vanilla version record into a Fabric one. merge fetches the loader list and the game
 * list from the metadata server and requires the configured loader version and the vanilla id to
 * appear in them. It then fetches the matching profile and hands it to apply_fabric_profile. That
 * function drops each vanilla library whose artifact id a profile library shares, appends the
 * profile libraries that map to downloadable files, extends the JVM and game argument lists, and
 * takes the profile's main class. Any failed fetch or unknown version ends merge with an error.
 */
#include "engine/minecraft/loader/fabric.hpp"

#include <algorithm>

#include "engine/http/fetch.hpp"
#include "engine/minecraft/rules.hpp"
#include "engine/util/expected.hpp"

namespace engine {
namespace {

// Returns the second colon-separated field of a Maven coordinate, so
// "net.fabricmc:intermediary:1.20.1" gives "intermediary". A name without a colon has no id, and a
// name with a single colon gives everything after it.
std::optional<std::string_view> artifact_id(std::string_view name) {
    const std::size_t first = name.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(first + 1);
    return rest.substr(0, rest.find(':'));
}

// An absent optional list adds nothing.
void append(std::vector<Element>& to, const std::optional<std::vector<Element>>& from) {
    if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

Fabric::Fabric(std::string loader_version, std::string base_url)
    : version_(std::move(loader_version)), base_(std::move(base_url)) {
    // Adding the slash once here means every URL below is just the base followed by a relative
    // path.
    if (!base_.ends_with('/')) base_ += '/';
}

std::string Fabric::loader_list_url() const {
    return base_ + "versions/loader";
}

std::string Fabric::game_list_url() const {
    return base_ + "versions/game";
}

// For example, game "1.20.1" and loader "0.15.0" give base +
// "versions/loader/1.20.1/0.15.0/profile/json". Both versions are inserted as given, with no
// escaping.
std::string Fabric::profile_url(std::string_view game_version,
                                std::string_view loader_version) const {
    return base_ + "versions/loader/" + std::string(game_version) + "/" +
           std::string(loader_version) + "/profile/json";
}

std::expected<VersionMeta, EngineError> Fabric::merge(const EngineConfig& without_loader,
                                                      VersionMeta vanilla,
                                                      std::shared_ptr<Emitter>) const {
    const auto& client = without_loader.client;
    const auto loaders = TRY(fetch<FabricLoaderList>(loader_list_url(), client));
    const auto games = TRY(fetch<LoaderGameList>(game_list_url(), client));
    // Both lookups use exact text equality. The game version looked up is the vanilla record's id,
    // and the profile request uses the versions as the lists spell them.
    const FabricLoader* loader = find_loader_version(loaders, version_);
    if (loader == nullptr) return std::unexpected(EngineError::unknown_version("Fabric Loader"));
    const LoaderGameVersion* game = find_game_version(games, vanilla.id);
    if (game == nullptr) return std::unexpected(EngineError::unknown_version("Fabric"));
    const auto profile =
        TRY(fetch<CustomMeta>(profile_url(game->version, loader->version), client));
    return apply_fabric_profile(std::move(vanilla), profile);
}

VersionMeta apply_fabric_profile(VersionMeta vanilla, const CustomMeta& profile) {
    remove_replaced_libraries(vanilla.libraries, profile.libraries);
    for (const ProfileLibrary& library : profile.libraries)
        if (auto mapped = map_fabric_library(library))
            vanilla.libraries.push_back(std::move(*mapped));
    // A record with only minecraft_arguments gets no profile arguments, so for it only the
    // libraries and the main class change.
    if (vanilla.arguments) {
        append(vanilla.arguments->jvm, profile.arguments.jvm);
        append(vanilla.arguments->game, profile.arguments.game);
    }
    vanilla.main_class = profile.main_class;
    return vanilla;
}

// A library is kept only if its name forms a Maven path and it names a repository URL. The
// download URL is that URL, a slash and the path. A missing sha1 becomes the empty string and a
// missing size becomes 0, and no classifier downloads are set.
std::optional<Library> map_fabric_library(const ProfileLibrary& library) {
    auto path = maven_artifact_path(library.name);
    if (!path || !library.url) return std::nullopt;
    Library mapped;
    mapped.name = library.name;
    mapped.downloads = LibraryDownloads{File{library.sha1.value_or(""), library.size.value_or(0),
                                             *library.url + "/" + *path, *path},
                                        std::nullopt};
    return mapped;
}

// Matching uses the artifact id alone and ignores group and version, so a profile's "asm" replaces
// a vanilla "asm" of any version. Names without a colon all match one another, because their ids
// are all nullopt.
void remove_replaced_libraries(std::vector<Library>& libraries,
                               const std::vector<ProfileLibrary>& profile_libraries) {
    std::erase_if(libraries, [&](const Library& library) {
        const auto id = artifact_id(library.name);
        return std::any_of(profile_libraries.begin(), profile_libraries.end(),
                           [&](const ProfileLibrary& p) { return artifact_id(p.name) == id; });
    });
}

// The returned pointer points into the given vector, so it is valid only while that vector lives
// unchanged. Null means no entry has exactly that version.
const FabricLoader* find_loader_version(const std::vector<FabricLoader>& loaders,
                                        std::string_view version) {
    auto it = std::find_if(loaders.begin(), loaders.end(),
                           [&](const FabricLoader& l) { return l.version == version; });
    return it == loaders.end() ? nullptr : &*it;
}

const LoaderGameVersion* find_game_version(const std::vector<LoaderGameVersion>& games,
                                           std::string_view version) {
    auto it = std::find_if(games.begin(), games.end(),
                           [&](const LoaderGameVersion& g) { return g.version == version; });
    return it == games.end() ? nullptr : &*it;
}

}  // namespace engine
