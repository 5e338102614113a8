/*
 * Table-driven checks of three helpers: ChoosePixelType given a preferred type and a support
 * predicate, OverlayPositionToAlignment over positions -1 to 10, and ChooseDisplayAspect over
 * lists of pane aspects, a wide-panel flag and a mode. Each row runs on its own, and a failure
 * reports that row's inputs.
 */
#include <gtest/gtest.h>

#include <set>

#include "renderer/PixelType.h"
#include "renderer/RendererHelpers.h"

TEST(ChoosePixelType, PreferenceTable)
{
    // Each row gives the caller's preferred type, the set the predicate accepts and the single
    // type expected back.
    struct Case {
        int preferred;
        std::set<int> supported;
        int expected;
    } cases[] = {
        {PIXEL_TYPE_YUV420P, {PIXEL_TYPE_YUV420P, PIXEL_TYPE_BGR24}, PIXEL_TYPE_YUV420P},
        {PIXEL_TYPE_YUV420P, {PIXEL_TYPE_BGR24}, PIXEL_TYPE_BGR24},
        {PIXEL_TYPE_YUV420P, {}, PIXEL_TYPE_NONE},
        // Planar YUV ahead of packed, packed YUV ahead of RGB.
        {PIXEL_TYPE_YUV420P, {PIXEL_TYPE_RGB24, PIXEL_TYPE_UYV422, PIXEL_TYPE_YV12}, PIXEL_TYPE_YV12},
        {PIXEL_TYPE_YUV420P, {PIXEL_TYPE_RGBA32, PIXEL_TYPE_YUV422, PIXEL_TYPE_NV12}, PIXEL_TYPE_NV12},
        {PIXEL_TYPE_YUV420P, {PIXEL_TYPE_RGBA32, PIXEL_TYPE_UYV422}, PIXEL_TYPE_UYV422},
        // An RGB caller stays with RGB where it can.
        {PIXEL_TYPE_RGBA32, {PIXEL_TYPE_RGB24, PIXEL_TYPE_RGBA32}, PIXEL_TYPE_RGBA32},
        {PIXEL_TYPE_RGBA32, {PIXEL_TYPE_RGB24, PIXEL_TYPE_YUV420P}, PIXEL_TYPE_RGB24},
        {PIXEL_TYPE_RGB24, {PIXEL_TYPE_YUV420P, PIXEL_TYPE_BGR24}, PIXEL_TYPE_BGR24},
        {PIXEL_TYPE_RGB24, {PIXEL_TYPE_YUV422P}, PIXEL_TYPE_YUV422P},
        {PIXEL_TYPE_NV12, {PIXEL_TYPE_RGBA32, PIXEL_TYPE_YUV422P}, PIXEL_TYPE_YUV422P},
    };
    for (const Case& c : cases) {
        // The predicate answers from the row's set. An empty set makes every type unsupported, so
        // that row expects PIXEL_TYPE_NONE.
        int chosen = ChoosePixelType(c.preferred, [&](int t) { return c.supported.count(t) > 0; });
        EXPECT_EQ(chosen, c.expected) << "preferred " << c.preferred;
    }
}

TEST(OverlayPositionToAlignment, ReadingOrderToWxFlags)
{
    // Indexed by position. Positions 0, 1 and 10 expect 0, as does -1 below the table, and
    // positions 2 to 9 each expect their own non-zero value.
    const int expected[] = {0, 0, 0x100, 0x200, 0x800, 0x900, 0xA00, 0x400, 0x500, 0x600, 0};
    for (int position = 0; position <= 10; ++position)
        EXPECT_EQ(OverlayPositionToAlignment(position), expected[position]) << position;
    EXPECT_EQ(OverlayPositionToAlignment(-1), 0);
}

TEST(ChooseDisplayAspect, Table)
{
    // Single-precision 16/9 and 4/3.
    const float wide = 1.7777778f;
    const float normal = 1.3333334f;
    // A lone pane in modes 0 or 1 expects its own aspect as width per 100 of height, truncated:
    // 1.7777778 gives 177x100 and 1.2222222 gives 122x100, while a lone 4/3 or 0 pane gives 4x3.
    // With several panes the rows expect the majority of wide against other panes, and a tie or no
    // panes follows panelIsWide. The mode 2 row expects 16x9 and the mode 3 and mode 7 rows expect
    // 4x3, whatever the panes.
    struct Case {
        std::vector<float> aspects;
        bool panelIsWide;
        int mode;
        int width, height;
    } cases[] = {
        {{wide}, false, 0, 177, 100},
        {{wide}, true, 1, 177, 100},  // one pane: its own aspect in window mode too
        {{normal}, true, 0, 4, 3},
        {{0.0f}, true, 0, 4, 3},
        {{1.2222222f}, false, 0, 122, 100},
        {{wide}, false, 3, 4, 3},
        {{normal}, false, 2, 16, 9},
        {{wide, normal, 0.0f}, true, 0, 16, 9},  // one wide, one other: a tie
        {{wide, normal, 0.0f}, false, 0, 4, 3},
        {{wide, wide, normal}, false, 0, 16, 9},
        {{wide, normal, normal}, true, 0, 4, 3},
        // The single-precision 14/9 lies just above the double-precision bound: wide.
        {{14.0f / 9.0f, 14.0f / 9.0f}, false, 0, 16, 9},
        {{1.5555f, 1.5555f}, true, 0, 4, 3},
        {{}, true, 0, 16, 9},
        {{}, false, 0, 4, 3},
        {{normal, normal}, true, 1, 16, 9},
        {{wide, wide}, false, 1, 4, 3},
        {{wide, wide}, true, 7, 4, 3},
    };
    for (const Case& c : cases) {
        AspectRatio r = ChooseDisplayAspect(c.aspects, c.panelIsWide, c.mode);
        EXPECT_EQ(r.width, c.width) << "panes " << c.aspects.size() << " mode " << c.mode << " wide " << c.panelIsWide;
        EXPECT_EQ(r.height, c.height) << "panes " << c.aspects.size() << " mode " << c.mode;
    }
}
