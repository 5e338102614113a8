/*
 * Tests BackgroundFill. RectsOutside must split an area minus a hole into at most four
 * non-overlapping rectangles. The stateful Next must return only those background parts around the
 * picture that changed since the previous call, as moved by Drawn overlay rectangles, Forget, the
 * colour and the buffer size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "renderer/BackgroundFill.h"

namespace {

// Sums the rectangles' areas in 64 bits; overlapping rectangles count twice, which the exact
// expected totals below would expose.
int64_t Area(const std::vector<RECT>& rects)
{
    int64_t area = 0;
    for (const RECT& r : rects)
        area += int64_t(r.right - r.left) * (r.bottom - r.top);
    return area;
}

// Whether every pixel of `area` outside `hole` is in exactly one of the rectangles, and no other.
bool TilesOutside(const std::vector<RECT>& rects, const RECT& area, const RECT& hole)
{
    // The scan runs one pixel past each edge so that a rectangle reaching outside the area fails;
    // edges are half-open, with right and bottom excluded.
    for (int y = area.top - 1; y <= area.bottom; ++y)
        for (int x = area.left - 1; x <= area.right; ++x) {
            int count = 0;
            for (const RECT& r : rects)
                count += x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            const bool inHole = x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom;
            if (count != (inArea && !inHole ? 1 : 0))
                return false;
        }
    return true;
}

}  // namespace

TEST(BackgroundFill, RectsOutsideTileTheAreaAroundTheHole)
{
    const RECT area{10, 20, 50, 60};
    // The holes lie inside the area, equal it, cover it, cross its left or right side, miss it,
    // have zero width, or cover its top half.
    const RECT holes[] = {{20, 30, 40, 50},  {10, 20, 50, 60}, {0, 0, 100, 100}, {0, 30, 30, 40},
                          {40, 0, 60, 100},  {60, 60, 70, 70}, {30, 30, 30, 40}, {10, 20, 50, 40}};
    for (const RECT& hole : holes) {
        SCOPED_TRACE(std::to_string(hole.left) + "," + std::to_string(hole.top));
        const std::vector<RECT> parts = RectsOutside(area, hole);
        EXPECT_LE(parts.size(), 4u);
        EXPECT_TRUE(TilesOutside(parts, area, hole));
    }
}

// A frame after frame: what needs the background, and what does not.
TEST(BackgroundFill, FillsAroundThePictureOnlyWhereItChanged)
{
    BackgroundFill fill;
    // The picture spans rows 14 to 104 of a 160 x 120 buffer, leaving 14 rows above and 16 below,
    // so 30 x 160 = 4800 pixels are filled.
    const RECT picture{0, 14, 160, 104}, none{};
    struct Step {
        const char* what;
        RECT picture;
        uint32_t colour;
        std::vector<RECT> drawnBefore;  // overlays of the frame before
        bool forget;
        int64_t filled;
    } steps[] = {
        {"first frame", picture, 1, {}, false, 160 * 120 - 160 * 90},
        {"the same again", picture, 1, {}, false, 0},
        {"a text over the picture", picture, 1, {{10, 20, 60, 40}}, false, 0},
        {"a text across the bar", picture, 1, {{4, 1, 60, 20}}, false, 56 * 13},
        {"a border, partly outside the buffer", picture, 1, {{-1, -1, 161, 4}}, false, 160 * 4},
        {"another colour", picture, 2, {}, false, 160 * 120 - 160 * 90},
        {"the picture moves", {0, 16, 160, 106}, 2, {}, false, 160 * 120 - 160 * 90},
        {"no picture", none, 2, {}, false, 160 * 120},
        {"still none", none, 2, {}, false, 0},
        {"a text on the empty pane", none, 2, {{50, 50, 70, 60}}, false, 20 * 10},
        {"the buffer forgotten", none, 2, {}, true, 160 * 120},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Overlays are reported before Next, as drawn on the previous frame. {4, 1, 60, 20} is 56
        // wide in rows 1 to 14 outside the picture, so 56 x 13 pixels are filled; the border is
        // clipped to the buffer's 160 x 4.
        for (const RECT& drawn : step.drawnBefore)
            fill.Drawn(drawn);
        if (step.forget)
            fill.Forget();
        const std::vector<RECT> parts = fill.Next(160, 120, step.picture, step.colour);
        EXPECT_EQ(Area(parts), step.filled);
        for (const RECT& r : parts) {
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 160 && r.bottom <= 120);
            // Rectangles are half-open, so a part that ends on the picture's top edge does not
            // count as overlapping it.
            EXPECT_FALSE(r.left < step.picture.right && r.right > step.picture.left && r.top < step.picture.bottom &&
                         r.bottom > step.picture.top)
                << "fills the picture";
        }
    }
    // Another size fills around the picture again.
    EXPECT_EQ(Area(fill.Next(200, 120, picture, 2)), 200 * 120 - 160 * 90);
}
