#pragma once
// Draws a pane with OpenGL: a canvas child of the render window on the one context all panes
// share, frame textures (YUV turned into RGB by fragment programs), pixel buffer objects the
// decoder writes into directly, and overlays drawn as GL primitives and glyph-cache text.
#include <GL/glew.h>

#include <map>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/glcanvas.h>

#include "renderer/BaseRenderer.h"

class GLGlyphCache;

// The pane's OpenGL window. Mouse and key events it does not handle travel on to the render
// window and the pane; a drop target set on it is the render window's.
class RenderGLCanvas : public wxGLCanvas {
public:
    explicit RenderGLCanvas(wxWindow* parent);
    ~RenderGLCanvas() override;
    // Makes the context current on this canvas, through a GLX window of its own where GLX has
    // them, so that the driver keeps this canvas's buffers while other panes draw.
    bool MakeCurrentWith(const wxGLContext& context);
    bool SwapBuffers() override;
    bool ProcessEvent(wxEvent& event) override;
    void SetDropTarget(wxDropTarget* dropTarget) override;
    // A realised window is what a context can be made current on.
    bool IsRealised() const { return GetXWindow() != 0; }

private:
    void OnEraseBackground(wxEraseEvent& event);
    unsigned long m_glxWindow = 0;
    unsigned long m_glxWindowOver = 0;  // the X window it was made for
    wxDECLARE_EVENT_TABLE();
};

class GLRenderer : public wxEvtHandler, public BaseRenderer {
public:
    explicit GLRenderer(wxWindow* window);
    ~GLRenderer() override;

    virtual RenderGLCanvas* CreateCanvas();
    // Makes the shared context current on this renderer's canvas; false when it cannot be (no
    // canvas, or not realised) and no GL call may be made for this renderer.
    bool MakeCurrent();
    void OnSize(wxSizeEvent& event);

    bool IsUsable() override;
    bool CanRender(int width, int height, int pixelType) override;
    bool IsPixelTypeSupported(int pixelType) override;
    using BaseRenderer::GetFrameBuffer;
    using BaseRenderer::SubmitFrame;
    bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) override;
    bool SubmitFrame(uint8_t* planes[3], int pitches[3]) override;
    void ClearFrame() override;

    void ClearBackground(wxDC& dc) override;
    void DrawVideo(wxDC& dc) override;
    void DrawOverlays(wxDC& dc) override;
    void Present(wxDC& dc) override;

    wxSize GetTextExtent(const wxString& text, const wxFont& font) override;
    void DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) override;
    void DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x, int y,
                  int width, int height, int alignment, bool fitFont) override;
    void FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour) override;
    void DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour, int thickness) override;
    void DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width) override;

    // The glyph cache of the font, counted as used in this overlay pass.
    GLGlyphCache* GetGlyphCache(const wxFont& font);
    // Gives back the caches of fonts the last pass did not use.
    void ReleaseUnusedGlyphCaches();

    RenderGLCanvas* GetCanvas() const { return m_canvas; }
    wxSize GetTextureSize() const { return wxSize(m_textureWidth, m_textureHeight); }
    const std::vector<GLuint>& GetTextures() const { return m_textures; }
    const std::vector<GLuint>& GetPixelBuffers() const { return m_pixelBuffers; }
    const std::vector<GLuint>& GetPrograms() const { return m_programs; }
    size_t GetGlyphCacheCount() const { return m_glyphCaches.size(); }

private:
    struct GlyphCacheEntry {
        wxFont font;
        GLGlyphCache* cache;
        int count;
        wxString description;
    };

    bool CreateTextures(int bytes, int width, int height, int pixelType);
    bool CreateTexture(int width, int height, int components, GLenum format, int bufferSize, bool rectangle);
    bool CreateFragmentProgram(const char* text, int length);
    void DeleteTextures();
    void UnmapPixelBuffers();
    void DrawFrameQuad(const wxRect& source, const wxRect& destination, bool rectangle);
    void SwitchVsyncOff();
    void SetColour(const wxColour& colour);

    bool m_stateInitialised = false;
    RenderGLCanvas* m_canvas = nullptr;
    wxRect m_viewport;
    wxRect m_projection;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    std::vector<GLuint> m_textures;
    std::vector<GLuint> m_pixelBuffers;
    std::vector<GLuint> m_programs;
    std::map<GLuint, GLenum> m_textureTargets;
    GLGlyphCache* m_activeGlyphCache = nullptr;
    std::vector<GlyphCacheEntry> m_glyphCaches;

    int32_t m_texturePixelType = -1;  // what the textures were made for
    bool m_buffersMapped = false;      // pixel buffers handed to the caller, not yet submitted
    bool m_texturesLoaded = false;     // the textures hold a submitted frame
    wxSize m_drawnCanvasSize;          // canvas size at the last clear
};

// The context all OpenGL panes share, null while no GLRenderer lives; and their number.
wxGLContext* GetSharedGLContext();
int GetGLRendererCount();
