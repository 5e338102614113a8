#pragma once
// The pane panel as the main window drives it: transport, seeking, pane and audio assignment,
// opening and view settings. VideoPanelView serves it from the real VideoPanel; the main
// window knows nothing else of the panel.
#include <cstdint>
#include <vector>

#include <wx/string.h>

class Layout;
class SnapshotPanes;
class OverlayStyle;
class PsFile;
class wxColour;
class wxControl;
class wxFont;
class wxSlider;
class wxToolBar;
class wxWindow;

class PlaybackView {
public:
    virtual ~PlaybackView() = default;

    virtual wxWindow* GetWindow() = 0;
    // The transport panel's controls, which the panel enables, toggles and updates.
    virtual void SetTransportControls(wxControl* timeLabel, wxSlider* timeline,
                                      wxToolBar* transportToolBar, wxToolBar* extraToolBar) = 0;

    // Transport. The rate is 0 stopped, 1 play, -1 reverse, +-2^n fast forward and rewind.
    virtual int GetRate() const = 0;
    virtual void StopPlayback() = 0;
    virtual void StartPlayback(int rate) = 0;
    virtual void GoToStart() = 0;
    virtual void GoToFrame(int64_t position) = 0;
    // Frame Forward (1) and Frame Back (-1): the next picture of a camera on screen in that
    // direction that is not shown yet; sound is passed over.
    virtual void StepFrame(int direction) = 0;
    virtual bool IsRecordingOpen() const = 0;
    // What Save As exports: the recording's path, the panel's GUI-thread reader (null while no
    // recording is open), the selected audio channel and the channels' overlay styles.
    struct ExportSource {
        wxString path;
        PsFile* reader = nullptr;
        uint16_t audioChannel = 32;
        const std::vector<OverlayStyle>* overlayStyles = nullptr;
    };
    virtual ExportSource GetExportSource() { return ExportSource(); }
    // The media clock (ms since 1970 UTC, -1 when nothing is shown), the merged-list position,
    // and the first frame of any channel at or after time (backward: at or before) from start;
    // -1 when there is none.
    virtual int64_t GetClock() const = 0;
    virtual int64_t GetPosition() const = 0;
    virtual int64_t FindFrameByTime(int64_t start, int64_t time, bool backward) = 0;
    // What a snapshot of the panes is composed from; null when the view has no pictures.
    virtual SnapshotPanes* GetSnapshotPanes() = 0;

    // Channels and panes. Channels 0-15 are video, 16-31 audio; an empty name means the
    // recording has no such channel.
    virtual wxString GetChannelName(int channel) const = 0;
    virtual int GetPaneCount() const = 0;
    virtual void SetPaneCount(int count) = 0;
    virtual void SetPaneChannel(int pane, int channel) = 0;  // channel 0xFFFF empties the pane
    virtual void SetPanePtz(int pane, bool on) = 0;
    virtual int PaneAtPointer() = 0;  // -1 when the pointer is over no pane
    virtual void SetTargetPane(int pane) = 0;
    virtual void SetAudioChannel(int channel) = 0;
    // The layout shown and the recording's custom layout (without cells when there is none).
    virtual const Layout& GetLayout() const = 0;
    virtual const Layout& GetCustomLayout() const = 0;
    virtual void LayoutPanes() = 0;

    // Opening and closing. Open reports its own failures to the user; 0 on success.
    virtual int Open(const wxString& path, int64_t psOffset, int64_t indexOffset,
                     int64_t indexSize) = 0;
    virtual void Shutdown() = 0;

    // View settings from a recording's xml file; *setOverlayStyle tells whether the file set
    // the overlay style of at least one channel.
    virtual void LoadViewSettings(const wxString& xmlPath, bool* setOverlayStyle) = 0;
    virtual void ResetOverlayStyles() = 0;  // every channel back to the default style
    struct OverlayState {
        bool showName = false;
        bool localTime = false;
        bool gmt = false;
    };
    virtual OverlayState GetChannel0Overlay() const = 0;
    virtual bool GetSunkenBorders() const = 0;
    virtual void SetSunkenBorders(bool on) = 0;
    virtual bool GetShowCameraNames() const = 0;
    virtual bool GetShowStatusBorders() const = 0;
    virtual int GetPanelSizeRatio() const = 0;
    virtual int GetDeblockingMode() const = 0;
    virtual void SetDeblockingMode(int mode) = 0;

    // Options, checks and layout tools of the main window.
    virtual PsFile* GetPsFile() = 0;  // the GUI thread's reader; the object outlives recordings
    virtual std::vector<OverlayStyle>& GetOverlayStyles() = 0;
    virtual int GetTimestampMode() const = 0;
    virtual void SetTimestampMode(int mode) = 0;
    virtual void SetShowCameraNames(bool on) = 0;
    virtual void SetShowStatusBorders(bool on) = 0;
    virtual int GetTimelapseSeconds() const = 0;
    virtual void SetTimelapseSeconds(int seconds) = 0;
    virtual void SetPanelSizeRatio(int ratio) = 0;  // lays the panes out again
    virtual int GetRendererType() const = 0;
    virtual void SetRendererType(int type) = 0;  // may settle on another type than asked
    virtual wxFont GetOverlayFont() const = 0;
    virtual wxColour GetOverlayColour() const = 0;
    virtual void SetOverlayFont(const OverlayStyle& style) = 0;
    virtual void ApplyLayout(const Layout& layout) = 0;
    // The channel of the double-click maximised pane; -1 when no pane is maximised.
    virtual int GetMaximizedChannel() const = 0;
    virtual void ResetMaximizedPane() = 0;
    // Position in the merged frame list of a channel's entry; -1 when it is not in the list.
    virtual int64_t GetChannelEntryPosition(int channel, int64_t index) = 0;
};
