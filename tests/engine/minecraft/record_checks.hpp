#pragma once
// Helpers for record tables: read a document and write it again, or name why it failed.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/util/json.hpp"

namespace engine::testing {

// The compact text of the document read as T, or "error: " and the reader's message.
template <class T>
std::string rewrite(std::string_view document) {
    auto read = json::parse_json<T>(document);
    if (!read) return "error: " + read.error().message;
    return json::to_compact_json(*read);
}

inline std::string error(std::string_view message) {
    return "error: " + std::string(message);
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::filesystem::path fixture(std::string_view name) {
    return std::filesystem::path(VK_FIXTURES) / "engine" / name;
}

}  // namespace engine::testing
