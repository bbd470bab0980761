// Paths as text. Pure.
#include "engine/minecraft/path_text.hpp"

#include "engine/util/utf8.hpp"

namespace engine {

// On Windows the path is converted through its UTF-8 form. Elsewhere its native bytes go straight
// to lossy_utf8.
std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return lossy_utf8(reinterpret_cast<const char*>(path.u8string().c_str()));
#else
    return lossy_utf8(path.native());
#endif
}

}  // namespace engine
