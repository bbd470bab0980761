#pragma once
// SHA-1 of a whole file, for the presence test of planned downloads and the asset copies.
// Blocking file reads on the calling thread; no shared state (each thread keeps its own
// read buffer).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/minecraft/error.hpp"

namespace engine {

// 40 lower-case hex digits, or EngineError::Io when the file cannot be opened or read
// (a folder, a pipe or a device included). The file is streamed, not held whole in memory.
std::expected<std::string, EngineError> file_sha1(const std::filesystem::path& path);

// The presence test's form: the SHA-1 of the file at `path`, nothing when no file is there
// (the path does not exist, or a pipe, a device or a socket stands in the file's place), or
// EngineError::Io when a folder or a file that cannot be read is there. One open instead of
// a look and an open.
std::expected<std::optional<std::string>, EngineError> present_file_sha1(
    const std::filesystem::path& path);

}  // namespace engine
