/*
 * Stands in for PlaybackView so main-window tests can run without opening a recording. Public
 * fields preset the state the window reads and record what it asked for, and most overrides just
 * copy values into or out of them. The merged list is the frames vector: position p holds a
 * channel, and StepFrame treats a value of 16 or more as sound. FindFrameByTime gives position p
 * the time 1000 + p. The slider and toolbar are touched only after SetTransportControls has handed
 * them over; until then LoadFrames, GoToFrame and StopPlayback change only the fields.
 */
#pragma once
// A pane panel for main-window tests: a merged frame list given as a channel per position,
// channel names, and a record of the calls the window made. The real panel is driven by the
// player tests that open generated recordings.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/toolbar.h>

#include "app/CommandIds.h"
#include "app/PlaybackView.h"
#include "playback/Layout.h"
#include "playback/VideoPanelHost.h"
#include "playback/OverlayStyle.h"

class FakePlaybackView : public PlaybackView {
public:
    // The wxPanel is created as a child of parent, which owns and destroys it; the fake never
    // deletes it.
    explicit FakePlaybackView(wxWindow* parent) : m_panel(new wxPanel(parent)) {}

    // Test set-up.
    std::vector<int> frames;  // channel of each merged-list position
    // Indexed by channel 0 to 31; GetChannelName returns an empty string outside that range.
    wxString names[32];
    bool open = false;
    // Returned unchanged by every Open call.
    int openResult = 0;
    wxPoint pointerPane = {-1, -1};
    int pointer = -1;  // pane under the pointer

    // What the window did.
    int rate = 0;
    int64_t position = 0;
    int stops = 0;
    std::vector<wxString> opened;
    std::vector<wxString> viewSettings;
    int paneChannels[16];
    int paneCountSets = 0;
    // Starts at 4 to match the default 4-pane square layout in layout.
    int paneCount = 4;
    int audioChannel = 15;
    int targetPane = -1;
    std::vector<int> ptzOff;
    Layout layout = GetPredefinedLayout(4, false);
    Layout customLayout;
    int layoutPasses = 0;
    int shutdowns = 0;

    // Opens a fake recording: the slider range becomes 0 to frames.size(), and both the slider and
    // position go back to 0.
    void LoadFrames(const std::vector<int>& channels) {
        frames = channels;
        open = true;
        if (m_timeline) {
            m_timeline->SetRange(0, static_cast<int>(frames.size()));
            m_timeline->SetValue(0);
        }
        position = 0;
    }

    wxWindow* GetWindow() override { return m_panel; }
    void SetTransportControls(wxControl*, wxSlider* timeline, wxToolBar* transport,
                              wxToolBar*) override {
        m_timeline = timeline;
        m_transport = transport;
    }
    int GetRate() const override { return rate; }
    void StopPlayback() override {
        // As the real panel does: stopped shows pause pressed and the default tips.
        ++stops;
        rate = 0;
        if (!m_transport) return;
        for (int id : {ID_REWIND, ID_REVERSE, ID_PLAY, ID_FAST_FORWARD}) m_transport->ToggleTool(id, false);
        m_transport->ToggleTool(ID_PAUSE, true);
        m_transport->SetToolShortHelp(ID_PLAY, "Play/Pause Video");
        m_transport->SetToolShortHelp(ID_REWIND, "Rewind Video");
        m_transport->SetToolShortHelp(ID_REVERSE, "Reverse Video");
        m_transport->SetToolShortHelp(ID_FAST_FORWARD, "Fast Forward Video");
    }
    // Only the rate is recorded; unlike StopPlayback, this leaves the toolbar as it is.
    void StartPlayback(int r) override { rate = r; }
    void GoToStart() override { GoToFrame(0); }
    void GoToFrame(int64_t p) override {
        position = p;
        if (m_timeline) m_timeline->SetValue(static_cast<int>(p));
    }
    // The real panel's steps pass over sound and over pictures on screen; here over sound.
    void StepFrame(int direction) override {
        // Example: frames {0, 16, 16, 2} at position 0, stepping forward. p goes to 1, skips the
        // sound at 1 and 2, and stops at 3 (channel 2), so the position becomes 3. The loop also
        // stops at either end of the list, and the final check leaves the position unchanged if p
        // is sound or off the list.
        int64_t p = position + direction;
        while (p > 0 && p + 1 < static_cast<int64_t>(frames.size()) && frames[p] >= 16) p += direction;
        if (p >= 0 && p < static_cast<int64_t>(frames.size()) && frames[p] < 16) GoToFrame(p);
    }
    bool IsRecordingOpen() const override { return open; }
    // Position p of the list is at time 1000 + p.
    int64_t clock = -1;
    std::vector<int64_t> timeSearches;  // the times searched for
    int64_t GetClock() const override { return clock; }
    SnapshotPanes* snapshotPanes = nullptr;
    SnapshotPanes* GetSnapshotPanes() override { return snapshotPanes; }
    int64_t GetPosition() const override { return position; }
    // Steps from start in the given direction and returns the first p whose time 1000 + p is at or
    // before time going backward, or at or after it going forward. It returns -1 once it runs off
    // the list. For example, with 10 frames, start 0 and time 1003 going forward, it returns 3.
    // Every searched time is recorded.
    int64_t FindFrameByTime(int64_t start, int64_t time, bool backward) override {
        timeSearches.push_back(time);
        const int64_t n = static_cast<int64_t>(frames.size());
        for (int64_t p = start; p >= 0 && p < n; p += backward ? -1 : 1)
            if (backward ? 1000 + p <= time : 1000 + p >= time) return p;
        return -1;
    }
    wxString GetChannelName(int c) const override { return c >= 0 && c < 32 ? names[c] : wxString(); }
    int GetPaneCount() const override { return paneCount; }
    void SetPaneCount(int count) override {
        paneCount = count;
        ++paneCountSets;
    }
    void SetPaneChannel(int pane, int channel) override { paneChannels[pane] = channel; }
    void SetPanePtz(int pane, bool on) override {
        // Only panes switched off are recorded; turning PTZ on leaves no trace.
        if (!on) ptzOff.push_back(pane);
    }
    int PaneAtPointer() override { return pointer; }
    void SetTargetPane(int pane) override { targetPane = pane; }
    void SetAudioChannel(int channel) override { audioChannel = channel; }
    const Layout& GetLayout() const override { return layout; }
    const Layout& GetCustomLayout() const override { return customLayout; }
    void LayoutPanes() override { ++layoutPasses; }
    // Records the path and returns openResult; it neither sets open nor loads frames.
    int Open(const wxString& path, int64_t, int64_t, int64_t) override {
        opened.push_back(path);
        return openResult;
    }
    void Shutdown() override { ++shutdowns; }
    // Records the XML and always reports through set that nothing was applied.
    void LoadViewSettings(const wxString& xml, bool* set) override {
        viewSettings.push_back(xml);
        *set = false;
    }
    void ResetOverlayStyles() override {}
    OverlayState GetChannel0Overlay() const override { return {}; }
    bool GetSunkenBorders() const override { return sunkenBorders; }
    void SetSunkenBorders(bool on) override { sunkenBorders = on; }
    bool GetShowCameraNames() const override { return showCameraNames; }
    bool GetShowStatusBorders() const override { return showStatusBorders; }
    int GetPanelSizeRatio() const override { return panelSizeRatio; }
    int GetDeblockingMode() const override { return deblockingMode; }
    void SetDeblockingMode(int mode) override { deblockingMode = mode; }

    // Options as the window set them.
    bool sunkenBorders = true;
    bool showCameraNames = false;
    bool showStatusBorders = true;
    int panelSizeRatio = 0;
    int deblockingMode = 0;
    int timestampMode = -1;
    int timelapseSeconds = 1;
    int rendererType = 0;
    int unusableRenderer = -1;  // asking for this type settles on software rendering
    std::vector<OverlayStyle> overlayStyles = std::vector<OverlayStyle>(16);
    wxFont overlayFont = *wxNORMAL_FONT;
    wxColour overlayColour = *wxYELLOW;
    int maximizedChannel = -1;
    int maximizedResets = 0;
    std::vector<Layout> appliedLayouts;
    PsFile* psFile = nullptr;

    PsFile* GetPsFile() override { return psFile; }
    std::vector<OverlayStyle>& GetOverlayStyles() override { return overlayStyles; }
    int GetTimestampMode() const override { return timestampMode; }
    void SetTimestampMode(int mode) override { timestampMode = mode; }
    void SetShowCameraNames(bool on) override { showCameraNames = on; }
    void SetShowStatusBorders(bool on) override { showStatusBorders = on; }
    int GetTimelapseSeconds() const override { return timelapseSeconds; }
    void SetTimelapseSeconds(int seconds) override { timelapseSeconds = seconds; }
    // A ratio change also counts as a layout pass, as LayoutPanes does.
    void SetPanelSizeRatio(int ratio) override {
        panelSizeRatio = ratio;
        ++layoutPasses;
    }
    int GetRendererType() const override { return rendererType; }
    // For example, with unusableRenderer set to 2, asking for type 2 leaves rendererType at 1.
    void SetRendererType(int type) override { rendererType = type == unusableRenderer ? 1 : type; }
    wxFont GetOverlayFont() const override { return overlayFont; }
    wxColour GetOverlayColour() const override { return overlayColour; }
    void SetOverlayFont(const OverlayStyle& style) override {
        overlayFont = style.GetFont();
        overlayColour = style.GetColour();
    }
    // Records every applied layout, makes it the current one, and sets paneCount to its cell count
    // without counting a pane-count set.
    void ApplyLayout(const Layout& l) override {
        appliedLayouts.push_back(l);
        layout = l;
        paneCount = l.CellCount();
    }
    int GetMaximizedChannel() const override { return maximizedChannel; }
    void ResetMaximizedPane() override {
        maximizedChannel = -1;
        ++maximizedResets;
    }
    // Entries of the channel in list order.
    int64_t GetChannelEntryPosition(int channel, int64_t index) override {
        // index counts down on each entry of the channel, and the entry reached when it is 0 is
        // returned. For example, frames {1,3,1,1} with channel 1 and index 2 give position 3. A
        // channel with too few entries gives -1.
        for (size_t p = 0; p < frames.size(); ++p)
            if (frames[p] == channel && index-- == 0) return static_cast<int64_t>(p);
        return -1;
    }

private:
    wxPanel* m_panel;
    // Null until SetTransportControls; every use of this and m_transport checks for null first.
    wxSlider* m_timeline = nullptr;
    wxToolBar* m_transport = nullptr;
};

// A main window's view factory that makes a fake and tells the test which one it made.
inline std::function<std::unique_ptr<PlaybackView>(wxWindow*, VideoPanelHost*)> FakeViewFactory(
    FakePlaybackView** made) {
    // The lambda keeps only the made pointer, which must outlive every call. Each call overwrites
    // *made with the newest fake, while ownership passes to the window through the unique_ptr.
    return [made](wxWindow* parent, VideoPanelHost*) {
        auto view = std::make_unique<FakePlaybackView>(parent);
        *made = view.get();
        return std::unique_ptr<PlaybackView>(std::move(view));
    };
}
