#pragma once
// The multi-pane video view: owns the two readers of the open recording, a decoder per
// channel, the pane render windows, the playback clock and the audio output. The main window
// reaches it through its public operations and is reached back through VideoPanelHost.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "playback/AudioOutput.h"
#include "playback/DecodeBatch.h"
#include "playback/FeedSchedule.h"
#include "playback/Layout.h"
#include "playback/MaximizedPaneState.h"
#include "playback/MergedFrameList.h"
#include "playback/OverlayStyle.h"
#include "playback/PanelLock.h"
#include "playback/PlaybackClock.h"
#include "playback/PlayOrder.h"
#include "playback/PlaybackTypes.h"
#include "playback/PsFrameSource.h"
#include "playback/SeekPlanner.h"
#include "playback/VideoPanelHost.h"
#include "renderer/IRenderer.h"
#include "renderer/KeptThemeAttributes.h"
#include "renderer/ViewTransform.h"

class AudioDecoderWrapper;
class PsFile;
class RendererSwitcher;
class SoftwareRenderer;
class VideoDecoderWrapper;
class StreamKeyTest;
class VideoWindow;
class WrapperPictureDecoder;
class wxControl;
class wxMenu;
class wxSlider;
class wxToolBar;

class VideoPanel : public wxPanel, public IRendererDrawOverlays, public IRendererGetFrame, private PlaybackClockHost {
public:
    // api: the audio library; tests pass a fake device.
    explicit VideoPanel(wxWindow* parent, VideoPanelHost* host = nullptr, PortAudioApi* api = nullptr);
    ~VideoPanel() override;

    // The panel is drawn often (under every pane repaint where panes have no windows of their
    // own): its theme attributes are kept.
    wxVisualAttributes GetDefaultAttributes() const override;

    // Hooks of the main window; null restores the null hooks.
    void SetHost(VideoPanelHost* host);
    // The transport controls of the main window's control panel.
    void SetTransportControls(wxControl* timeLabel, wxSlider* timeline, wxToolBar* transportToolBar,
                              wxToolBar* extraToolBar);

    // Recording
    // A recording inside a larger file (a self-contained executable) gives where its PS and
    // index start and the index's size, so that no read of the index runs into what follows.
    void Open(const wxString& path, int64_t psOffset = 0, int64_t indexOffset = 0, int64_t indexSize = -1);
    // Back to the state without a recording; the tree, time label and transport of the main
    // window too.
    void CloseRecording();
    void Shutdown();
    bool HasRecording() const { return !m_path.empty(); }
    const wxString& GetPath() const { return m_path; }
    PsFile& GetPsFile() { return *m_psFile; }
    const PsFile& GetAudioPsFile() const { return *m_audioPsFile; }

    // Playback clock
    void StartPlayback(int rate);
    void StopPlayback() override;
    int StepPlayback();
    void InitPlaybackState();
    void ShowDueFrames(int direction);
    void SetCurrentFrame(uint32_t position);
    // The label names the recording's time for a play time (they differ after a clock set back).
    void UpdateTimeDisplay(int64_t playTime) override;
    int64_t GetTimelapseIntervalMs() const { return m_player.GetTimelapseIntervalMs(); }
    void SetTimelapseSeconds(int seconds) { m_player.SetTimelapseSeconds(seconds); }
    int GetTimelapseSeconds() const { return m_player.GetTimelapseSeconds(); }
    int GetRate() const { return m_player.GetRate(); }
    int64_t GetClock() const { return m_player.GetClock(); }

    // Merged frame list and seeking
    int64_t GetFrameTime(uint32_t position, uint16_t* channel = nullptr) const;
    int64_t FindNextFrame(int* channel, int* nextPosition, int direction, bool anyChannel) const;
    int FindFrameByTime(uint32_t start, int64_t time, bool backward, int mode, int channel, int* difference,
                        int64_t* foundTime) const;
    void GoToFrame(uint32_t position);
    // Frame Forward (1) and Frame Back (-1): the next picture that way not on screen.
    void StepFrame(int direction);
    void GoToStart();
    void RebuildPlaybackList();
    uint32_t GetPosition() const { return m_player.GetPosition(); }
    uint32_t GetFrameCount() const { return m_list.GetFrameCount(); }
    uint32_t GetPaneFrameCount() const { return m_list.GetPaneFrameCount(); }
    const uint16_t* GetChannelFilter() const { return m_list.GetChannelFilter(); }

    // Decode path
    void DecodeChannel(uint16_t channel, uint32_t position) override;
    void GetFrame(VideoWindow* window) override;
    void RefreshChannelPanes(uint16_t channel);
    // DecodeChannel calls in between are decoded together at the end, channels in parallel.
    void BeginDecodeBatch() override;
    void EndDecodeBatch() override;
    bool ChannelHasPicture(uint16_t channel) const;
    void SetDeblockingMode(int mode);
    int GetDeblockingMode() const { return m_deblockingMode; }
    const VideoDecoderWrapper& GetVideoDecoder(int channel) const;
    // Audio channels 16 to 31.
    const AudioDecoderWrapper& GetAudioDecoder(int channel) const;
    uint32_t GetNextEntry(uint16_t channel) const { return channel < 16 ? m_nextEntry[channel] : 0; }

    // Audio
    int StartAudio();
    void StopAudio();
    void SetAudioChannel(uint16_t channel);
    uint16_t GetAudioChannel() const { return m_audio.GetAudioChannel(); }
    // The recording's chosen audio channel (at first its first one) even where this machine
    // cannot play it: exports take it.
    uint16_t GetSelectedAudioChannel() const { return m_selectedAudioChannel; }
    bool IsAudioAvailable() const { return m_audio.IsAvailable(); }
    // The one lock shared with the audio callback thread.
    PanelLock& GetLock() { return m_lock; }

    // Panes
    void CreateVideoWindows();
    void LayoutPanes();
    void GetContentAspect(int* x, int* y);
    void SetPaneCount(int count);
    void ApplyLayout(const ::Layout& layout);
    void SetSunkenBorders(bool on);
    void SetRendererType(int type);
    int GetRendererType() const { return m_rendererType; }
    int PaneAtPointer(const wxMouseEvent& event, wxRect* rect = nullptr);
    float GetPaneAspectRatio(int pane);
    wxRect GetPaneSourceRect(int pane);
    wxBitmap RenderPaneToBitmap(int pane, int width, int height);
    bool SetCursor(const wxCursor& cursor) override;
    int GetPaneCount() const { return m_paneCount; }
    uint16_t GetPaneChannel(int pane) const { return pane >= 0 && pane < MAX_PANES ? m_paneChannels[pane] : NO_CHANNEL; }
    void SetPaneChannel(int pane, uint16_t channel);
    const ::Layout& GetLayout() const { return m_layout; }
    const ::Layout& GetCustomLayout() const { return m_customLayout; }
    bool GetSunkenBorders() const { return m_sunkenBorders; }
    int GetTargetPane() const { return m_targetPane; }
    void SetTargetPane(int pane) { m_targetPane = pane; }
    VideoWindow* GetVideoWindow(int pane) const;
    int GetPanelSizeRatio() const { return m_panelSizeRatio; }
    void SetPanelSizeRatio(int ratio);

    // Overlays
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override;
    void UpdatePaneStates();
    void SetOverlayFont(const OverlayStyle& style);
    std::vector<OverlayStyle>& GetOverlayStyles() { return m_overlayStyles; }
    void SetShowStatusBorders(bool on) { m_showStatusBorders = on; }
    bool GetShowStatusBorders() const { return m_showStatusBorders; }
    void SetShowCameraNames(bool on) { m_showCameraNames = on; }
    bool GetShowCameraNames() const { return m_showCameraNames; }
    const wxFont& GetOverlayFont() const { return m_overlayFont; }
    const wxColour& GetOverlayColour() const { return m_overlayColour; }
    void SetTimestampMode(int mode) { m_timestampMode = mode; }
    int GetTimestampMode() const { return m_timestampMode; }
    const wxString& GetChannelName(int channel) const { return m_channelNames[channel & 31]; }
    const wxString& GetChannelProperties(int channel) const { return m_channelProperties[channel & 31]; }
    bool IsPaneNoVideo(int pane) const { return pane >= 0 && pane < MAX_PANES && m_noVideo[pane]; }
    bool IsPaneStale(int pane) const { return pane >= 0 && pane < MAX_PANES && m_stale[pane]; }
    // A camera the recording does not describe and whose packets tell no codec: its pane says so.
    bool IsUndescribed(int channel) const { return channel >= 0 && channel < VIDEO_CHANNELS && m_undescribed[channel]; }
    int64_t GetLastDecodedTime() const { return m_lastDecodedTime; }

    // Pane views (digital PTZ or a lens view per pane), selection and the rubber band.
    // Pane indices outside 0..15 or past the windows do nothing or give the neutral answer.
    ViewTransform* GetPaneTransform(int pane, bool forZoom);
    bool IsPanePtzEnabled(int pane);
    void SetPanePtz(int pane, bool on);
    void ResetPaneView(int pane);
    void SetPaneViewRect(int pane, int x, int y, int width, int height);
    wxRect GetPaneViewRect(int pane);
    void ZoomSelectedPane(int direction, int x, int y);
    bool PanSelectedPane(int dx, int dy, bool apply);
    bool SelectedPaneCanZoom();
    void ApplyZoomRect();
    int GetSelectedPane() const { return m_selectedPane; }
    bool IsZoomRectShown(int pane) const { return pane >= 0 && pane < MAX_PANES && m_zoomRectShown[pane]; }
    wxRect GetZoomRect(int pane) const { return pane >= 0 && pane < MAX_PANES ? m_zoomRects[pane] : wxRect(); }
    int GetPtzCell() const { return m_ptzCell; }
    bool IsPtzTimerRunning() const { return m_ptzTimer.IsRunning(); }
    bool IsDraggingPane() const { return m_dragging; }
    // The lens setting of a channel (0..31), which a pane's renderer takes when its view goes on.
    TransformHolder& GetChannelTransform(int channel) { return m_transforms[channel & 31]; }
    // View settings from the recording's xml file (playback/ViewSettingsPanel.cpp); false when
    // it is missing or not xml. *setOverlayStyle tells whether it set any channel's style.
    bool LoadViewSettings(const wxString& path, bool* setOverlayStyle = nullptr);
    friend class VideoPanelViewSettings;

    // Pane context menu (laid out in the panel's direction) and the double-click maximised pane.
    std::unique_ptr<wxMenu> CreatePaneMenu(int pane);
    const MaximizedPaneState& GetMaximizedState() const { return m_maximized; }
    void ResetMaximizedPane() { m_maximized.Reset(); }
    // What belonged to the recording that closes: views, lens settings, selection, drags and
    // the maximised arrangement.
    void ResetPaneInteraction();

    // Event handlers
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnPlaybackTimer(wxTimerEvent& event);
    void OnRightDown(wxMouseEvent& event);
    std::unique_ptr<wxMenu> CreatePaneMenuItems(int pane);
    void OnContextMenuCommand(wxCommandEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnMiddleDown(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnPtzTimer(wxTimerEvent& event);

private:
    KeptThemeAttributes m_theme;

    // PlaybackClockHost
    void SetTimelineValue(uint32_t position) override;
    uint32_t GetTimelineMaximum() override;
    void StartTimer(int milliseconds) override;
    int64_t TakeUnreadablePosition() override;

    VideoWindow* CreateVideoWindow();
    int PaneOfRenderer(IRenderer* renderer) const;
    void SetTimelineRange(uint32_t count);
    void SetTool(wxToolBar* bar, int id, bool toggled, const wxString* help);
    void EnableTransportTools(bool enable);
    void FillCameraTree(const wxString& title, const bool* hasEntries);
    // The layout a fresh start shows, after an open that failed.
    void ResetLayout();
    // Says that path did not open as a recording (the reader's result), and why.
    void ReportNotOpened(const wxString& path, long result);
    VideoPanelHost& Host() { return *m_host; }
    // That this machine cannot play sound.
    void SayNoSound();
    bool HasVideoEntries() const;
    // Pane interaction helpers.
    int PaneUnderMouse(const wxMouseEvent& event, wxPoint* inPane = nullptr);
    // A point of the screen in the panel's own coordinates, in either reading direction.
    wxPoint PanelPointAt(const wxPoint& screen) const;
    void SetPtzCursor(int cell, bool possible);
    void MotionAt(int pane, const wxPoint& inPane);
    void ReleaseDrag(int pane, const wxPoint& inPane);
    void CycleView(int pane);
    void SetPaneViewMode(int pane, int mode);
    void ApplyPendingZoomRect();
    void DrawRubberBand(IRenderer* renderer, wxDC* dc, int pane);
    void SwapPaneChannels(int a, int b);
    void SavePaneView(int pane, SavedPaneView* view);
    void RestorePaneView(int pane, const SavedPaneView& view);
    void PostToMainWindow(int commandId);

    // Carries out a seek's plan: the clock, the label, the frames to decode, the cameras without
    // a picture, the position.
    void CarryOut(const SeekPlan& plan);
    // A seek's plan carried out, and then, when the file ends before the position, where it ends.
    void Seek(const SeekPlan& plan);
    void ApplyPaneSteps(const std::vector<PaneStep>& steps) override;
    // Says once per recording that its index changed under the player (reads of it fail).
    void ReportIndexFailure();
    // Whether the merged list's entry at a position can be read (its time may still be none).
    bool IsReadable(uint32_t position) const;

    // DecodeChannel in two halves: the feeding, which touches only the channel's own decoder
    // and state and may run on a worker thread, and what the GUI thread does with its result.
    struct DecodeOutcome {
        FeedSchedule::Result result = FeedSchedule::RESULT_NOT_DECODED;
        FrameEntry target;
        uint32_t failedEntry = 0;
        int readResult = 0;
    };
    DecodeOutcome FeedChannel(uint16_t channel, uint32_t index, FrameSource& source, uint8_t* buffer,
                              uint32_t capacity);
    void FinishDecode(uint16_t channel, uint32_t position, const DecodeOutcome& outcome);

    // What a pane's frame buffer was last filled from. A paint that would fill it from the same
    // picture in the same way finds the picture there already.
    struct ConvertedPicture {
        const void* renderer = nullptr;
        uint16_t channel = NO_CHANNEL;
        uint64_t picture = 0;  // the decoder's picture serial
        int width = 0;
        int height = 0;
        int pixelType = -1;
        wxRect source;
        const uint8_t* plane = nullptr;
        int pitch = 0;
        bool operator==(const ConvertedPicture& o) const {
            return renderer == o.renderer && channel == o.channel && picture == o.picture && width == o.width &&
                   height == o.height && pixelType == o.pixelType && source == o.source && plane == o.plane &&
                   pitch == o.pitch;
        }
    };
    // GetFrame in three steps: the negotiation with the pane's renderer (GUI thread; false when
    // the pane shows no picture), the conversion (touches only the channel's decoder and the
    // pane's buffer, so panes of different channels may convert on worker threads at once), and
    // the hand-over to the renderer (GUI thread).
    struct PaneFrame {
        VideoWindow* window = nullptr;
        int pane = -1;
        uint16_t channel = NO_CHANNEL;
        float remembered = 0.0f;
        ViewTransform* transform = nullptr;
        int width = 0;
        int height = 0;
        int pixelType = -1;
        wxRect source;
        uint8_t* planes[3] = {};
        int pitches[3] = {};
        bool hasBuffer = false;
        bool keep = false;  // the renderer keeps the conversion for later paints
        bool convert = false;
        bool converted = false;
        ConvertedPicture key;
        // The software renderer's screen image, written in the same pass as the frame.
        SoftwareRenderer* screenOwner = nullptr;
        uint32_t* screen = nullptr;
        int screenPitch = 0;
        bool screenWritten = false;
    };
    bool PrepareFrame(VideoWindow* window, PaneFrame* frame);
    void ConvertFrame(PaneFrame& frame);
    void FinishFrame(PaneFrame& frame);
    // Whether the pane's renderer keeps a converted picture from paint to paint.
    static bool KeepsConvertedPicture(RendererSwitcher* renderer);
    // After a batch: the panes of the channels that got a new picture convert it, in parallel.
    void ConvertNewPictures(const std::vector<DecodeBatch::Request>& requests,
                            const std::vector<DecodeOutcome>& outcomes);

    NullVideoPanelHost m_nullHost;
    VideoPanelHost* m_host = &m_nullHost;

    wxControl* m_timeLabel = nullptr;
    wxSlider* m_timeline = nullptr;
    wxToolBar* m_transportToolBar = nullptr;
    wxToolBar* m_extraToolBar = nullptr;

    wxString m_path;
    std::unique_ptr<PsFile> m_psFile;
    std::unique_ptr<PsFile> m_audioPsFile;
    PsFrameSource m_source;
    PsFrameSource m_audioSource;
    // The readers in the order of play (the cameras in step, whatever the file's order).
    PlannedFrameSource m_plannedSource;
    PlannedFrameSource m_plannedAudioSource;

    PanelLock m_lock;
    MergedFrameList m_list;
    PlaybackClock m_player;
    AudioOutput m_audio;
    uint16_t m_selectedAudioChannel = NO_AUDIO_CHANNEL;

    wxTimer m_playbackTimer;
    bool m_showStatusBorders = true;
    bool m_sunkenBorders = true;
    int m_panelSizeRatio = 0;
    int m_deblockingMode = 2;
    ShownPicture m_shown[MAX_CHANNELS];
    std::array<int64_t, MAX_CHANNELS> m_firstFrameTime;
    SeekPlanner m_seeks;
    uint16_t m_paneChannels[MAX_PANES];
    wxString m_channelNames[MAX_CHANNELS];
    wxString m_channelProperties[MAX_CHANNELS];
    ::Layout m_layout;
    ::Layout m_customLayout;
    static constexpr int kStartPaneCount = 4;
    int m_paneCount = kStartPaneCount;
    int m_targetPane = 0;
    std::vector<OverlayStyle> m_overlayStyles;
    int m_timestampMode = -1;
    bool m_showCameraNames = false;
    wxFont m_overlayFont;
    wxColour m_overlayColour;
    bool m_snapshotRendering = false;
    bool m_firstPictureTraced = false;  // of the recording opened last
    bool m_keyFrameReference = false;
    uint32_t m_nextEntry[VIDEO_CHANNELS] = {};
    int64_t m_overlayTime[VIDEO_CHANNELS];
    int64_t m_lastDecodedTime = INVALID_TIME;
    uint8_t m_lastEventFlags[VIDEO_CHANNELS] = {};
    bool m_readFailureReported = false;  // since the recording opened
    bool m_indexFailureReported = false;  // likewise
    wxString m_indexName;  // the file holding the open recording's index
    int64_t m_unreadablePosition = -1;
    bool m_noVideo[MAX_PANES] = {};
    bool m_stale[MAX_PANES] = {};
    int m_selectedPane = -1;
    int m_ptzCell = 4;
    bool m_zoomRectShown[MAX_PANES] = {};
    wxRect m_zoomRects[MAX_PANES];
    wxTimer m_ptzTimer;
    bool m_dragging = false;
    int m_dragSourcePane = -1;
    TransformHolder m_transforms[MAX_CHANNELS];
    MaximizedPaneState m_maximized;
    bool m_channelDeblock[VIDEO_CHANNELS] = {};
    // Cameras the stream map does not describe whose packets tell no codec either.
    bool m_undescribed[VIDEO_CHANNELS] = {};
    int m_contentAspect[2] = {4, 3};
    int m_layoutNesting = 0;
    std::vector<VideoWindow*> m_videoWindows;
    int m_rendererType = 0;
    bool m_benchmarkRunning = false;
    wxStopWatch m_benchmarkWatch;
    wxCursor m_cursor;

    std::unique_ptr<VideoDecoderWrapper[]> m_videoDecoders;
    std::unique_ptr<AudioDecoderWrapper[]> m_audioDecoders;
    std::vector<std::unique_ptr<WrapperPictureDecoder>> m_decoderAdapters;
    std::vector<std::unique_ptr<WrapperSampleDecoder>> m_sampleAdapters;
    std::unique_ptr<StreamKeyTest> m_keyTest;
    std::vector<uint8_t> m_packetBuffer;  // video packets, GUI thread
    FeedSchedule m_feed;
    DecodeBatch m_decodeBatch;
    ConvertedPicture m_converted[MAX_PANES];

    wxDECLARE_EVENT_TABLE();
};
