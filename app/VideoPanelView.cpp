#include "app/VideoPanelView.h"

#include <wx/utils.h>

#include "app/Snapshot.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/OverlayStyle.h"
#include "playback/VideoPanel.h"

namespace {

class VideoPanelView : public PlaybackView {
public:
    VideoPanelView(wxWindow* parent, VideoPanelHost* host) : m_panel(new VideoPanel(parent, host)) {}

    wxWindow* GetWindow() override { return m_panel; }
    void SetTransportControls(wxControl* timeLabel, wxSlider* timeline, wxToolBar* transportToolBar,
                              wxToolBar* extraToolBar) override {
        m_panel->SetTransportControls(timeLabel, timeline, transportToolBar, extraToolBar);
    }

    int GetRate() const override { return m_panel->GetRate(); }
    void StopPlayback() override { m_panel->StopPlayback(); }
    void StartPlayback(int rate) override { m_panel->StartPlayback(rate); }
    void GoToStart() override { m_panel->GoToStart(); }
    void GoToFrame(int64_t position) override {
        m_panel->GoToFrame(position < 0 ? 0u : static_cast<uint32_t>(position));
    }
    FoundFrame FindNextFrame(bool forward) override {
        FoundFrame found;
        int channel = -1;
        int next = 0;
        found.time = m_panel->FindNextFrame(&channel, &next, forward ? 1 : -1, true);
        found.channel = channel;
        found.position = next;
        return found;
    }
    bool IsRecordingOpen() const override { return m_panel->HasRecording(); }
    int64_t GetClock() const override { return m_panel->GetClock(); }
    int64_t GetPosition() const override { return m_panel->GetPosition(); }
    int64_t FindFrameByTime(int64_t start, int64_t time, bool backward) override {
        if (start < 0 || start > UINT32_MAX) return -1;
        return m_panel->FindFrameByTime(static_cast<uint32_t>(start), time, backward,
                                        MergedFrameList::MERGED_LIST, -1, nullptr, nullptr);
    }
    SnapshotPanes* GetSnapshotPanes() override {
        if (!m_snapshotPanes) m_snapshotPanes = CreateVideoPanelSnapshotPanes(m_panel);
        return m_snapshotPanes.get();
    }

    wxString GetChannelName(int channel) const override {
        return channel >= 0 && channel < MAX_CHANNELS ? m_panel->GetChannelName(channel) : wxString();
    }
    int GetPaneCount() const override { return m_panel->GetPaneCount(); }
    void SetPaneCount(int count) override { m_panel->SetPaneCount(count); }
    void SetPaneChannel(int pane, int channel) override {
        m_panel->SetPaneChannel(pane, static_cast<uint16_t>(channel));
    }
    void SetPanePtz(int pane, bool on) override { m_panel->SetPanePtz(pane, on); }
    int PaneAtPointer() override {
        wxPoint at = m_panel->ScreenToClient(wxGetMousePosition());
        wxMouseEvent event(wxEVT_MOTION);
        event.SetPosition(at);
        event.SetEventObject(m_panel);
        return m_panel->PaneAtPointer(event);
    }
    void SetTargetPane(int pane) override { m_panel->SetTargetPane(pane); }
    void SetAudioChannel(int channel) override { m_panel->SetAudioChannel(static_cast<uint16_t>(channel)); }
    const Layout& GetLayout() const override { return m_panel->GetLayout(); }
    // The panel does not hand out its custom layout yet; view settings bring none so far.
    const Layout& GetCustomLayout() const override { return m_noCustomLayout; }
    void LayoutPanes() override { m_panel->LayoutPanes(); }

    int Open(const wxString& path, int64_t psOffset, int64_t indexOffset, int64_t indexSize) override {
        // The index size keeps a rebuilt index from reading past the PSI inside a bundle.
        m_panel->Open(path, psOffset, indexOffset, indexSize);
        return m_panel->HasRecording() ? 0 : -1;
    }
    void Shutdown() override { m_panel->Shutdown(); }

    void LoadViewSettings(const wxString&, bool* setOverlayStyle) override { *setOverlayStyle = false; }
    void ResetOverlayStyles() override {
        for (OverlayStyle& style : m_panel->GetOverlayStyles()) style = GetDefaultOverlayStyle();
    }
    OverlayState GetChannel0Overlay() const override {
        OverlayState state;
        const std::vector<OverlayStyle>& styles = m_panel->GetOverlayStyles();
        if (styles.empty()) return state;
        state.showName = styles[0].showName;
        state.localTime = styles[0].ShowsLocalTime();
        state.gmt = styles[0].ShowsGmtTime();
        return state;
    }
    bool GetSunkenBorders() const override { return m_sunkenBorders; }
    void SetSunkenBorders(bool on) override {
        m_sunkenBorders = on;
        m_panel->SetSunkenBorders(on);
    }
    bool GetShowCameraNames() const override { return false; }
    bool GetShowStatusBorders() const override { return true; }
    int GetPanelSizeRatio() const override { return m_panel->GetPanelSizeRatio(); }
    int GetDeblockingMode() const override { return m_panel->GetDeblockingMode(); }
    void SetDeblockingMode(int mode) override { m_panel->SetDeblockingMode(mode); }

private:
    VideoPanel* m_panel;  // a child window: the toolkit destroys it
    Layout m_noCustomLayout;
    std::unique_ptr<SnapshotPanes> m_snapshotPanes;
    bool m_sunkenBorders = true;
};

}  // namespace

std::unique_ptr<PlaybackView> CreateVideoPanelView(wxWindow* parent, VideoPanelHost* host) {
    return std::make_unique<VideoPanelView>(parent, host);
}
