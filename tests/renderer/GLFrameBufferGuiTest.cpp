/*
 * Checks the GL renderer's frame memory against what the pixel converter writes. For each pixel
 * type and frame size, every plane that GetFrameBuffer hands out must hold the bytes that FFmpeg's
 * plane geometry puts there at the returned pitch, whether the planes live in GL pixel buffers or
 * in the renderer's own vector. Extension lists passed through GLSetupOverrides switch pixel
 * buffers and texture kinds on and off. GLEW entry points are set to null or to a refusing stub to
 * make the renderer fall back. The last test reads the capability lines that set-up logs, in
 * order.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <wx/dcmemory.h>

#include "GLTestSupport.h"
#include "LogCapture.h"
#include "renderer/PixelType.h"

using namespace gltest;

namespace {

// Stands in for a driver that cannot map a pixel buffer.
void* GLAPIENTRY RefuseToMap(GLenum /*target*/, GLenum /*access*/)
{
    // Installed in place of GLEW's glMapBuffer pointer only for one render, and then put back.
    return nullptr;
}

class BitmapDrawer : public IRendererDrawOverlays {
public:
    explicit BitmapDrawer(const wxBitmap& bitmap) : m_bitmap(bitmap) {}
    // The bitmap goes at (10, 8), so a 6 x 6 bitmap covers x 10..15 and y 8..13.
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override { renderer->DrawBitmap(dc, m_bitmap, 10, 8); }

private:
    wxBitmap m_bitmap;
};

// Sees how much memory the renderer itself holds for a frame.
class InspectableGLRenderer : public GLRenderer {
public:
    using GLRenderer::GLRenderer;
    // Exposes the renderer's own frame vector so plane pointers can be checked against its bounds.
    const std::vector<uint8_t>& FrameBuffer() const { return m_frameBuffer; }
};

AVPixelFormat FormatOf(int pixelType)
{
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    // YV12 has the same plane sizes as YUV420P, so only its byte counts matter here.
    case PIXEL_TYPE_YV12: return AV_PIX_FMT_YUV420P;
    case PIXEL_TYPE_YUV422P: return AV_PIX_FMT_YUV422P;
    case PIXEL_TYPE_NV12: return AV_PIX_FMT_NV12;
    case PIXEL_TYPE_YUV422: return AV_PIX_FMT_YUYV422;
    case PIXEL_TYPE_UYV422: return AV_PIX_FMT_UYVY422;
    case PIXEL_TYPE_RGB24: return AV_PIX_FMT_RGB24;
    case PIXEL_TYPE_BGR24: return AV_PIX_FMT_BGR24;
    // RGBA32 and any type not listed are measured as RGBA.
    default: return AV_PIX_FMT_RGBA;
    }
}

// Bytes the player's converter (libswscale, FFmpeg's plane geometry) writes into a plane at the
// renderer's pitch: odd sizes round the chroma up.
int64_t WrittenBytes(int pixelType, int plane, int width, int height, int pitch)
{
    const AVPixelFormat format = FormatOf(pixelType);
    int rowBytes[4] = {0, 0, 0, 0};
    // Fills in the unpadded row lengths for each plane at this width, which is exactly what one
    // converted row writes.
    av_image_fill_linesizes(rowBytes, format, width);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Chroma rows round up: YUV420P at height 3 gives 2 chroma rows. Packed formats have one
    // plane, so only the first branch applies to them.
    const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, d->log2_chroma_h);
    // The last row counts only its written bytes, not a full pitch. For YUV420P 9 x 3, plane 1
    // gives 1 * pitch + 5.
    return static_cast<int64_t>(rows - 1) * pitch + rowBytes[plane];
}

struct FrameCase {
    int pixelType;
    int width;
    int height;
};

// Most cases are odd in width or height, so chroma rounding matters; 64 x 48 YUV420P matches the
// pane exactly.
const FrameCase kOddFrames[] = {
    {PIXEL_TYPE_YUV420P, 9, 3},  {PIXEL_TYPE_YV12, 4, 3},     {PIXEL_TYPE_YUV420P, 65, 47},
    {PIXEL_TYPE_NV12, 65, 47},   {PIXEL_TYPE_NV12, 64, 47},   {PIXEL_TYPE_YUV422P, 9, 5},
    {PIXEL_TYPE_YUV422, 65, 4},  {PIXEL_TYPE_UYV422, 7, 3},   {PIXEL_TYPE_RGB24, 7, 3},
    {PIXEL_TYPE_RGBA32, 7, 3},   {PIXEL_TYPE_YUV420P, 64, 48},
};

GLint BufferSize(GLuint buffer)
{
    GLint size = 0;
    // Binds and reads the size, then leaves the unpack binding at zero whatever it was before; a
    // current context is needed.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return size;
}

int PlaneCount(int pixelType)
{
    // Gives 1 for packed types, 2 for NV12 and 3 for planar YUV, never more than the three-entry
    // arrays hold.
    return av_pix_fmt_count_planes(FormatOf(pixelType));
}

// Every plane the renderer hands out holds what the converter writes there, and no plane's
// writing reaches into the next.
void ExpectRoomForTheWriter(InspectableGLRenderer& renderer, const FrameCase& c)
{
    SCOPED_TRACE(testing::Message() << "type " << c.pixelType << ", " << c.width << " x " << c.height);
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(renderer.GetFrameBuffer(c.width, c.height, c.pixelType, planes, pitches));
    const std::vector<GLuint>& buffers = renderer.GetPixelBuffers();
    for (int i = 0; i < PlaneCount(c.pixelType); ++i) {
        ASSERT_NE(planes[i], nullptr);
        const int64_t written = WrittenBytes(c.pixelType, i, c.width, c.height, pitches[i]);
        // A non-empty buffer list means the planes live in pixel buffers, one per plane index;
        // otherwise they point into the renderer's vector.
        if (!buffers.empty()) {
            EXPECT_GE(BufferSize(buffers[i]), written) << "plane " << i;
            continue;
        }
        const uint8_t* begin = renderer.FrameBuffer().data();
        const uint8_t* end = begin + renderer.FrameBuffer().size();
        EXPECT_LE(planes[i] + written, end) << "plane " << i;
        for (int j = 0; j < PlaneCount(c.pixelType); ++j) {
            // Each plane is compared only with planes that start after it, so every pair is
            // checked once, in address order.
            if (planes[j] > planes[i]) {
                EXPECT_LE(planes[i] + written, planes[j]) << "plane " << i << " runs into plane " << j;
            }
        }
    }
    // Run between cases so each GetFrameBuffer request follows a cleared frame.
    renderer.ClearFrame();
}

}  // namespace

TEST(GLRendererFrameBuffers, OddSizesLeaveRoomForTheRoundedUpChroma)
{
    GLStateGuard guard;
    // The first list keeps the driver's own extensions. The second has no pixel buffer extension,
    // and the third has no non-power-of-two extension.
    const char* extensionLists[] = {
        nullptr,  // the driver's own: pixel buffers and free texture sizes
        "GL_EXT_bgra GL_ARB_fragment_program GL_NV_texture_rectangle GL_ARB_texture_non_power_of_two",
        "GL_EXT_bgra GL_ARB_fragment_program GL_NV_texture_rectangle GL_ARB_pixel_buffer_object",
    };
    for (const char* list : extensionLists) {
        SCOPED_TRACE(list ? list : "driver extensions");
        // A fresh overrides object each round, so an extension list never carries over to the
        // driver's-own round.
        GLSetupOverrides overrides;
        if (list)
            overrides.extensions = list;
        SetGLSetupOverrides(overrides);
        // The pane and renderer are rebuilt per list, so capabilities are taken under that list.
        PaneFrame pane(64, 48);
        InspectableGLRenderer renderer(pane.pane);
        ASSERT_TRUE(renderer.IsUsable());
        // Only the second list lacks GL_ARB_pixel_buffer_object; the driver's own list is expected
        // to offer pixel buffers.
        EXPECT_EQ(GetGLCapabilities().pixelBuffers, list != extensionLists[1]);
        for (const FrameCase& c : kOddFrames)
            ExpectRoomForTheWriter(renderer, c);
    }
}

// Power-of-two textures are kept for every frame size they hold, and so are their pixel buffers:
// those must fit the largest such frame, not the one they were made for.
TEST(GLRendererFrameBuffers, ReusedPixelBuffersHoldALargerFrameOfTheSameTextureSize)
{
    GLStateGuard guard;
    GLSetupOverrides overrides;
    // Without non-power-of-two support, 40 x 20 rounds up to 64 x 32, and so does 60 x 30, so the
    // second frame fits the first frame's textures.
    overrides.extensions = "GL_EXT_bgra GL_ARB_fragment_program GL_NV_texture_rectangle GL_ARB_pixel_buffer_object";
    SetGLSetupOverrides(overrides);
    PaneFrame pane(64, 48);
    InspectableGLRenderer renderer(pane.pane);
    ASSERT_TRUE(renderer.IsUsable());
    for (int type : {PIXEL_TYPE_RGB24, PIXEL_TYPE_BGR24, PIXEL_TYPE_RGBA32, PIXEL_TYPE_YUV420P, PIXEL_TYPE_NV12}) {
        uint8_t* planes[3];
        int pitches[3];
        ASSERT_TRUE(renderer.GetFrameBuffer(40, 20, type, planes, pitches));
        // Submitted first so textures exist for the larger frame to reuse.
        ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
        const std::vector<GLuint> first = renderer.GetTextures();
        ASSERT_TRUE(renderer.GetFrameBuffer(60, 30, type, planes, pitches));
        EXPECT_EQ(renderer.GetTextures(), first) << "type " << type;
        const std::vector<GLuint>& buffers = renderer.GetPixelBuffers();
        ASSERT_EQ(static_cast<int>(buffers.size()), PlaneCount(type));
        for (int i = 0; i < PlaneCount(type); ++i) {
            EXPECT_GE(BufferSize(buffers[i]), WrittenBytes(type, i, 60, 30, pitches[i]))
                << "type " << type << ", plane " << i;
        }
        ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
        renderer.ClearFrame();
    }
}

// A driver naming the buffer and program extensions without the entry points GLEW loads: frames
// are still taken, as RGB through plain textures, instead of calls through null pointers.
TEST(GLRendererFrameBuffers, ExtensionsWithoutEntryPointsAreNotUsed)
{
    GLStateGuard guard;
    // Static, because the lambda captures nothing and can still reach them.
    static PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    static PFNGLPROGRAMSTRINGARBPROC programString = nullptr;
    GLSetupOverrides overrides;
    // The real glewInit runs first; its pointers are then saved and nulled, so the renderer sees
    // the extension names without their entry points.
    overrides.glewInit = [] {
        GLenum status = glewInit();
        mapBuffer = glMapBuffer;
        programString = glProgramStringARB;
        __glewMapBuffer = nullptr;
        __glewProgramStringARB = nullptr;
        return status;
    };
    SetGLSetupOverrides(overrides);
    {
        PaneFrame pane(64, 48);
        GLRenderer renderer(pane.pane);
        ASSERT_TRUE(renderer.IsUsable());
        EXPECT_FALSE(GetGLCapabilities().pixelBuffers);
        EXPECT_FALSE(GetGLCapabilities().shaders);
        // YUV is not offered without shaders, while RGB24 below is still taken through plain
        // textures.
        EXPECT_FALSE(renderer.IsPixelTypeSupported(PIXEL_TYPE_YUV420P));
        uint8_t* planes[3];
        int pitches[3];
        ASSERT_TRUE(renderer.GetFrameBuffer(64, 48, PIXEL_TYPE_RGB24, planes, pitches));
        EXPECT_TRUE(renderer.GetPixelBuffers().empty());
        EXPECT_TRUE(renderer.SubmitFrame(planes, pitches));
    }
    __glewMapBuffer = mapBuffer;
    __glewProgramStringARB = programString;
}

// A pixel buffer that cannot be mapped: the bitmap comes from the renderer's own memory instead,
// and the buffer is given back rather than left behind on every overlay pass.
TEST(GLRendererFrameBuffers, ABitmapWhoseBufferCannotBeMappedIsStillDrawnAndLeavesNoBuffer)
{
    GLStateGuard guard;
    PaneFrame pane(64, 48);
    CapturingGLRenderer renderer(pane.pane);
    ASSERT_TRUE(WaitForCanvas(renderer, wxSize(64, 48)));
    ASSERT_TRUE(renderer.MakeCurrent());
    ASSERT_TRUE(GetGLCapabilities().pixelBuffers);
    wxBitmap green(6, 6, 24);
    {
        wxMemoryDC dc(green);
        dc.SetBackground(*wxGREEN_BRUSH);
        dc.Clear();
    }
    BitmapDrawer drawer(green);
    renderer.SetOverlayDrawer(&drawer);

    // Generating and deleting a name marks where buffer names stand before the render; the same is
    // done after it, to bound the search for leftovers.
    GLuint before = 0;
    glGenBuffers(1, &before);
    glDeleteBuffers(1, &before);
    PFNGLMAPBUFFERPROC mapBuffer = glMapBuffer;
    __glewMapBuffer = RefuseToMap;
    wxImage image = RenderGL(renderer, 64, 48);
    // Restored before any further GL call, and the context is made current again for the checks.
    __glewMapBuffer = mapBuffer;
    renderer.SetOverlayDrawer(nullptr);
    ASSERT_TRUE(renderer.MakeCurrent());
    GLuint after = 0;
    glGenBuffers(1, &after);
    glDeleteBuffers(1, &after);

    // (12, 10) lies inside the green bitmap, so the render must show high green and low red there.
    EXPECT_GT(image.GetGreen(12, 10), 200);
    EXPECT_LT(image.GetRed(12, 10), 50);
    // Searches 16 names past the later mark, in case the renderer's buffers took names beyond it.
    for (GLuint name = before; name < after + 16; ++name)
        EXPECT_FALSE(glIsBuffer(name)) << "buffer " << name << " left behind";
}

// The set-up reports what it found in this order, each capability as "Yes" or "No".
TEST(GLRendererSetupLog, CapabilityLinesInOrder)
{
    GLStateGuard guard;
    GLSetupOverrides overrides;
    // This list lacks pixel buffers, non-power-of-two textures and shaders, which matches the Yes
    // and No lines expected.
    overrides.extensions = "GL_EXT_bgra GL_NV_texture_rectangle";
    overrides.rendererName = "Test Renderer";
    SetGLSetupOverrides(overrides);
    LogCapture log;
    PaneFrame pane(64, 48);
    GLRenderer renderer(pane.pane);
    ASSERT_TRUE(renderer.IsUsable());
    // Read from the capabilities because the largest texture size depends on the driver.
    const int largest = GetGLCapabilities().maxTextureWidth;
    // The Vendor and Version lines give only a prefix, since their values come from the driver.
    const std::string expected[] = {
        "OpenGL Capabilities - Vendor: ",
        "OpenGL Capabilities - Renderer: Test Renderer",
        "OpenGL Capabilities - Version: ",
        "OpenGL Capabilities - BGR Supported: Yes",
        "OpenGL Capabilities - Pixel Buffer Supported: No",
        "OpenGL Capabilities - Non Power of 2 Supported: No",
        "OpenGL Capabilities - Rectangular Textures Supported: Yes",
        "OpenGL Capabilities - Shaders Supported: No",
        "OpenGL Capabilities - Max Texture Size: " + std::to_string(largest) + "x" + std::to_string(largest),
        "OpenGL Capabilities - Shared Context: Yes",
    };
    std::vector<std::string> found;
    // Only lines with the capability prefix are kept, so other log output does not affect the
    // count or order.
    for (const std::string& line : log.lines)
        if (line.rfind("OpenGL Capabilities - ", 0) == 0)
            found.push_back(line);
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].rfind(expected[i], 0), 0u) << found[i];
    EXPECT_FALSE(log.Contains("OpenGL Information - OpenGL is not recommended"));
    EXPECT_TRUE(log.Contains("GL Extensions: GL_EXT_bgra GL_NV_texture_rectangle"));
}
