// The video panel as the view-settings reader changes it.
#include "playback/VideoPanel.h"
#include "playback/FileNames.h"
#include "playback/ViewSettings.h"

// Adapts VideoPanel to ViewSettingsTarget, forwarding to the panel's methods or writing its
// members. It holds a reference, so it lives only as long as one LoadViewSettings call.
class VideoPanelViewSettings : public ViewSettingsTarget {
public:
    explicit VideoPanelViewSettings(VideoPanel& panel) : m_panel(panel) {}

    void SetSunkenBorders(bool on) override { m_panel.SetSunkenBorders(on); }
    void SetPanelSizeRatio(int ratio) override { m_panel.SetPanelSizeRatio(ratio); }
    void SetDeblockingMode(int mode) override { m_panel.SetDeblockingMode(mode); }
    // Bounded by VIDEO_CHANNELS before the array is indexed; other channels are ignored.
    void SetChannelDeblock(int channel, bool on) override {
        if (channel >= 0 && channel < VIDEO_CHANNELS) m_panel.m_channelDeblock[channel] = on;
    }
    void SetOverlayStyle(int channel, const OsdSettings& osd) override {
        if (channel >= 0 && channel < static_cast<int>(m_panel.m_overlayStyles.size()))
            m_panel.m_overlayStyles[channel] = BuildOverlayStyle(osd);
    }
    // Null beyond MAX_CHANNELS, which makes UseLensSetting do nothing.
    TransformHolder* GetChannelTransform(int channel) override {
        return channel >= 0 && channel < MAX_CHANNELS ? &m_panel.GetChannelTransform(channel) : nullptr;
    }
    // Stored first, so the tool update and HasCustomLayout both see the new layout.
    void SetCustomLayout(const Layout& layout) override {
        m_panel.m_customLayout = layout;
        m_panel.Host().UpdateCustomLayoutTool();
        m_panel.ApplyLayout(layout);
    }
    // Also true for a layout stored before this load, which keeps ApplyViewSettings from setting
    // the pane count.
    bool HasCustomLayout() const override { return m_panel.m_customLayout.CellCount() > 0; }
    void SetPaneChannel(int pane, int channel) override {
        // The reader keeps channels in 0..15, so the narrowing cast loses nothing.
        m_panel.SetPaneChannel(pane, static_cast<uint16_t>(channel));
    }
    // A pane without a transform is left unchanged.
    void SetPaneViewMode(int pane, int mode) override {
        if (ViewTransform* active = m_panel.GetPaneTransform(pane, false)) active->SetViewMode(mode);
    }
    void SetPanePtz(int pane, bool on) override { m_panel.SetPanePtz(pane, on); }
    void SetPaneViewRect(int pane, int x, int y, int width, int height) override {
        m_panel.SetPaneViewRect(pane, x, y, width, height);
    }
    void SetPanePosition(int pane, float pan, float tilt, float zoom) override {
        if (ViewTransform* view = m_panel.GetPaneTransform(pane, true)) view->SetPosition(pan, tilt, zoom);
    }
    void SetPaneCount(int count) override { m_panel.SetPaneCount(count); }

private:
    VideoPanel& m_panel;
};

// The path is converted to the byte string the reader opens.
bool VideoPanel::LoadViewSettings(const wxString& path, bool* setOverlayStyle) {
    VideoPanelViewSettings target(*this);
    return ::LoadViewSettings(FileNameBytes(path), target, setOverlayStyle);
}
