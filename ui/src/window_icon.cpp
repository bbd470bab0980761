#include "ui/window_icon.hpp"

#include <string_view>

namespace ui {
namespace {

// 16 x 16 design: a dark block with a grass top and a bright "V" on its face. Each letter
// is one colour; sizes other than 16 sample it (nearest pixel), which keeps the edges hard.
constexpr std::array<std::string_view, 16> kDesign = {
    "..gggggggggggg..",  //
    ".gGGgGGGgGGgGGg.",  //
    "gGgGGGgGGGGgGgGg",  //
    "gggdgggdggdgggdg",  //
    "edddddddddddddde",  //
    "edVVdddddddddVVe",  //
    "edVVdddddddddVVe",  //
    "eddVVdddddddVVde",  //
    "eddVVdddddddVVde",  //
    "edddVVdddddVVdde",  //
    "edddVVdddddVVdde",  //
    "eddddVVdddVVddde",  //
    "eddddVVVdVVVddde",  //
    "edddddVVVVVdddde",  //
    ".eddddddVVddddde",  //
    "..eeeeeeeeeeeee.",
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba colour(char c) {
    switch (c) {
        case 'g':
            return {0x5f, 0xae, 0x3a, 0xff};  // grass
        case 'G':
            return {0x7e, 0xd9, 0x57, 0xff};  // grass highlight
        case 'd':
            return {0x17, 0x19, 0x22, 0xff};  // panel
        case 'e':
            return {0x2c, 0x30, 0x40, 0xff};  // edge
        case 'V':
            return {0x7e, 0xd9, 0x57, 0xff};
        default:
            return {0, 0, 0, 0};  // transparent
    }
}

}  // namespace

bridge::IconImage render_icon(int size) {
    bridge::IconImage image{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Rgba c = colour(kDesign[y * 16 / size][x * 16 / size]);
            std::uint8_t* px = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = c.a;
        }
    }
    return image;
}

}  // namespace ui
