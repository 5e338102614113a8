#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "renderer/ViewTransform.h"

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

Rect ViewRect(DigitalPtzTransform& t)
{
    Rect r;
    t.GetViewRect(&r.x, &r.y, &r.w, &r.h);
    return r;
}

// A zoomable view of a frame shown in an output area, zoom rectangle given.
DigitalPtzTransform MakeView(int fw, int fh, int ow, int oh, Rect zoom)
{
    DigitalPtzTransform t;
    t.m_enabled = true;
    t.SetFrameSize(fw, fh);
    t.SetOutputSize(ow, oh);
    t.SetViewRect(zoom.x, zoom.y, zoom.w, zoom.h);
    return t;
}

}  // namespace

TEST(DigitalPtzTransform, FitAspectTable)
{
    struct Case {
        int ow, oh;
        float aspect;
        Rect expected;
    } cases[] = {
        {640, 480, 1.3333334f, {0, 0, 640, 480}},
        // Single precision matters: in double 640 / 1.7777778 would truncate to 359.
        {640, 480, 16.0f / 9.0f, {0, 60, 640, 360}},
        {640, 480, 1.35f, {0, 0, 640, 480}},  // within 0.02 of the area: whole area
        {640, 480, 1.0f, {80, 0, 480, 480}},  // pillarbox
        {401, 300, 2.0f, {0, 50, 401, 200}},  // letterbox, odd bar split truncates
        {0, 480, 1.0f, {0, 0, 0, 480}},
        {640, 0, 1.0f, {0, 0, 640, 0}},
    };
    for (const Case& c : cases) {
        DigitalPtzTransform t;
        t.SetOutputSize(c.ow, c.oh);
        Rect r;
        t.FitAspect(c.aspect, &r.x, &r.y, &r.w, &r.h);
        EXPECT_EQ(r, c.expected) << c.ow << "x" << c.oh << " aspect " << c.aspect;
    }
}

TEST(DigitalPtzTransform, AspectRatioSources)
{
    DigitalPtzTransform t;
    EXPECT_EQ(t.GetAspectRatio(), 0.0f);  // no frame yet
    t.SetFrameSize(704, 480);
    t.SetOutputSize(400, 225);
    EXPECT_FLOAT_EQ(t.GetAspectRatio(), 704.0f / 480.0f);
    t.m_aspectOverride = 16.0f / 9.0f;
    EXPECT_FLOAT_EQ(t.GetAspectRatio(), 16.0f / 9.0f);
    t.m_stretch = true;  // stretch wins over the override
    EXPECT_FLOAT_EQ(t.GetAspectRatio(), 400.0f / 225.0f);
    t.SetOutputSize(400, 0);
    EXPECT_EQ(t.GetAspectRatio(), 0.0f);
}

TEST(DigitalPtzTransform, SetFrameSizeKeepsOrResetsZoom)
{
    DigitalPtzTransform t = MakeView(704, 480, 704, 480, {10, 20, 200, 136});
    t.SetFrameSize(1280, 720);  // larger in both directions: zoom stays
    EXPECT_EQ(ViewRect(t), (Rect{10, 20, 200, 136}));
    t.SetFrameSize(1280, 136);  // not strictly larger in height: reset
    EXPECT_EQ(ViewRect(t), (Rect{0, 0, 1280, 136}));
    t.SetViewRect(5, 5, 100, 50);
    t.SetFrameSize(1280, 136);  // same size: nothing happens
    EXPECT_EQ(ViewRect(t), (Rect{5, 5, 100, 50}));
    t.SetFrameSize(160, 120);  // still larger than the 100x50 zoom: kept
    EXPECT_EQ(ViewRect(t), (Rect{5, 5, 100, 50}));
    t.SetFrameSize(90, 120);  // narrower than the zoom: reset
    EXPECT_EQ(ViewRect(t), (Rect{0, 0, 90, 120}));
}

TEST(DigitalPtzTransform, PanStepsAndClamping)
{
    struct Case {
        Rect start;
        bool horizontal;
        int direction, steps;
        Rect expected;
    } cases[] = {
        {{100, 100, 200, 136}, true, 1, 0, {104, 100, 200, 136}},
        {{100, 100, 200, 136}, true, 1, 2, {112, 100, 200, 136}},
        {{100, 100, 200, 136}, true, -1, 2, {88, 100, 200, 136}},
        {{2, 100, 200, 136}, true, -1, 0, {0, 100, 200, 136}},     // stops at the left edge
        {{500, 100, 200, 136}, true, 1, 2, {504, 100, 200, 136}},  // stops at the right edge
        {{600, 100, 200, 136}, true, 0, 2, {504, 100, 200, 136}},  // direction 0 only clamps
        // Vertical steps are scaled by the frame aspect: 4 / (704/480) + 0.5 = 3.227...
        {{100, 100, 200, 136}, false, 1, 0, {100, 103, 200, 136}},
        {{100, 100, 200, 136}, false, -1, 0, {100, 96, 200, 136}},
        {{100, 1, 200, 136}, false, -1, 2, {100, 0, 200, 136}},
        {{100, 340, 200, 136}, false, 1, 2, {100, 344, 200, 136}},
    };
    for (const Case& c : cases) {
        DigitalPtzTransform t = MakeView(704, 480, 704, 480, c.start);
        if (c.horizontal)
            t.PanHorizontally(c.direction, c.steps);
        else
            t.PanVertically(c.direction, c.steps);
        EXPECT_EQ(ViewRect(t), c.expected) << "from " << c.start << (c.horizontal ? " h " : " v ") << c.direction
                                           << "/" << c.steps;
    }
}

TEST(DigitalPtzTransform, ZoomTestAndZoomSteps)
{
    struct Case {
        Rect zoom;
        int direction;
        bool can;
    } tests[] = {
        {{0, 0, 80, 60}, 1, false}, {{0, 0, 81, 60}, 1, false}, {{0, 0, 80, 61}, 1, false},
        {{0, 0, 81, 61}, 1, true},  {{0, 0, 704, 480}, -1, false}, {{0, 0, 704, 479}, -1, true},
        {{0, 0, 80, 60}, 0, true},
    };
    for (const Case& c : tests) {
        DigitalPtzTransform t = MakeView(704, 480, 704, 480, c.zoom);
        EXPECT_EQ(t.CanZoom(c.direction), c.can) << c.zoom << " direction " << c.direction;
    }

    struct ZoomCase {
        Rect start;
        int direction, steps, x, y;
        int ow, oh;
        Rect expected;
    } zooms[] = {
        // In from the whole frame: 680 wide, height from the frame aspect, centred.
        {{0, 0, 704, 480}, 1, 2, -1, -1, 704, 480, {12, 8, 680, 463}},
        // At the smallest width zooming in changes nothing.
        {{300, 200, 80, 54}, 1, 0, -1, -1, 704, 480, {300, 200, 80, 54}},
        // Out past the frame width: the whole frame.
        {{12, 8, 690, 470}, -1, 2, -1, -1, 704, 480, {0, 0, 704, 480}},
        // Towards a point right of centre in a 400x272 output.
        {{100, 100, 400, 272}, 1, 0, 300, 136, 400, 272, {204, 103, 392, 267}},
    };
    for (const ZoomCase& c : zooms) {
        DigitalPtzTransform t = MakeView(704, 480, c.ow, c.oh, c.start);
        t.ZoomAt(c.direction, c.steps, c.x, c.y);
        EXPECT_EQ(ViewRect(t), c.expected) << "from " << c.start << " direction " << c.direction;
    }
}

TEST(DigitalPtzTransform, ZoomToRectHasAFloorAndCentresOnAClick)
{
    // A 10x10 drag maps to fewer than 4800 frame pixels: the floor is 83x57 for 704x480.
    DigitalPtzTransform drag = MakeView(704, 480, 704, 480, {0, 0, 704, 480});
    drag.ZoomToRect(100, 100, 10, 10);
    EXPECT_EQ(ViewRect(drag), (Rect{100, 100, 83, 57}));

    // A click (no rectangle) centres the floor-sized zoom on the point.
    DigitalPtzTransform click = MakeView(704, 480, 704, 480, {0, 0, 704, 480});
    click.ZoomToRect(352, 240, 0, 0);
    EXPECT_EQ(ViewRect(click), (Rect{311, 212, 83, 57}));

    // A click on a transform whose zoom rectangle is still empty (the whole frame) also works.
    DigitalPtzTransform fresh;
    fresh.m_enabled = true;
    fresh.SetOutputSize(704, 480);
    fresh.SetFrameSize(704, 480);
    fresh.SetViewRect(0, 0, 0, 0);
    fresh.ZoomToRect(352, 240, 0, 0);
    EXPECT_EQ(ViewRect(fresh), (Rect{311, 212, 83, 57}));

    // A drag from right to left is turned around, takes the output's aspect and maps 1:1.
    DigitalPtzTransform reverse = MakeView(704, 480, 704, 480, {0, 0, 704, 480});
    reverse.ZoomToRect(400, 300, -300, -150);
    EXPECT_EQ(ViewRect(reverse), (Rect{100, 150, 300, 204}));
}

TEST(DigitalPtzTransform, ZoomedRectsGrowIntoTheBarsBeforeCropping)
{
    struct Case {
        int fw, fh, ow, oh;
        Rect zoom;
        Rect source, destination;
    } cases[] = {
        // 4:3 frame in a 16:9 pane: pillarbox (80, 0, 480, 360). Zoom 1.25 widens the picture
        // into the bars first and shows the full width.
        {640, 480, 640, 360, {64, 48, 512, 384}, {0, 48, 640, 384}, {20, 0, 600, 360}},
        // Zoom 2 fills the pane and crops to its aspect around the zoom centre.
        {640, 480, 640, 360, {160, 120, 320, 240}, {107, 120, 426, 240}, {0, 0, 640, 360}},
        // Unzoomed: the whole frame, fitted.
        {640, 480, 640, 360, {0, 0, 640, 480}, {0, 0, 640, 480}, {80, 0, 480, 360}},
        // No bars: the zoom rectangle keeps the frame aspect.
        {704, 480, 704, 480, {176, 120, 352, 240}, {176, 120, 352, 240}, {0, 0, 704, 480}},
        // A zoom rectangle reaching past the frame shows the whole frame.
        {704, 480, 704, 480, {500, 120, 352, 240}, {0, 0, 704, 480}, {0, 0, 704, 480}},
    };
    for (const Case& c : cases) {
        DigitalPtzTransform t = MakeView(c.fw, c.fh, c.ow, c.oh, c.zoom);
        Rect s, d;
        t.ComputeZoomRects(&s.x, &s.y, &s.w, &s.h, &d.x, &d.y, &d.w, &d.h);
        EXPECT_EQ(s, c.source) << "zoom " << c.zoom;
        EXPECT_EQ(d, c.destination) << "zoom " << c.zoom;
    }
}

TEST(DigitalPtzTransform, PanTestsFollowTheShownSource)
{
    DigitalPtzTransform whole = MakeView(704, 480, 704, 480, {0, 0, 704, 480});
    EXPECT_FALSE(whole.CanPanHorizontally(1));
    EXPECT_FALSE(whole.CanPanHorizontally(-1));
    EXPECT_FALSE(whole.CanPanVertically(1));
    EXPECT_TRUE(whole.CanPanVertically(0));

    DigitalPtzTransform zoomed = MakeView(704, 480, 704, 480, {0, 100, 352, 240});
    EXPECT_TRUE(zoomed.CanPanHorizontally(1));
    EXPECT_FALSE(zoomed.CanPanHorizontally(-1));
    EXPECT_TRUE(zoomed.CanPanVertically(1));
    EXPECT_TRUE(zoomed.CanPanVertically(-1));
}

// Whatever the user does with the mouse wheel, keys and drags, the part of the frame to draw
// stays inside the frame and its destination inside the output.
TEST(DigitalPtzTransform, RandomPanAndZoomKeepRectanglesInside)
{
    const int frames[][2] = {{704, 480}, {640, 480}, {1280, 720}, {352, 240}, {1920, 1080}, {720, 576}, {176, 144}};
    const int outputs[][2] = {{704, 480}, {400, 225}, {401, 301}, {1, 1}, {3, 2}, {1280, 200}, {90, 700}, {640, 360}};
    const float overrides[] = {0.0f, 16.0f / 9.0f, 4.0f / 3.0f, 1.0f};
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        const int* frame = frames[random() % std::size(frames)];
        const int* nextFrame = frames[random() % std::size(frames)];
        const int* output = outputs[random() % std::size(outputs)];
        DigitalPtzTransform t;
        t.m_enabled = true;
        t.SetOutputSize(output[0], output[1]);
        t.SetFrameSize(frame[0], frame[1]);
        t.m_aspectOverride = overrides[random() % std::size(overrides)];
        t.m_stretch = random() % 4 == 0;
        for (int step = 0; step < 60; ++step) {
            int direction = static_cast<int>(random() % 3) - 1;
            int steps = static_cast<int>(random() % 4);
            int x = static_cast<int>(random() % (output[0] + 40)) - 20;
            int y = static_cast<int>(random() % (output[1] + 40)) - 20;
            if (step == 30) {  // the stream changes size under a zoomed view
                frame = nextFrame;
                t.SetFrameSize(frame[0], frame[1]);
            }
            switch (random() % 6) {
            case 0: t.PanHorizontally(direction, steps); break;
            case 1: t.PanVertically(direction, steps); break;
            case 2: t.Zoom(direction, steps); break;
            case 3: t.ZoomAt(direction, steps, x, y); break;
            case 4: t.ZoomToRect(x, y, static_cast<int>(random() % 200) - 100, static_cast<int>(random() % 200) - 100); break;
            case 5: t.ZoomToRect(x, y, 0, 0); break;
            }
            Rect s, d;
            t.ComputeZoomRects(&s.x, &s.y, &s.w, &s.h, &d.x, &d.y, &d.w, &d.h);
            SCOPED_TRACE(testing::Message() << "frame " << frame[0] << "x" << frame[1] << " output " << output[0] << "x"
                                            << output[1] << " round " << round << " step " << step << " view "
                                            << ViewRect(t) << " source " << s << " destination " << d);
            ASSERT_GE(d.x, 0);
            ASSERT_GE(d.y, 0);
            ASSERT_LE(d.x + d.w, output[0]);
            ASSERT_LE(d.y + d.h, output[1]);
            // Even where nothing is drawn (an empty destination) the source stays in the frame.
            ASSERT_GT(s.w, 0);
            ASSERT_GT(s.h, 0);
            ASSERT_GE(s.x, 0);
            ASSERT_GE(s.y, 0);
            ASSERT_LE(s.x + s.w, frame[0]);
            ASSERT_LE(s.y + s.h, frame[1]);
        }
    }
}

namespace {

class FakeLens : public ViewTransform {
public:
    int GetType() const override { return TRANSFORM_TYPE_SENTRY360; }
};

}  // namespace

TEST(TransformHolder, KeepsDigitalPtzAndFallsBackFromLenses)
{
    TransformHolder holder;
    ASSERT_EQ(holder.Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);
    auto* ptz = static_cast<DigitalPtzTransform*>(holder.Get());
    ptz->SetFrameSize(704, 480);
    ptz->SetViewRect(10, 20, 300, 200);
    holder.UseDigitalPtz();
    EXPECT_EQ(holder.Get(), ptz);  // same transform, same zoom
    EXPECT_EQ(ViewRect(*ptz), (Rect{10, 20, 300, 200}));

    holder.Replace(std::make_unique<FakeLens>());
    EXPECT_EQ(holder.Get()->GetType(), TRANSFORM_TYPE_SENTRY360);
    holder.Replace(nullptr);  // never empty
    ASSERT_NE(holder.Get(), nullptr);
    holder.UseDigitalPtz();
    EXPECT_EQ(holder.Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);

    TransformHolder lensHolder;
    lensHolder.Replace(std::make_unique<FakeLens>());
    lensHolder.CopyFrom(holder);
    EXPECT_EQ(lensHolder.Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);
}

TEST(ViewTransform, BaseDefaults)
{
    ViewTransform base;
    base.m_frameWidth = 352;
    base.m_frameHeight = 288;
    Rect r;
    base.GetViewRect(&r.x, &r.y, &r.w, &r.h);
    EXPECT_EQ(r, (Rect{0, 0, 352, 288}));
    EXPECT_TRUE(base.IsViewModeSupported(0));
    EXPECT_FALSE(base.IsViewModeSupported(1));
    EXPECT_FLOAT_EQ(base.AdjustAspectRatio(2.0f, 1.25f), 1.25f);
    FakeLens lens;
    EXPECT_FALSE(lens.UsesDigitalPtz(0));
    EXPECT_TRUE(DigitalPtzTransform().UsesDigitalPtz(3));
}

// A view rectangle can come from a damaged or hostile view-settings file: whatever its values,
// the pane operations stay defined and the part of the frame to draw stays inside the frame.
TEST(DigitalPtzTransform, ViewRectFromAFileCannotEscapeTheFrame)
{
    const int big = std::numeric_limits<int>::max();
    const int small = std::numeric_limits<int>::min();
    const Rect rects[] = {
        {big, big, big, big},       {big - 10, 0, 100, 100}, {0, big - 10, 100, 100}, {small, small, 100, 100},
        {small, 0, big, 100},       {-500, -500, 100, 80},   {100, 100, -50, -40},    {0, 0, small, small},
        {10, 10, 1, big},           {10, 10, big, 1},        {600, 400, 2000, 2000},  {-1, -1, 704, 480},
        {1, 20, 1, 2},              {5, 5, 2, 1},            {703, 479, 1, 1},
    };
    for (const Rect& start : rects) {
        for (int operation = 0; operation < 9; ++operation) {
            DigitalPtzTransform t = MakeView(704, 480, 640, 360, {0, 0, 704, 480});
            t.SetViewRect(start.x, start.y, start.w, start.h);
            switch (operation) {
            case 0: break;
            case 1: t.PanHorizontally(1, 2); break;
            case 2: t.PanHorizontally(-1, 2); break;
            case 3: t.PanVertically(1, 2); break;
            case 4: t.PanVertically(-1, 2); break;
            case 5: t.ZoomAt(1, 2, 600, 300); break;
            case 6: t.ZoomAt(-1, 2, 10, 10); break;
            case 7: t.ZoomToRect(100, 50, 200, 100); break;
            case 8: t.ZoomToRect(320, 180, 0, 0); break;
            }
            t.CanPanHorizontally(1);
            t.CanPanHorizontally(-1);
            t.CanPanVertically(1);
            t.CanPanVertically(-1);
            Rect s, d;
            t.ComputeZoomRects(&s.x, &s.y, &s.w, &s.h, &d.x, &d.y, &d.w, &d.h);
            SCOPED_TRACE(testing::Message() << "view " << start << " operation " << operation << " source " << s
                                            << " destination " << d);
            EXPECT_GT(s.w, 0);
            EXPECT_GT(s.h, 0);
            EXPECT_GE(s.x, 0);
            EXPECT_GE(s.y, 0);
            EXPECT_LE(static_cast<int64_t>(s.x) + s.w, 704);
            EXPECT_LE(static_cast<int64_t>(s.y) + s.h, 480);
            EXPECT_GE(d.x, 0);
            EXPECT_GE(d.y, 0);
            EXPECT_LE(d.x + d.w, 640);
            EXPECT_LE(d.y + d.h, 360);
        }
    }
}

TEST(DigitalPtzTransform, ViewRectFromAFileBeforeTheFirstFrame)
{
    // A recording's settings give a pane its view before the pane's camera has sent a picture;
    // with a display aspect chosen (or stretching), the pane already has a picture area.
    for (int stretch = 0; stretch < 2; ++stretch) {
        DigitalPtzTransform t = MakeView(0, 0, 640, 360, {16, 8, 160, 120});
        t.m_aspectOverride = 4.0f / 3.0f;
        t.m_stretch = stretch != 0;
        Rect s, d;
        t.ComputeZoomRects(&s.x, &s.y, &s.w, &s.h, &d.x, &d.y, &d.w, &d.h);
        EXPECT_EQ(s, (Rect{0, 0, 0, 0}));
        EXPECT_FALSE(t.CanPanHorizontally(1));
        EXPECT_FALSE(t.CanPanVertically(-1));

        // The first picture keeps the view, which then lies inside it.
        t.SetFrameSize(704, 480);
        EXPECT_EQ(ViewRect(t), (Rect{16, 8, 160, 120}));
        t.ComputeZoomRects(&s.x, &s.y, &s.w, &s.h, &d.x, &d.y, &d.w, &d.h);
        EXPECT_GT(s.w, 0);
        EXPECT_GT(s.h, 0);
        EXPECT_GE(s.x, 0);
        EXPECT_LE(static_cast<int64_t>(s.x) + s.w, 704);
        EXPECT_LE(static_cast<int64_t>(s.y) + s.h, 480);
    }
}
