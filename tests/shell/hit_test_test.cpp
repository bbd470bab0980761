// Where a press moves or resizes the undecorated window.
#include <gtest/gtest.h>

#include "shell/hit_test.hpp"

namespace {

// Left and top edges count as inside a rectangle, right and bottom ones do not. The no-drag box
// spans x 800 up to 860 and y 4 up to 32, so x 800 starts no move, x 860 starts one again, and y
// 36 already lies below the bar.
TEST(StartsMove, DragRegionMinusNoDrag) {
    // A title bar 36 px high with a no-drag button group on its right.
    const shell::DragRegions regions{{{0, 0, 880, 36}}, {{800, 4, 60, 28}}};
    struct Case {
        double x, y;
        bool moves;
    } cases[] = {
        {10, 10, true},   {799.9, 10, true},    {800, 10, false},
        {830, 20, false}, {859.9, 31.9, false}, {860, 20, true},
        {10, 36, false},  {10, 300, false},     {-1, 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::starts_move(regions, c.x, c.y), c.moves) << c.x << "," << c.y;
    }
    EXPECT_FALSE(shell::starts_move({}, 10, 10));
}

TEST(ResizeEdge, Table) {
    using shell::Edge;
    struct Case {
        double x, y;
        Edge edge;
    } cases[] = {
        {0, 0, Edge::north_west},     {879, 0, Edge::north_east}, {0, 619, Edge::south_west},
        {879, 619, Edge::south_east}, {400, 2, Edge::north},      {400, 617, Edge::south},
        {2, 300, Edge::west},         {877, 300, Edge::east},     {400, 300, Edge::none},
        {5, 5, Edge::none},           {880, 300, Edge::none},     {-1, 300, Edge::none},
    };
    for (const Case& c : cases) {
        // The window is 880 by 620 with a 5 px band. (5, 5) lies just past the band, (877, 300)
        // lies inside its east strip, and x 880 is outside the window.
        EXPECT_EQ(shell::resize_edge(880, 620, c.x, c.y, 5), c.edge) << c.x << "," << c.y;
    }
}

}  // namespace
