#include <gtest/gtest.h>

#include "playback/VideoPanelInteraction.h"

namespace {

struct CellCase {
    int x, y, width, height;
    int cell;
};

}  // namespace

TEST(PaneCell, PointsFallIntoTheirThirdOfThePane) {
    const CellCase cases[] = {
        // 300 x 240: cells of 100 x 80.
        {0, 0, 300, 240, 0},
        {99, 79, 300, 240, 0},
        {100, 0, 300, 240, 1},
        {299, 0, 300, 240, 2},
        {0, 80, 300, 240, 3},
        {150, 120, 300, 240, 4},
        {200, 80, 300, 240, 5},
        {0, 239, 300, 240, 6},
        {150, 239, 300, 240, 7},
        {299, 239, 300, 240, 8},
        // 301 x 242: the last pixels of a width or height not divisible by 3 stay in the last
        // column and row; counted on they would name the next row's left cell.
        {300, 0, 301, 242, 2},
        {300, 120, 301, 242, 5},
        {150, 241, 301, 242, 7},
        {300, 241, 301, 242, 8},
        // Outside the window (a drag leaving it) belongs to the nearest border cell.
        {-5, -5, 300, 240, 0},
        {400, 120, 300, 240, 5},
        {150, 1000, 300, 240, 7},
        // Windows narrower or lower than 3 pixels have one-pixel cells and never divide by 0.
        {0, 0, 2, 2, 0},
        {1, 1, 2, 2, 4},
        {5, 5, 0, 0, 8},
        {0, 0, 0, 0, 0},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(PaneCellAt(c.x, c.y, wxRect(0, 0, c.width, c.height)), c.cell)
            << c.x << "," << c.y << " in " << c.width << "x" << c.height;
}
