#pragma once
// ZIP archives read through libarchive: native-library archives and processor jars.
// Stored, deflate, bzip2, LZMA, xz and Zstandard entries are decoded; deflate64 and the
// legacy Zstandard method 20 are not, and such an entry fails with EngineError::Zip.
// Blocking file I/O on the calling thread; no shared state.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/minecraft/error.hpp"

namespace engine {

// The part of an entry name that may be joined to an output folder: cut at the first NUL,
// "/" and "\" both separate, every drive prefix of every component is taken off, and only
// ordinary components stay (no root, "." or ".."). "../x.dll" and "C:C:x.dll" give "x.dll".
std::filesystem::path sanitised_entry_path(std::string_view name);

// Writes every entry below `out_dir` (created when missing), in the archive's order. A
// name ending in "/" or "\" is a folder and is created; a file's parent folder must
// already exist. Existing files are overwritten. EngineError::Io or EngineError::Zip.
std::expected<void, EngineError> extract_zip(const std::filesystem::path& archive,
                                             const std::filesystem::path& out_dir);

// The content, as UTF-8 text, of the first entry whose name equals `name` byte for byte.
// EngineError::Io (also for content that is not UTF-8), EngineError::Zip, or
// EngineError::NotFound "File '{name}' in the ZIP archive".
std::expected<std::string, EngineError> read_zip_entry(const std::filesystem::path& archive,
                                                       std::string_view name);

}  // namespace engine
