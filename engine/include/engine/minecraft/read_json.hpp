#pragma once
// Reads a stored JSON document (the version file) back. Blocking file I/O on the calling
// thread; no shared state.
#include <expected>
#include <filesystem>
#include <string>

#include "engine/minecraft/error.hpp"
#include "engine/minecraft/text_file.hpp"
#include "engine/util/json.hpp"

namespace engine {

// The file's document as a T: EngineError::Io for the file, EngineError::Json for the text.
template <class T>
std::expected<T, EngineError> read_json(const std::filesystem::path& path) {
    auto text = read_text_file(path);
    if (!text) return std::unexpected(std::move(text).error());
    auto parsed = json::parse_json<T>(*text);
    if (!parsed) return std::unexpected(EngineError::json(parsed.error()));
    return std::move(parsed).value();
}

}  // namespace engine
