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

    // A screen image of the frame's size, if the last paint made them: whoever writes the frame
    // may write its pixels there instead, as 32-bit words 0xFFRRGGBB (pitch in bytes), and then
    // says so with ScreenImageWritten. The next paint draws the image as it is; the frame's
    // bytes are made from it only when something reads the frame instead of painting it whole.
    // Each new frame buffer forgets which image holds the frame. GUI thread; the words may be
    // written on any thread until the next paint.
    bool GetScreenImage(int width, int height, uint32_t** words, int* pitch);
    void ScreenImageWritten();
    // Which screen image holds the frame as it is now (opaque), for a caller about to take a
    // new frame buffer that it will either fill or, leaving the frame as it was, give this back
    // with KeepScreenImage; that buffer is handed over without making the frame's bytes first.
    int TakeScreenImageHolder();
    void KeepScreenImage(int holder);

private:
    // Draws packed B,G,R rows at (x, y) through the DC's cairo context; false where the DC has
    // none, and the caller draws through a bitmap instead. whole: the rows are the whole frame,
    // so a surface that already holds it is drawn as it is, and one filled here holds it after.
    bool DrawDirect(wxDC& dc, const uint8_t* rows, int pitch, int width, int height, int x, int y, bool whole = false);

    wxBitmap m_bitmap;
    void ReleaseSurface();

    // The picture as cairo draws it, kept between paints like the bitmap, and the display it
    // was made for; the spare is the image written for the next paint while the X server may
    // still read the last one.
    struct _cairo_surface* m_surface = nullptr;
    struct _cairo_surface* m_spare = nullptr;
    struct _cairo_device* m_surfaceDevice = nullptr;
    // Which image holds the current frame: the one drawn last, or the spare it was converted
    // into.
    enum class Holder { None, Drawn, Spare };
    Holder m_holder = Holder::None;
    // The frame's bytes were not written: they are the holder's words.
    bool m_bytesInImage = false;
    // The next GetFrameBuffer's caller fills the frame or keeps it as it is.
    bool m_replacing = false;
    // Writes the frame's bytes from the image that holds them, where they are not written yet.
    void WriteFrameBytes();
};

// A frame picture held in a wxImage as B,G,R bytes, turned into a bitmap of the right colours;
// the drawing path when raw bitmap access is not available.
wxBitmap BitmapFromBgrImage(const wxImage& bgr);
