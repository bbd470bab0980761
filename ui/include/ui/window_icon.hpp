#pragma once
// The program's icon, drawn in code: one pixel-art design rendered at each size the desktop
// asks for. Pure functions; no state.
#include <array>
#include <cstdint>
#include <vector>

namespace ui {

// Square RGBA image, 8 bits per channel, rows top to bottom, no padding.
struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> rgba;  // size * size * 4 bytes
};

// The sizes of the program icon; 32 is the window icon.
inline constexpr std::array<int, 6> kIconSizes = {16, 24, 32, 48, 64, 256};

// The icon at `size` pixels square (any size from 1 up).
IconImage render_icon(int size);

}  // namespace ui
