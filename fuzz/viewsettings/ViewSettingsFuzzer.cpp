// Fuzzes the view-settings reader over untrusted xml: the size and nesting bounds, the parser,
// the number conversions and the range checks, then applies the result to a headless panel
// (lens settings into real transform holders, the custom layout's pane rectangles, each pane's
// view rectangle into a real zoom and its lens position into a real fisheye lens, both then
// panned, zoomed and drawn). Whatever the reader lets through must be in the ranges the panel
// indexes with, and must leave the views' rectangles inside the frame.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/dewarp/FisheyeModel.h"
#include "playback/ViewSettings.h"
#include "renderer/LensLibrary.h"
#include "renderer/ViewTransform.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class HeadlessPanel : public ViewSettingsTarget {
public:
    void SetSunkenBorders(bool) override {}
    void SetPanelSizeRatio(int ratio) override { Check(ratio >= 0 && ratio <= 3); }
    void SetDeblockingMode(int mode) override { Check(mode >= 0 && mode <= 2); }
    void SetChannelDeblock(int channel, bool) override { Check(channel >= 0 && channel < 16); }
    void SetOverlayStyle(int channel, const OsdSettings&) override { Check(channel >= 0 && channel < 16); }
    TransformHolder* GetChannelTransform(int channel) override {
        Check(channel >= 0 && channel < 32);
        return &m_transforms[channel];
    }
    void SetCustomLayout(const Layout& layout) override {
        Check(layout.CellCount() >= 1 && layout.CellCount() <= 16);
        Check(layout.m_columns > 0 && layout.m_rows > 0);
        for (int i = 0; i < layout.CellCount(); ++i) {
            const LayoutCell& c = layout.m_cells[i];
            Check(c.x >= 0 && c.y >= 0 && int64_t{c.x} + c.width <= layout.m_columns &&
                  int64_t{c.y} + c.height <= layout.m_rows);
            int x, y, w, h;
            layout.GetPaneRect(i, 720, 450, x, y, w, h);
        }
        m_custom = true;
    }
    bool HasCustomLayout() const override { return m_custom; }
    void SetPaneChannel(int pane, int channel) override { Check(pane >= 0 && pane < 16 && channel >= 0 && channel < 16); }
    void SetPaneViewMode(int pane, int mode) override {
        Check(pane >= 0 && pane < 16);
        m_lens.SetViewMode(mode);
    }
    void SetPanePtz(int pane, bool) override { Check(pane >= 0 && pane < 16); }
    void SetPaneViewRect(int pane, int x, int y, int w, int h) override {
        Check(pane >= 0 && pane < 16 && x >= 0 && y >= 0 && w > 0 && h > 0);
        DigitalPtzTransform zoom;
        zoom.SetFrameSize(kFrameWidth, kFrameHeight);
        zoom.SetOutputSize(352, 240);
        zoom.m_enabled = true;
        zoom.SetViewRect(x, y, w, h);
        CheckShown(zoom);
        zoom.CanPanHorizontally(1);
        zoom.CanPanVertically(-1);
        zoom.ZoomAt(1, 2, 300, 200);
        CheckShown(zoom);
        zoom.SetViewRect(x, y, w, h);
        zoom.PanHorizontally(1, 2);
        zoom.PanVertically(1, 2);
        zoom.ZoomToRect(10, 10, 40, 30);
        CheckShown(zoom);
    }
    void SetPanePosition(int pane, float pan, float tilt, float zoom) override {
        Check(pane >= 0 && pane < 16);
        m_lens.SetPosition(pan, tilt, zoom);
        float p, t, z;
        m_lens.GetPosition(&p, &t, &z);
        Check(std::isfinite(p) && std::isfinite(t) && z >= dewarp::kMinZoom && z <= dewarp::kMaxZoom);
        // A small picture through the lens at that position: its source map is built from it.
        uint8_t* buffer;
        int size, format, width = 16, height = 12;
        Check(m_lens.BeginFrame(width, height, &buffer, &size, &format));
        Check(m_lens.EndFrame(&width, &height, &buffer, &size, &format));
    }
    void SetPaneCount(int count) override { Check(count >= 1 && count <= 16); }

private:
    static constexpr int kFrameWidth = 704, kFrameHeight = 480;
    static void CheckShown(const DigitalPtzTransform& zoom) {
        int sx, sy, sw, sh, dx, dy, dw, dh;
        zoom.ComputeZoomRects(&sx, &sy, &sw, &sh, &dx, &dy, &dw, &dh);
        Check(sx >= 0 && sy >= 0 && sw > 0 && sh > 0 && int64_t{sx} + sw <= kFrameWidth &&
              int64_t{sy} + sh <= kFrameHeight);
    }

    TransformHolder m_transforms[32];
    // A wall-mounted lens, whose pan and tilt limits depend on the zoom.
    const int32_t m_block[LENS_BLOCK_ENTRIES] = {0, 2, 0, 0, 0, 0};
    dewarp::FisheyeDewarper m_lens{LENS_KIND_IMMERVISION, m_block};
    bool m_custom = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every lens mode is taken; without the library the lens views hold no lens object.
    ImmerVisionAvailable = Sentry360Available = VivotekAvailable = true;
    ViewSettings settings;
    if (!ParseViewSettings(reinterpret_cast<const char*>(data), size, &settings)) return 0;
    HeadlessPanel panel;
    ApplyViewSettings(settings, panel, nullptr);
    return 0;
}
