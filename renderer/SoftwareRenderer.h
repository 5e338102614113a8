#pragma once
// Draws frames and overlays through the wxDC it is given, so it serves a window's paint DC as
// well as a memory DC of a bitmap. Frames are BGR24, rows packed.
#include <wx/bitmap.h>
#include <wx/image.h>

#include "renderer/BaseRenderer.h"

class SoftwareRenderer : public BaseRenderer {
public:
    explicit SoftwareRenderer(wxWindow* window);
    ~SoftwareRenderer() override;

    using BaseRenderer::GetFrameBuffer;
    bool IsPixelTypeSupported(int pixelType) override;
    bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) override;
    void DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) override;
    void DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x, int y,
                  int width, int height, int alignment, bool fitFont) override;
    void FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour) override;
    void DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour, int thickness) override;
    void DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width) override;
    void DrawVideo(wxDC& dc) override;
    void ClearBackground(wxDC& dc) override;
    void OnFirstRender() override;

private:
    // Draws packed B,G,R rows at (x, y) through the DC's cairo context; false where the DC has
    // none, and the caller draws through a bitmap instead.
    bool DrawDirect(wxDC& dc, const uint8_t* rows, int pitch, int width, int height, int x, int y);

    wxBitmap m_bitmap;
    void ReleaseSurface();

    // The picture as cairo draws it, kept between paints like the bitmap, and the display it
    // was made for.
    struct _cairo_surface* m_surface = nullptr;
    struct _cairo_device* m_surfaceDevice = nullptr;
};

// A frame picture held in a wxImage as B,G,R bytes, turned into a bitmap of the right colours;
// the drawing path when raw bitmap access is not available.
wxBitmap BitmapFromBgrImage(const wxImage& bgr);
