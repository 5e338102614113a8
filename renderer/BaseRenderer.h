#pragma once
// Common base of the concrete renderers: frame geometry, the in-memory frame buffer, the pane's
// digital-PTZ view and lens holder, the destination/source computation and the fixed render
// sequence (clear, video, overlays, present).
#include <cstdint>
#include <map>
#include <vector>

#include <wx/window.h>

#include "renderer/IRenderer.h"
#include "renderer/ViewTransform.h"

class BaseRenderer : public IRenderer {
public:
    explicit BaseRenderer(wxWindow* window);
    ~BaseRenderer() override;
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    bool CanRender(int width, int height, int pixelType) override;
    bool IsPixelTypeSupported(int pixelType) override;
    int ChoosePixelType(int preferred) override;
    int GetPixelType() override;
    void ClearFrame() override;
    bool HasFrame() override;
    bool GetFrameBuffer(int width, int height, int pixelType, void** plane, int* pitch) override;
    bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) override;
    bool SubmitFrame(void* plane, int pitch) override;
    bool SubmitFrame(uint8_t* planes[3], int pitches[3]) override;
    void SetStretchToFit(bool stretch) override;
    bool GetStretchToFit() override;
    void SetAspectRatio(float aspect) override;
    float GetAspectRatio() override;
    float GetDisplayAspectRatio() override;
    void ResetAspectRatio() override;
    wxSize GetFrameSize() override;
    void SetFrameSize(int width, int height) override;
    DigitalPtzTransform* GetDigitalPtzTransform() override;
    ViewTransform* GetActiveTransform() override;
    TransformHolder* GetTransformHolder() override;
    void SetRenderArea(int x, int y, int width, int height) override;
    wxRect GetRenderArea() override;
    void ClearRenderArea() override;
    void GetOutputSize(int* width, int* height) override;
    wxSize GetOutputSize() override;
    void ComputeRects(int frameWidth, int frameHeight, wxRect* destination, wxRect* source, bool useView) override;
    void GetFrameRects(wxRect* destination, wxRect* source) override;
    wxRect GetSourceRect() override;
    void Render(wxDC& dc) override;
    wxSize GetTextExtent(const wxString& text, const wxFont& font) override;
    int GetTextHeight(const wxFont& font) override;
    void SetOverlayDrawer(IRendererDrawOverlays* drawer) override;

    virtual bool IsUsable();
    virtual void DrawVideo(wxDC& dc) = 0;
    virtual void DrawOverlays(wxDC& dc);
    virtual wxFont FitFont(const wxFont& font, const wxString& text, int x, int y);
    virtual void ClearBackground(wxDC& dc);
    virtual void Present(wxDC& dc);
    virtual void OnFirstRender();
    virtual void OnFrameSubmitted();

    // Hands the pane state (stretch, aspect, area, view, drawer, lens) to a replacement renderer;
    // the frame itself is not handed over.
    void CopyStateTo(BaseRenderer* other);
    void ResizeFrameBuffer(int bytes);
    wxPoint AlignText(const wxString& text, const wxFont& font, int x, int y, int width, int height,
                      int alignment);
    // FitFont, then smaller still until the text fits width x height: the box the text is
    // aligned in, so it keeps the caller's margins instead of running to the output's edge.
    wxFont FitFontToBox(const wxFont& font, const wxString& text, int x, int y, int width, int height);
    wxColour GetBackgroundColour() const;
    wxWindow* GetWindow() const { return m_window; }

protected:
    // Steps the point size down until the text measures at most maxWidth x maxHeight (or 1 point).
    wxFont ShrinkFont(const wxFont& font, const wxString& text, int maxWidth, int maxHeight);
    // GetTextExtent for fitting. Fitting to the output and then to the text's box measures the
    // same text in the same font twice on every paint; the latest measurements are kept, keyed
    // on the font object, so a changed font is measured afresh.
    wxSize MeasureForFit(const wxString& text, const wxFont& font);
    // Whether the text surely measures within maxWidth x maxHeight, surely does not, or is too
    // close to tell, without measuring it: a clock's text changes on every paint but its shape
    // does not. The text with every digit made a zero is measured once per font; other digits
    // change its width by at most the font's widest (or narrowest) digit against its zero apiece.
    enum class Fit { Fits, DoesNotFit, Unsure };
    Fit FitByShape(const wxString& text, const wxFont& font, int maxWidth, int maxHeight);
    // The base font at another point size, the same font object on every paint so that what was
    // measured in it stays known; false where the font cannot take that size.
    bool SizedFont(const wxFont& base, int points, wxFont* sized);

    std::vector<uint8_t> m_frameBuffer;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_pixelType = -1;
    int32_t m_previousPixelType = -1;
    DigitalPtzTransform m_view;
    TransformHolder m_transformHolder;
    int32_t m_dcWidth = 0;
    int32_t m_dcHeight = 0;
    wxRect m_renderArea;
    bool m_hasFrame = false;
    IRendererDrawOverlays* m_overlayDrawer = nullptr;
    wxWindow* m_window;
    bool m_firstRenderDone = false;

private:
    struct MeasuredText {
        wxFont font;
        wxString text;
        wxSize extent;
    };
    std::vector<MeasuredText> m_measured;  // newest last
    struct DigitWidths {
        wxFont font;
        int zero, widest, narrowest;  // advances
    };
    std::vector<DigitWidths> m_digitWidths;
    struct SizedFonts {
        wxFont base;
        std::map<int, wxFont> bySize;
    };
    std::vector<SizedFonts> m_sizedFonts;
};

// A rectangle with a negative width or height turned around.
wxRect NormalizeRect(int x, int y, int width, int height);

// Writes the bitmap as 4 bytes per pixel, rows pitch bytes apart: B,G,R,A when blueFirst, else
// R,G,B,A; alpha 255 where the bitmap has none.
void CopyBitmapToPixels32(const wxBitmap& bitmap, uint8_t* destination, int pitch, bool blueFirst);
