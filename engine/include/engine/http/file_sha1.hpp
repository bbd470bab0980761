#pragma once
// SHA-1 of a whole file, for the presence test of planned downloads and the asset copies.
// Blocking file reads on the calling thread; no shared state (each thread keeps its own
// read buffer).
#include <expected>
#include <filesystem>
#include <string>

#include "engine/minecraft/error.hpp"

namespace engine {

// 40 lower-case hex digits, or EngineError::Io when the file cannot be opened or read
// (a folder included). The file is streamed, not held whole in memory.
std::expected<std::string, EngineError> file_sha1(const std::filesystem::path& path);

}  // namespace engine
