#pragma once
// The asset index of a game version, as fetched and as stored in "assets/indexes".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "engine/util/json.hpp"

namespace engine {

struct AssetObject {
    // SHA-1 of the content, lower-case hex; names the object.
    std::string hash;
    std::uint64_t size = 0;
    bool operator==(const AssetObject&) const = default;
};

struct AssetIndexDocument {
    // Asset name (a relative path) to its object.
    std::unordered_map<std::string, AssetObject> objects;
    std::optional<bool> is_virtual;  // "virtual"
    std::optional<bool> map_to_resources;
    bool operator==(const AssetIndexDocument&) const = default;
};

}  // namespace engine

namespace engine::json {

template <>
struct Record<AssetObject> {
    static constexpr std::string_view expected = "struct File";
    static constexpr auto fields = std::tuple{
        field("hash", &AssetObject::hash, required, always),
        field("size", &AssetObject::size, required, always),
    };
};

template <>
struct Record<AssetIndexDocument> {
    static constexpr std::string_view expected = "struct AssetIndex";
    static constexpr auto fields = std::tuple{
        field("objects", &AssetIndexDocument::objects, required, always, fills_document),
        field("virtual", &AssetIndexDocument::is_virtual, optional, omitted),
        field("map_to_resources", &AssetIndexDocument::map_to_resources, optional, omitted),
    };
};

}  // namespace engine::json
