/*
 * Window hit tests: a point starts a move when it lies in some drag rectangle and in no no-drag
 * rectangle, and resize_edge maps a point to the border band it falls in.
 */
#include "shell/hit_test.hpp"

#include <algorithm>

namespace shell {

bool starts_move(const DragRegions& regions, double x, double y) {
    auto hit = [&](const Rect& r) { return r.contains(x, y); };
    return std::ranges::any_of(regions.drag, hit) && std::ranges::none_of(regions.no_drag, hit);
}

Edge resize_edge(double width, double height, double x, double y, double border) {
    if (x < 0 || y < 0 || x >= width || y >= height) return Edge::none;
    const bool west = x < border, east = x >= width - border;
    const bool north = y < border, south = y >= height - border;
    // Corners are tested first, so (2, 2) with border 5 gives north_west rather than north.
    if (north && west) return Edge::north_west;
    if (north && east) return Edge::north_east;
    if (south && west) return Edge::south_west;
    if (south && east) return Edge::south_east;
    if (north) return Edge::north;
    if (south) return Edge::south;
    if (west) return Edge::west;
    if (east) return Edge::east;
    return Edge::none;
}

}  // namespace shell
