/*
 * Tests BaseRenderer through the PlainRenderer fake: pixel type negotiation and frame buffers, and
 * the rectangles ComputeRects and GetFrameRects derive from render area, frame size, digital PTZ
 * view and prescaling. It also covers aspect state and CopyStateTo. LensStub is a minimal
 * ViewTransform put into the transform holder to act as a lens.
 */
#include <gtest/gtest.h>

#include "FakeRenderers.h"
#include "renderer/ViewTransform.h"

namespace {

// Returns the destination ComputeRects fills and, when asked, the source rectangle as well.
wxRect Destination(BaseRenderer& r, int fw, int fh, bool useView, wxRect* source = nullptr)
{
    wxRect d, s;
    r.ComputeRects(fw, fh, &d, &s, useView);
    if (source)
        *source = s;
    return d;
}

class LensStub : public ViewTransform {
public:
    // Mode and position are only stored in members and read back, so the copied state can be
    // checked.
    int GetType() const override { return TRANSFORM_TYPE_VIVOTEK; }
    int GetViewMode() const override { return m_mode; }
    void SetViewMode(int mode) override { m_mode = mode; }
    void SetPosition(float pan, float tilt, float zoom) override { m_pan = pan, m_tilt = tilt, m_zoom = zoom; }
    void GetPosition(float* pan, float* tilt, float* zoom) override { *pan = m_pan, *tilt = m_tilt, *zoom = m_zoom; }
    int m_mode = 0;
    float m_pan = 0, m_tilt = 0, m_zoom = 0;
};

}  // namespace

TEST(BaseRenderer, FrameBufferNegotiation)
{
    // Built with no window and only YUV420P and NV12 accepted; no pixel type is held until a
    // buffer is granted.
    PlainRenderer r(nullptr, {PIXEL_TYPE_YUV420P, PIXEL_TYPE_NV12});
    EXPECT_EQ(r.GetPixelType(), PIXEL_TYPE_NONE);
    uint8_t* planes[3] = {};
    int pitches[3] = {1, 1, 1};
    // Empty and negative sizes are refused and nothing is recorded.
    for (auto size : {std::pair{0, 480}, std::pair{704, 0}, std::pair{-704, 480}, std::pair{704, -2}}) {
        EXPECT_FALSE(r.GetFrameBuffer(size.first, size.second, PIXEL_TYPE_YUV420P, planes, pitches));
        EXPECT_EQ(r.GetPixelType(), PIXEL_TYPE_NONE);
    }
    // BGR24 is not in the accepted list, so it is refused.
    EXPECT_FALSE(r.GetFrameBuffer(704, 480, PIXEL_TYPE_BGR24, planes, pitches));
    ASSERT_TRUE(r.GetFrameBuffer(704, 480, PIXEL_TYPE_NV12, planes, pitches));
    EXPECT_EQ(r.GetPixelType(), PIXEL_TYPE_NV12);
    // This renderer grants the buffer without memory: plane 0 is null and its pitch is zero.
    EXPECT_EQ(pitches[0], 0);
    EXPECT_EQ(planes[0], nullptr);
    // The current geometry is always renderable, whatever else the renderer supports.
    EXPECT_TRUE(r.CanRender(704, 480, PIXEL_TYPE_NV12));
    EXPECT_FALSE(r.CanRender(704, 480, PIXEL_TYPE_RGB24));

    EXPECT_FALSE(r.HasFrame());
    // Submitting marks a frame as held until ClearFrame drops it.
    EXPECT_TRUE(r.SubmitFrame(planes, pitches));
    EXPECT_TRUE(r.HasFrame());
    r.ClearFrame();
    EXPECT_FALSE(r.HasFrame());

    // The single-plane form refuses a multi-plane answer only when planes 1 and 2 get pitches.
    void* plane = nullptr;
    int pitch = -1;
    // The single-plane overload takes one pointer and one pitch, still succeeds for planar
    // YUV420P, and writes a pitch of 0.
    EXPECT_TRUE(r.GetFrameBuffer(352, 240, PIXEL_TYPE_YUV420P, &plane, &pitch));
    EXPECT_EQ(pitch, 0);
}

TEST(BaseRenderer, RectanglesFollowViewAreaAndPrescaling)
{
    PlainRenderer r;
    r.SetRenderArea(0, 0, 640, 480);
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(r.GetFrameBuffer(1280, 720, PIXEL_TYPE_YUV420P, planes, pitches));
    r.SetFrameSize(1280, 720);
    // 1280 x 720 fits 640 x 480 at half scale, as 640 x 360, centred with (480 - 360) / 2 = 60
    // rows above.
    EXPECT_EQ(Destination(r, 1280, 720, false), wxRect(0, 60, 640, 360));

    // A render area: computed for its size, moved by its corner.
    r.SetRenderArea(10, 20, 300, 200);
    wxRect source;
    // 300 / 1280 of 720 rows is 168.75, cut to 168. That leaves (200 - 168) / 2 = 16 rows above,
    // which are added to the area's top of 20.
    EXPECT_EQ(Destination(r, 1280, 720, false, &source), wxRect(10, 20 + 16, 300, 168));
    EXPECT_EQ(source, wxRect(0, 0, 1280, 720));

    // Zoomed: the view decides; for a frame of another size the whole frame is fitted.
    r.SetRenderArea(0, 0, 640, 360);
    DigitalPtzTransform* view = r.GetDigitalPtzTransform();
    view->m_enabled = true;
    view->SetViewRect(320, 180, 640, 360);
    // With the view enabled, its rectangle becomes the source, and here it fills the whole 640 x
    // 360 area.
    EXPECT_EQ(Destination(r, 1280, 720, false, &source), wxRect(0, 0, 640, 360));
    EXPECT_EQ(source, wxRect(320, 180, 640, 360));
    EXPECT_EQ(r.GetSourceRect(), wxRect(320, 180, 640, 360));
    EXPECT_EQ(Destination(r, 352, 240, false, &source), wxRect(0, 0, 640, 360));
    EXPECT_EQ(source, wxRect(0, 0, 352, 240));

    // Pre-scaled 320x180 pictures of a 1280x720 view: shown whole with their own aspect,
    // while the source rectangle still describes the decoded frame's zoom.
    view->m_prescaled = true;
    ASSERT_TRUE(r.GetFrameBuffer(320, 180, PIXEL_TYPE_YUV420P, planes, pitches));
    wxRect d;
    r.GetFrameRects(&d, &source);
    EXPECT_EQ(source, wxRect(0, 0, 320, 180));
    EXPECT_EQ(d, wxRect(0, 0, 640, 360));
    r.SetRenderArea(0, 0, 400, 400);
    r.GetFrameRects(&d, &source);
    // In a 400 x 400 area the 16:9 picture is 400 x 225, with (400 - 225) / 2 = 87.5 rows above,
    // truncated to 87.
    EXPECT_EQ(d, wxRect(0, 87, 400, 225));
    r.SetRenderArea(0, 0, 640, 360);
    EXPECT_EQ(r.GetSourceRect(), wxRect(320, 180, 640, 360));
}

TEST(BaseRenderer, AspectStateAndDisplayAspect)
{
    PlainRenderer r;
    r.SetFrameSize(704, 480);
    EXPECT_EQ(r.GetDisplayAspectRatio(), 0.0f);  // no frame yet
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(r.GetFrameBuffer(704, 480, PIXEL_TYPE_YUV420P, planes, pitches));
    r.SubmitFrame(planes, pitches);
    // After a frame, the display aspect is the frame's own 704 / 480 until SetAspectRatio
    // overrides it.
    EXPECT_FLOAT_EQ(r.GetDisplayAspectRatio(), 704.0f / 480.0f);
    r.SetAspectRatio(16.0f / 9.0f);
    EXPECT_FLOAT_EQ(r.GetAspectRatio(), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(r.GetDisplayAspectRatio(), 16.0f / 9.0f);
    r.ResetAspectRatio();
    // Reset puts the stored aspect back to 0.
    EXPECT_EQ(r.GetAspectRatio(), 0.0f);
    r.SetStretchToFit(true);
    EXPECT_TRUE(r.GetStretchToFit());
}

TEST(BaseRenderer, ActiveTransformAndStateCopy)
{
    PlainRenderer from;
    from.SetRenderArea(5, 6, 640, 480);
    from.SetFrameSize(704, 480);
    from.SetAspectRatio(1.5f);
    from.SetStretchToFit(true);
    DigitalPtzTransform* view = from.GetDigitalPtzTransform();
    // Without a lens, the digital PTZ transform is the active one.
    EXPECT_EQ(from.GetActiveTransform(), view);
    view->m_enabled = true;
    view->SetViewRect(100, 50, 352, 240);
    struct Drawer : IRendererDrawOverlays {
        void DrawOverlays(IRenderer*, wxDC*) override {}
    } drawer;
    from.SetOverlayDrawer(&drawer);

    PlainRenderer to;
    from.CopyStateTo(&to);
    EXPECT_TRUE(to.GetStretchToFit());
    EXPECT_FLOAT_EQ(to.GetAspectRatio(), 1.5f);
    EXPECT_EQ(to.GetRenderArea(), wxRect(5, 6, 640, 480));
    EXPECT_EQ(to.GetFrameSize(), wxSize(704, 480));
    DigitalPtzTransform* copied = to.GetDigitalPtzTransform();
    EXPECT_TRUE(copied->m_enabled);
    int x, y, w, h;
    copied->GetViewRect(&x, &y, &w, &h);
    EXPECT_EQ(wxRect(x, y, w, h), wxRect(100, 50, 352, 240));
    EXPECT_EQ(to.GetSourceRect(), from.GetSourceRect());
    // The state copy does not carry the held frame across.
    EXPECT_FALSE(to.HasFrame());

    // With a lens held, the lens is the active transform and its state goes across (here the
    // lens copy falls back to digital PTZ, which takes enabled and position).
    view->m_enabled = false;
    auto lens = std::make_unique<LensStub>();
    lens->m_enabled = true;
    LensStub* held = lens.get();
    from.GetTransformHolder()->Replace(std::move(lens));
    EXPECT_EQ(from.GetActiveTransform(), held);
    PlainRenderer other;
    from.CopyStateTo(&other);
    EXPECT_TRUE(other.GetActiveTransform()->m_enabled);
}

TEST(NormalizeRect, TurnsNegativeSizesAround)
{
    EXPECT_EQ(NormalizeRect(10, 20, 30, 40), wxRect(10, 20, 30, 40));
    // A negative width moves the left edge: x 10 with width -30 becomes x -20 with width 30, and
    // heights work the same way.
    EXPECT_EQ(NormalizeRect(10, 20, -30, 40), wxRect(-20, 20, 30, 40));
    EXPECT_EQ(NormalizeRect(10, 20, -30, -40), wxRect(-20, -20, 30, 40));
}
