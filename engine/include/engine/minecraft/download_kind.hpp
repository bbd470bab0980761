#pragma once
// The kind of a planned download, whose text travels in progress events; an asset carries
// its index's copy flags. Plain value.
#include <string_view>

namespace engine {

struct DownloadKind {
    enum Tag { Asset, Library, Java, Custom };

    Tag tag = Custom;
    // Asset only: the asset index's `virtual` and `map_to_resources` (false when absent).
    bool is_virtual = false;
    bool map_to_resources = false;

    static constexpr DownloadKind asset(bool is_virtual, bool map_to_resources) {
        return {Asset, is_virtual, map_to_resources};
    }
    static constexpr DownloadKind library() { return {Library, false, false}; }
    static constexpr DownloadKind java() { return {Java, false, false}; }
    static constexpr DownloadKind custom() { return {Custom, false, false}; }

    // "Asset", "Library", "Java" or "Custom".
    constexpr std::string_view text() const {
        switch (tag) {
            case Asset:
                return "Asset";
            case Library:
                return "Library";
            case Java:
                return "Java";
            case Custom:
                return "Custom";
        }
        return "Custom";
    }

    constexpr bool operator==(const DownloadKind&) const = default;
};

}  // namespace engine
