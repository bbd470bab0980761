#pragma once
// A path as text for event payloads, the class path and launch templates: its bytes as
// UTF-8, every ill-formed part replaced by U+FFFD. Pure.
#include <filesystem>
#include <string>

namespace engine {

std::string path_text(const std::filesystem::path& path);

}  // namespace engine
