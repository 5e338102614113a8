/*
 * Checks the OpenGL renderer's pictures, resource handling and fallback against the software
 * renderer. MakeFrame builds a frame of 8 x 8 single-colour blocks in any listed pixel type,
 * ReferenceBgr converts the same planes to BGR with libswscale, and RenderSoftware shows that
 * through a SoftwareRenderer; Deliver copies the planes into the GL renderer's own buffers, and
 * the two images are compared only inside each block. Each test opens with a GLStateGuard, and
 * set-up overrides such as UseExtensions are made before the renderer under test is built, since
 * its set-up reads them. The later tests drive VideoWindow and RendererSwitcher to check which
 * renderer type a pane ends up with and when the shared context exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libswscale/swscale.h>
}

#include <wx/dcmemory.h>
#include <wx/scrolwin.h>

#include "GLTestSupport.h"
#include "LogCapture.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"

using namespace gltest;

namespace {

// A frame of 8 x 8 blocks, each of one colour, held as its planes with packed rows.
struct TestFrame {
    // One of the PIXEL_TYPE_ constants; it picks both the layout MakeFrame writes and the
    // libswscale format ReferenceBgr reads it as.
    int pixelType;
    int width;
    int height;
    // Up to three planes; a plane the type does not use stays empty with rows 0, and Deliver skips
    // it.
    std::vector<uint8_t> planes[3];
    // Bytes per row with no padding: the stride handed to libswscale and the length Deliver copies
    // per row.
    int rowBytes[3] = {0, 0, 0};
    int rows[3] = {0, 0, 0};
};

// Gives each block and channel a value from 50 to 199, e.g. BlockValue(0, 0, 0) = 50,
// BlockValue(1, 0, 0) = 50 + 37 = 87 and BlockValue(0, 0, 1) = 50 + 70 = 120. Neighbouring blocks
// differ, so a shifted row or swapped plane changes a block's colour.
uint8_t BlockValue(int bx, int by, int channel)
{
    static const int a[3] = {37, 29, 11}, b[3] = {53, 17, 41};
    return static_cast<uint8_t>(50 + (bx * a[channel] + by * b[channel] + channel * 70) % 150);
}

// A type not handled by the switch comes back with no planes at all.
TestFrame MakeFrame(int pixelType, int width, int height)
{
    // Only the first three members are set; rowBytes and rows keep their zero defaults until
    // plane() fills them.
    TestFrame f{pixelType, width, height, {}};
    auto plane = [&](int i, int rowBytes, int rows) {
        f.rowBytes[i] = rowBytes;
        f.rows[i] = rows;
        // plane() records the plane's geometry and gives it zeroed storage of exactly rowBytes *
        // rows bytes.
        f.planes[i].assign(static_cast<size_t>(rowBytes) * rows, 0);
    };
    // value(x, y, c): channel c (Y, U, V or R, G, B, A) of the pixel's block.
    auto value = [](int x, int y, int c) { return c == 3 ? uint8_t(255) : BlockValue(x / 8, y / 8, c); };
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YV12:
    case PIXEL_TYPE_YUV422P: {
        // 4:2:2 keeps every chroma row, 4:2:0 keeps half: for a height of 48 that is 48 or 24
        // rows.
        const int chromaRows = pixelType == PIXEL_TYPE_YUV422P ? height : height / 2;
        // The luma row a chroma row stands for is y * down.
        const int down = pixelType == PIXEL_TYPE_YUV422P ? 1 : 2;
        plane(0, width, height);
        plane(1, width / 2, chromaRows);
        plane(2, width / 2, chromaRows);
        // YV12 stores V before U, so its U goes to plane 2 and V to plane 1; ReferenceBgr swaps
        // them back.
        const int u = pixelType == PIXEL_TYPE_YV12 ? 2 : 1, v = pixelType == PIXEL_TYPE_YV12 ? 1 : 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f.planes[0][y * width + x] = value(x, y, 0);
        for (int y = 0; y < chromaRows; ++y)
            for (int x = 0; x < width / 2; ++x) {
                // Each chroma sample takes the block of the luma pixel at its top-left; blocks are
                // 8 wide and start at even columns, so both luma pixels it covers share that
                // block.
                f.planes[u][y * (width / 2) + x] = value(x * 2, y * down, 1);
                f.planes[v][y * (width / 2) + x] = value(x * 2, y * down, 2);
            }
        break;
    }
    // One luma plane, then one interleaved chroma plane of half the rows.
    case PIXEL_TYPE_NV12:
        plane(0, width, height);
        plane(1, width, height / 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f.planes[0][y * width + x] = value(x, y, 0);
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                // Pair x occupies bytes 2x (U) and 2x + 1 (V) of the chroma row.
                f.planes[1][y * width + 2 * x] = value(x * 2, y * 2, 1);
                f.planes[1][y * width + 2 * x + 1] = value(x * 2, y * 2, 2);
            }
        break;
    // Packed 4:2:2: two bytes per pixel, each four-byte group holding two pixels that share one U
    // and one V.
    case PIXEL_TYPE_YUV422:
    case PIXEL_TYPE_UYV422: {
        plane(0, width * 2, height);
        // Byte order of a pixel pair: Y0 U Y1 V or U Y0 V Y1.
        const int order[2][4] = {{0, 1, 0, 2}, {1, 0, 2, 0}};
        // Row 1 of order is the UYVY layout; entries are channels for value(): 0 luma, 1 U, 2 V.
        // Both luma bytes use pixel x, which is right because x and x + 1 lie in one block.
        const int* o = order[pixelType == PIXEL_TYPE_UYV422];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; x += 2)
                for (int k = 0; k < 4; ++k)
                    f.planes[0][y * width * 2 + x * 2 + k] = value(x, y, o[k]);
        break;
    }
    case PIXEL_TYPE_RGB24:
    case PIXEL_TYPE_BGR24:
    case PIXEL_TYPE_RGBA32: {
        // RGBA32 gets a fourth byte, channel 3, which value() always returns as 255.
        const int bytes = pixelType == PIXEL_TYPE_RGBA32 ? 4 : 3;
        plane(0, width * bytes, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < bytes; ++k) {
                    // BGR24 reverses the first three bytes: k = 0 writes channel 2 (blue) and k =
                    // 2 writes channel 0.
                    int channel = pixelType == PIXEL_TYPE_BGR24 && k < 3 ? 2 - k : k;
                    f.planes[0][(y * width + x) * bytes + k] = value(x, y, channel);
                }
        break;
    }
    // Unknown types leave every rows[] at 0, so Deliver copies nothing and only submits.
    default:
        break;
    }
    return f;
}

// The frame as B,G,R bytes, converted by libswscale (studio-range BT.601, like the player's decoders).
std::vector<uint8_t> ReferenceBgr(const TestFrame& f)
{
    // Stays AV_PIX_FMT_NONE for a type not listed below.
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // Unused planes pass their empty vectors' data(); libswscale reads only the planes the chosen
    // format has.
    const uint8_t* sources[4] = {f.planes[0].data(), f.planes[1].data(), f.planes[2].data(), nullptr};
    int strides[4] = {f.rowBytes[0], f.rowBytes[1], f.rowBytes[2], 0};
    switch (f.pixelType) {
    case PIXEL_TYPE_YUV420P: format = AV_PIX_FMT_YUV420P; break;
    case PIXEL_TYPE_YV12:
        format = AV_PIX_FMT_YUV420P;
        // YV12 is read as YUV420P with the U and V pointers swapped; both chroma strides are
        // equal, so the strides need no swap.
        std::swap(sources[1], sources[2]);
        break;
    case PIXEL_TYPE_YUV422P: format = AV_PIX_FMT_YUV422P; break;
    case PIXEL_TYPE_NV12: format = AV_PIX_FMT_NV12; break;
    case PIXEL_TYPE_YUV422: format = AV_PIX_FMT_YUYV422; break;
    case PIXEL_TYPE_UYV422: format = AV_PIX_FMT_UYVY422; break;
    case PIXEL_TYPE_RGB24: format = AV_PIX_FMT_RGB24; break;
    case PIXEL_TYPE_BGR24: format = AV_PIX_FMT_BGR24; break;
    case PIXEL_TYPE_RGBA32: format = AV_PIX_FMT_RGBA; break;
    }
    // libswscale may write a little past the last row.
    std::vector<uint8_t> bgr(static_cast<size_t>(f.width) * f.height * 3 + 256);
    // Same size in and out, so nothing is scaled; point sampling is chosen and the context is
    // built for this one conversion.
    SwsContext* sws = sws_getContext(f.width, f.height, format, f.width, f.height, AV_PIX_FMT_BGR24, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    uint8_t* destination[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {f.width * 3, 0, 0, 0};
    // Converts every row, 0 to height, into one packed BGR plane of width * 3 bytes per row.
    sws_scale(sws, sources, strides, 0, f.height, destination, destinationStride);
    sws_freeContext(sws);
    // Drops the slack so the buffer is exactly width * height * 3 bytes, the layout RenderSoftware
    // copies from.
    bgr.resize(static_cast<size_t>(f.width) * f.height * 3);
    return bgr;
}

// Writes the frame into the renderer's planes at the renderer's pitches.
bool Deliver(IRenderer& renderer, const TestFrame& f)
{
    uint8_t* planes[3];
    int pitches[3];
    // A refused buffer fails the delivery without writing anything.
    if (!renderer.GetFrameBuffer(f.width, f.height, f.pixelType, planes, pitches))
        return false;
    for (int i = 0; i < 3; ++i) {
        // Planes the pixel type does not use are skipped.
        if (f.rows[i] == 0)
            continue;
        // A missing plane or a pitch shorter than a packed row would overrun, so the delivery
        // fails instead.
        if (!planes[i] || pitches[i] < f.rowBytes[i])
            return false;
        // Row by row, because the renderer's pitch may be longer than the packed row, as with
        // power-of-two textures.
        for (int y = 0; y < f.rows[i]; ++y)
            memcpy(planes[i] + static_cast<size_t>(y) * pitches[i], &f.planes[i][static_cast<size_t>(y) * f.rowBytes[i]],
                   f.rowBytes[i]);
    }
    // Submits the very pointers and pitches GetFrameBuffer handed out.
    return renderer.SubmitFrame(planes, pitches);
}

// Shows a packed BGR image through a fresh SoftwareRenderer on window and returns what it paints
// into a 24-bit bitmap.
wxImage RenderSoftware(wxWindow* window, const std::vector<uint8_t>& bgr, int width, int height)
{
    SoftwareRenderer software(window);
    uint8_t* planes[3];
    int pitches[3];
    // An EXPECT, not an ASSERT: a refusal is reported but the copy still runs.
    EXPECT_TRUE(software.GetFrameBuffer(width, height, PIXEL_TYPE_BGR24, planes, pitches));
    for (int y = 0; y < height; ++y)
        memcpy(planes[0] + static_cast<size_t>(y) * pitches[0], &bgr[static_cast<size_t>(y) * width * 3], width * 3);
    software.SubmitFrame(planes, pitches);
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        software.Render(dc);
    }
    return bitmap.ConvertToImage();
}

// Block interiors agree within the rounding of YUV to RGB; edges are left out, where the two
// renderers may sample a neighbouring block.
int LargestInteriorDifference(const wxImage& a, const wxImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            // Keeps only the 4 x 4 centre of each block: x = 10 (10 % 8 = 2) is kept, x = 14 (14 %
            // 8 = 6) is skipped; b must be at least as large as a.
            if (x % 8 < 2 || x % 8 > 5 || y % 8 < 2 || y % 8 > 5)
                continue;
            // The result is the largest single-channel difference over all kept pixels.
            largest = std::max({largest, std::abs(a.GetRed(x, y) - b.GetRed(x, y)),
                                std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)),
                                std::abs(a.GetBlue(x, y) - b.GetBlue(x, y))});
        }
    return largest;
}

// For each type, renders the same frame through GL and through the software renderer on a window
// of the same size and requires interiors within 3 levels.
void ExpectEveryTypeMatchesSoftware(int width, int height, std::initializer_list<int> types)
{
    PaneFrame pane(width, height);
    // Parented to the frame, so it is destroyed with it; the black background matches an empty GL
    // pane.
    wxWindow* softwareWindow = new wxWindow(pane.frame, wxID_ANY, wxPoint(0, 0), wxSize(width, height));
    softwareWindow->SetBackgroundColour(*wxBLACK);
    CapturingGLRenderer renderer(pane.pane);
    ASSERT_TRUE(renderer.IsUsable());
    // The canvas must have reached the pane's size before RenderGL reads back that many pixels.
    ASSERT_TRUE(WaitForCanvas(renderer, wxSize(width, height)));
    for (int type : types) {
        SCOPED_TRACE(testing::Message() << "pixel type " << type);
        // An ASSERT inside the loop stops the whole helper at the first unsupported type.
        ASSERT_TRUE(renderer.IsPixelTypeSupported(type));
        TestFrame frame = MakeFrame(type, width, height);
        ASSERT_TRUE(Deliver(renderer, frame));
        wxImage gl = RenderGL(renderer, width, height);
        wxImage software = RenderSoftware(softwareWindow, ReferenceBgr(frame), width, height);
        // Allows for the two paths rounding the YUV to RGB conversion differently.
        EXPECT_LE(LargestInteriorDifference(gl, software), 3);
    }
}

// The next renderer's set-up sees only these extensions.
void UseExtensions(const char* list)
{
    GLSetupOverrides overrides;
    overrides.extensions = list;
    // Applies to renderers built after this call, so it must precede the renderer under test.
    SetGLSetupOverrides(overrides);
}

// Every type MakeFrame knows how to build.
const std::initializer_list<int> kAllTypes = {PIXEL_TYPE_YUV420P, PIXEL_TYPE_YV12,   PIXEL_TYPE_YUV422P,
                                              PIXEL_TYPE_NV12,    PIXEL_TYPE_YUV422, PIXEL_TYPE_UYV422,
                                              PIXEL_TYPE_RGB24,   PIXEL_TYPE_BGR24,  PIXEL_TYPE_RGBA32};

}  // namespace

TEST(GLRendererFrames, EveryPixelTypeLooksLikeTheSoftwareRendererWithPixelBuffers)
{
    GLStateGuard guard;
    // 64 x 48 is exactly 8 x 6 whole blocks.
    ExpectEveryTypeMatchesSoftware(64, 48, kAllTypes);
    // Checked afterwards, confirming this run went through pixel buffers.
    EXPECT_TRUE(GetGLCapabilities().pixelBuffers);
}

// Power-of-two textures (coordinates scaled by the texture size) and frames written into the
// renderer's own memory instead of mapped buffers.
TEST(GLRendererFrames, EveryPixelTypeLooksTheSameWithoutPixelBuffersOrFreeTextureSizes)
{
    GLStateGuard guard;
    // The list names no pixel-buffer or non-power-of-two extension, and 72 x 40 is not a power of
    // two either way, so textures are larger than the frame.
    UseExtensions("GL_EXT_bgra GL_ARB_fragment_program GL_NV_texture_rectangle");
    ExpectEveryTypeMatchesSoftware(72, 40, kAllTypes);
    EXPECT_FALSE(GetGLCapabilities().pixelBuffers);
    EXPECT_FALSE(GetGLCapabilities().nonPowerOfTwo);
}

// An odd width: the chroma rows of NV12 hold w/2 pairs in a pitch of w bytes, one byte more than
// the pairs themselves.
TEST(GLRendererFrames, OddWidthFramesKeepTheirRowsApart)
{
    GLStateGuard guard;
    // With width 65, luma rows are 65 bytes, planar chroma rows 32 and NV12 chroma rows 65.
    ExpectEveryTypeMatchesSoftware(65, 48, {PIXEL_TYPE_NV12, PIXEL_TYPE_YUV420P, PIXEL_TYPE_RGB24});
}

TEST(GLRendererFrames, PowerOfTwoTexturesAndPitches)
{
    GLStateGuard guard;
    UseExtensions("GL_EXT_bgra GL_ARB_fragment_program GL_NV_texture_rectangle");
    PaneFrame pane(64, 48);
    GLRenderer renderer(pane.pane);
    uint8_t* planes[3];
    int pitches[3];
    // 704 x 480 rounds up to the next powers of two, 1024 x 512, while the pitches follow the
    // frame: 704 for luma, 352 for each half-width chroma plane.
    ASSERT_TRUE(renderer.GetFrameBuffer(704, 480, PIXEL_TYPE_YUV420P, planes, pitches));
    EXPECT_EQ(renderer.GetTextureSize(), wxSize(1024, 512));
    EXPECT_EQ(pitches[0], 704);
    EXPECT_EQ(pitches[1], 352);
    EXPECT_EQ(pitches[2], 352);

    ASSERT_TRUE(renderer.GetFrameBuffer(720, 480, PIXEL_TYPE_NV12, planes, pitches));
    EXPECT_EQ(pitches[0], 720);
    EXPECT_EQ(pitches[1], 720);
    // The NV12 chroma plane begins right after the 720 * 480 luma bytes, in the same allocation.
    EXPECT_EQ(planes[1] - planes[0], 720 * 480);
}

// Textures, buffers and programs of an old geometry are deleted, not left behind; the same
// geometry keeps them.
TEST(GLRendererFrames, RebuildingForANewGeometryDeletesTheOldObjects)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    GLRenderer renderer(pane.pane);
    ASSERT_TRUE(WaitForCanvas(renderer, wxSize(64, 48)));
    // The first YUV420P frame creates three textures, three pixel buffers and one program,
    // recorded here.
    ASSERT_TRUE(Deliver(renderer, MakeFrame(PIXEL_TYPE_YUV420P, 64, 48)));
    std::vector<GLuint> textures = renderer.GetTextures();
    std::vector<GLuint> buffers = renderer.GetPixelBuffers();
    std::vector<GLuint> programs = renderer.GetPrograms();
    ASSERT_EQ(textures.size(), 3u);
    ASSERT_EQ(buffers.size(), 3u);
    ASSERT_EQ(programs.size(), 1u);

    // Same type and size again: the same texture names must be reused.
    ASSERT_TRUE(Deliver(renderer, MakeFrame(PIXEL_TYPE_YUV420P, 64, 48)));
    EXPECT_EQ(renderer.GetTextures(), textures);

    // A new type and width forces a rebuild.
    ASSERT_TRUE(Deliver(renderer, MakeFrame(PIXEL_TYPE_NV12, 32, 48)));
    // An old name may still be a texture only if the new set reuses it, since GL may hand a
    // deleted name out again.
    for (GLuint texture : textures)
        EXPECT_FALSE(glIsTexture(texture) && std::find(renderer.GetTextures().begin(), renderer.GetTextures().end(),
                                                       texture) == renderer.GetTextures().end());
    for (GLuint buffer : buffers)
        EXPECT_FALSE(glIsBuffer(buffer) && std::find(renderer.GetPixelBuffers().begin(),
                                                     renderer.GetPixelBuffers().end(),
                                                     buffer) == renderer.GetPixelBuffers().end());
    // The old program is either deleted or is the program now in use.
    for (GLuint program : programs)
        EXPECT_FALSE(glIsProgramARB(program) && renderer.GetPrograms().front() != program);

    // ClearFrame drops the textures and the frame.
    renderer.ClearFrame();
    EXPECT_TRUE(renderer.GetTextures().empty());
    EXPECT_FALSE(renderer.HasFrame());
}

// A frame buffer handed out but never submitted: the next one must still be granted, and the
// fresh textures of a new size are not drawn before their frame arrives.
TEST(GLRendererFrames, AnUnsubmittedFrameBufferLeavesNoTraces)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    CapturingGLRenderer renderer(pane.pane);
    ASSERT_TRUE(WaitForCanvas(renderer, wxSize(64, 48)));
    TestFrame frame = MakeFrame(PIXEL_TYPE_RGB24, 64, 48);
    ASSERT_TRUE(Deliver(renderer, frame));
    // A red value above zero shows the first frame was drawn.
    wxImage shown = RenderGL(renderer, 64, 48);
    EXPECT_GT(shown.GetRed(20, 20), 0);

    uint8_t* planes[3];
    int pitches[3];
    // Buffers handed out but never submitted: two of the same size, then one of a new size.
    ASSERT_TRUE(renderer.GetFrameBuffer(64, 48, PIXEL_TYPE_RGB24, planes, pitches));
    ASSERT_TRUE(renderer.GetFrameBuffer(64, 48, PIXEL_TYPE_RGB24, planes, pitches));
    ASSERT_TRUE(renderer.GetFrameBuffer(32, 24, PIXEL_TYPE_RGB24, planes, pitches));
    // Sampled every fifth pixel, 13 x 10 points, and every sum must be zero: the new-size textures
    // are not drawn.
    wxImage blank = RenderGL(renderer, 64, 48);
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; x += 5)
            ASSERT_EQ(blank.GetRed(x, y) + blank.GetGreen(x, y) + blank.GetBlue(x, y), 0) << x << "," << y;
}

TEST(GLRendererSetup, MissingFragmentProgramsLeaveOnlyRgbFrames)
{
    GLStateGuard guard;
    // No fragment program is listed, so YUV and BGR types are refused and RGB24 is chosen instead;
    // pixel buffers stay on because their extension is listed.
    UseExtensions("GL_ARB_pixel_buffer_object GL_ARB_texture_non_power_of_two GL_EXT_texture_rectangle");
    PaneFrame pane(64, 48);
    GLRenderer renderer(pane.pane);
    ASSERT_TRUE(renderer.IsUsable());
    EXPECT_FALSE(renderer.IsPixelTypeSupported(PIXEL_TYPE_YUV420P));
    EXPECT_FALSE(renderer.IsPixelTypeSupported(PIXEL_TYPE_YUV422));
    EXPECT_FALSE(renderer.IsPixelTypeSupported(PIXEL_TYPE_BGR24));
    EXPECT_EQ(renderer.ChoosePixelType(PIXEL_TYPE_YUV420P), PIXEL_TYPE_RGB24);
    EXPECT_TRUE(GetGLCapabilities().pixelBuffers);
}

TEST(GLRendererSetup, FramesLargerThanTheLargestTextureAreRefused)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    GLRenderer renderer(pane.pane);
    const int largest = GetGLCapabilities().maxTextureWidth;
    ASSERT_GE(largest, 256);
    // The largest width is accepted and one more pixel is refused.
    EXPECT_TRUE(renderer.CanRender(largest, 16, PIXEL_TYPE_YUV420P));
    EXPECT_FALSE(renderer.CanRender(largest + 1, 16, PIXEL_TYPE_YUV420P));
}

// A pane partly scrolled out of its scrolled window is left to the software renderer.
TEST(GLRendererSetup, APanePartlyScrolledOutOfViewIsRefused)
{
    GLStateGuard guard;
    PaneFrame pane(200, 100);
    // A 200 x 100 view on a 400 x 400 virtual area.
    wxScrolledWindow* scrolled = new wxScrolledWindow(pane.pane, wxID_ANY, wxPoint(0, 0), wxSize(200, 100));
    scrolled->SetVirtualSize(400, 400);
    // Rows 10 to 57, wholly inside the 100-pixel view.
    wxWindow* inside = new wxWindow(scrolled, wxID_ANY, wxPoint(10, 10), wxSize(64, 48));
    // Rows 80 to 127 reach past the view's bottom edge.
    wxWindow* across = new wxWindow(scrolled, wxID_ANY, wxPoint(10, 80), wxSize(64, 48));
    // Waits until the window is really shown at its full width, so CanRender sees its final
    // geometry.
    ASSERT_TRUE(WaitFor([&] { return across->IsShownOnScreen() && across->GetScreenRect().width == 64; }));
    GLRenderer visible(inside);
    GLRenderer cut(across);
    EXPECT_TRUE(visible.CanRender(64, 48, PIXEL_TYPE_RGB24));
    EXPECT_FALSE(cut.CanRender(64, 48, PIXEL_TYPE_RGB24));
}

// The viewport and projection belong to the one shared context: panes of different sizes
// drawing in turn each fill their own pane.
TEST(GLRendererFrames, PanesOfDifferentSizesDrawnInTurnEachFillTheirOwn)
{
    GLStateGuard guard;
    PaneFrame pane(100, 48);
    // Side by side in the 100-pixel pane: columns 0 to 63 and 68 to 99.
    wxWindow* large = new wxWindow(pane.pane, wxID_ANY, wxPoint(0, 0), wxSize(64, 48));
    wxWindow* small = new wxWindow(pane.pane, wxID_ANY, wxPoint(68, 0), wxSize(32, 24));
    CapturingGLRenderer big(large);
    CapturingGLRenderer little(small);
    ASSERT_TRUE(WaitForCanvas(big, wxSize(64, 48)));
    ASSERT_TRUE(WaitForCanvas(little, wxSize(32, 24)));
    ASSERT_TRUE(Deliver(big, MakeFrame(PIXEL_TYPE_RGB24, 64, 48)));
    ASSERT_TRUE(Deliver(little, MakeFrame(PIXEL_TYPE_RGB24, 32, 24)));
    // A second round makes each pane draw after the other has set the shared viewport.
    for (int round = 0; round < 2; ++round) {
        wxImage first = RenderGL(big, 64, 48);
        wxImage second = RenderGL(little, 32, 24);
        // Corner blocks carry the frame's own colours: the picture spans the whole pane.
        EXPECT_EQ(first.GetRed(60, 44), BlockValue(7, 5, 0));
        EXPECT_EQ(first.GetGreen(3, 3), BlockValue(0, 0, 1));
        // Pixel (28, 20) lies in block (3, 2), the last block of the 32 x 24 frame.
        EXPECT_EQ(second.GetRed(28, 20), BlockValue(3, 2, 0));
        EXPECT_EQ(second.GetGreen(3, 3), BlockValue(0, 0, 1));
    }
}

// The context moves from pane to pane every frame. Each pane's drawing buffers must stay the
// pane's own meanwhile: a driver that made them again on every move would cost a new back
// buffer per pane and frame and lose what was drawn.
TEST(GLRendererFrames, APaneKeepsItsBackBufferWhileAnotherPaneDraws)
{
    GLStateGuard guard;
    PaneFrame pane(100, 48);
    const wxColour colours[2] = {*wxRED, *wxBLUE};
    wxWindow* windows[2] = {new wxWindow(pane.pane, wxID_ANY, wxPoint(0, 0), wxSize(48, 48)),
                            new wxWindow(pane.pane, wxID_ANY, wxPoint(52, 0), wxSize(48, 48))};
    CapturingGLRenderer first(windows[0]);
    CapturingGLRenderer second(windows[1]);
    CapturingGLRenderer* renderers[2] = {&first, &second};
    // Target for the memory DC ClearBackground is given.
    wxBitmap target(48, 48, 24);
    wxMemoryDC dc(target);
    for (int i = 0; i < 2; ++i) {
        windows[i]->SetBackgroundColour(colours[i]);
        ASSERT_TRUE(WaitForCanvas(*renderers[i], wxSize(48, 48)));
        // Fills each pane's back buffer with its own background colour, once.
        renderers[i]->ClearBackground(dc);
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 2; ++i) {
            // Only made current, never cleared again, so the read-back shows whether the buffer
            // survived.
            ASSERT_TRUE(renderers[i]->MakeCurrent());
            wxImage back = CapturingGLRenderer::ReadBack(48, 48);
            const wxColour centre(back.GetRed(24, 24), back.GetGreen(24, 24), back.GetBlue(24, 24));
            // Compared as strings so a failure prints both colours.
            EXPECT_EQ(centre.GetAsString(wxC2S_HTML_SYNTAX), colours[i].GetAsString(wxC2S_HTML_SYNTAX))
                << "pane " << i << ", round " << round;
        }
}

TEST(GLRendererSwitching, TheOpenGLTypeCreatesTheOpenGLRenderer)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    // Requests OpenGL explicitly.
    VideoWindow* window = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    EXPECT_EQ(window->GetSwitcher()->GetActualType(), RENDERER_TYPE_OPENGL);
    EXPECT_NE(dynamic_cast<GLRenderer*>(window->GetSwitcher()->GetCurrentRenderer()), nullptr);
    window->Destroy();
}

TEST(GLRendererSwitching, AFailedGlewStartFallsBackToSoftwareForTheRun)
{
    GLStateGuard guard;
    GLSetupOverrides overrides;
    // Makes GLEW start-up fail with a fixed error code.
    overrides.glewInit = [] { return static_cast<GLenum>(GLEW_ERROR_NO_GL_VERSION); };
    SetGLSetupOverrides(overrides);
    // Captures log output before the window is built, so the start-up message is caught.
    LogCapture log;
    PaneFrame pane(64, 48);
    VideoWindow* window = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    EXPECT_EQ(window->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
    // The failure also turns OpenGL off for every later request in the run.
    EXPECT_FALSE(IsOpenGLAvailable());
    EXPECT_FALSE(IsRendererTypeSupported(RENDERER_TYPE_OPENGL));
    EXPECT_TRUE(log.Contains("Error initializing GLEW: "));
    // The failed renderer is gone with its canvas and the shared context.
    EXPECT_TRUE(window->GetChildren().empty());
    EXPECT_EQ(GetGLRendererCount(), 0);
    EXPECT_EQ(GetSharedGLContext(), nullptr);
    window->Destroy();
}

TEST(GLRendererSwitching, AnUnrecommendedRendererIsUsedOnlyWhenAskedFor)
{
    GLStateGuard guard;
    GLSetupOverrides overrides;
    // Makes the set-up see this renderer name.
    overrides.rendererName = "GDI Generic";
    SetGLSetupOverrides(overrides);
    SetDirect3DEnabled(false);  // automatic mode would take Direct3D first
    LogCapture log;
    PaneFrame pane(64, 48);
    // Automatic mode may choose OpenGL only when it is recommended.
    VideoWindow* automatic = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_AUTO);
    EXPECT_FALSE(IsOpenGLRecommended());
    EXPECT_TRUE(log.Contains("OpenGL Information - OpenGL is not recommended on this system."));
    EXPECT_EQ(automatic->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
    // An explicit request gets OpenGL despite the recommendation.
    VideoWindow* explicitly = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    EXPECT_EQ(explicitly->GetSwitcher()->GetActualType(), RENDERER_TYPE_OPENGL);
    automatic->Destroy();
    explicitly->Destroy();
}

// Xvfb's GL is Mesa's llvmpipe: the real renderer string, not an override, keeps automatic
// mode off OpenGL, while an explicit request still gets it.
TEST(GLRendererSwitching, MesaSoftwareRasteriserIsNotUsedAutomatically)
{
    GLStateGuard guard;
    SetDirect3DEnabled(false);
    LogCapture log;
    PaneFrame pane(64, 48);
    VideoWindow* explicitly = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    ASSERT_EQ(explicitly->GetSwitcher()->GetActualType(), RENDERER_TYPE_OPENGL);
    EXPECT_FALSE(IsOpenGLRecommended());
    EXPECT_TRUE(log.Contains("OpenGL Information - OpenGL is not recommended on this system."));
    VideoWindow* automatic = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_AUTO);
    EXPECT_EQ(automatic->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
    automatic->Destroy();
    explicitly->Destroy();
    // Turns Direct3D back on for later tests.
    SetDirect3DEnabled(true);
}

TEST(GLRendererSwitching, PanesShareOneContextUntilTheLastIsGone)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    VideoWindow* first = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    // The first OpenGL window creates the shared context.
    wxGLContext* context = GetSharedGLContext();
    ASSERT_NE(context, nullptr);
    VideoWindow* second = new VideoWindow("Renderer", pane.frame, RENDERER_TYPE_OPENGL);
    EXPECT_EQ(GetSharedGLContext(), context);
    EXPECT_EQ(GetGLRendererCount(), 2);
    first->Destroy();
    // The context outlives the first window while another renderer still uses it.
    EXPECT_EQ(GetSharedGLContext(), context);
    second->Destroy();
    EXPECT_EQ(GetGLRendererCount(), 0);
    // The last renderer's destruction also releases the context.
    EXPECT_EQ(GetSharedGLContext(), nullptr);
}

namespace {

// Delivers one grey frame on every paint and counts the paints.
class GreySource : public IRendererGetFrame {
public:
    // Counts the call, negotiates from 32 x 24 RGB24, and fills a frame only if the negotiation
    // keeps RGB24 and a buffer is granted.
    void GetFrame(VideoWindow* window) override
    {
        ++paints;
        RendererSwitcher* switcher = window->GetSwitcher();
        int width = 32, height = 24, pixelType = PIXEL_TYPE_RGB24;
        wxRect source;
        // The switcher may change width, height and type; source is filled but not used here.
        switcher->NegotiateFrame(&width, &height, &pixelType, &source);
        uint8_t* planes[3];
        int pitches[3];
        if (pixelType == PIXEL_TYPE_RGB24 && switcher->GetFrameBuffer(width, height, pixelType, planes, pitches)) {
            // Fills pitch * height bytes, padding included, with 128, an even grey.
            memset(planes[0], 128, static_cast<size_t>(pitches[0]) * height);
            switcher->SubmitFrame(planes, pitches);
        }
    }
    int paints = 0;
};

}  // namespace

// The canvas covers the pane window; a refresh of the pane must still reach its paint, which
// fetches the frame and renders it through the canvas.
TEST(GLRendererSwitching, ARefreshedPaneWindowPaintsThroughTheCanvas)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    VideoWindow* window = new VideoWindow("Renderer", pane.pane, RENDERER_TYPE_OPENGL, wxID_ANY, wxPoint(0, 0),
                                          wxSize(64, 48));
    GreySource source;
    window->SetFrameSource(&source);
    // The current renderer must be the OpenGL one for this test to mean anything.
    auto* renderer = dynamic_cast<GLRenderer*>(window->GetSwitcher()->GetCurrentRenderer());
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(WaitForCanvas(*renderer, wxSize(64, 48)));
    // Counts from here, so paints made while the canvas settled do not count.
    const int before = source.paints;
    // Refreshes the pane window, not the canvas that covers it.
    window->Refresh();
    EXPECT_TRUE(WaitFor([&] { return source.paints > before; }));
    EXPECT_TRUE(renderer->HasFrame());
    // Detaches the local source so no later paint calls it after it is destroyed.
    window->SetFrameSource(nullptr);
}

// A frame buffer the OpenGL renderer refuses moves the pane to a temporary software renderer:
// the canvas is hidden and its textures dropped; the next frame it takes brings it back.
TEST(GLRendererSwitching, ARefusedFrameBufferHidesTheCanvasUntilOpenGLTakesFramesAgain)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    VideoWindow* window = new VideoWindow("Renderer", pane.pane, RENDERER_TYPE_OPENGL, wxID_ANY, wxPoint(0, 0),
                                          wxSize(64, 48));
    RendererSwitcher* switcher = window->GetSwitcher();
    // Taken from the hardware slot, because the current renderer changes to software during the
    // test.
    auto* gl = dynamic_cast<GLRenderer*>(switcher->GetHardwareRenderer());
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(WaitForCanvas(*gl, wxSize(64, 48)));
    // A delivered frame through the switcher leaves textures to be dropped later.
    ASSERT_TRUE(Deliver(*switcher, MakeFrame(PIXEL_TYPE_YUV420P, 64, 48)));
    ASSERT_FALSE(gl->GetTextures().empty());

    uint8_t* planes[3];
    int pitches[3];
    // The call is expected to be refused for this type, which moves the pane to software.
    EXPECT_FALSE(switcher->GetFrameBuffer(64, 48, 5, planes, pitches));
    EXPECT_TRUE(switcher->IsTemporarySoftware());
    EXPECT_FALSE(gl->GetCanvas()->IsShown());
    EXPECT_TRUE(gl->GetTextures().empty());

    // Negotiating a type OpenGL takes ends the temporary software mode and shows the canvas again.
    int width = 64, height = 48, pixelType = PIXEL_TYPE_YUV420P;
    wxRect source;
    switcher->NegotiateFrame(&width, &height, &pixelType, &source);
    EXPECT_FALSE(switcher->IsTemporarySoftware());
    EXPECT_TRUE(gl->GetCanvas()->IsShown());
    // The negotiated type comes back unchanged, so OpenGL takes it directly.
    EXPECT_EQ(pixelType, PIXEL_TYPE_YUV420P);
    EXPECT_TRUE(Deliver(*switcher, MakeFrame(pixelType, width, height)));
    window->Destroy();
}
