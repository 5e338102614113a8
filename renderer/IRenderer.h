#pragma once
// The renderer interface that every pane talks to (through its RendererSwitcher), and the two
// call-backs a pane implements. All of it runs on the GUI thread.
//
// Per frame: RendererSwitcher::NegotiateFrame, GetFrameBuffer (planes form), the caller writes
// the planes, SubmitFrame (planes form); then the window's paint calls Render, which calls the
// pane's DrawOverlays, which uses the drawing primitives.
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class DigitalPtzTransform;
class IRenderer;
class TransformHolder;
class VideoWindow;
class ViewTransform;

// The pane's frame source: asked for the current frame at the start of every paint. It may
// do nothing; the renderer then draws its last submitted frame.
class IRendererGetFrame {
public:
    virtual void GetFrame(VideoWindow* window) = 0;

protected:
    ~IRendererGetFrame() = default;
};

// The pane's overlay painter, called during Render after the video and before presenting.
class IRendererDrawOverlays {
public:
    virtual ~IRendererDrawOverlays() = default;
    virtual void DrawOverlays(IRenderer* renderer, wxDC* dc) = 0;
};

class IRenderer {
public:
    virtual ~IRenderer() = default;

    // Frame negotiation.
    virtual bool CanRender(int width, int height, int pixelType) = 0;
    virtual bool IsPixelTypeSupported(int pixelType) = 0;
    virtual int ChoosePixelType(int preferred) = 0;
    virtual int GetPixelType() = 0;
    virtual void ClearFrame() = 0;
    virtual bool HasFrame() = 0;

    // Frame buffer. The single-plane forms are kept for completeness; the program uses the
    // three-plane forms. Plane pointers and pitches are chosen by the renderer.
    virtual bool GetFrameBuffer(int width, int height, int pixelType, void** plane, int* pitch) = 0;
    virtual bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) = 0;
    virtual bool SubmitFrame(void* plane, int pitch) = 0;
    virtual bool SubmitFrame(uint8_t* planes[3], int pitches[3]) = 0;

    // Aspect and view state.
    virtual void SetStretchToFit(bool stretch) = 0;
    virtual bool GetStretchToFit() = 0;
    virtual void SetAspectRatio(float aspect) = 0;  // 0 = from the frame size
    virtual float GetAspectRatio() = 0;
    virtual float GetDisplayAspectRatio() = 0;
    virtual void ResetAspectRatio() = 0;
    virtual wxSize GetFrameSize() = 0;
    virtual void SetFrameSize(int width, int height) = 0;
    virtual DigitalPtzTransform* GetDigitalPtzTransform() = 0;
    virtual ViewTransform* GetActiveTransform() = 0;
    virtual TransformHolder* GetTransformHolder() = 0;

    // Output geometry. An all-zero render area means the whole output.
    virtual void SetRenderArea(int x, int y, int width, int height) = 0;
    virtual wxRect GetRenderArea() = 0;
    virtual void ClearRenderArea() = 0;
    virtual void GetOutputSize(int* width, int* height) = 0;
    virtual wxSize GetOutputSize() = 0;
    virtual void ComputeRects(int frameWidth, int frameHeight, wxRect* destination, wxRect* source, bool useView) = 0;
    virtual void GetFrameRects(wxRect* destination, wxRect* source) = 0;
    virtual wxRect GetSourceRect() = 0;

    virtual void Render(wxDC& dc) = 0;

    // Overlay primitives, for IRendererDrawOverlays::DrawOverlays.
    virtual wxSize GetTextExtent(const wxString& text, const wxFont& font) = 0;
    virtual int GetTextHeight(const wxFont& font) = 0;
    virtual void DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) = 0;
    // alignment: wx alignment flags; fitFont shrinks the font until the text fits the output.
    virtual void DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour,
                          int x, int y, int width, int height, int alignment, bool fitFont) = 0;
    virtual void FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour) = 0;
    // The outline lies inside the rectangle.
    virtual void DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour,
                          int thickness) = 0;
    virtual void DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width) = 0;
    // Not owned.
    virtual void SetOverlayDrawer(IRendererDrawOverlays* drawer) = 0;
};
