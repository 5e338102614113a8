/*
 * Adapts VideoPanel to the PlaybackView interface, so callers drive playback, panes and settings
 * through an abstract view. Most methods forward one to one. A few check or narrow arguments
 * before converting them to the panel's 16-bit or 32-bit unsigned types, and a few derive results
 * the panel does not give directly. The panel is a child window owned by the toolkit, while the
 * view owns the snapshot adapter it creates on first use. Instances come only from
 * CreateVideoPanelView, because the class sits in an anonymous namespace.
 */
#include "app/VideoPanelView.h"

#include <wx/utils.h>

#include "app/Snapshot.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/OverlayStyle.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"

namespace {

class VideoPanelView : public PlaybackView {
public:
    // The panel is created at once as a child of parent, so it exists for the view's whole life.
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
        // Negative positions become frame 0 instead of wrapping to a huge unsigned value.
        m_panel->GoToFrame(position < 0 ? 0u : static_cast<uint32_t>(position));
    }
    void StepFrame(int direction) override { m_panel->StepFrame(direction); }
    bool IsRecordingOpen() const override { return m_panel->HasRecording(); }
    // Without an open recording, the default-constructed source is returned. Otherwise its
    // pointers refer to objects inside the panel.
    ExportSource GetExportSource() override {
        ExportSource source;
        if (!m_panel->HasRecording()) return source;
        source.path = m_panel->GetPath();
        source.reader = &m_panel->GetPsFile();
        source.audioChannel = m_panel->GetSelectedAudioChannel();
        source.overlayStyles = &m_panel->GetOverlayStyles();
        return source;
    }
    int64_t GetClock() const override { return m_panel->GetClock(); }
    int64_t GetPosition() const override { return m_panel->GetPosition(); }
    int64_t FindFrameByTime(int64_t start, int64_t time, bool backward) override {
        // A start outside the 32-bit unsigned range, such as 2^32, returns -1 without asking the
        // panel.
        if (start < 0 || start > UINT32_MAX) return -1;
        // Passes channel -1, where GetChannelEntryPosition passes a real channel.
        return m_panel->FindFrameByTime(static_cast<uint32_t>(start), time, backward,
                                        MergedFrameList::MERGED_LIST, -1, nullptr, nullptr);
    }
    SnapshotPanes* GetSnapshotPanes() override {
        // The adapter is created on the first request and kept, so every call returns the same
        // object; it holds the raw panel pointer.
        if (!m_snapshotPanes) m_snapshotPanes = CreateVideoPanelSnapshotPanes(m_panel);
        return m_snapshotPanes.get();
    }

    wxString GetChannelName(int channel) const override {
        // Channels outside [0, MAX_CHANNELS) get an empty name without consulting the panel.
        return channel >= 0 && channel < MAX_CHANNELS ? m_panel->GetChannelName(channel) : wxString();
    }
    int GetPaneCount() const override { return m_panel->GetPaneCount(); }
    void SetPaneCount(int count) override { m_panel->SetPaneCount(count); }
    void SetPaneChannel(int pane, int channel) override {
        // The cast is a plain narrowing, so -1 arrives at the panel as 65535.
        m_panel->SetPaneChannel(pane, static_cast<uint16_t>(channel));
    }
    void SetPanePtz(int pane, bool on) override { m_panel->SetPanePtz(pane, on); }
    // The panel's pane lookup takes a mouse event, so a synthetic motion event carries the current
    // pointer position converted to panel client coordinates.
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
    const Layout& GetCustomLayout() const override { return m_panel->GetCustomLayout(); }
    void LayoutPanes() override { m_panel->LayoutPanes(); }

    // The result depends only on whether the panel holds a recording afterwards: 0 if so,
    // otherwise -1.
    int Open(const wxString& path, int64_t psOffset, int64_t indexOffset, int64_t indexSize) override {
        // The index size keeps a rebuilt index from reading past the PSI inside a bundle.
        m_panel->Open(path, psOffset, indexOffset, indexSize);
        return m_panel->HasRecording() ? 0 : -1;
    }
    void Shutdown() override { m_panel->Shutdown(); }

    void LoadViewSettings(const wxString& xmlPath, bool* setOverlayStyle) override {
        m_panel->LoadViewSettings(xmlPath, setOverlayStyle);
        // The loaded value is cached, so GetSunkenBorders reports it without asking the panel;
        // SetSunkenBorders keeps the cache and the panel in step.
        m_sunkenBorders = m_panel->GetSunkenBorders();
    }
    void ResetOverlayStyles() override {
        // Assignment goes through the returned reference, so the panel's own styles change in
        // place.
        for (OverlayStyle& style : m_panel->GetOverlayStyles()) style = GetDefaultOverlayStyle();
    }
    OverlayState GetChannel0Overlay() const override {
        OverlayState state;
        const std::vector<OverlayStyle>& styles = m_panel->GetOverlayStyles();
        // With no styles, the default OverlayState is returned; otherwise only channel 0's style
        // is reported.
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
    bool GetShowCameraNames() const override { return m_panel->GetShowCameraNames(); }
    bool GetShowStatusBorders() const override { return m_panel->GetShowStatusBorders(); }
    int GetPanelSizeRatio() const override { return m_panel->GetPanelSizeRatio(); }
    int GetDeblockingMode() const override { return m_panel->GetDeblockingMode(); }
    void SetDeblockingMode(int mode) override { m_panel->SetDeblockingMode(mode); }

    // Returns the panel's reader even with no recording open, unlike GetExportSource.
    PsFile* GetPsFile() override { return &m_panel->GetPsFile(); }
    std::vector<OverlayStyle>& GetOverlayStyles() override { return m_panel->GetOverlayStyles(); }
    int GetTimestampMode() const override { return m_panel->GetTimestampMode(); }
    void SetTimestampMode(int mode) override { m_panel->SetTimestampMode(mode); }
    void SetShowCameraNames(bool on) override { m_panel->SetShowCameraNames(on); }
    void SetShowStatusBorders(bool on) override { m_panel->SetShowStatusBorders(on); }
    int GetTimelapseSeconds() const override { return m_panel->GetTimelapseSeconds(); }
    void SetTimelapseSeconds(int seconds) override { m_panel->SetTimelapseSeconds(seconds); }
    void SetPanelSizeRatio(int ratio) override { m_panel->SetPanelSizeRatio(ratio); }
    int GetRendererType() const override { return m_panel->GetRendererType(); }
    void SetRendererType(int type) override { m_panel->SetRendererType(type); }
    wxFont GetOverlayFont() const override { return m_panel->GetOverlayFont(); }
    wxColour GetOverlayColour() const override { return m_panel->GetOverlayColour(); }
    void SetOverlayFont(const OverlayStyle& style) override { m_panel->SetOverlayFont(style); }
    void ApplyLayout(const Layout& layout) override { m_panel->ApplyLayout(layout); }
    int GetMaximizedChannel() const override {
        const MaximizedPaneState& state = m_panel->GetMaximizedState();
        // -1 means no pane is maximized.
        return state.active ? state.channel : -1;
    }
    void ResetMaximizedPane() override { m_panel->ResetMaximizedPane(); }
    // Finds the merged-list position of a channel's entry by its index, or -1. Every range is
    // checked before narrowing to 16-bit and 32-bit values.
    int64_t GetChannelEntryPosition(int channel, int64_t index) override {
        if (channel < 0 || channel >= MAX_CHANNELS || index < 0 || index > UINT32_MAX || !m_panel->HasRecording())
            return -1;
        PsFrameInfo info;
        info.channel = static_cast<uint16_t>(channel);
        info.index = static_cast<uint32_t>(index);
        // ReadPacket fills info for the given channel and index; any nonzero return means the
        // entry could not be read.
        if (m_panel->GetPsFile().ReadPacket(&info) != 0) return -1;
        // The channel's first list entry at the entry's time: the entry itself. The search ends
        // on the last position when the channel is not in the list at all.
        const int64_t time = GetIndexEntryTime(info);
        const int position =
            m_panel->FindFrameByTime(0, time, false, MergedFrameList::MERGED_LIST, channel, nullptr, nullptr);
        uint16_t found = NO_CHANNEL;
        // Accepts only a position holding this channel's frame at exactly the entry's time. A
        // landing on another channel or another time, such as the last position when the channel
        // is absent, gives -1.
        if (position < 0 || m_panel->GetFrameTime(static_cast<uint32_t>(position), &found) != time || found != channel)
            return -1;
        return position;
    }

private:
    VideoPanel* m_panel;  // a child window: the toolkit destroys it
    // Refers to m_panel and is destroyed with the view.
    std::unique_ptr<SnapshotPanes> m_snapshotPanes;
    // True until settings are loaded or it is set.
    bool m_sunkenBorders = true;
};

}  // namespace

std::unique_ptr<PlaybackView> CreateVideoPanelView(wxWindow* parent, VideoPanelHost* host) {
    return std::make_unique<VideoPanelView>(parent, host);
}
