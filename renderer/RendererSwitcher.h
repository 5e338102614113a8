#pragma once
// The IRenderer a pane talks to: creates the renderer for the requested type with a fixed
// fallback order, forwards every operation to the renderer in use, decides per frame whether the
// decoder delivers whole frames or pictures already scaled to the pane, and swaps in a temporary
// software renderer while the hardware renderer cannot take frames.
#include <functional>

#include "renderer/BaseRenderer.h"
#include "renderer/IRenderer.h"
#include "renderer/PixelType.h"

class VideoWindow;

// Process-wide flags of the hardware back ends, all true at start.
bool IsOpenGLAvailable();
bool IsOpenGLRecommended();
bool IsDirect3DAvailable();
// Cleared for the rest of the run once a Direct3D frame surface could not be locked.
bool IsDirect3DEnabled();
void SetOpenGLAvailable(bool available);
void SetOpenGLRecommended(bool recommended);
void SetDirect3DEnabled(bool enabled);

// Whether the acceleration menu may offer the type.
bool IsRendererTypeSupported(int rendererType);

// Builds the renderer of one type for a window, or null when this build has none of that type.
// Tests replace the hardware factories with fakes; a null factory restores the built-in one.
using RendererFactory = std::function<BaseRenderer*(VideoWindow* window)>;
void SetRendererFactory(int rendererType, RendererFactory factory);

class RendererSwitcher : public IRenderer, public IRendererDrawOverlays {
public:
    // window may be null (no output surface; only a render area gives an output size).
    RendererSwitcher(VideoWindow* window, int rendererType);
    ~RendererSwitcher() override;
    RendererSwitcher(const RendererSwitcher&) = delete;
    RendererSwitcher& operator=(const RendererSwitcher&) = delete;

    bool SetType(int rendererType);
    int GetRequestedType() const { return m_requestedType; }
    int GetActualType() const { return m_actualType; }

    // In: decoded width and height, preferred pixel type. Out: the picture the caller must
    // deliver next and the part of the decoded frame to convert into it. True when the temporary
    // software renderer is in use after a scaled negotiation.
    bool NegotiateFrame(int* width, int* height, int* pixelType, wxRect* source);
    bool RefreshFrameFormat();
    void SwitchRendering(bool toSoftware);
    bool IsTemporarySoftware() const { return m_current != m_hardware; }
    BaseRenderer* GetCurrentRenderer() const { return m_current; }
    BaseRenderer* GetHardwareRenderer() const { return m_hardware; }

    // IRendererDrawOverlays: relays to the pane with the switcher as the renderer.
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override;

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
    void DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) override;
    void DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x, int y,
                  int width, int height, int alignment, bool fitFont) override;
    void FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour) override;
    void DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour, int thickness) override;
    void DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width) override;
    void SetOverlayDrawer(IRendererDrawOverlays* drawer) override;

private:
    BaseRenderer* CreateRenderer(int rendererType);
    bool NeedsScaledFrame(int width, int height, int destWidth, int destHeight);
    bool SoftwareInUse() const;
    void ReturnToHardware();
    void ShowWindowChildren(bool show);
    void LogSwitch(const char* mode);

    BaseRenderer* m_current = nullptr;
    BaseRenderer* m_hardware = nullptr;
    VideoWindow* m_window;
    int32_t m_requestedType = -1;
    int32_t m_actualType = -1;
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    int32_t m_lastPixelType = -1;
    bool m_lastAccepted = false;
    IRendererDrawOverlays* m_paneDrawer = nullptr;
    float m_areaThreshold = 0.2f;
};
