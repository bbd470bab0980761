#pragma once
// The product identity and package information, as constants. The package build
// (package/CMakeLists.txt) reads these four lines as well, so the menu entry, the metainfo
// and the Debian package say what the program says: keep each a plain string literal.
#include <string_view>

namespace ui {

inline constexpr std::string_view kProductName = "VEL KAVRO Launcher";
inline constexpr std::string_view kVersion = "2.0.0";
inline constexpr std::string_view kPackageName = "vel-kavro-launcher";
inline constexpr std::string_view kDescription = "VEL KAVRO Minecraft Launcher";

}  // namespace ui
