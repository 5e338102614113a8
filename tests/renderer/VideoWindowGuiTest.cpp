#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "FakeRenderers.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"
#include "support/ScreenGrab.h"

namespace {

// Pumps events until the condition holds or a generous while passes (the machine may be loaded).
template <typename Condition>
bool WaitFor(Condition condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The pane's side: delivers a frame when asked and draws an overlay, noting the order.
class Pane : public IRendererGetFrame, public IRendererDrawOverlays {
public:
    void GetFrame(VideoWindow* window) override
    {
        events.push_back("frame");
        RendererSwitcher* s = window->GetSwitcher();
        int width = 64, height = 48, pixelType = PIXEL_TYPE_YUV420P;
        wxRect source;
        s->NegotiateFrame(&width, &height, &pixelType, &source);
        uint8_t* planes[3];
        int pitches[3];
        if (pixelType == PIXEL_TYPE_BGR24 && s->GetFrameBuffer(width, height, pixelType, planes, pitches)) {
            memset(planes[0], 200, static_cast<size_t>(pitches[0]) * height);
            s->SubmitFrame(planes, pitches);
        }
    }
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override
    {
        events.push_back("overlays");
        drawnBy = renderer;
        outputDuringDraw = renderer->GetOutputSize();
        hadFrame = renderer->HasFrame();
        renderer->FillRect(dc, 0, 0, 4, 4, *wxRED);
    }
    std::vector<std::string> events;
    IRenderer* drawnBy = nullptr;
    wxSize outputDuringDraw;
    bool hadFrame = false;
};

class VideoWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(400, 300));
        m_panel = new wxPanel(m_frame);
        m_window = new VideoWindow("Renderer", m_panel, RENDERER_TYPE_SOFTWARE, wxID_ANY, wxPoint(10, 10),
                                   wxSize(160, 120));
        m_frame->Show();
    }
    void TearDown() override { m_frame->Destroy(); wxTheApp->Yield(true); }

    int Count(const Pane& pane, const std::string& what)
    {
        return static_cast<int>(std::count(pane.events.begin(), pane.events.end(), what));
    }

    Pane pane;  // outlives the window, which may still paint while it is destroyed
    wxFrame* m_frame = nullptr;
    wxPanel* m_panel = nullptr;
    VideoWindow* m_window = nullptr;
};

}  // namespace

TEST_F(VideoWindowTest, PaintsThroughItsSwitcher)
{
    EXPECT_EQ(m_window->GetName(), "Renderer");
    EXPECT_EQ(m_window->GetBackgroundStyle(), wxBG_STYLE_PAINT);  // never erased by the system
    ASSERT_NE(m_window->GetSwitcher(), nullptr);
    EXPECT_EQ(m_window->GetSwitcher()->GetRequestedType(), RENDERER_TYPE_SOFTWARE);

    // Before the pane sets itself as frame source: only the background, no frame asked for.
    m_window->GetSwitcher()->SetOverlayDrawer(&pane);
    m_window->Refresh();
    m_window->Update();
    ASSERT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0; }));
    EXPECT_EQ(Count(pane, "frame"), 0);
    EXPECT_FALSE(pane.hadFrame);

    m_window->SetFrameSource(&pane);
    pane.events.clear();
    m_window->Refresh();
    m_window->Update();
    ASSERT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0; }));
    ASSERT_GE(pane.events.size(), 2u);
    EXPECT_EQ(pane.events[0], "frame");  // the frame is fetched before the renderer draws
    EXPECT_EQ(pane.events[1], "overlays");
    EXPECT_TRUE(pane.hadFrame);
    EXPECT_EQ(pane.drawnBy, m_window->GetSwitcher());
    EXPECT_EQ(pane.outputDuringDraw, m_window->GetClientSize());

    // Resizing repaints.
    pane.events.clear();
    m_window->SetSize(200, 150);
    ASSERT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0; }));
    EXPECT_EQ(pane.outputDuringDraw, wxSize(200, 150));
}

// Every new picture repaints the pane: the panel under it must not be painted each time (on X11
// the pane has a window of its own), while a repaint of the panel still reaches it.
TEST_F(VideoWindowTest, APaneRepaintsWithoutThePanelUnderIt)
{
    int panelPaints = 0;
    m_panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(m_panel);
        ++panelPaints;
    });
    m_window->GetSwitcher()->SetOverlayDrawer(&pane);
    m_window->SetFrameSource(&pane);
    m_panel->Refresh();
    m_panel->Update();
    ASSERT_TRUE(WaitFor([&] { return panelPaints > 0 && Count(pane, "overlays") > 0; }));
    testsupport::SettleToolkit();  // the first paints are over
    const int before = panelPaints;
    for (int i = 1; i <= 5; ++i) {
        pane.events.clear();
        m_window->Refresh();
        m_window->Update();
        ASSERT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0; })) << i;
    }
    EXPECT_EQ(panelPaints, before);
    m_panel->RefreshRect(wxRect(200, 200, 20, 20));
    m_panel->Update();
    EXPECT_TRUE(WaitFor([&] { return panelPaints > before; }));
}

TEST_F(VideoWindowTest, ReplacingTheSoftwareRendererRepaintsTheWindow)
{
    m_window->GetSwitcher()->SetOverlayDrawer(&pane);
    m_window->Update();
    testsupport::SettleToolkit();  // the first paints are over
    pane.events.clear();
    // A new software renderer: Direct3D off, and OpenGL on Xvfb's Mesa is not recommended.
    SetDirect3DEnabled(false);
    m_window->GetSwitcher()->SetType(RENDERER_TYPE_AUTO);
    SetDirect3DEnabled(true);
    EXPECT_EQ(m_window->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
    // No stale picture stays: the old renderer has the window repainted with the new one.
    EXPECT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0; }));
}

// A hardware renderer that refuses the pane's frames: the temporary software renderer shows the
// picture and still lets the pane draw its overlays through the switcher.
TEST_F(VideoWindowTest, TemporarySoftwareRendererKeepsThePaneOverlays)
{
    FakeHardwareControl gl;
    gl.acceptsFrames = false;
    SetRendererFactory(RENDERER_TYPE_OPENGL, [&gl](VideoWindow* window) { return new FakeHardwareRenderer(window, &gl); });
    RendererSwitcher* s = m_window->GetSwitcher();
    s->SetType(RENDERER_TYPE_OPENGL);
    ASSERT_EQ(s->GetActualType(), RENDERER_TYPE_OPENGL);
    s->SetOverlayDrawer(&pane);
    m_window->SetFrameSource(&pane);
    m_window->Refresh();
    m_window->Update();
    EXPECT_TRUE(WaitFor([&] { return Count(pane, "overlays") > 0 && pane.hadFrame; }));
    EXPECT_TRUE(s->IsTemporarySoftware());
    EXPECT_EQ(pane.drawnBy, s);

    s->SetType(RENDERER_TYPE_SOFTWARE);  // the fake goes before its control does
    SetRendererFactory(RENDERER_TYPE_OPENGL, nullptr);
    EXPECT_EQ(gl.created, gl.destroyed);
}

TEST_F(VideoWindowTest, MouseAndKeysReachThePanePanel)
{
    int clicks = 0, keys = 0;
    m_panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) { ++clicks; });
    m_panel->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent&) { ++keys; });

    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(m_window);
    m_window->HandleWindowEvent(click);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(m_window);
    m_window->HandleWindowEvent(key);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(keys, 1);

    // An ordinary child window keeps them to itself, which is why the video window differs.
    wxWindow plain(m_panel, wxID_ANY);
    wxMouseEvent other(wxEVT_LEFT_DOWN);
    other.SetEventObject(&plain);
    plain.HandleWindowEvent(other);
    EXPECT_EQ(clicks, 1);
}

TEST_F(VideoWindowTest, OutputSizeIsTheWindowOutsideRenderAndTheDcInside)
{
    RendererSwitcher* s = m_window->GetSwitcher();
    EXPECT_EQ(s->GetOutputSize(), m_window->GetClientSize());
    s->SetOverlayDrawer(&pane);
    wxBitmap bitmap(50, 40, 24);
    {
        wxMemoryDC dc(bitmap);
        s->Render(dc);
    }
    EXPECT_EQ(pane.outputDuringDraw, wxSize(50, 40));
    EXPECT_EQ(s->GetOutputSize(), m_window->GetClientSize());
}

TEST_F(VideoWindowTest, FontFittingAndTextAlignment)
{
    SoftwareRenderer r(m_window);
    wxFont font(wxFontInfo(20));
    const wxString text = "Camera 01 2026-12-12 13:45:00";
    wxSize extent = r.GetTextExtent(text, font);
    ASSERT_GT(extent.x, 0);
    EXPECT_EQ(r.GetTextHeight(font), r.GetTextExtent("A", font).y);

    // Fits already (the window is 160 wide, so measure against a short text): unchanged.
    wxFont small(wxFontInfo(8));
    EXPECT_EQ(r.FitFont(small, "A", 0, 0).GetPointSize(), 8);
    // Too long for the window: shrinks until it fits, never below 1 point.
    wxFont fitted = r.FitFont(font, text, 0, 0);
    EXPECT_LT(fitted.GetPointSize(), 20);
    wxSize fittedExtent = r.GetTextExtent(text, fitted);
    EXPECT_TRUE(fittedExtent.x <= 160 || fitted.GetPointSize() == 1);
    EXPECT_EQ(r.FitFont(font, text, 1000, 1000).GetPointSize(), 1);

    // Centred both ways: (width - text width) = 7 gives an offset of 3.
    wxPoint centred = r.AlignText(text, font, 10, 20, extent.x + 7, extent.y + 7, 0x900);
    EXPECT_EQ(centred, wxPoint(13, 23));
    EXPECT_EQ(r.AlignText(text, font, 10, 20, extent.x + 7, extent.y + 7, 0x600),
              wxPoint(17, 27));  // right and bottom
    EXPECT_EQ(r.AlignText(text, font, 10, 20, 5, 5, 0), wxPoint(10, 20));
}

// A pane's time text as the panel draws it: inside a 4-pixel status border, in a box with a
// 10-pixel margin, shrunk to fit. The text must stay in its box, not run to the pane's edge.
TEST_F(VideoWindowTest, FittedTextStaysInsideItsBox)
{
    struct Overlay : IRendererDrawOverlays {
        int alignment = 0;
        void DrawOverlays(IRenderer* renderer, wxDC* dc) override
        {
            const wxSize size = dc->GetSize();
            renderer->DrawRect(dc, 0, 0, size.x, size.y, wxColour(0, 200, 0), 4);
            wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
            font.SetWeight(wxFONTWEIGHT_BOLD);
            font.SetPointSize(12);
            renderer->DrawText(dc, "10:00:04.133  (GMT+0:00) 07/11/13", font, wxColour(255, 255, 0), 10, 10,
                               size.x - 20, size.y - 20, alignment, true);
        }
    } overlay;
    m_window->SetSize(218, 163);
    RendererSwitcher* s = m_window->GetSwitcher();
    s->SetOverlayDrawer(&overlay);
    const wxRect box(10, 10, 218 - 20, 163 - 20);
    for (int alignment : {0, 0x200, 0x900, 0x600}) {
        SCOPED_TRACE(alignment);
        overlay.alignment = alignment;
        wxBitmap bitmap(218, 163, 24);
        {
            wxMemoryDC dc(bitmap);
            s->Render(dc);
        }
        const wxImage image = bitmap.ConvertToImage();
        int outside = 0, borderLost = 0, left = 218, right = -1;
        for (int y = 0; y < 163; ++y)
            for (int x = 0; x < 218; ++x) {
                const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                const bool border = x < 4 || y < 4 || x >= 214 || y >= 159;
                if (border) {
                    borderLost += (r != 0 || g != 200) ? 1 : 0;
                } else if (r - b > 40) {  // any trace of the yellow text on the grey background
                    outside += box.Contains(x, y) ? 0 : 1;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(borderLost, 0);
        EXPECT_GT(right - left, box.width / 2);  // still readable, not shrunk away
    }
    s->SetOverlayDrawer(nullptr);
}

// A picture bright on its left half, dark on its right.
class HalfBrightPane : public IRendererGetFrame {
public:
    void GetFrame(VideoWindow* window) override
    {
        RendererSwitcher* s = window->GetSwitcher();
        int width = 64, height = 48, pixelType = PIXEL_TYPE_BGR24;
        wxRect source;
        s->NegotiateFrame(&width, &height, &pixelType, &source);
        uint8_t* planes[3];
        int pitches[3];
        if (pixelType == PIXEL_TYPE_BGR24 && s->GetFrameBuffer(width, height, pixelType, planes, pitches)) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    memset(planes[0] + static_cast<size_t>(y) * pitches[0] + x * 3, x < width / 2 ? 230 : 0, 3);
            s->SubmitFrame(planes, pitches);
            ++frames;
        }
    }
    int frames = 0;
};

// In a right-to-left window (Arabic, Hebrew) the picture is not mirrored.
TEST(VideoWindowDirection, RightToLeftWindowsShowThePictureUnmirrored)
{
    HalfBrightPane pane;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(0, 0), wxSize(300, 200));
    // As an Arabic or Hebrew catalog turns the program's windows; children follow their parent.
    frame->SetLayoutDirection(wxLayout_RightToLeft);
    auto* panel = new wxPanel(frame);
    auto* window = new VideoWindow("Renderer", panel, RENDERER_TYPE_SOFTWARE, wxID_ANY, wxPoint(10, 10),
                                   wxSize(160, 120));
    EXPECT_EQ(panel->GetLayoutDirection(), wxLayout_RightToLeft);
    window->SetFrameSource(&pane);
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    window->Refresh();
    window->Update();
    ASSERT_TRUE(WaitFor([&] { return pane.frames > 0; }));

    const wxRect r = window->GetScreenRect();
    const wxImage image = testsupport::GrabSettled(r);
    ASSERT_TRUE(image.IsOk());
    EXPECT_GT(image.GetRed(r.width / 4, r.height / 2), 150);
    EXPECT_LT(image.GetRed(r.width * 3 / 4, r.height / 2), 80);
    window->SetFrameSource(nullptr);
    frame->Destroy();
    wxTheApp->Yield(true);
}
