/*
 * Records for three bodies of the Fabric metadata service: a list of loader builds, a list of game
 * versions, and the profile of one pair of game and loader versions, each tied to its keys by a
 * Record or Enum. find_loader_version and find_game_version match loader and game entries by their
 * version text. apply_fabric_profile then merges the profile's libraries, arguments and main class
 * into the game's version document. Profile libraries reuse LibraryDownloads, and profile
 * arguments reuse Element, from the version document's records.
 */
#pragma once
// The Fabric metadata service's documents: the loader list, the game list and the loader
// profile. Read from response bodies only; never written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/minecraft/library.hpp"
#include "engine/util/json.hpp"

namespace engine {

enum class Separator { Build, Dot };  // "+build.", "."

// Lookups by find_loader_version go through version alone; the other members do not change which
// entry is chosen.
struct FabricLoader {
    Separator separator = Separator::Build;
    std::int64_t build = 0;
    std::string maven;
    std::string version;
    bool stable = false;
    bool operator==(const FabricLoader&) const = default;
};

// Its record shares the expected text "struct Version" with the Java runtime's RuntimeVersion, so
// that text alone does not tell the two apart.
struct LoaderGameVersion {
    std::string version;
    bool stable = false;
    bool operator==(const LoaderGameVersion&) const = default;
};

struct ProfileArguments {
    std::optional<std::vector<Element>> game;
    std::optional<std::vector<Element>> jvm;
    bool operator==(const ProfileArguments&) const = default;
};

// Only name is required; map_fabric_library gives nothing for an entry without url, and
// remove_replaced_libraries compares the second ":" field of name, so the form of the coordinate
// matters to both.
struct ProfileLibrary {
    std::string name;
    std::optional<std::string> url;
    std::optional<std::string> md5;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::optional<std::string> sha512;
    std::optional<std::int64_t> size;
    std::optional<LibraryDownloads> downloads;
    bool operator==(const ProfileLibrary&) const = default;
};

// The loader profile of one game version and loader version.
struct CustomMeta {
    std::string id;
    std::string inherits_from;
    std::string release_time;
    std::string time;
    // The only optional key of the profile record; a body that lacks any of the other keys does
    // not read.
    std::optional<std::string> type;
    std::string main_class;
    // The key is required but both of its lists are optional, so a profile may carry an empty
    // arguments object; apply_fabric_profile appends the lists only when the game document has
    // arguments of its own.
    ProfileArguments arguments;
    std::vector<ProfileLibrary> libraries;
    bool operator==(const CustomMeta&) const = default;
};

using FabricLoaderList = std::vector<FabricLoader>;
using LoaderGameList = std::vector<LoaderGameVersion>;

}  // namespace engine

// Read from response bodies only; the writing marks only keep the declarations complete.
namespace engine::json {

// Used only for a loader entry's separator key; a text other than these two has no Separator.
template <>
struct Enum<Separator> {
    static constexpr std::array values = {
        std::pair{Separator::Build, std::string_view{"+build."}},
        std::pair{Separator::Dot, std::string_view{"."}},
    };
};

template <>
struct Record<FabricLoader> {
    static constexpr std::string_view expected = "struct FabricLoader";
    static constexpr auto fields = std::tuple{
        field("separator", &FabricLoader::separator, required, always),
        field("build", &FabricLoader::build, required, always),
        field("maven", &FabricLoader::maven, required, always),
        field("version", &FabricLoader::version, required, always),
        field("stable", &FabricLoader::stable, required, always),
    };
};

template <>
struct Record<LoaderGameVersion> {
    static constexpr std::string_view expected = "struct Version";
    static constexpr auto fields = std::tuple{
        field("version", &LoaderGameVersion::version, required, always),
        field("stable", &LoaderGameVersion::stable, required, always),
    };
};

template <>
struct Record<ProfileArguments> {
    static constexpr std::string_view expected = "struct Arguments";
    static constexpr auto fields = std::tuple{
        field("game", &ProfileArguments::game, optional, omitted),
        field("jvm", &ProfileArguments::jvm, optional, omitted),
    };
};

template <>
struct Record<ProfileLibrary> {
    static constexpr std::string_view expected = "struct Library";
    static constexpr auto fields = std::tuple{
        field("name", &ProfileLibrary::name, required, always),
        field("url", &ProfileLibrary::url, optional, omitted),
        field("md5", &ProfileLibrary::md5, optional, omitted),
        field("sha1", &ProfileLibrary::sha1, optional, omitted),
        field("sha256", &ProfileLibrary::sha256, optional, omitted),
        field("sha512", &ProfileLibrary::sha512, optional, omitted),
        field("size", &ProfileLibrary::size, optional, omitted),
        field("downloads", &ProfileLibrary::downloads, optional, omitted),
    };
};

template <>
struct Record<CustomMeta> {
    static constexpr std::string_view expected = "struct CustomMeta";
    static constexpr auto fields = std::tuple{
        field("id", &CustomMeta::id, required, always),
        field("inheritsFrom", &CustomMeta::inherits_from, required, always),
        field("releaseTime", &CustomMeta::release_time, required, always),
        field("time", &CustomMeta::time, required, always),
        field("type", &CustomMeta::type, optional, omitted),
        field("mainClass", &CustomMeta::main_class, required, always),
        field("arguments", &CustomMeta::arguments, required, always),
        field("libraries", &CustomMeta::libraries, required, always),
    };
};

}  // namespace engine::json
