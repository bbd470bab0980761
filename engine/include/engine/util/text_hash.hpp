#pragma once
// A hash for maps keyed by std::string that are searched with a std::string_view, so a
// lookup never builds a key string. Pure; any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// A map from text that `find` accepts a std::string_view for.
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

}  // namespace engine
