#pragma once
// The program's icon, drawn in code: one pixel-art design rendered at each size the desktop
// asks for. Pure functions; no state.
#include <array>

#include "bridge/app_context.hpp"

namespace ui {

// The sizes of the program icon; 32 is the window icon.
inline constexpr std::array<int, 6> kIconSizes = {16, 24, 32, 48, 64, 256};

// The icon at `size` pixels square (any size from 1 up).
bridge::IconImage render_icon(int size);

}  // namespace ui
