#pragma once
// Where a press on the undecorated window starts a native move or resize. The page reports
// its drag-region rectangles (in the web view's logical pixels); pure functions over them.
#include <vector>

namespace shell {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

struct DragRegions {
    std::vector<Rect> drag;     // elements styled as drag regions
    std::vector<Rect> no_drag;  // elements excluded from them
};

// A press at (x, y) moves the window: inside a drag rectangle and outside every no-drag one.
bool starts_move(const DragRegions& regions, double x, double y);

enum class Edge { none, north, south, east, west, north_west, north_east, south_west, south_east };

// The window edge a press at (x, y) grabs: within `border` pixels of a side (corners first).
Edge resize_edge(double width, double height, double x, double y, double border);

}  // namespace shell
