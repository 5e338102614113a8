/*
 * Supplies renderers for tests. QuietRenderer gives the drawing primitives it overrides empty
 * bodies, and PlainRenderer reports support only for the pixel types passed in.
 * FakeHardwareRenderer takes its answers from a FakeHardwareControl that the test owns and shares
 * by pointer. The test can therefore change the control's flags between calls, and it reads the
 * created and destroyed counts to see how many fake renderers were built and torn down.
 */
#pragma once
// Test renderers: a minimal concrete BaseRenderer and a hardware renderer whose willingness to
// take frames the test controls.
#include <set>

#include "renderer/BaseRenderer.h"
#include "renderer/PixelType.h"

// Drawing primitives that draw nothing; these renderers are about geometry and negotiation.
class QuietRenderer : public BaseRenderer {
public:
    using BaseRenderer::BaseRenderer;
    void DrawBitmap(wxDC*, const wxBitmap&, int, int) override {}
    void DrawText(wxDC*, const wxString&, const wxFont&, const wxColour&, int, int, int, int, int, bool) override {}
    void FillRect(wxDC*, int, int, int, int, const wxColour&) override {}
    void DrawRect(wxDC*, int, int, int, int, const wxColour&, int) override {}
    void DrawLine(wxDC*, int, int, int, int, const wxColour&, int) override {}
    void DrawVideo(wxDC&) override {}
};

class PlainRenderer : public QuietRenderer {
public:
    // By default the only supported pixel type is YUV420P; a set passed in replaces that default
    // entirely.
    explicit PlainRenderer(wxWindow* window = nullptr, std::set<int> supported = {PIXEL_TYPE_YUV420P})
        : QuietRenderer(window), m_supported(std::move(supported))
    {
    }
    bool IsPixelTypeSupported(int pixelType) override { return m_supported.count(pixelType) > 0; }

private:
    std::set<int> m_supported;
};

// Every field is read at the moment of each query, so a change made by the test takes effect on
// the renderer's next call.
struct FakeHardwareControl {
    bool usable = true;
    bool acceptsFrames = true;    // CanRender for new geometries
    int largestWidth = 100000;    // wider frames are refused
    bool failBuffers = false;     // GetFrameBuffer fails
    int created = 0;
    int destroyed = 0;
};

class FakeHardwareRenderer : public QuietRenderer {
public:
    // The control is not owned; it must outlive the renderer, because the destructor writes to it.
    FakeHardwareRenderer(wxWindow* window, FakeHardwareControl* control) : QuietRenderer(window), m_control(control)
    {
        ++m_control->created;
    }
    ~FakeHardwareRenderer() override { ++m_control->destroyed; }
    using BaseRenderer::GetFrameBuffer;
    bool IsPixelTypeSupported(int pixelType) override
    {
        // With acceptsFrames false, every pixel type is refused; with it true, only YUV420P is
        // accepted.
        return m_control->acceptsFrames && pixelType == PIXEL_TYPE_YUV420P;
    }
    bool CanRender(int width, int height, int pixelType) override
    {
        // A width equal to largestWidth still passes; a wider frame is refused before the base
        // class is asked.
        return width <= m_control->largestWidth && BaseRenderer::CanRender(width, height, pixelType);
    }
    bool GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3]) override
    {
        // Returns before the base call, so planes and pitches are left as the caller had them.
        if (m_control->failBuffers)
            return false;
        return BaseRenderer::GetFrameBuffer(width, height, pixelType, planes, pitches);
    }
    bool IsUsable() override { return m_control->usable; }

private:
    FakeHardwareControl* m_control;
};
