#pragma once
// Draws a pane with Direct3D 9 (our software device in platform/d3d9). All panes share one
// device; each pane has an additional swap chain on its window. The decoder writes frames
// straight into a locked offscreen surface, and one StretchRect converts and scales it onto the
// back buffer; overlays are drawn with D3DX.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "renderer/BackgroundFill.h"
#include "renderer/BaseRenderer.h"

class D3DRenderer;

// Process-wide Direct3D state: one device for every pane.
struct Direct3DState {
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    int32_t deviceGeneration = 0;
    bool deviceLost = true;
    bool probePending = true;
    bool probeResult = false;
    int attemptCount = 0;
    int64_t lastAttemptTime = -1;  // milliseconds; -1 unset
    bool nonPowerOfTwo = false;
    bool squareOnly = false;
    bool prefersNV12 = false;
    wxSize maxTextureSize{0, 0};
    std::map<int, bool> formats;  // pixel type -> the device converts and locks it
    std::vector<D3DRenderer*> renderers;
};
const Direct3DState& TheDirect3DState();

// The availability probe: loads d3dx9_43.so on its first call (the program's folder first, else
// the folder given below) and remembers whether its buffer call could be made.
bool ProbeDirect3D();
// Where the "locale" archive was unpacked; searched when the program's folder has no D3DX.
void SetD3DXDirectory(const char* directory);
// Tests replace the wall clock of the device-creation pause; null restores it.
void SetDirect3DClock(std::function<int64_t()> nowMilliseconds);

class D3DRenderer : public BaseRenderer {
public:
    explicit D3DRenderer(wxWindow* window);
    ~D3DRenderer() override;

    virtual wxSize GetMaxTextureSize();

    using BaseRenderer::GetFrameBuffer;
    using BaseRenderer::SubmitFrame;
    bool CanRender(int width, int height, int pixelType) override;
    bool IsPixelTypeSupported(int pixelType) override;
    bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) override;
    bool SubmitFrame(uint8_t* planes[3], int pitches[3]) override;
    void ClearFrame() override;
    void DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) override;
    void DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x, int y,
                  int width, int height, int alignment, bool fitFont) override;
    void FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour) override;
    void DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour, int thickness) override;
    void DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width) override;
    void DrawVideo(wxDC& dc) override;
    void DrawOverlays(wxDC& dc) override;
    void ClearBackground(wxDC& dc) override;
    void Present(wxDC& dc) override;

    void CreateD3DXObjects();
    void CreateSwapChain();
    void ReleaseDeviceResources();
    void ResetDevice(bool recreate);
    void CheckDevice();
    bool EnsureFrameSurface(int width, int height, int pixelType);
    bool CreateFrameSurface(int width, int height, int pixelType);
    bool CreateTexture(int width, int height, IDirect3DTexture9** texture);
    ID3DXFont* GetD3DFont(const wxFont& font);
    void ReleaseUnusedFonts();

    // The surface size that holds a frame of this size on the device.
    static wxSize SurfaceSizeFor(int width, int height);
    int32_t GetDeviceGeneration() const { return m_deviceGeneration; }
    IDirect3DSwapChain9* GetSwapChain() const { return m_swapChain; }
    IDirect3DSurface9* GetFrameSurface() const { return m_frameSurface; }
    const D3DSURFACE_DESC& GetFrameSurfaceDesc() const { return m_frameSurfaceDesc; }
    size_t GetFontCount() const { return m_fonts.size(); }

private:
    friend void CreateD3DDevice(D3DRenderer* renderer);

    struct FontEntry {
        wxFont* font;
        ID3DXFont* d3dFont;
        int count;
        wxString description;
    };

    HWND WindowId();
    // The frame's part and where it goes in the back buffer, even-edged; false when no picture
    // is drawn.
    bool PictureRects(RECT* source, RECT* destination);

    int32_t m_deviceGeneration = 0;
    IDirect3DSwapChain9* m_swapChain = nullptr;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_frameSurface = nullptr;
    ID3DXLine* m_line = nullptr;
    ID3DXSprite* m_sprite = nullptr;
    std::vector<FontEntry> m_fonts;
    D3DSURFACE_DESC m_frameSurfaceDesc{};
    int32_t m_frameSurfaceWidth = 0;
    int32_t m_frameSurfaceHeight = 0;
    int32_t m_swapChainWidth = 0;
    int32_t m_swapChainHeight = 0;
    // The lock between GetFrameBuffer and SubmitFrame.
    uint8_t* m_lockedBits = nullptr;
    int m_lockedPitch = 0;
    HWND m_windowId = 0;  // the render window's X id once known
    HWND m_swapChainWindow = 0;
    BackgroundFill m_background;  // of the back buffer
};

// Creates the shared device for the renderer that needs it, subject to the retry pause.
void CreateD3DDevice(D3DRenderer* renderer);
