/*
 * Three plain records nest: a VersionManifest holds one Latest and a list of Version entries. The
 * Record and Enum specialisations below give the engine's JSON reader and writer their keys and
 * texts. Every field is marked required, so a read fails on any missing or null key, and a write
 * always emits every key.
 */
#pragma once
// The publisher's version manifest: every published game version and where its version
// document lies. Plain values.
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/util/json.hpp"

namespace engine {

// Read and written only as the four texts of the Enum table below; any other text fails with an
// unknown-variant error that lists them, and the one-key object form {"snapshot": null} is
// accepted too.
enum class VersionType { OldAlpha, OldBeta, Release, Snapshot };

struct Latest {
    std::string release;
    std::string snapshot;
    bool operator==(const Latest&) const = default;
};

// One entry of the manifest.
struct Version {
    std::string id;
    // The initial value only matters for a Version built in code: a document without "type" is
    // refused.
    VersionType type = VersionType::Release;
    std::string url;
    std::string time;
    std::string release_time;
    bool operator==(const Version&) const = default;
};

struct VersionManifest {
    Latest latest;
    std::vector<Version> versions;
    bool operator==(const VersionManifest&) const = default;
};

}  // namespace engine

namespace engine::json {

template <>
struct Enum<VersionType> {
    static constexpr std::array values = {
        std::pair{VersionType::OldAlpha, std::string_view{"old_alpha"}},
        std::pair{VersionType::OldBeta, std::string_view{"old_beta"}},
        std::pair{VersionType::Release, std::string_view{"release"}},
        std::pair{VersionType::Snapshot, std::string_view{"snapshot"}},
    };
};

template <>
struct Record<Latest> {
    static constexpr std::string_view expected = "struct Latest";
    // Both ids are plain text: nothing here checks that they name an entry of `versions`.
    static constexpr auto fields = std::tuple{
        field("release", &Latest::release, required, always),
        field("snapshot", &Latest::snapshot, required, always),
    };
};

template <>
struct Record<Version> {
    static constexpr std::string_view expected = "struct Version";
    // The document spells "releaseTime" in camel case, while the member is release_time; the other
    // four keys equal their member names.
    static constexpr auto fields = std::tuple{
        field("id", &Version::id, required, always),
        field("type", &Version::type, required, always),
        field("url", &Version::url, required, always),
        field("time", &Version::time, required, always),
        field("releaseTime", &Version::release_time, required, always),
    };
};

template <>
struct Record<VersionManifest> {
    static constexpr std::string_view expected = "struct VersionManifest";
    static constexpr auto fields = std::tuple{
        field("latest", &VersionManifest::latest, required, always),
        field("versions", &VersionManifest::versions, required, always),
    };
};

}  // namespace engine::json
