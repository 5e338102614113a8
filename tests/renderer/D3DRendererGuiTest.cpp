// The Direct3D renderer on our software device, in real pane windows: device creation and its
// pause, capability and format tests, lost devices and resets, frame surfaces, drawing, and
// pictures and overlays compared with the software renderer's on screen.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/d3d9/D3D9TestControl.h"
#include "renderer/D3DRenderer.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"
#include "support/TestSupport.h"
#include "LogCapture.h"
#include "GLTestSupport.h"

// After gtest and wx: Xlib's macros would rename their identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

using gltest::PaneFrame;
using gltest::WaitFor;

namespace {

d3d9test::Control& Control()
{
    return d3d9test::TheControl();
}

// Every test starts from a device that fails in no way and Direct3D switched on.
class D3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        d3d9test::ResetControl();
        SetDirect3DEnabled(true);
        SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
        ASSERT_TRUE(TheDirect3DState().renderers.empty());
        EXPECT_EQ(Control().liveDevices, 0) << "a device outlived its last pane";
    }
    void TearDown() override
    {
        SetDirect3DClock(nullptr);
        d3d9test::ResetControl();
        SetDirect3DEnabled(true);
    }
};

int CountLines(const LogCapture& log, const std::string& text)
{
    return int(std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

uint32_t FormatOf(int pixelType)
{
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P: return D3DFMT_I420;
    case PIXEL_TYPE_YV12: return D3DFMT_YV12;
    case PIXEL_TYPE_NV12: return D3DFMT_NV12;
    case PIXEL_TYPE_YUV422: return D3DFMT_YUY2;
    case PIXEL_TYPE_UYV422: return D3DFMT_UYVY;
    case PIXEL_TYPE_BGR24: return D3DFMT_R8G8B8;
    default: return D3DFMT_A8R8G8B8;
    }
}

const int kAllTypes[] = {PIXEL_TYPE_NV12,   PIXEL_TYPE_YV12,  PIXEL_TYPE_YUV420P, PIXEL_TYPE_YUV422,
                         PIXEL_TYPE_UYV422, PIXEL_TYPE_BGR24, PIXEL_TYPE_RGBA32};

// Refuses the conversion of every type but these.
void ConvertOnly(std::initializer_list<int> types)
{
    Control().refusedConversions.clear();
    for (int type : kAllTypes)
        if (std::find(types.begin(), types.end(), type) == types.end())
            Control().refusedConversions.insert(FormatOf(type));
}

TEST_F(D3DTest, TheAdapterAndItsConversionsDecideThePixelType)
{
    struct Case {
        const char* adapter;
        std::vector<int> converts;  // empty: all seven
        int chosen;
        const char* prefersNV12;
    } cases[] = {
        {"", {}, PIXEL_TYPE_YUV420P, "No"},
        {"Intel(R) HD Graphics", {}, PIXEL_TYPE_NV12, "Yes"},
        {"", {PIXEL_TYPE_RGBA32}, PIXEL_TYPE_RGBA32, "No"},
        {"", {PIXEL_TYPE_YV12, PIXEL_TYPE_NV12}, PIXEL_TYPE_YV12, "No"},
        // Without NV12 an Intel adapter still takes packed 4:2:2 before planar 4:2:0.
        {"Intel GMA", {PIXEL_TYPE_YUV420P, PIXEL_TYPE_UYV422}, PIXEL_TYPE_UYV422, "Yes"},
    };
    PaneFrame pane(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        Control().adapterName = c.adapter;
        Control().refusedConversions.clear();
        for (int type : kAllTypes)
            if (!c.converts.empty() && std::find(c.converts.begin(), c.converts.end(), type) == c.converts.end())
                Control().refusedConversions.insert(FormatOf(type));
        LogCapture log;
        D3DRenderer renderer(pane.pane);
        EXPECT_EQ(renderer.ChoosePixelType(PIXEL_TYPE_YUV420P), c.chosen);
        EXPECT_TRUE(log.Contains(std::string("Direct3D Capabilities - Prefers NV12: ") + c.prefersNV12));
        EXPECT_TRUE(log.Contains(std::string("Direct3D Capabilities - Adapter Name: ") +
                                 (*c.adapter ? c.adapter : "Clipora software device")));
    }
}

// On a server of several screens (ctest runs this on two, one of them 16-bit, with the pane on
// each: see tests/renderer/CMakeLists.txt) the device goes on the adapter of the pane's own
// screen, though the pane's corner lies in the monitor area of every screen, and though it lies
// on the second of two monitors its screen is split into (an adapter's monitor is its screen's
// first); on the 16-bit one every frame type would be refused.
TEST_F(D3DTest, TheAdapterIsThePanesOwnScreen)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screens = ScreenCount(display), own = DefaultScreen(display);
    if (screens < 2) {
        XCloseDisplay(display);
        if (std::getenv("CLIPORA_XVFB_SCREENS"))
            FAIL() << "the server was to have several screens";
        GTEST_SKIP() << "one screen";
    }
    // Two monitors side by side; they last as long as this connection.
    const int half = DisplayWidth(display, own) / 2;
    for (int i = 0; i < 2; ++i) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        ASSERT_NE(monitor, nullptr);
        monitor->name = XInternAtom(display, i ? "RIGHT" : "LEFT", False);
        monitor->primary = i == 0;
        monitor->x = i * half;
        monitor->width = half;
        monitor->height = DisplayHeight(display, own);
        monitor->mwidth = monitor->mheight = 300;
        XRRSetMonitor(display, RootWindow(display, own), monitor);
        XRRFreeMonitors(monitor);
    }
    XSync(display, False);
    PaneFrame pane(64, 48);
    pane.frame->Move(half + 60, 100);
    ASSERT_TRUE(WaitFor([&] { return pane.pane->GetScreenPosition().x >= half + 60; }));
    LogCapture log;
    D3DRenderer renderer(pane.pane);
    EXPECT_EQ(renderer.ChoosePixelType(PIXEL_TYPE_YUV420P), PIXEL_TYPE_YUV420P);
    // One line per adapter; only the pane's own is its current monitor.
    int adapters = 0;
    for (const std::string& line : log.lines)
        if (line.rfind("Adapter ", 0) == 0) {
            ++adapters;
            EXPECT_EQ(line.find("Current Monitor = Yes") != std::string::npos,
                      line.rfind("Adapter " + std::to_string(own) + ",", 0) == 0)
                << line;
        }
    EXPECT_EQ(adapters, screens);
    EXPECT_TRUE(log.Contains("Direct3D Capabilities - Format PIXEL_TYPE_YUV420P (0) Supported: Yes"));
    XCloseDisplay(display);
}

TEST_F(D3DTest, FiveFailedCreationsPauseTheAttemptsForFiveSeconds)
{
    int64_t now = 1'000'000;
    SetDirect3DClock([&] { return now; });
    PaneFrame pane(64, 48);
    Control().failCreateDevice = true;
    LogCapture log;
    D3DRenderer renderer(pane.pane);
    auto attempts = [&] { return CountLines(log, "Failed to create Direct3D device."); };
    for (int i = 0; i < 5; ++i)
        CreateD3DDevice(&renderer);
    EXPECT_EQ(attempts(), 5);
    CreateD3DDevice(&renderer);  // the sixth starts the pause without trying
    EXPECT_EQ(attempts(), 5);
    now += 4'999;
    CreateD3DDevice(&renderer);
    renderer.CanRender(64, 48, PIXEL_TYPE_YUV420P);
    EXPECT_EQ(attempts(), 5);
    now += 1;
    CreateD3DDevice(&renderer);
    EXPECT_EQ(attempts(), 6);
    EXPECT_EQ(TheDirect3DState().attemptCount, 1);

    // A success resets the count: a later failure gets five attempts again.
    Control().failCreateDevice = false;
    CreateD3DDevice(&renderer);
    ASSERT_NE(TheDirect3DState().device, nullptr);
    EXPECT_EQ(TheDirect3DState().attemptCount, 0);
    EXPECT_NE(renderer.GetSwapChain(), nullptr);
}

TEST_F(D3DTest, ASuccessLeavesFiveAttemptsForTheNextFailure)
{
    int64_t now = 1'000'000;
    SetDirect3DClock([&] { return now; });
    PaneFrame pane(64, 48);
    LogCapture log;
    Control().failCreateDevice = true;
    {
        D3DRenderer first(pane.pane);
        for (int i = 0; i < 3; ++i)
            CreateD3DDevice(&first);
        Control().failCreateDevice = false;
        CreateD3DDevice(&first);
        ASSERT_NE(TheDirect3DState().device, nullptr);
    }
    ASSERT_EQ(TheDirect3DState().device, nullptr);
    Control().failCreateDevice = true;
    D3DRenderer second(pane.pane);
    for (int i = 0; i < 6; ++i)
        CreateD3DDevice(&second);
    EXPECT_EQ(CountLines(log, "Failed to create Direct3D device."), 3 + 5);
}

TEST_F(D3DTest, AFormatThatConvertsButCannotBeLockedIsNeverChosen)
{
    PaneFrame pane(64, 48);
    ConvertOnly({PIXEL_TYPE_YUV422, PIXEL_TYPE_UYV422, PIXEL_TYPE_BGR24});
    Control().lockFailures = {D3DFMT_YUY2};
    LogCapture log;
    D3DRenderer renderer(pane.pane);
    EXPECT_EQ(renderer.ChoosePixelType(PIXEL_TYPE_YUV420P), PIXEL_TYPE_UYV422);
    EXPECT_FALSE(renderer.IsPixelTypeSupported(PIXEL_TYPE_YUV422));
    EXPECT_TRUE(log.Contains("Direct3D Capabilities - Format PIXEL_TYPE_YUV422 (1) Supported: Yes"));
    EXPECT_TRUE(log.Contains("Direct3D Capabilities - Format PIXEL_TYPE_YUV422 (1) no longer supported after testing."));
    EXPECT_FALSE(log.Contains("Format PIXEL_TYPE_UYV422 (21) no longer supported"));
    Control().maxTextureSize = 128;  // too small for the 256 x 256 test surfaces
    D3DRenderer other(pane.pane);  // the device stays; the test ran once
    EXPECT_TRUE(other.IsPixelTypeSupported(PIXEL_TYPE_UYV422));
}

// Fills a frame of the negotiated type; false when the switcher refused the buffer.
bool Deliver(RendererSwitcher& switcher, int width, int height, int* pixelType)
{
    int w = width, h = height, type = PIXEL_TYPE_YUV420P;
    wxRect source;
    switcher.NegotiateFrame(&w, &h, &type, &source);
    uint8_t* planes[3] = {};
    int pitches[3] = {};
    if (!switcher.GetFrameBuffer(w, h, type, planes, pitches))
        return false;
    for (int i = 0; i < 3; ++i)
        if (planes[i])
            std::memset(planes[i], 128, size_t(pitches[i]) * (i ? h / 2 : h));
    *pixelType = type;
    return switcher.SubmitFrame(planes, pitches);
}

TEST_F(D3DTest, ALockFailureSwitchesDirect3DOffForTheRunAndThePanePlaysInSoftware)
{
    for (bool zeroPitch : {false, true}) {
        SCOPED_TRACE(zeroPitch ? "zero pitch" : "lock fails");
        d3d9test::ResetControl();
        SetDirect3DEnabled(true);
        PaneFrame pane(64, 48);
        auto* window = new VideoWindow("Renderer", pane.pane, RENDERER_TYPE_DIRECT3D, wxID_ANY, wxPoint(0, 0),
                                       wxSize(64, 48));
        RendererSwitcher* switcher = window->GetSwitcher();
        ASSERT_EQ(switcher->GetActualType(), RENDERER_TYPE_DIRECT3D);
        int type = -1;
        ASSERT_TRUE(Deliver(*switcher, 64, 48, &type));
        EXPECT_EQ(type, PIXEL_TYPE_YUV420P);
        ASSERT_TRUE(IsRendererTypeSupported(RENDERER_TYPE_DIRECT3D));

        LogCapture log;
        if (zeroPitch)
            Control().zeroPitch = true;
        else
            Control().lockFailures = {D3DFMT_I420};
        EXPECT_FALSE(Deliver(*switcher, 64, 48, &type));
        EXPECT_EQ(log.Contains("Failed to lock surface."), !zeroPitch);
        EXPECT_FALSE(IsDirect3DAvailable());
        EXPECT_FALSE(IsRendererTypeSupported(RENDERER_TYPE_DIRECT3D));
        EXPECT_EQ(TheDirect3DState().device, nullptr);
        EXPECT_TRUE(switcher->IsTemporarySoftware());
        // The following frames go to the software renderer.
        ASSERT_TRUE(Deliver(*switcher, 64, 48, &type));
        EXPECT_EQ(type, PIXEL_TYPE_BGR24);
        EXPECT_TRUE(switcher->GetCurrentRenderer()->HasFrame());
        ASSERT_TRUE(Deliver(*switcher, 64, 48, &type));
        EXPECT_TRUE(switcher->IsTemporarySoftware());
        // A new pane asking for Direct3D gets software from the start.
        auto* next = new VideoWindow("Renderer", pane.pane, RENDERER_TYPE_DIRECT3D);
        EXPECT_EQ(next->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
        next->Destroy();
        window->Destroy();
        wxTheApp->Yield(true);
    }
}

TEST_F(D3DTest, AfterAResetAPaneOfTheOldGenerationRebuildsItsObjectsBeforeDrawing)
{
    PaneFrame paneA(64, 48);
    PaneFrame paneB(80, 60);
    D3DRenderer a(paneA.pane);
    D3DRenderer b(paneB.pane);
    ASSERT_TRUE(a.CanRender(64, 48, PIXEL_TYPE_YUV420P));
    ASSERT_TRUE(b.CanRender(64, 48, PIXEL_TYPE_YUV420P));
    const int32_t generation = TheDirect3DState().deviceGeneration;
    EXPECT_EQ(b.GetDeviceGeneration(), generation);
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(b.GetFrameBuffer(64, 48, PIXEL_TYPE_YUV420P, planes, pitches));
    ASSERT_TRUE(b.SubmitFrame(planes, pitches));

    LogCapture log;
    Control().deviceLost = true;
    a.CheckDevice();
    EXPECT_TRUE(log.Contains("Lost device"));
    EXPECT_FALSE(a.CanRender(64, 48, PIXEL_TYPE_YUV420P)) << "nothing is drawn while the device is lost";
    Control().allowReset = true;
    a.CheckDevice();
    EXPECT_TRUE(log.Contains("Device available, resetting device"));
    EXPECT_FALSE(log.Contains("Failed to reset the device")) << "every default-pool object was released first";
    EXPECT_EQ(TheDirect3DState().deviceGeneration, generation + 1);
    EXPECT_EQ(a.GetDeviceGeneration(), generation + 1);
    EXPECT_NE(a.GetSwapChain(), nullptr);
    EXPECT_EQ(b.GetSwapChain(), nullptr);
    EXPECT_EQ(b.GetFrameSurface(), nullptr);

    // B's next paint rebuilds its objects and draws.
    const int presents = Control().presents;
    {
        wxClientDC dc(paneB.pane);
        b.Render(dc);
    }
    EXPECT_EQ(b.GetDeviceGeneration(), generation + 1);
    EXPECT_NE(b.GetSwapChain(), nullptr);
    EXPECT_EQ(Control().presents, presents + 1);
}

TEST_F(D3DTest, TheLastPaneReleasesTheDeviceAndTheNextCreatesItAgain)
{
    PaneFrame pane(64, 48);
    const int created = Control().devicesCreated;
    {
        D3DRenderer a(pane.pane);
        D3DRenderer b(pane.pane);
        ASSERT_TRUE(a.CanRender(64, 48, PIXEL_TYPE_YUV420P));
        ASSERT_TRUE(b.CanRender(64, 48, PIXEL_TYPE_YUV420P));
        EXPECT_EQ(Control().devicesCreated, created + 1) << "one device for every pane";
        EXPECT_EQ(Control().liveDevices, 1);
    }
    EXPECT_EQ(Control().liveDevices, 0);
    EXPECT_EQ(Control().liveDirect3D, 0);
    EXPECT_EQ(TheDirect3DState().device, nullptr);
    D3DRenderer c(pane.pane);
    ASSERT_TRUE(c.CanRender(64, 48, PIXEL_TYPE_YUV420P));
    EXPECT_EQ(Control().devicesCreated, created + 2);
    EXPECT_EQ(Control().liveDevices, 1);
}

TEST_F(D3DTest, FrameSurfacesFollowTheDevicesTextureCapabilities)
{
    struct Case {
        bool powerOfTwo, square;
        int width, height;
        wxSize surface;
    } cases[] = {
        {false, false, 353, 241, {354, 242}},
        {false, false, 704, 480, {704, 480}},
        {true, false, 704, 480, {1024, 512}},
        {true, true, 704, 480, {1024, 1024}},
        {false, true, 353, 241, {354, 354}},
        {true, false, 1, 1, {2, 2}},
    };
    PaneFrame pane(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.powerOfTwo ? " pow2" : "")
                                        << (c.square ? " square" : ""));
        Control().powerOfTwoOnly = c.powerOfTwo;
        Control().squareOnly = c.square;
        D3DRenderer renderer(pane.pane);
        uint8_t* planes[3];
        int pitches[3];
        ASSERT_TRUE(renderer.GetFrameBuffer(c.width, c.height, PIXEL_TYPE_YUV420P, planes, pitches));
        EXPECT_EQ(int(renderer.GetFrameSurfaceDesc().Width), c.surface.x);
        EXPECT_EQ(int(renderer.GetFrameSurfaceDesc().Height), c.surface.y);
        // Chroma planes start after the surface's rows, not the frame's.
        const int p = pitches[0];
        EXPECT_EQ(planes[1] - planes[0], ptrdiff_t(p) * c.surface.y);
        EXPECT_EQ(planes[2] - planes[1], ptrdiff_t(p / 2) * (c.surface.y / 2));
        EXPECT_EQ(pitches[1], p / 2);
        ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
    }
    Control().powerOfTwoOnly = true;
    Control().squareOnly = false;
    {
        D3DRenderer renderer(pane.pane);
        uint8_t* planes[3] = {};
        int pitches[3] = {};
        ASSERT_TRUE(renderer.GetFrameBuffer(704, 480, PIXEL_TYPE_NV12, planes, pitches));
        EXPECT_EQ(planes[1] - planes[0], ptrdiff_t(pitches[0]) * 512);
        EXPECT_EQ(pitches[1], pitches[0]);
        EXPECT_EQ(planes[2], nullptr);
        ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
        ASSERT_TRUE(renderer.GetFrameBuffer(704, 480, PIXEL_TYPE_UYV422, planes, pitches));
        EXPECT_EQ(planes[1], nullptr);
        EXPECT_GE(pitches[0], 1024 * 2);
        ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
    }
    Control().maxTextureSize = 512;
    D3DRenderer small(pane.pane);
    EXPECT_FALSE(small.CanRender(704, 480, PIXEL_TYPE_YUV420P)) << "wider than the largest texture";
}

// Reports fixed rectangles, so the ones reaching the device can be checked.
class FixedRectsRenderer : public D3DRenderer {
public:
    using D3DRenderer::D3DRenderer;
    void GetFrameRects(wxRect* destination, wxRect* source) override
    {
        *destination = m_destination;
        *source = m_source;
    }
    wxRect m_source, m_destination;
};

TEST_F(D3DTest, StretchRectGetsEvenCoordinatesAndOnlyTheFramesPart)
{
    PaneFrame pane(200, 150);
    Control().powerOfTwoOnly = true;
    FixedRectsRenderer renderer(pane.pane);
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(renderer.GetFrameBuffer(160, 120, PIXEL_TYPE_YUV420P, planes, pitches));
    ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
    struct Case {
        wxRect source, destination;
        RECT expectedSource, expectedDestination;
    } cases[] = {
        // (3, 5, 101, 77) as x, y, width, height reaches from (3, 5) to (104, 82).
        {{3, 5, 101, 77}, {1, 1, 151, 101}, {2, 4, 104, 82}, {0, 0, 152, 102}},
        {{0, 0, 160, 120}, {20, 15, 160, 120}, {0, 0, 160, 120}, {20, 14, 180, 134}},
    };
    for (const Case& c : cases) {
        renderer.m_source = c.source;
        renderer.m_destination = c.destination;
        const int before = Control().stretches;
        wxClientDC dc(pane.pane);
        renderer.Render(dc);
        ASSERT_EQ(Control().stretches, before + 1);
        const RECT& s = Control().lastStretchSource;
        const RECT& d = Control().lastStretchDestination;
        EXPECT_EQ((std::vector<int>{s.left, s.top, s.right, s.bottom}),
                  (std::vector<int>{c.expectedSource.left, c.expectedSource.top, c.expectedSource.right,
                                    c.expectedSource.bottom}));
        EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}),
                  (std::vector<int>{c.expectedDestination.left, c.expectedDestination.top,
                                    c.expectedDestination.right, c.expectedDestination.bottom}));
    }
}

// ---- pictures on screen ----

// The window's pixels as the X server holds them.
wxImage Grab(wxWindow* window)
{
    Display* display = XOpenDisplay(nullptr);
    const wxPoint at = window->GetScreenPosition();
    const wxSize size = window->GetClientSize();
    XImage* image = XGetImage(display, DefaultRootWindow(display), at.x, at.y, unsigned(size.x), unsigned(size.y),
                              AllPlanes, ZPixmap);
    wxImage result(size.x, size.y);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            result.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return result;
}

// A picture with smooth colour ramps and a few sharper bands, B,G,R rows.
std::vector<uint8_t> ReferencePicture(int width, int height)
{
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(40 + x * 160 / width);
            p[1] = uint8_t(30 + y * 180 / height + ((x / 16) % 2) * 20);
            p[2] = uint8_t(220 - (x + y) * 150 / (width + height));
        }
    return bgr;
}

// Converts the reference into the pixel type's planes as the decoder front end does.
void ConvertInto(const std::vector<uint8_t>& bgr, int width, int height, int pixelType, uint8_t* planes[3],
                 int pitches[3])
{
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    uint8_t* out[4] = {planes[0], planes[1], planes[2], nullptr};
    int outPitches[4] = {pitches[0], pitches[1], pitches[2], 0};
    switch (pixelType) {
    case PIXEL_TYPE_YV12:
        std::swap(out[1], out[2]);
        std::swap(outPitches[1], outPitches[2]);
        break;
    case PIXEL_TYPE_NV12: format = AV_PIX_FMT_NV12; break;
    case PIXEL_TYPE_YUV422: format = AV_PIX_FMT_YUYV422; break;
    case PIXEL_TYPE_UYV422: format = AV_PIX_FMT_UYVY422; break;
    case PIXEL_TYPE_BGR24: format = AV_PIX_FMT_BGR24; break;
    case PIXEL_TYPE_RGBA32: format = AV_PIX_FMT_RGBA; break;  // what the decoder writes for type 6
    default: break;
    }
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, format, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const uint8_t* in[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int inPitch[4] = {width * 3, 0, 0, 0};
    sws_scale(sws, in, inPitch, 0, height, out, outPitches);
    sws_freeContext(sws);
}

// Delivers the reference picture on every paint in whatever type the pane negotiates.
class PictureSource : public IRendererGetFrame {
public:
    PictureSource(int width, int height) : width(width), height(height), picture(ReferencePicture(width, height)) {}
    void GetFrame(VideoWindow* window) override
    {
        ++paints;
        if (!deliver)
            return;
        RendererSwitcher* switcher = window->GetSwitcher();
        int w = width, h = height, type = PIXEL_TYPE_YUV420P;
        wxRect source;
        switcher->NegotiateFrame(&w, &h, &type, &source);
        uint8_t* planes[3] = {};
        int pitches[3] = {};
        if (w == width && h == height && switcher->GetFrameBuffer(w, h, type, planes, pitches)) {
            ConvertInto(picture, w, h, type, planes, pitches);
            switcher->SubmitFrame(planes, pitches);
            delivered = type;
        }
    }
    bool deliver = true;
    int width, height;
    std::vector<uint8_t> picture;
    int delivered = -1;
    int paints = 0;
};

// Draws a name, a time, a 2-pixel border and a bitmap, as a pane's overlays do.
class OverlaySource : public IRendererDrawOverlays {
public:
    OverlaySource() : bitmap(MakeBitmap()) {}
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override
    {
        wxFont font(wxFontInfo(11).FaceName("DejaVu Sans"));
        renderer->DrawText(dc, "Camera 12", font, *wxWHITE, 4, 4, 150, 30, 0, false);
        renderer->DrawText(dc, "12:34:56", font, wxColour(255, 255, 0), 4, 4, 152, 112, 0x600, false);
        renderer->DrawRect(dc, 0, 0, 160, 120, wxColour(0, 200, 0), 2);
        renderer->DrawBitmap(dc, bitmap, 70, 50);
    }
    static wxBitmap MakeBitmap()
    {
        wxImage image(8, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                image.SetRGB(x, y, 200, uint8_t(x * 30), uint8_t(y * 40));
        return wxBitmap(image);
    }
    wxBitmap bitmap;
};

// One pane window of the type, showing the reference picture and overlays at 1:1.
struct ShownPane {
    ShownPane(int rendererType, bool picture, bool overlays) : frame(160, 120), source(160, 120)
    {
        window = new VideoWindow("Renderer", frame.pane, rendererType, wxID_ANY, wxPoint(0, 0), wxSize(160, 120));
        window->SetBackgroundColour(*wxBLACK);
        source.deliver = picture;
        window->SetFrameSource(&source);
        if (overlays)
            window->GetSwitcher()->SetOverlayDrawer(&drawer);
    }
    ~ShownPane()
    {
        window->SetFrameSource(nullptr);
        window->GetSwitcher()->SetOverlayDrawer(nullptr);
    }
    // Two paints by default: the first negotiates the geometry, the second draws a settled one.
    wxImage Paint(int paints = 2)
    {
        for (int i = 0; i < paints; ++i) {
            const int before = source.paints;
            window->Refresh();
            window->Update();
            WaitFor([&] { return source.paints > before || !window->IsShownOnScreen(); });
        }
        wxTheApp->Yield(true);
        return Grab(window);
    }
    PaneFrame frame;
    PictureSource source;
    OverlaySource drawer;
    VideoWindow* window;
};

struct Difference {
    double mean = 0;
    int worst = 0;
};

Difference Compare(const wxImage& a, const wxImage& b)
{
    Difference d;
    long total = 0;
    const int n = a.GetWidth() * a.GetHeight() * 3;
    for (int i = 0; i < n; ++i) {
        int diff = std::abs(int(a.GetData()[i]) - int(b.GetData()[i]));
        total += diff;
        d.worst = std::max(d.worst, diff);
    }
    d.mean = double(total) / n;
    return d;
}

TEST_F(D3DTest, EachFormatShowsTheSoftwareRenderersPictureOnScreen)
{
    wxImage software;
    {
        ShownPane pane(RENDERER_TYPE_SOFTWARE, true, false);
        software = pane.Paint();
        ASSERT_EQ(pane.source.delivered, PIXEL_TYPE_BGR24);
    }
    for (int type : kAllTypes) {
        SCOPED_TRACE(type);
        ConvertOnly({type});
        ShownPane pane(RENDERER_TYPE_DIRECT3D, true, false);
        ASSERT_EQ(pane.window->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
        wxImage direct = pane.Paint();
        ASSERT_EQ(pane.source.delivered, type);
        ASSERT_FALSE(pane.window->GetSwitcher()->IsTemporarySoftware());
        Difference d = Compare(direct, software);
        // 4:2:0 and 4:2:2 keep less colour detail than the software renderer's BGR24.
        EXPECT_LE(d.mean, 3.0);
        EXPECT_LE(d.worst, 24);
        // Beside the picture's mean: the corners, where a swapped or shifted plane would show.
        for (wxPoint p : {wxPoint(2, 2), wxPoint(157, 2), wxPoint(2, 117), wxPoint(157, 117), wxPoint(80, 60)})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(direct.GetData()[(p.y * 160 + p.x) * 3 + c], software.GetData()[(p.y * 160 + p.x) * 3 + c],
                            6)
                    << p.x << "," << p.y << " channel " << c;
    }
}

// Bounding box of the pixels near the colour within the area.
wxRect Extent(const wxImage& image, const wxRect& area, wxColour colour, int tolerance)
{
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x)
            if (std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
                std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
                std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(left, top, right - left + 1, bottom - top + 1);
}

TEST_F(D3DTest, OverlaysLandWhereTheSoftwareRendererPutsThem)
{
    wxImage software, direct;
    {
        ShownPane pane(RENDERER_TYPE_SOFTWARE, false, true);
        software = pane.Paint();
    }
    {
        ShownPane pane(RENDERER_TYPE_DIRECT3D, false, true);
        ASSERT_EQ(pane.window->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
        direct = pane.Paint();
    }
    // The 2-pixel border: two nested rings, the inner one pixel inside.
    for (const wxImage* image : {&software, &direct}) {
        for (wxPoint p : {wxPoint(0, 0), wxPoint(80, 1), wxPoint(159, 60), wxPoint(1, 118), wxPoint(158, 119)})
            EXPECT_EQ(image->GetGreen(p.x, p.y), 200) << p.x << "," << p.y;
        for (wxPoint p : {wxPoint(2, 2), wxPoint(80, 2), wxPoint(157, 60), wxPoint(2, 117)})
            EXPECT_NE(image->GetGreen(p.x, p.y), 200) << p.x << "," << p.y;
    }
    // The bitmap pixel for pixel.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(direct.GetRed(70 + x, 50 + y), 200);
            EXPECT_EQ(direct.GetGreen(70 + x, 50 + y), software.GetGreen(70 + x, 50 + y));
            EXPECT_EQ(direct.GetBlue(70 + x, 50 + y), software.GetBlue(70 + x, 50 + y));
        }
    // The texts' ink within a couple of pixels of the software renderer's.
    const wxRect nameArea(2, 2, 100, 30), timeArea(60, 80, 98, 38);
    for (auto [area, colour] : {std::pair{nameArea, *wxWHITE}, std::pair{timeArea, wxColour(255, 255, 0)}}) {
        wxRect a = Extent(software, area, colour, 60);
        wxRect b = Extent(direct, area, colour, 60);
        ASSERT_FALSE(a.IsEmpty());
        ASSERT_FALSE(b.IsEmpty());
        EXPECT_NEAR(a.x, b.x, 2);
        EXPECT_NEAR(a.y, b.y, 2);
        EXPECT_NEAR(a.GetRight(), b.GetRight(), 3);
        EXPECT_NEAR(a.GetBottom(), b.GetBottom(), 2);
    }
}

TEST_F(D3DTest, APaneKeepsItsSwapChainUntilItsSizeChanges)
{
    ShownPane pane(RENDERER_TYPE_DIRECT3D, true, false);
    pane.Paint();
    const int made = Control().swapChainsCreated;
    pane.Paint();
    pane.Paint();
    EXPECT_EQ(Control().swapChainsCreated, made);
    pane.window->SetSize(120, 90);
    WaitFor([&] { return pane.window->GetClientSize() == wxSize(120, 90); });
    // The toolkit may still deliver a paint of the old size first.
    EXPECT_TRUE(WaitFor([&] {
        pane.Paint(1);
        return Control().swapChainsCreated == made + 1;
    }));
    pane.Paint();
    EXPECT_EQ(Control().swapChainsCreated, made + 1);
}

// A pane's text, changed at will, in the bar above a letterboxed picture.
class TextOverlay : public IRendererDrawOverlays {
public:
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override
    {
        if (!text.empty())
            renderer->DrawText(dc, text, wxFont(wxFontInfo(10).FaceName("DejaVu Sans")), *wxWHITE, 4, 1, 150, 14, 0,
                               false);
    }
    std::string text;
};

// The picture covers its part of the back buffer anew every frame: the background is filled
// only around it, once, and again only where it changed (a new aspect, or a text drawn beside
// the picture on the frame before), and what the screen shows stays the software renderer's.
TEST_F(D3DTest, TheBackgroundGoesOnlyAroundThePictureWhereItChanged)
{
    TextOverlay text;
    auto show = [&](ShownPane& pane, const std::string& label, int paints = 1) {
        text.text = label;
        return pane.Paint(paints);
    };
    // Above the picture, which starts on row 15 in software and on the even row 14 here.
    auto bar = [](const wxImage& image) { return image.GetSubImage(wxRect(0, 0, 160, 14)); };
    wxImage software;
    {
        ShownPane pane(RENDERER_TYPE_SOFTWARE, true, false);
        pane.window->GetSwitcher()->SetOverlayDrawer(&text);
        pane.window->GetSwitcher()->SetAspectRatio(16.f / 9.f);
        software = show(pane, "12:00:01", 2);
    }
    ShownPane pane(RENDERER_TYPE_DIRECT3D, true, false);
    pane.window->GetSwitcher()->SetOverlayDrawer(&text);
    pane.window->GetSwitcher()->SetAspectRatio(16.f / 9.f);
    show(pane, "", 2);
    ASSERT_EQ(pane.window->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
    ASSERT_EQ(Control().lastStretchDestination.bottom - Control().lastStretchDestination.top, 90);
    // Settled, without overlays: nothing to fill.
    int64_t before = Control().filledPixels;
    show(pane, "");
    EXPECT_EQ(Control().filledPixels, before);
    // A wider text, then a narrower one: the wider one's ink is gone from the bar, and only
    // the text's own place was filled.
    show(pane, "88:88:88 8888");
    before = Control().filledPixels;
    const wxImage shown = show(pane, "12:00:01");
    EXPECT_GT(Control().filledPixels, before);
    EXPECT_LT(Control().filledPixels - before, 160 * 15);
    Difference d = Compare(bar(shown), bar(software));
    EXPECT_LE(d.mean, 1.0);
    // Another aspect: everything around the new picture.
    pane.window->GetSwitcher()->SetAspectRatio(4.f / 3.f);
    show(pane, "");
    before = Control().filledPixels;
    pane.window->GetSwitcher()->SetAspectRatio(2.f);
    show(pane, "");
    EXPECT_EQ(Control().filledPixels - before, 160 * 120 - 160 * 80);
    EXPECT_EQ(Control().lastStretchDestination.top, 20);
}

// A present that fails with E_FAIL takes the frame's type off the device's list (the failure
// also asks for a repaint, which may fail once more); the next negotiation picks the following
// type of the choice order.
TEST_F(D3DTest, APresentFailingWithEFailDropsTheFramesPixelType)
{
    ShownPane pane(RENDERER_TYPE_DIRECT3D, true, false);
    pane.Paint();
    ASSERT_EQ(pane.source.delivered, PIXEL_TYPE_YUV420P);
    LogCapture log;
    Control().failPresent = true;
    pane.Paint(1);
    Control().failPresent = false;
    const int failures = CountLines(log, "Direct3D failed to present.");
    ASSERT_GE(failures, 1);
    EXPECT_FALSE(pane.window->GetSwitcher()->IsPixelTypeSupported(PIXEL_TYPE_YUV420P));
    pane.Paint();
    const int order[] = {PIXEL_TYPE_YUV420P, PIXEL_TYPE_YV12, PIXEL_TYPE_NV12, PIXEL_TYPE_YUV422};
    ASSERT_LT(failures, 4);
    EXPECT_EQ(pane.source.delivered, order[failures]);
    EXPECT_EQ(pane.window->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
}

// A pane that negotiates its first frame before its frame is shown has no window to present
// into yet; once shown, its next paint makes a swap chain on the window and presents.
TEST_F(D3DTest, APaneNegotiatedBeforeItIsShownPresentsOnceItIs)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "not shown yet");
    auto* holder = new wxWindow(frame, wxID_ANY);
    auto* window = new VideoWindow("Renderer", holder, RENDERER_TYPE_DIRECT3D, wxID_ANY, wxPoint(0, 0),
                                   wxSize(160, 120));
    PictureSource source(160, 120);
    source.GetFrame(window);
    ASSERT_EQ(source.delivered, PIXEL_TYPE_YUV420P);
    frame->SetClientSize(180, 140);
    frame->Show();
    WaitFor([&] { return window->IsShownOnScreen(); });
    LogCapture log;
    const int presents = Control().presents;
    window->SetFrameSource(&source);
    window->Refresh();
    window->Update();
    EXPECT_TRUE(WaitFor([&] { return Control().presents > presents; }));
    EXPECT_FALSE(log.Contains("Direct3D failed to present."));
    window->SetFrameSource(nullptr);
    frame->Destroy();
    wxTheApp->Yield(true);
}

}  // namespace
