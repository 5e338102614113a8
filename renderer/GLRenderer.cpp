/*
 * Draws video frames and overlays into a wxGLCanvas through one OpenGL context shared by every
 * GLRenderer. GetFrameBuffer makes or reuses textures for the frame's size and pixel type, then
 * hands the writer either mapped pixel buffers or memory of its own; SubmitFrame uploads the
 * planes. ClearBackground sets viewport and projection and clears, DrawVideo draws the frame quad,
 * DrawOverlays draws blended overlays and Present swaps. YUV frames become RGB in ARB fragment
 * programs that sample one texture per plane. Globals track the shared context, the canvas last
 * made current and the viewport last set, so moving between panes skips repeated GL calls.
 */
#include "renderer/GLRenderer.h"

#include <GL/glu.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <wx/log.h>
#include <wx/scrolwin.h>

#include "platform/OpenGLLibrary.h"
#include "renderer/GLFragmentPrograms.h"
#include "renderer/GLGlyphCache.h"
#include "renderer/GLSetup.h"
#include "renderer/GLSwapInterval.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"

namespace {

// Created with the first canvas and deleted when the last renderer goes; every canvas binds this
// same context.
wxGLContext* g_sharedContext = nullptr;
// Canvas last made current on the shared context; MakeCurrent returns at once when asked for it
// again.
RenderGLCanvas* g_currentCanvas = nullptr;
void* g_glxContext = nullptr;  // the shared context's GLXContext, learnt at its first binding
// Renderers alive, counted even when their OpenGL set-up failed; the shared context is deleted
// when this reaches 0.
int g_rendererCount = 0;
// Viewport last set on the shared context. Viewport is context state, so a renderer compares
// against this rather than against what it set itself.
wxRect g_sharedViewport;

// GTK makes a widget's X window only when the widget is realised, normally when its frame is
// shown. GTK is loaded with wx; its headers are not needed for this one call.
void RealiseWidget(wxWindow* window)
{
    using Realise = void (*)(void*);
    // Looked up once among the symbols already loaded; null where GTK is absent, and realising is
    // then skipped.
    static Realise realise = reinterpret_cast<Realise>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    if (realise && window->GetHandle())
        realise(window->GetHandle());
}

// Where one plane of a frame goes: its texture's size in texels and upload format.
struct PlaneLayout {
    int width;
    int height;
    GLenum format;
    int bytesPerTexel;
};

// Texture size of a plane at the frame size. Example: 640 x 480 4:2:0 gives 640 x 480 for Y and
// 320 x 240 for U and V; NV12's second plane is 320 x 240 two-byte texels holding U and V. Unknown
// types get an empty layout.
PlaneLayout LayoutOfPlane(int pixelType, int plane, int width, int height)
{
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YV12:
        return plane == 0 ? PlaneLayout{width, height, GL_LUMINANCE, 1}
                          : PlaneLayout{width / 2, height / 2, GL_LUMINANCE, 1};
    case PIXEL_TYPE_YUV422P:
        return plane == 0 ? PlaneLayout{width, height, GL_LUMINANCE, 1}
                          : PlaneLayout{width / 2, height, GL_LUMINANCE, 1};
    case PIXEL_TYPE_NV12:
        return plane == 0 ? PlaneLayout{width, height, GL_LUMINANCE, 1}
                          : PlaneLayout{width / 2, height / 2, GL_LUMINANCE_ALPHA, 2};
    case PIXEL_TYPE_YUV422:
    case PIXEL_TYPE_UYV422:
        return PlaneLayout{width, height, GL_LUMINANCE_ALPHA, 2};
    case PIXEL_TYPE_RGB24:
        return PlaneLayout{width, height, GL_RGB, 3};
    case PIXEL_TYPE_BGR24:
        return PlaneLayout{width, height, GL_BGR, 3};
    case PIXEL_TYPE_RGBA32:
        return PlaneLayout{width, height, GL_RGBA, 4};
    default:
        return PlaneLayout{0, 0, GL_NONE, 0};
    }
}

// Bytes from a plane's start to the end of what a writer may put there at the given pitch.
// Writers round odd chroma sizes up (a 9 x 3 4:2:0 frame has 5 x 2 chroma samples): one more row
// or sample than the pitch and the texture hold.
int64_t WrittenPlaneBytes(int pixelType, int plane, int64_t width, int64_t height, int64_t pitch)
{
    // Example 9 x 3 4:2:0 with chroma pitch 4: halfWidth 5 and halfHeight 2 give (2 - 1) * 4 + 5 =
    // 9 bytes; the luma plane at pitch 9 takes 2 * 9 + 9 = 27. Packed 4:2:2 of width 9 writes 20
    // bytes in its last row at a pitch of 18.
    const int64_t halfWidth = (width + 1) / 2;
    const int64_t halfHeight = (height + 1) / 2;
    int64_t rows = height;
    int64_t row = pitch;
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YV12:
        if (plane > 0) {
            rows = halfHeight;
            row = halfWidth;
        }
        break;
    case PIXEL_TYPE_YUV422P:
        if (plane > 0)
            row = halfWidth;
        break;
    case PIXEL_TYPE_NV12:
        if (plane > 0) {
            rows = halfHeight;
            row = 2 * halfWidth;
        }
        break;
    case PIXEL_TYPE_YUV422:
    case PIXEL_TYPE_UYV422:
        row = 4 * halfWidth;
        break;
    default:
        break;
    }
    // The last row counts only its written bytes, not a full pitch; no rows means no bytes.
    return rows > 0 ? (rows - 1) * pitch + row : 0;
}

// Uploads rows `pitch` bytes apart. Packed rows go in one call; a pitch that is no whole number
// of texels (an odd-width NV12 chroma row: w/2 pairs in w bytes) goes row by row.
void UploadPlane(GLenum target, const PlaneLayout& plane, int pitch, const uint8_t* data)
{
    // Example: NV12 of width 9 has 4 chroma texels of 2 bytes, so rowBytes 8 at pitch 9, which
    // takes the row-by-row path; 4:2:0 chroma at width 9 has rowBytes and pitch 4 and goes in one
    // call. A pitch of 0 or less is taken as tightly packed.
    const int rowBytes = plane.width * plane.bytesPerTexel;
    if (pitch == rowBytes || pitch <= 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, GLUnpackAlignment(plane.width));
        glTexSubImage2D(target, 0, 0, 0, plane.width, plane.height, plane.format, GL_UNSIGNED_BYTE, data);
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pitch % plane.bytesPerTexel == 0) {
        // Row length is counted in texels and is global unpack state, so it is reset after the
        // upload for later uploads that do not set it.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / plane.bytesPerTexel);
        glTexSubImage2D(target, 0, 0, 0, plane.width, plane.height, plane.format, GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    for (int row = 0; row < plane.height; ++row)
        glTexSubImage2D(target, 0, 0, row, plane.width, 1, plane.format, GL_UNSIGNED_BYTE,
                        data + static_cast<ptrdiff_t>(row) * pitch);
}

// Makes one texture (and its pixel buffer when pixel buffers are in use); *buffer is 0 when the
// buffer could not be made.
bool MakeTexture(int width, int height, int components, GLenum format, int bufferSize, bool rectangle,
                 GLuint* texture, GLuint* buffer)
{
    // Errors left over from earlier calls would otherwise be reported for this texture.
    ClearGLErrors();
    // A proxy texture asks the driver whether it could hold this size without allocating anything;
    // a refused size reads back width 0.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth != width) {
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            LogGLError("Failed to create texture. Texture size too big.", error);
        return false;
    }
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    glGenTextures(1, texture);
    glBindTexture(target, *texture);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Storage only; frames are uploaded later with glTexSubImage2D.
    glTexImage2D(target, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(target, 0);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR || *texture == 0) {
        LogGLError("Failed to create texture", error);
        glDeleteTextures(1, texture);
        *texture = 0;
        return false;
    }
    *buffer = 0;
    // A pixel buffer is optional: failing to make one logs, leaves *buffer 0 and still returns
    // true with a usable texture. On an early false return *buffer is untouched, so callers start
    // it at 0.
    if (GetGLCapabilities().pixelBuffers) {
        glGenBuffers(1, buffer);
        if (*buffer != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, *buffer);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, bufferSize, nullptr, GL_STREAM_DRAW);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        error = glGetError();
        if (error != GL_NO_ERROR) {
            LogGLError("Failed to create pixel buffer", error);
            if (*buffer != 0)
                glDeleteBuffers(1, buffer);
            *buffer = 0;
        }
    }
    return true;
}

}  // namespace

wxGLContext* GetSharedGLContext()
{
    return g_sharedContext;
}

int GetGLRendererCount()
{
    return g_rendererCount;
}

// ---- RenderGLCanvas ----

wxBEGIN_EVENT_TABLE(RenderGLCanvas, wxGLCanvas)
    EVT_ERASE_BACKGROUND(RenderGLCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

RenderGLCanvas::RenderGLCanvas(wxWindow* parent)
    : wxGLCanvas(parent, wxID_ANY, nullptr, wxDefaultPosition, wxDefaultSize,
                 wxFULL_REPAINT_ON_RESIZE | wxTRANSPARENT_WINDOW, wxS("OpenGL"))
{
}

// Destroys the GLX window MakeCurrentWith made over this canvas.
RenderGLCanvas::~RenderGLCanvas()
{
    DestroyGLXWindow(m_glxWindow);
}

// Background erasing is swallowed; ClearBackground clears the canvas with GL instead.
void RenderGLCanvas::OnEraseBackground(wxEraseEvent& /*event*/) {}

bool RenderGLCanvas::MakeCurrentWith(const wxGLContext& context)
{
    // The first binding goes through wx to learn the native context, which every later binding
    // reuses until the shared context is deleted.
    if (!g_glxContext) {
        if (!context.SetCurrent(*this))
            return false;
        g_glxContext = CurrentGLXContext();
    }
    // A canvas realised again has a new X window; the GLX window of the old one is stale.
    if (m_glxWindowOver != GetXWindow()) {
        DestroyGLXWindow(m_glxWindow);
        m_glxWindowOver = GetXWindow();
        m_glxWindow = CreateGLXWindow(m_glxWindowOver, GetGLXFBConfig());
    }
    // Bound through the canvas's own GLX window when one could be made, otherwise through wx.
    if (m_glxWindow)
        return MakeGLXWindowCurrent(m_glxWindow, g_glxContext);
    return context.SetCurrent(*this);
}

bool RenderGLCanvas::SwapBuffers()
{
    // Swaps whichever drawable MakeCurrentWith bound the context through.
    if (!m_glxWindow)
        return wxGLCanvas::SwapBuffers();
    SwapGLXWindow(m_glxWindow);
    return true;
}

bool RenderGLCanvas::ProcessEvent(wxEvent& event)
{
    // Mouse and key events do not propagate in wx by default; allowing one level lets the pane
    // under the canvas handle them. Each mouse event also copies the parent's cursor onto the
    // canvas.
    const bool mouse = event.IsKindOf(wxCLASSINFO(wxMouseEvent));
    if (mouse || event.IsKindOf(wxCLASSINFO(wxKeyEvent)))
        event.ResumePropagation(1);
    if (mouse && GetParent() && !GetCursor().IsSameAs(GetParent()->GetCursor()))
        SetCursor(GetParent()->GetCursor());
    return wxGLCanvas::ProcessEvent(event);
}

void RenderGLCanvas::SetDropTarget(wxDropTarget* dropTarget)
{
    // Drops on the canvas go to the pane's own target whenever there is a parent.
    if (GetParent())
        GetParent()->SetDropTarget(dropTarget);
    else
        wxGLCanvas::SetDropTarget(dropTarget);
}

// ---- GLRenderer: set-up ----

GLRenderer::GLRenderer(wxWindow* window) : BaseRenderer(window)
{
    // Counted before anything can fail, so the destructor's decrement matches it in every case.
    ++g_rendererCount;
    // Without a window there is nothing to draw into, which says nothing about OpenGL itself.
    if (IsOpenGLAvailable() && m_window) {
        m_canvas = CreateCanvas();
        // A failed canvas or set-up marks OpenGL unavailable, so later renderers skip the attempt.
        if (!m_canvas || !InitOpenGL(this))
            SetOpenGLAvailable(false);
    }
    if (m_window) {
        m_window->Bind(wxEVT_SIZE, &GLRenderer::OnSize, this);
        // One size event by hand gives the canvas the pane's current size at once.
        wxSizeEvent event(m_window->GetClientSize(), m_window->GetId());
        OnSize(event);
    }
}

RenderGLCanvas* GLRenderer::CreateCanvas()
{
    if (!m_window)
        return nullptr;
    // The OpenGL library is loaded only now that OpenGL is asked for: a machine without it runs
    // the program all the same, and the main window says which library is missing.
    if (!platform::LoadOpenGLLibrary()) {
        wxLogVerbose("OpenGL Information - %s", platform::OpenGLLibraryError());
        return nullptr;
    }
    // Without GLX there is no canvas; the set-up then fails and the pane plays in software.
    if (!IsGlxUsable() || !wxGLCanvas::IsDisplaySupported(static_cast<const int*>(nullptr))) {
        wxLogVerbose("OpenGL Information - The display offers no OpenGL visual.");
        return nullptr;
    }
    RenderGLCanvas* canvas = new RenderGLCanvas(m_window);
    // The set-up needs a current context at once, before the frame may have been shown.
    RealiseWidget(canvas);
    // Only the first canvas creates the context; later canvases bind the same one through
    // MakeCurrentWith.
    if (!g_sharedContext)
        g_sharedContext = new wxGLContext(canvas);
    return canvas;
}

bool GLRenderer::MakeCurrent()
{
    if (!m_canvas || !g_sharedContext)
        return false;
    // The record is taken as it stands: any other path that makes a canvas current must update
    // g_currentCanvas, as the destructor does.
    if (g_currentCanvas == m_canvas)
        return true;
    // A hidden or unrealised canvas has no drawable to bind.
    if (!m_canvas->IsShown() || !m_canvas->IsRealised())
        return false;
    if (!m_canvas->MakeCurrentWith(*g_sharedContext))
        return false;
    g_currentCanvas = m_canvas;
    return true;
}

void GLRenderer::OnSize(wxSizeEvent& event)
{
    // Skipped so the pane's own size handlers still run.
    event.Skip();
    if (!m_canvas || !m_window)
        return;
    wxSize size = m_window->GetClientSize();
    // Empty sizes are ignored and the canvas keeps its last size.
    if (size.x < 1 || size.y < 1)
        return;
    MakeCurrent();
    // The canvas fills the pane's whole client area.
    m_canvas->SetSize(0, 0, size.x, size.y);
}

GLRenderer::~GLRenderer()
{
    bool showedWindow = false;
    // A hidden pane is shown for the moment, because MakeCurrent refuses hidden canvases and GL
    // objects can only be deleted with the context current.
    if (m_window && !m_window->IsShown() && !m_window->IsBeingDeleted()) {
        m_window->Show();
        showedWindow = true;
    }
    // A canvas the switcher hid still holds GL objects: make it current all the same.
    bool current = MakeCurrent();
    // This path skips the shown check and updates g_currentCanvas itself, so MakeCurrent's record
    // stays true.
    if (!current && m_canvas && g_sharedContext && m_canvas->IsRealised() &&
        m_canvas->MakeCurrentWith(*g_sharedContext)) {
        g_currentCanvas = m_canvas;
        current = true;
    }
    if (current) {
        DeleteTextures();
        if (m_activeGlyphCache) {
            m_activeGlyphCache->Deactivate();
            m_activeGlyphCache = nullptr;
        }
        // Zeroing every count makes ReleaseUnusedGlyphCaches give back each of this renderer's
        // references.
        for (GlyphCacheEntry& entry : m_glyphCaches)
            entry.count = 0;
        ReleaseUnusedGlyphCaches();
    }
    if (m_window)
        m_window->Unbind(wxEVT_SIZE, &GLRenderer::OnSize, this);
    --g_rendererCount;
    // The last renderer deletes the shared context; clearing g_glxContext makes the next first
    // binding learn the new one.
    if (g_rendererCount == 0 && g_sharedContext) {
        g_sharedViewport = wxRect();
        delete g_sharedContext;
        g_sharedContext = nullptr;
        g_glxContext = nullptr;
    }
    if (m_canvas) {
        // A later canvas may be given the same address; it must not pass for current.
        if (g_currentCanvas == m_canvas)
            g_currentCanvas = nullptr;
        m_canvas->Destroy();
        m_canvas = nullptr;
    }
    // The pane goes back to hidden if it was shown only for this.
    if (showedWindow)
        m_window->Hide();
}

bool GLRenderer::IsUsable()
{
    return IsOpenGLAvailable() && m_canvas != nullptr;
}

bool GLRenderer::CanRender(int width, int height, int pixelType)
{
    const GLCapabilities& caps = GetGLCapabilities();
    // Frames beyond the largest texture size are refused.
    if (width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return false;
    // A pane partly scrolled out of view is left to the software renderer.
    for (wxWindow* window = m_window; window; window = window->GetParent()) {
        // Only the nearest scrolled ancestor is checked, and the walk stops at the top-level
        // window. Example: a pane whose screen top is 90 inside a scrolled window whose top is 100
        // is refused.
        if (dynamic_cast<wxScrollHelper*>(window)) {
            wxRect scrolled = window->GetScreenRect();
            wxRect pane = m_window->GetScreenRect();
            if (pane.GetTop() < scrolled.GetTop() || pane.GetLeft() < scrolled.GetLeft() ||
                pane.GetRight() > scrolled.GetRight() || pane.GetBottom() > scrolled.GetBottom())
                return false;
            break;
        }
        if (window->IsTopLevel())
            break;
    }
    return BaseRenderer::CanRender(width, height, pixelType);
}

bool GLRenderer::IsPixelTypeSupported(int pixelType)
{
    const GLCapabilities& caps = GetGLCapabilities();
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YUV422P:
    case PIXEL_TYPE_NV12:
    case PIXEL_TYPE_YV12:
        // Planar and NV12 frames need fragment programs for the YUV conversion; packed 4:2:2 also
        // needs rectangle textures, which CreateTextures uses for it. BGR upload needs the
        // driver's BGR format.
        return caps.shaders;
    case PIXEL_TYPE_YUV422:
    case PIXEL_TYPE_UYV422:
        return caps.rectangleTextures && caps.shaders;
    case PIXEL_TYPE_RGB24:
    case PIXEL_TYPE_RGBA32:
        return true;
    case PIXEL_TYPE_BGR24:
        return caps.bgr;
    default:
        return false;
    }
}

// ---- frames ----

bool GLRenderer::GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3])
{
    if (!BaseRenderer::GetFrameBuffer(width, height, pixelType, planes, pitches))
        return false;
    // 64-bit sizes, so large frames cannot overflow before the INT_MAX check below.
    const int64_t w = width;
    const int64_t h = height;
    int64_t bytes = 0;
    int framePitches[3] = {0, 0, 0};
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YV12:
        framePitches[0] = width;
        framePitches[1] = framePitches[2] = width / 2;
        // Example 640 x 480 4:2:0: pitches 640, 320 and 320, and 460800 bytes.
        bytes = 3 * w * h / 2;
        break;
    case PIXEL_TYPE_YUV422P:
        framePitches[0] = width;
        framePitches[1] = framePitches[2] = width / 2;
        bytes = 2 * w * h;
        break;
    case PIXEL_TYPE_NV12:
        framePitches[0] = framePitches[1] = width;
        bytes = 2 * w * h;
        break;
    case PIXEL_TYPE_YUV422:
    case PIXEL_TYPE_UYV422:
        framePitches[0] = 2 * width;
        bytes = 2 * w * h;
        break;
    case PIXEL_TYPE_RGB24:
    case PIXEL_TYPE_BGR24:
        framePitches[0] = 3 * width;
        bytes = 3 * w * h;
        break;
    case PIXEL_TYPE_RGBA32:
        framePitches[0] = 4 * width;
        bytes = 4 * w * h;
        break;
    default:
        break;
    }
    // Planes lie back to back, each with room for all its writer puts there; for even sizes that
    // is exactly the frame's byte size.
    int planeCount = 1;
    if (pixelType == PIXEL_TYPE_NV12)
        planeCount = 2;
    else if (pixelType == PIXEL_TYPE_YUV420P || pixelType == PIXEL_TYPE_YV12 || pixelType == PIXEL_TYPE_YUV422P)
        planeCount = 3;
    int64_t offsets[3] = {0, 0, 0};
    int64_t room = 0;
    // Example 9 x 3 4:2:0: planes of 27, 9 and 9 bytes at offsets 0, 27 and 36 give room 45
    // against bytes 40. At 640 x 480 the offsets are 0, 307200 and 384000, and room equals bytes.
    for (int i = 0; i < planeCount; ++i) {
        offsets[i] = room;
        room += WrittenPlaneBytes(pixelType, i, w, h, framePitches[i]);
    }
    room = std::max(room, bytes);
    // Sizes are passed on as int, so anything above INT_MAX is refused.
    if (room > INT_MAX || !MakeCurrent())
        return false;
    // Buffers still mapped from a frame never submitted are unmapped first, or mapping them below
    // would fail.
    UnmapPixelBuffers();
    if (!CreateTextures(static_cast<int>(bytes), width, height, pixelType))
        return false;

    // With pixel buffers the writer fills GL memory directly and SubmitFrame only unmaps and
    // uploads. The buffers follow texture order, one per plane.
    if (!m_pixelBuffers.empty()) {
        for (size_t i = 0; i < m_pixelBuffers.size(); ++i) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffers[i]);
            planes[i] = static_cast<uint8_t*>(glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            if (!planes[i]) {
                // A buffer that cannot be mapped drops the whole texture set, so the next frame
                // starts over.
                ClearFrame();
                return false;
            }
        }
        m_buffersMapped = true;
        // The caller writes V into plane 1; the V texture is the third.
        if (pixelType == PIXEL_TYPE_YV12)
            std::swap(planes[1], planes[2]);
    } else {
        // Without pixel buffers the planes lie back to back in the renderer's own memory; YV12's
        // plane order is then swapped at upload.
        ResizeFrameBuffer(static_cast<int>(room));
        for (int i = 0; i < planeCount; ++i)
            planes[i] = m_frameBuffer.data() + offsets[i];
    }
    // Pitches are the tight ones computed above, whichever memory backs the planes.
    for (int i = 0; i < 3; ++i)
        pitches[i] = framePitches[i];
    return true;
}

bool GLRenderer::SubmitFrame(uint8_t* planes[3], int pitches[3])
{
    // Needs textures and the context; otherwise only the base renderer sees the frame.
    if (!m_textures.empty() && MakeCurrent()) {
        uint8_t* sources[3] = {planes[0], planes[1], planes[2]};
        int sourcePitches[3] = {pitches[0], pitches[1], pitches[2]};
        const bool buffered = !m_pixelBuffers.empty();
        // Without pixel buffers the planes come straight from the caller, who writes V into plane
        // 1 for YV12; swapping routes it to the third texture. With pixel buffers the swap was
        // made when they were handed out.
        if (!buffered && m_pixelType == PIXEL_TYPE_YV12) {
            std::swap(sources[1], sources[2]);
            std::swap(sourcePitches[1], sourcePitches[2]);
        }
        for (size_t i = 0; i < m_textures.size() && i < 3; ++i) {
            // Layout from the frame size, not the texture size, so only the frame's part of a
            // larger texture is written.
            PlaneLayout plane = LayoutOfPlane(m_pixelType, static_cast<int>(i), m_frameWidth, m_frameHeight);
            GLenum target = m_textureTargets[m_textures[i]];
            if (buffered) {
                // With a pixel buffer bound, the null data pointer passed below means offset 0
                // into it; the buffer is unmapped before GL reads from it.
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffers[i]);
                if (m_buffersMapped)
                    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                glBindTexture(target, m_textures[i]);
                UploadPlane(target, plane, sourcePitches[i], nullptr);
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            } else {
                // A missing plane leaves its texture as it was.
                if (!sources[i])
                    continue;
                glBindTexture(target, m_textures[i]);
                UploadPlane(target, plane, sourcePitches[i], sources[i]);
            }
            glBindTexture(target, 0);
        }
        // The textures now hold a frame, which DrawVideo waits for.
        m_buffersMapped = false;
        m_texturesLoaded = true;
    }
    return BaseRenderer::SubmitFrame(planes, pitches);
}

void GLRenderer::UnmapPixelBuffers()
{
    // A frame buffer handed out and never submitted: mapping it again would fail.
    if (!m_buffersMapped)
        return;
    for (GLuint buffer : m_pixelBuffers) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_buffersMapped = false;
}

void GLRenderer::ClearFrame()
{
    // Textures are deleted only with the context current; the base renderer forgets the frame
    // either way.
    if (!m_textures.empty() && MakeCurrent())
        DeleteTextures();
    BaseRenderer::ClearFrame();
}

bool GLRenderer::CreateTextures(int /*bytes*/, int width, int height, int pixelType)
{
    const GLCapabilities& caps = GetGLCapabilities();
    // The texture size comes from GLTextureDimension, so frames of different sizes that give the
    // same texture size and type keep the same set.
    const int tw = GLTextureDimension(width, caps.nonPowerOfTwo);
    const int th = GLTextureDimension(height, caps.nonPowerOfTwo);
    // A change of texture size or pixel type rebuilds everything.
    if (!m_textures.empty() && (tw != m_textureWidth || th != m_textureHeight || pixelType != m_texturePixelType))
        DeleteTextures();
    if (!m_textures.empty())
        return true;

    m_textureWidth = tw;
    m_textureHeight = th;
    m_texturePixelType = pixelType;
    m_previousPixelType = pixelType;
    // New textures hold nothing until a frame is submitted.
    m_texturesLoaded = false;
    // Buffers hold what the writer of any frame these textures take may put there: chroma
    // rounded up for odd sizes, and every frame size that shares the texture size.
    const int area = tw * th;
    const int halfWidth = (tw + 1) / 2;
    const int halfHeight = (th + 1) / 2;
    bool ok = true;
    const char* program = nullptr;
    switch (pixelType) {
    case PIXEL_TYPE_YUV420P:
    case PIXEL_TYPE_YV12:
        // Example with a 640 x 480 texture: the Y buffer takes 307200 bytes, U and V 320 x 240 =
        // 76800 each. The textures have tw / 2 columns while the buffers reserve (tw + 1) / 2 per
        // row.
        ok = CreateTexture(tw, th, 1, GL_LUMINANCE, area, false) &&
             CreateTexture(tw / 2, th / 2, 1, GL_LUMINANCE, halfWidth * halfHeight, false) &&
             CreateTexture(tw / 2, th / 2, 1, GL_LUMINANCE, halfWidth * halfHeight, false);
        program = kGLProgramYuv;
        break;
    case PIXEL_TYPE_YUV422P:
        ok = CreateTexture(tw, th, 1, GL_LUMINANCE, area, false) &&
             CreateTexture(tw / 2, th, 1, GL_LUMINANCE, halfWidth * th, false) &&
             CreateTexture(tw / 2, th, 1, GL_LUMINANCE, halfWidth * th, false);
        program = kGLProgramYuv;
        break;
    case PIXEL_TYPE_NV12:
        ok = CreateTexture(tw, th, 1, GL_LUMINANCE, area, false) &&
             CreateTexture(tw / 2, th / 2, 2, GL_LUMINANCE_ALPHA, 2 * halfWidth * halfHeight, false);
        program = kGLProgramNv12;
        break;
    case PIXEL_TYPE_YUV422:
        // Packed 4:2:2 uses a rectangle texture with one two-byte texel per pixel; its buffer
        // reserves 4 bytes per pixel pair, rounded up.
        ok = CreateTexture(tw, th, 2, GL_LUMINANCE_ALPHA, 4 * halfWidth * th, true);
        program = kGLProgramYuyv;
        break;
    case PIXEL_TYPE_UYV422:
        ok = CreateTexture(tw, th, 2, GL_LUMINANCE_ALPHA, 4 * halfWidth * th, true);
        program = kGLProgramUyvy;
        break;
    case PIXEL_TYPE_RGB24:
        ok = CreateTexture(tw, th, 3, GL_RGB, 3 * area, false);
        break;
    case PIXEL_TYPE_BGR24:
        ok = CreateTexture(tw, th, 3, GL_BGR, 3 * area, false);
        break;
    case PIXEL_TYPE_RGBA32:
        ok = CreateTexture(tw, th, 4, GL_RGBA, 4 * area, false);
        break;
    default:
        // Unknown types make no textures and still succeed; DrawVideo then draws nothing.
        return true;
    }
    // The program is made after the textures; DrawFrameQuad uses the first program in the list.
    if (ok && program)
        ok = CreateFragmentProgram(program, static_cast<int>(strlen(program)));
    if (!ok) {
        DeleteTextures();
        return false;
    }
    // Planes and buffers must match one to one; with a buffer missing the set goes without any.
    if (m_pixelBuffers.size() != m_textures.size()) {
        if (!m_pixelBuffers.empty())
            glDeleteBuffers(static_cast<GLsizei>(m_pixelBuffers.size()), m_pixelBuffers.data());
        m_pixelBuffers.clear();
    }
    return true;
}

// The target is recorded per texture name so that uploads and drawing bind with the right one.
bool GLRenderer::CreateTexture(int width, int height, int components, GLenum format, int bufferSize, bool rectangle)
{
    GLuint texture = 0, buffer = 0;
    if (!MakeTexture(width, height, components, format, bufferSize, rectangle, &texture, &buffer))
        return false;
    m_textures.push_back(texture);
    m_textureTargets[texture] = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    if (buffer != 0)
        m_pixelBuffers.push_back(buffer);
    return true;
}

bool GLRenderer::CreateFragmentProgram(const char* text, int length)
{
    ClearGLErrors();
    GLuint program = 0;
    // ARB fragment program from assembly text; glProgramStringARB reports a failed parse through
    // glGetError.
    glGenProgramsARB(1, &program);
    if (program == 0) {
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            LogGLError("Failed to create shader", error);
        return false;
    }
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, length, text);
    GLenum error = glGetError();
    // Unbound whatever the outcome, so the program is enabled only inside DrawFrameQuad.
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    if (error == GL_NO_ERROR) {
        m_programs.push_back(program);
        return true;
    }
    glDeleteProgramsARB(1, &program);
    LogGLError("Failed to create shader", error);
    return false;
}

void GLRenderer::DeleteTextures()
{
    // Mapped buffers are released before the buffers are deleted.
    UnmapPixelBuffers();
    for (GLuint texture : m_textures)
        m_textureTargets.erase(texture);
    if (!m_textures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    if (!m_pixelBuffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(m_pixelBuffers.size()), m_pixelBuffers.data());
    for (GLuint program : m_programs)
        glDeleteProgramsARB(1, &program);
    m_textures.clear();
    m_pixelBuffers.clear();
    m_programs.clear();
    // Zeroed size and cleared flags make the next CreateTextures build a fresh set.
    m_textureWidth = 0;
    m_textureHeight = 0;
    m_texturePixelType = -1;
    m_texturesLoaded = false;
}

// ---- drawing ----

void GLRenderer::ClearBackground(wxDC& /*dc*/)
{
    if (!m_canvas || !m_canvas->IsShown() || !MakeCurrent())
        return;
    // Once per renderer: vsync is turned off and viewport and projection are forced to be set
    // again. Depth test and lighting are turned off for flat 2D drawing; they are context state,
    // so this holds for every canvas on the shared context.
    if (!m_stateInitialised) {
        if (!DisableGLSwapInterval())
            wxLogVerbose("Unable to %s vsync. Swap interval function not found.", "disable");
        g_sharedViewport = wxRect();
        m_viewport = wxRect();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        m_stateInitialised = true;
    }
    if (m_window) {
        // The canvas takes the pane's cursor, or none when the pane's cursor is not valid.
        const wxCursor& cursor = m_window->GetCursor();
        if (!m_canvas->GetCursor().IsSameAs(cursor))
            m_canvas->SetCursor(cursor.IsOk() ? cursor : wxNullCursor);
    }

    // Mesa's software rasteriser learns a window's new size only at a buffer swap; without one the
    // first picture after a resize would be drawn into a buffer of the old size.
    // The swap shows the background rather than whatever the old buffer held.
    wxColour background = GetBackgroundColour();
    // Alpha included, for the clears below, the one at a size change among them.
    glClearColor(background.Red() / 255.0f, background.Green() / 255.0f, background.Blue() / 255.0f,
                 background.Alpha() / 255.0f);
    wxSize canvasSize = m_canvas->GetClientSize();
    // Only when the canvas size has changed since the last clear here.
    if (canvasSize != m_drawnCanvasSize) {
        glClear(GL_COLOR_BUFFER_BIT);
        m_canvas->SwapBuffers();
        m_drawnCanvasSize = canvasSize;
    }

    wxSize output = GetOutputSize();
    wxRect viewport(0, 0, output.x, output.y);
    // The viewport is set only when it differs from what the shared context last had. Zeroing
    // m_projection then forces the projection below too: if pane A at 640 x 480 and pane B at 320
    // x 240 take turns, A's m_projection still equals its viewport although B changed the
    // context's matrix.
    if (viewport != g_sharedViewport) {
        glViewport(0, 0, output.x, output.y);
        g_sharedViewport = viewport;
        m_viewport = viewport;
        m_projection.width = 0;
        m_projection.height = 0;
    }
    if (viewport != m_projection) {
        // y grows downward and integer coordinates are pixel positions.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is given as the larger y and top as the smaller, which flips the axis. Example:
        // at 640 x 480, x runs 0 to 639 left to right and y runs 0 at the top to 479 at the
        // bottom.
        gluOrtho2D(viewport.x, viewport.x + viewport.width - 1, viewport.y + viewport.height - 1, viewport.y);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_projection = viewport;
    }
    // Depth is cleared too, though depth testing is off.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLRenderer::DrawVideo(wxDC& /*dc*/)
{
    // Textures made for a new geometry hold nothing until their frame is submitted.
    if (m_textures.empty() || !m_texturesLoaded || !HasFrame() || !MakeCurrent())
        return;
    wxRect destination, source;
    GetFrameRects(&destination, &source);
    // Packed 4:2:2 frames sit in rectangle textures, which take texel coordinates rather than
    // fractions.
    bool rectangle = m_texturePixelType == PIXEL_TYPE_YUV422 || m_texturePixelType == PIXEL_TYPE_UYV422;
    DrawFrameQuad(source, destination, rectangle);
}

void GLRenderer::DrawFrameQuad(const wxRect& source, const wxRect& destination, bool rectangle)
{
    // Source and destination use inclusive last pixels, hence the - 1. Example: a 640-wide source
    // in a 1024-wide 2D texture runs from 0 to 639 / 1024, about 0.624.
    float tx0 = static_cast<float>(source.x);
    float ty0 = static_cast<float>(source.y);
    float tx1 = static_cast<float>(source.x + source.width - 1);
    float ty1 = static_cast<float>(source.y + source.height - 1);
    if (!rectangle) {
        tx0 /= m_textureWidth;
        tx1 /= m_textureWidth;
        ty0 /= m_textureHeight;
        ty1 /= m_textureHeight;
    }
    const float x0 = static_cast<float>(destination.x);
    const float y0 = static_cast<float>(destination.y);
    const float x1 = static_cast<float>(destination.x + destination.width - 1);
    const float y1 = static_cast<float>(destination.y + destination.height - 1);
    // Corners run top-left, top-right, bottom-right, bottom-left, each as x, y, s, t.
    const float corners[4][4] = {{x0, y0, tx0, ty0}, {x1, y0, tx1, ty0}, {x1, y1, tx1, ty1}, {x0, y1, tx0, ty1}};

    const GLuint program = m_programs.empty() ? 0 : m_programs.front();
    // There for YUV types; RGB types have none and are drawn straight from their texture.
    if (program) {
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    }
    const int units = static_cast<int>(m_textures.size());
    // One unit per plane, set up from the last unit down so unit 0 ends up active for the glyph
    // and bitmap drawing that follows. All units take the same coordinates, since a half-size
    // chroma texture covers the same fraction of the frame.
    if (units >= 2) {
        for (int i = units - 1; i >= 0; --i) {
            GLenum target = m_textureTargets[m_textures[i]];
            glActiveTexture(GL_TEXTURE0 + i);
            glEnable(target);
            glBindTexture(target, m_textures[i]);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
        glBegin(GL_QUADS);
        for (const auto& corner : corners) {
            for (int i = 0; i < units; ++i)
                glMultiTexCoord2f(GL_TEXTURE0 + i, corner[2], corner[3]);
            glVertex2f(corner[0], corner[1]);
        }
        glEnd();
        // Unbinding also runs from the last unit down, leaving unit 0 active and every texture
        // matrix at identity.
        for (int i = units - 1; i >= 0; --i) {
            GLenum target = m_textureTargets[m_textures[i]];
            glActiveTexture(GL_TEXTURE0 + i);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glBindTexture(target, 0);
            glDisable(target);
        }
    } else {
        // Single texture for RGB types; the colour is set to white so a modulating texture
        // environment leaves the texture's colours unchanged.
        GLenum target = m_textureTargets[m_textures.front()];
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(target);
        glBindTexture(target, m_textures.front());
        glBegin(GL_QUADS);
        for (const auto& corner : corners) {
            glTexCoord2f(corner[2], corner[3]);
            glVertex2f(corner[0], corner[1]);
        }
        glEnd();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(target, 0);
        glDisable(target);
    }
    // The program is disabled again so overlays draw with fixed-function texturing.
    if (program) {
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    }
}

void GLRenderer::DrawOverlays(wxDC& dc)
{
    if (!m_canvas || !m_canvas->IsShown() || !MakeCurrent())
        return;
    // Counts restart each pass; GetGlyphCache counts every cache the overlays use, and those left
    // at 0 are released after the pass.
    for (GlyphCacheEntry& entry : m_glyphCaches)
        entry.count = 0;
    // Blending lets glyph coverage and colour alpha mix with the video below.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    BaseRenderer::DrawOverlays(dc);
    glDisable(GL_BLEND);
    // The active page is unbound, so whatever draws next starts with nothing bound.
    if (m_activeGlyphCache) {
        m_activeGlyphCache->Deactivate();
        m_activeGlyphCache = nullptr;
    }
    ReleaseUnusedGlyphCaches();
}

void GLRenderer::Present(wxDC& /*dc*/)
{
    // Swaps only when the canvas is shown and current.
    if (m_canvas && m_canvas->IsShown() && MakeCurrent())
        m_canvas->SwapBuffers();
}

void GLRenderer::SetColour(const wxColour& colour)
{
    // wxColour channels run 0 to 255 and GL colours 0 to 1, alpha included.
    glColor4f(colour.Red() / 255.0f, colour.Green() / 255.0f, colour.Blue() / 255.0f, colour.Alpha() / 255.0f);
}

void GLRenderer::FillRect(wxDC* /*dc*/, int x, int y, int width, int height, const wxColour& colour)
{
    if (!MakeCurrent())
        return;
    glLineWidth(1.0f);
    SetColour(colour);
    // Corners lie half a unit before their pixel positions, so the quad spans width by height
    // units starting at pixel (x, y).
    const float left = x - 0.5f, top = y - 0.5f;
    const float right = x + width - 0.5f, bottom = y + height - 0.5f;
    glBegin(GL_QUADS);
    glVertex2f(left, top);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
    glEnd();
}

void GLRenderer::DrawRect(wxDC* /*dc*/, int x, int y, int width, int height, const wxColour& colour, int thickness)
{
    if (!MakeCurrent())
        return;
    glLineWidth(1.0f);
    SetColour(colour);
    // All rings go into one line loop; each ring's closing vertex leads into the next ring, and
    // the loop's end joins back to the first. Ring r is inset r pixels: x 10, width 20 and
    // thickness 2 give rings from 10.5 to 28.5 and from 11.5 to 27.5.
    glBegin(GL_LINE_LOOP);
    for (int ring = 0; ring < thickness; ++ring) {
        const float left = x + ring + 0.5f, top = y + ring + 0.5f;
        const float right = x + width - ring - 1.5f, bottom = y + height - ring - 1.5f;
        glVertex2f(left, top);
        glVertex2f(right, top);
        glVertex2f(right, bottom);
        glVertex2f(left, bottom);
        glVertex2f(left, top);
    }
    glEnd();
}

void GLRenderer::DrawLine(wxDC* /*dc*/, int x1, int y1, int x2, int y2, const wxColour& colour, int width)
{
    if (!MakeCurrent())
        return;
    SetColour(colour);
    // Thin lines are GL lines with the same half-unit shift as FillRect.
    if (width < 2) {
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        glVertex2f(x1 - 0.5f, y1 - 0.5f);
        glVertex2f(x2 - 0.5f, y2 - 0.5f);
        glEnd();
        return;
    }
    // Thick lines are a quad offset by (bx, by). Horizontal: by = width and bx = 0, so it grows
    // downward; vertical: bx = width and by = 0, so it grows to the right. From (0, 0) to (10, 10)
    // with width 3 the offset is (3, -3).
    int by = y1 >= y2 ? width : -width;
    int bx = y1 == y2 ? 0 : width;
    if (x2 < x1)
        bx = -bx;
    if (x1 == x2)
        by = 0;
    glBegin(GL_QUADS);
    glVertex2f(x1 - 0.5f, y1 - 0.5f);
    glVertex2f(x2 - 0.5f, y2 - 0.5f);
    glVertex2f(x2 + bx - 0.5f, y2 + by - 0.5f);
    glVertex2f(x1 + bx - 0.5f, y1 + by - 0.5f);
    glEnd();
}

void GLRenderer::DrawBitmap(wxDC* /*dc*/, const wxBitmap& bitmap, int x, int y)
{
    if (!bitmap.IsOk() || !MakeCurrent())
        return;
    // The bitmap's texture takes the texture binding the active glyph page relies on.
    if (m_activeGlyphCache) {
        m_activeGlyphCache->Deactivate();
        m_activeGlyphCache = nullptr;
    }
    const GLCapabilities& caps = GetGLCapabilities();
    const int bw = bitmap.GetWidth();
    const int bh = bitmap.GetHeight();
    const int tw = GLTextureDimension(bw, caps.nonPowerOfTwo);
    const int th = GLTextureDimension(bh, caps.nonPowerOfTwo);
    // A texture made for this call only and deleted at its end.
    GLuint texture = 0, buffer = 0;
    if (!MakeTexture(tw, th, 4, GL_RGBA, tw * th * 4, false, &texture, &buffer))
        return;

    std::vector<uint8_t> scratch;
    const uint8_t* source = nullptr;
    // With a pixel buffer the bitmap is copied straight into mapped GL memory; a buffer that
    // cannot be mapped is dropped and the scratch path used.
    if (buffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        auto* mapped = static_cast<uint8_t*>(glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));
        if (mapped) {
            // Rows are tw * 4 bytes apart, the texture's row length.
            CopyBitmapToPixels32(bitmap, mapped, tw * 4, false);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        } else {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glDeleteBuffers(1, &buffer);
            buffer = 0;
        }
    }
    if (buffer == 0) {
        // Scratch of its own: the frame buffer may hold planes the caller has not submitted yet.
        scratch.resize(static_cast<size_t>(tw) * th * 4);
        CopyBitmapToPixels32(bitmap, scratch.data(), tw * 4, false);
        source = scratch.data();
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only the bitmap's own pixels: the rest of the texture is never drawn.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, tw);
    // With a pixel buffer still bound, source is null and means offset 0 into it.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, source);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    // Example: a 100 x 30 bitmap in a 128 x 32 texture gives u 0.78125 and v 0.9375.
    const float u = static_cast<float>(bw) / tw;
    const float v = static_cast<float>(bh) / th;
    // Last pixel inclusive, as in DrawFrameQuad.
    const float right = static_cast<float>(x + bw - 1);
    const float bottom = static_cast<float>(y + bh - 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(static_cast<float>(x), static_cast<float>(y));
    glTexCoord2f(u, 0.0f);
    glVertex2f(right, static_cast<float>(y));
    glTexCoord2f(u, v);
    glVertex2f(right, bottom);
    glTexCoord2f(0.0f, v);
    glVertex2f(static_cast<float>(x), bottom);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture lives for this one draw only.
    glDeleteTextures(1, &texture);
    if (buffer != 0)
        glDeleteBuffers(1, &buffer);
}

// ---- text ----

GLGlyphCache* GLRenderer::GetGlyphCache(const wxFont& font)
{
    // Each call in a pass adds a use; the first use of a font acquires the shared cache once for
    // this renderer, however many calls follow.
    wxString description = font.GetNativeFontInfoDesc();
    for (GlyphCacheEntry& entry : m_glyphCaches) {
        if (entry.description == description) {
            ++entry.count;
            return entry.cache;
        }
    }
    GLGlyphCache* cache = AcquireGlyphCache(font);
    m_glyphCaches.push_back(GlyphCacheEntry{font, cache, 1, description});
    return cache;
}

void GLRenderer::ReleaseUnusedGlyphCaches()
{
    // A cache unused in the last pass gives back the renderer's one registry reference. The active
    // cache is deactivated first because the release may delete it.
    for (auto entry = m_glyphCaches.begin(); entry != m_glyphCaches.end();) {
        if (entry->count == 0) {
            if (entry->cache == m_activeGlyphCache) {
                m_activeGlyphCache->Deactivate();
                m_activeGlyphCache = nullptr;
            }
            ReleaseGlyphCache(entry->cache);
            entry = m_glyphCaches.erase(entry);
        } else {
            ++entry;
        }
    }
}

wxSize GLRenderer::GetTextExtent(const wxString& text, const wxFont& font)
{
    // Glyph pages need the context; without it the window measures the text.
    if (!MakeCurrent())
        return BaseRenderer::GetTextExtent(text, font);
    // Glyph widths and heights are whole pixels, so the conversion to int drops nothing.
    float width = 0.0f, height = 0.0f;
    GetGlyphCache(font)->MeasureString(text, &width, &height);
    return wxSize(static_cast<int>(width), static_cast<int>(height));
}

void GLRenderer::DrawText(wxDC* /*dc*/, const wxString& text, const wxFont& font, const wxColour& colour, int x,
                          int y, int width, int height, int alignment, bool fitFont)
{
    if (!MakeCurrent())
        return;
    // The cache of the fitted font is used, so the glyphs match the size being drawn.
    wxFont used = fitFont ? FitFontToBox(font, text, x, y, width, height) : font;
    GLGlyphCache* cache = GetGlyphCache(used);
    wxPoint at = AlignText(text, used, x, y, width, height, alignment);
    // Switching caches deactivates the old one so its page is unbound; the new active cache then
    // keeps its page bound across strings.
    if (cache != m_activeGlyphCache) {
        if (m_activeGlyphCache)
            m_activeGlyphCache->Deactivate();
        m_activeGlyphCache = cache;
        cache->Activate();
    }
    // Texturing is on only around the glyph quads; the colour set here is modulated by glyph
    // coverage.
    glEnable(GL_TEXTURE_2D);
    SetColour(colour);
    // The same half-unit shift as FillRect.
    cache->DrawString(text, at.x - 0.5f, at.y - 0.5f, 0.0f);
    glDisable(GL_TEXTURE_2D);
}
