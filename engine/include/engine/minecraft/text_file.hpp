#pragma once
// A whole file read as UTF-8 text. Blocking I/O on the calling thread.
#include <expected>
#include <filesystem>
#include <string>

#include "engine/minecraft/error.hpp"

namespace engine {

// EngineError::Io when the file cannot be opened or read (a folder, a pipe or a device in
// its place included), or is not UTF-8.
std::expected<std::string, EngineError> read_text_file(const std::filesystem::path& path);

}  // namespace engine
