#pragma once
// Rule evaluation, Maven coordinates to library paths, class-path entries and path
// confinement. Pure functions.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/minecraft/error.hpp"
#include "engine/minecraft/library.hpp"
#include "engine/platform.hpp"

namespace engine {

// Whether a library or conditional argument applies on `platform`. An empty list applies.
bool check_rules(const std::vector<Rule>& rules, const Platform& platform);
// Libraries: an absent list counts as empty.
bool check_rules(const std::optional<std::vector<Rule>>& rules, const Platform& platform);

// "group:artifact:version[:classifier][@ext]" to "group/path/artifact/version/file.ext";
// EngineError::ParseFailed "Invalid artifact format: {coordinate}" otherwise.
std::expected<std::string, EngineError> maven_artifact_path(std::string_view coordinate);

// The libraries folder joined with the coordinate's path, as text; nothing when the
// coordinate does not parse.
std::optional<std::string> library_path(const std::filesystem::path& libraries,
                                        std::string_view coordinate);

// The class-path file of a library, or nothing when it is skipped, natives-only, has no
// artifact path, its rules do not apply, or its path would leave the libraries folder.
std::optional<std::string> classpath_entry(const std::filesystem::path& libraries,
                                           const Library& library, const Platform& platform);

// Whether a relative path from a document stays inside the folder it is joined to: no
// leading "/" or "\", no drive prefix, no ".." component ("/" and "\" both separate), and
// no NUL anywhere.
bool is_confined_path(std::string_view path);

}  // namespace engine
