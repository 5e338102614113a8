// Fuzzes the view-settings reader over untrusted xml: the size and nesting bounds, the parser,
// the number conversions and the range checks, then applies the result to a headless panel
// (lens settings into real transform holders, the custom layout's pane rectangles). Whatever
// the reader lets through must be in the ranges the panel indexes with.
#include <cstdint>
#include <cstdlib>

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
    void SetPaneViewMode(int pane, int) override { Check(pane >= 0 && pane < 16); }
    void SetPanePtz(int pane, bool) override { Check(pane >= 0 && pane < 16); }
    void SetPaneViewRect(int pane, int x, int y, int w, int h) override {
        Check(pane >= 0 && pane < 16 && x >= 0 && y >= 0 && w > 0 && h > 0);
    }
    void SetPanePosition(int pane, float, float, float) override { Check(pane >= 0 && pane < 16); }
    void SetPaneCount(int count) override { Check(count >= 1 && count <= 16); }

private:
    TransformHolder m_transforms[32];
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
