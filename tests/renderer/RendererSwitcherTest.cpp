/*
 * Exercises RendererSwitcher without a window, with fake hardware renderers plugged in through
 * SetRendererFactory and counted through a shared FakeHardwareControl. Each test builds a
 * switcher, sets a render area, then negotiates and delivers a frame as a pane does:
 * NegotiateFrame, then GetFrameBuffer and SubmitFrame with the negotiated size and type. The
 * checks cover the order of fallback at construction, the move to a temporary software renderer
 * when hardware refuses frames and the way back, when the decoder is asked to scale, and that the
 * pane's view state survives type changes. Global switches and factories are reset around every
 * test.
 */
#include <gtest/gtest.h>

#include <random>

#include "FakeRenderers.h"
#include "LogCapture.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"

namespace {

// Switchers without a window: the render area is the pane's output size.
class SwitcherTest : public testing::Test {
protected:
    // Resetting both before and after keeps an availability switch or installed factory left by
    // one test from changing what the next switcher builds.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SetOpenGLAvailable(true);
        SetOpenGLRecommended(true);
        SetDirect3DEnabled(true);
        // A null factory leaves no fake in place, so OpenGL and Direct3D construction goes back to
        // whatever the switcher does without one.
        SetRendererFactory(RENDERER_TYPE_OPENGL, nullptr);
        SetRendererFactory(RENDERER_TYPE_DIRECT3D, nullptr);
    }
    void InstallFake(int type, FakeHardwareControl* control)
    {
        // Every call builds a new fake that shares the caller's control, so created and destroyed
        // counts add up across switchers within a test.
        SetRendererFactory(type, [control](VideoWindow*) { return new FakeHardwareRenderer(nullptr, control); });
    }

    // In-out values of one negotiation. pixelType starts as the caller's preference and the size
    // starts as the decoded frame's, and NegotiateFrame overwrites both.
    struct Negotiated {
        int width, height, pixelType;
        wxRect source;
        bool temporarySoftware;
    };
    static Negotiated Negotiate(RendererSwitcher& s, int width, int height, int preferred = PIXEL_TYPE_YUV420P)
    {
        Negotiated n{width, height, preferred, wxRect(), false};
        // The return value is the switcher's own report that a temporary software renderer is
        // taking the frame.
        n.temporarySoftware = s.NegotiateFrame(&n.width, &n.height, &n.pixelType, &n.source);
        return n;
    }
    // What the pane does after negotiating: fill a buffer and submit it.
    static bool Deliver(RendererSwitcher& s, const Negotiated& n)
    {
        uint8_t* planes[3];
        int pitches[3];
        // A refused buffer means the frame is never submitted, and Deliver reports false.
        if (!s.GetFrameBuffer(n.width, n.height, n.pixelType, planes, pitches))
            return false;
        return s.SubmitFrame(planes, pitches);
    }
};

}  // namespace

TEST_F(SwitcherTest, CreationFallsBackInOrder)
{
    FakeHardwareControl gl, d3d;
    // No D3DX beside the test program and no OpenGL fake: automatic mode ends with software.
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_AUTO);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_SOFTWARE);
        EXPECT_EQ(s.GetRequestedType(), RENDERER_TYPE_AUTO);
        EXPECT_NE(dynamic_cast<SoftwareRenderer*>(s.GetCurrentRenderer()), nullptr);
    }
    // OpenGL not recommended: automatic mode does not even try it, an explicit request does.
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    SetOpenGLRecommended(false);
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_AUTO);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_SOFTWARE);
        EXPECT_EQ(gl.created, 0);
    }
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_OPENGL);
        EXPECT_EQ(gl.created, 1);
    }
    // Direct3D first under automatic mode; an unusable one is deleted and OpenGL follows.
    SetOpenGLRecommended(true);
    InstallFake(RENDERER_TYPE_DIRECT3D, &d3d);
    d3d.usable = false;
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_AUTO);
        // The unusable Direct3D fake was built once and deleted once before OpenGL was tried.
        EXPECT_EQ(d3d.created, 1);
        EXPECT_EQ(d3d.destroyed, 1);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_OPENGL);
    }
    d3d.usable = true;
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_AUTO);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_DIRECT3D);
    }
    // Direct3D switched off: skipped without being constructed.
    SetDirect3DEnabled(false);
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_DIRECT3D);
        // Still 2, the count from the two automatic-mode switchers above, so the disabled Direct3D
        // request built nothing and fell through to software.
        EXPECT_EQ(d3d.created, 2);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_SOFTWARE);
    }
    // The OpenGL set-up withdraws its recommendation while constructing: automatic mode drops it.
    SetRendererFactory(RENDERER_TYPE_OPENGL, [&gl](VideoWindow*) {
        SetOpenGLRecommended(false);
        return new FakeHardwareRenderer(nullptr, &gl);
    });
    {
        RendererSwitcher s(nullptr, RENDERER_TYPE_AUTO);
        EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_SOFTWARE);
        // Equal counts mean every OpenGL fake built in this test, including the one dropped when
        // its factory withdrew the recommendation, was deleted.
        EXPECT_EQ(gl.created, gl.destroyed);
    }
    EXPECT_EQ(d3d.created, d3d.destroyed);
}

TEST_F(SwitcherTest, SupportedTypes)
{
    EXPECT_TRUE(IsRendererTypeSupported(RENDERER_TYPE_AUTO));
    EXPECT_TRUE(IsRendererTypeSupported(RENDERER_TYPE_SOFTWARE));
    EXPECT_TRUE(IsRendererTypeSupported(RENDERER_TYPE_OPENGL));
    SetOpenGLAvailable(false);
    EXPECT_FALSE(IsRendererTypeSupported(RENDERER_TYPE_OPENGL));
    EXPECT_FALSE(IsRendererTypeSupported(RENDERER_TYPE_DIRECT3D));  // no D3DX beside the test program
    FakeHardwareControl d3d;
    InstallFake(RENDERER_TYPE_DIRECT3D, &d3d);
    EXPECT_TRUE(IsRendererTypeSupported(RENDERER_TYPE_DIRECT3D));
    SetDirect3DEnabled(false);
    EXPECT_FALSE(IsRendererTypeSupported(RENDERER_TYPE_DIRECT3D));
    // Type values 4 and -1 are outside the supported set.
    EXPECT_FALSE(IsRendererTypeSupported(4));
    EXPECT_FALSE(IsRendererTypeSupported(-1));
}

TEST_F(SwitcherTest, NegotiationRows)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    struct Case {
        const char* what;
        int frameWidth, frameHeight, paneWidth, paneHeight;
        int width, height;
        wxRect source;
    } cases[] = {
        {"a fifth of the area or less is scaled by the decoder", 1920, 1080, 400, 225, 400, 224, {0, 0, 1920, 1080}},
        {"a large pane gets whole frames", 704, 480, 640, 436, 704, 480, {0, 0, 704, 480}},
        {"odd sizes are made even", 1920, 1080, 401, 225, 400, 224, {0, 0, 1920, 1080}},
        {"letterboxed", 1920, 1080, 300, 300, 300, 168, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
        s.SetRenderArea(0, 0, c.paneWidth, c.paneHeight);
        Negotiated n = Negotiate(s, c.frameWidth, c.frameHeight);
        EXPECT_EQ(n.width, c.width) << c.what;
        EXPECT_EQ(n.height, c.height) << c.what;
        EXPECT_EQ(n.source, c.source) << c.what;
        EXPECT_EQ(n.pixelType, PIXEL_TYPE_YUV420P) << c.what;
        EXPECT_FALSE(n.temporarySoftware) << c.what;
        EXPECT_FALSE(s.IsTemporarySoftware()) << c.what;
        // A changed width is the sign that the decoder was asked to scale, and the view
        // transform's m_prescaled flag must agree with it.
        bool scaled = n.width != c.frameWidth;
        EXPECT_EQ(s.GetDigitalPtzTransform()->m_prescaled, scaled) << c.what;
        if (scaled) {
            // Only a scaled negotiation is expected to log the software scaling message, with both
            // sizes.
            EXPECT_TRUE(log.Contains("Performing software scaling from " + std::to_string(c.frameWidth) + "x" +
                                     std::to_string(c.frameHeight) + " to " + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + "."))
                << c.what;
        }
        EXPECT_TRUE(Deliver(s, n)) << c.what;
    }
}

TEST_F(SwitcherTest, ZoomedViewScalesOnlyTheShownPart)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    s.SetRenderArea(0, 0, 352, 240);
    s.SetFrameSize(1408, 960);
    DigitalPtzTransform* view = s.GetDigitalPtzTransform();
    view->m_enabled = true;
    // An odd-sized view rectangle into a frame four times the pane in each direction.
    view->SetViewRect(351, 241, 705, 481);
    Negotiated n = Negotiate(s, 1408, 960);
    // The decoder is asked for a pane-sized picture, cut from the zoomed part of the frame rather
    // than the whole frame.
    EXPECT_EQ(n.width, 352);
    EXPECT_EQ(n.height, 240);
    // The zoom's part of the frame, even-sized.
    EXPECT_EQ(n.source.width % 2, 0);
    EXPECT_EQ(n.source.height % 2, 0);
    // The view starts at x 351 in the frame, so the cut source must start near it and end inside
    // the 1408-wide frame.
    EXPECT_GE(n.source.x, 300);
    EXPECT_LE(n.source.x + n.source.width, 1408);
}

TEST_F(SwitcherTest, TemporarySoftwareAndTheWayBack)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    LogCapture log;
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    s.SetRenderArea(0, 0, 640, 436);
    BaseRenderer* hardware = s.GetCurrentRenderer();
    s.GetDigitalPtzTransform()->m_enabled = true;
    // Zoom state and aspect are set on the switcher before the switch, so the later checks show
    // that both carry over to the temporary renderer and back.
    s.SetAspectRatio(1.25f);

    // The hardware renderer refuses every frame: a temporary software renderer takes over,
    // keeps the pane state, and gets decoder-scaled BGR pictures.
    gl.acceptsFrames = false;
    Negotiated n = Negotiate(s, 704, 480);
    EXPECT_TRUE(n.temporarySoftware);
    EXPECT_TRUE(s.IsTemporarySoftware());
    // The refused hardware renderer is kept aside rather than deleted, and the actual type still
    // reports OpenGL.
    EXPECT_EQ(s.GetHardwareRenderer(), hardware);
    EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_OPENGL);
    EXPECT_EQ(n.pixelType, PIXEL_TYPE_BGR24);
    // 436 × 1.25 = 545 fits the 640 width, and is taken down to the even 544.
    EXPECT_EQ(n.width, 544);  // 1.25 in a 640x436 pane
    EXPECT_EQ(n.height, 436);
    EXPECT_FLOAT_EQ(s.GetAspectRatio(), 1.25f);
    EXPECT_TRUE(s.GetDigitalPtzTransform()->m_enabled);
    EXPECT_TRUE(log.Contains("Renderer Information - Switched to software rendering. Resolution: 704x480, Format: -1"));
    EXPECT_TRUE(Deliver(s, n));
    EXPECT_TRUE(s.HasFrame());

    // Stable geometry: software keeps getting scaled pictures.
    n = Negotiate(s, 704, 480);
    EXPECT_TRUE(n.temporarySoftware);
    EXPECT_EQ(n.pixelType, PIXEL_TYPE_BGR24);
    EXPECT_EQ(n.width, 544);

    // The hardware takes frames again: whole frames, hardware current, software deleted.
    gl.acceptsFrames = true;
    // The log is cleared so the next check sees only the message of the switch back.
    log.lines.clear();
    n = Negotiate(s, 704, 480);
    EXPECT_FALSE(n.temporarySoftware);
    EXPECT_FALSE(s.IsTemporarySoftware());
    EXPECT_EQ(s.GetCurrentRenderer(), hardware);
    EXPECT_EQ(n.width, 704);
    EXPECT_EQ(n.pixelType, PIXEL_TYPE_YUV420P);
    EXPECT_FLOAT_EQ(s.GetAspectRatio(), 1.25f);
    EXPECT_TRUE(log.Contains("Renderer Information - Switched to hardware rendering. Resolution: 704x480, Format: 0"));
    // The same hardware renderer returns, and none was destroyed over the round trip.
    EXPECT_EQ(gl.destroyed, 0);
}

TEST_F(SwitcherTest, HardwareThatTakesOnlyTheScaledSize)
{
    FakeHardwareControl gl;
    // The fake refuses frames wider than this.
    gl.largestWidth = 1000;  // no 1920-wide frames, but pane-sized pictures are fine
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    s.SetRenderArea(0, 0, 960, 540);
    // A 960x540 picture is a quarter of the frame's area, so the pane alone would not call for
    // decoder scaling. The 960-wide picture is what fits the fake's width limit, and no software
    // fallback is needed.
    Negotiated n = Negotiate(s, 1920, 1080);
    EXPECT_FALSE(s.IsTemporarySoftware());
    EXPECT_EQ(n.width, 960);
    EXPECT_EQ(n.height, 540);
    EXPECT_EQ(n.pixelType, PIXEL_TYPE_YUV420P);
    EXPECT_TRUE(Deliver(s, n));
}

TEST_F(SwitcherTest, FailedFrameBufferSwitchesToSoftware)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    LogCapture log;
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    s.SetRenderArea(0, 0, 640, 436);
    gl.failBuffers = true;
    Negotiated n = Negotiate(s, 704, 480);
    // The failed GetFrameBuffer loses the frame in hand and switches to temporary software.
    EXPECT_FALSE(Deliver(s, n));  // that frame is lost
    EXPECT_TRUE(log.Contains("Renderer Information - Call to GetFrameBuffer failed. Switching to software mode..."));
    EXPECT_TRUE(s.IsTemporarySoftware());
    // The next negotiation already targets the software renderer's BGR24 format.
    n = Negotiate(s, 704, 480);
    EXPECT_EQ(n.pixelType, PIXEL_TYPE_BGR24);
    EXPECT_TRUE(Deliver(s, n));

    // A zero-sized request is no reason to give up the hardware.
    RendererSwitcher other(nullptr, RENDERER_TYPE_OPENGL);
    uint8_t* planes[3];
    int pitches[3];
    // A zero width is refused as bad input and does not count as a hardware failure.
    EXPECT_FALSE(other.GetFrameBuffer(0, 480, PIXEL_TYPE_YUV420P, planes, pitches));
    EXPECT_FALSE(other.IsTemporarySoftware());
}

TEST_F(SwitcherTest, SoftwareRequestedGetsScaledPicturesOnceStable)
{
    LogCapture log;
    RendererSwitcher s(nullptr, RENDERER_TYPE_SOFTWARE);
    s.SetRenderArea(0, 0, 640, 436);
    Negotiated first = Negotiate(s, 704, 480);
    // The first negotiation of a geometry asks for whole frames, and the next one at the same
    // geometry asks for a pane-sized picture.
    EXPECT_EQ(first.width, 704);  // a new geometry starts whole
    EXPECT_EQ(first.pixelType, PIXEL_TYPE_BGR24);
    Negotiated second = Negotiate(s, 704, 480);
    EXPECT_EQ(second.width, 640);
    EXPECT_EQ(second.height, 436);
    EXPECT_EQ(second.pixelType, PIXEL_TYPE_BGR24);
    EXPECT_FALSE(second.temporarySoftware);
    // Called with software already current and requested, it neither marks the renderer temporary
    // nor logs a switch.
    s.SwitchRendering(true);  // already software as requested: nothing, and nothing logged
    EXPECT_FALSE(s.IsTemporarySoftware());
    EXPECT_FALSE(log.Contains("Switched to"));
}

TEST_F(SwitcherTest, TypeChangeKeepsPaneStateAndDropsTheTemporaryRenderer)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    // Records the renderer passed to it, so the test can see which object the switcher forwards.
    struct Drawer : IRendererDrawOverlays {
        void DrawOverlays(IRenderer* renderer, wxDC*) override { seen = renderer; }
        IRenderer* seen = nullptr;
    } drawer;
    s.SetOverlayDrawer(&drawer);
    s.SetRenderArea(0, 0, 704, 480);
    s.SetFrameSize(704, 480);
    DigitalPtzTransform* view = s.GetDigitalPtzTransform();
    view->m_enabled = true;
    view->SetViewRect(100, 80, 352, 240);
    gl.acceptsFrames = false;
    Negotiate(s, 704, 480);
    ASSERT_TRUE(s.IsTemporarySoftware());

    // A type change drops both the temporary software renderer and the hardware renderer it stood
    // in for.
    s.SetType(RENDERER_TYPE_SOFTWARE);
    EXPECT_EQ(gl.destroyed, 1);  // the hardware renderer went with the temporary one
    EXPECT_FALSE(s.IsTemporarySoftware());
    EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_SOFTWARE);
    view = s.GetDigitalPtzTransform();
    EXPECT_TRUE(view->m_enabled);
    int x, y, w, h;
    view->GetViewRect(&x, &y, &w, &h);
    // The view rectangle set before the temporary switch is still there after the type change.
    EXPECT_EQ(wxRect(x, y, w, h), wxRect(100, 80, 352, 240));

    // The pane's drawer is reached through the switcher, with the switcher as the renderer.
    static_cast<IRendererDrawOverlays&>(s).DrawOverlays(s.GetCurrentRenderer(), nullptr);
    EXPECT_EQ(drawer.seen, &s);

    s.SetType(RENDERER_TYPE_OPENGL);
    EXPECT_EQ(s.GetActualType(), RENDERER_TYPE_OPENGL);
    // Going back to OpenGL builds a fresh fake, the second one this test has made.
    EXPECT_EQ(gl.created, 2);
}

namespace {
// A view transform that reports the lens type, used to check the switcher's handling of that type.
class LensView : public ViewTransform {
public:
    int GetType() const override { return TRANSFORM_TYPE_IMMERVISION; }
};
}  // namespace

TEST_F(SwitcherTest, LensViewsAlwaysGetPaneSizedPictures)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    s.SetRenderArea(0, 0, 640, 436);
    // Replaces the pane's transform, so the switcher sees a lens view instead of digital PTZ.
    s.GetTransformHolder()->Replace(std::make_unique<LensView>());
    Negotiated n = Negotiate(s, 704, 480);
    // A lens view gets a picture the size of the pane even though the frame is larger.
    EXPECT_EQ(n.width, 640);
    EXPECT_EQ(n.height, 436);
    EXPECT_FALSE(s.IsTemporarySoftware());
}

// Whatever the pane size, stream size, zoom and hardware mood, a negotiation asks for a picture
// the switcher then grants, cut from inside the decoded frame.
TEST_F(SwitcherTest, RandomNegotiationsAlwaysGetTheirBuffer)
{
    FakeHardwareControl gl;
    InstallFake(RENDERER_TYPE_OPENGL, &gl);
    // No frame below the zoom floor: its whole-frame view, kept as a zoom rectangle into the next
    // stream, would be too small to cut anything from.
    const wxSize frames[] = {{704, 480}, {1920, 1080}, {352, 240}, {176, 144}, {1281, 721}, {82, 62}};
    const wxSize panes[] = {{640, 436}, {400, 225}, {401, 225}, {1, 1}, {3, 2}, {1280, 720}, {90, 700}};
    const int types[] = {RENDERER_TYPE_OPENGL, RENDERER_TYPE_SOFTWARE, RENDERER_TYPE_AUTO};
    // A fixed seed makes the 3000 steps the same on every run, so a failing step can be reproduced
    // from its trace.
    std::mt19937 random(1212);
    RendererSwitcher s(nullptr, RENDERER_TYPE_OPENGL);
    for (int step = 0; step < 3000; ++step) {
        // Cases 0 to 4 change one piece of state; 5, 6 and 7 leave it as it is, so some steps only
        // change the sizes.
        switch (random() % 8) {
        case 0: gl.acceptsFrames = !gl.acceptsFrames; break;
        case 1: gl.largestWidth = random() % 2 ? 100000 : 800; break;
        case 2: s.SetType(types[random() % std::size(types)]); break;
        case 3: {
            DigitalPtzTransform* view = s.GetDigitalPtzTransform();
            view->m_enabled = !view->m_enabled;
            // Zooms at a random point while the view is toggled, so zoom rectangles are carried
            // into whichever stream comes next.
            view->ZoomAt(1, static_cast<int>(random() % 20), -1, -1);
            break;
        }
        case 4: s.SetAspectRatio(random() % 2 ? 0.0f : 16.0f / 9.0f); break;
        default: break;
        }
        const wxSize pane = panes[random() % std::size(panes)];
        const wxSize frame = frames[random() % std::size(frames)];
        s.SetRenderArea(0, 0, pane.x, pane.y);
        Negotiated n = Negotiate(s, frame.x, frame.y);
        SCOPED_TRACE(testing::Message() << "step " << step << " frame " << frame.x << "x" << frame.y << " pane "
                                        << pane.x << "x" << pane.y << " asked " << n.width << "x" << n.height
                                        << " type " << n.pixelType);
        // A switcher that was asked for software must never call its renderer temporary.
        ASSERT_FALSE(s.IsTemporarySoftware() && s.GetRequestedType() == RENDERER_TYPE_SOFTWARE);
        ASSERT_GE(n.source.x, 0);
        ASSERT_GE(n.source.y, 0);
        // GetRight and GetBottom are inclusive, so these keep the source rectangle inside the
        // decoded frame.
        ASSERT_LE(n.source.GetRight(), frame.x - 1);
        ASSERT_LE(n.source.GetBottom(), frame.y - 1);
        // An empty request is skipped without delivery, and the assertion limits it to panes of at
        // most two pixels on the short side.
        if (n.width <= 0 || n.height <= 0 || n.source.IsEmpty()) {
            // Only a pane of a pixel or two has nothing to show.
            ASSERT_LE(std::min(pane.x, pane.y), 2);
            continue;
        }
        // Every non-empty negotiation must get its buffer and submit, whatever renderer is current
        // after the step's changes.
        ASSERT_TRUE(Deliver(s, n));
        ASSERT_TRUE(s.HasFrame());
    }
}
