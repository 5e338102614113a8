/*
 * The main playback panel: it opens a recording through two PsFile readers (one for pictures, one
 * read by the audio thread), gives both the same planned play order, assigns channels to panes and
 * drives decoding, the clock, the timeline, the time label and the pane overlays. Open surveys the
 * file, opens decoders, makes the pane windows and fills the camera tree; CloseRecording returns
 * everything to the no-recording state and runs before every open and after each failed one.
 * Playback steps on a continuous timer; seeks are plans from m_seeks that CarryOut applies.
 * Changing panes or sound rebuilds the merged list, stopping playback first and keeping the
 * current time.
 */
#include "playback/VideoPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "app/CommandIds.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/ChannelProperties.h"
#include "playback/DecoderAdapters.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/OpenFailure.h"
#include "playback/ReadFailure.h"
#include "playback/RecordingText.h"
#include "playback/SoundUnavailable.h"
#include "playback/PaneAssignment.h"
#include "playback/PaneNotice.h"
#include "playback/RecordingSurvey.h"
#include "playback/TimeText.h"
#include "playback/TreeAndViewPanel.h"
#include "platform/Trace.h"
#include "recording/PsFile.h"
#include "renderer/PixelType.h"
#include "renderer/RendererHelpers.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"
#include "renderer/ViewTransform.h"

namespace {

// 2 MiB shared by the packet feed and by the calls that read packets directly
// (VideoTypeFromPackets, CutShort).
constexpr uint32_t PACKET_BUFFER_SIZE = 2097152;
constexpr int64_t ONE_SECOND = 1000;

// Whole seconds only, scaled to milliseconds: the last three digits are always zero, e.g. 12 s
// reads 12000.
int64_t WallClockSecondsMs() { return static_cast<int64_t>(std::time(nullptr)) * 1000; }

}  // namespace

// All context-menu commands share one handler that tells them apart by id; the two timers are told
// apart by ID_PLAYBACK_TIMER and ID_PTZ_TIMER.
wxBEGIN_EVENT_TABLE(VideoPanel, wxPanel)
    EVT_SIZE(VideoPanel::OnSize)
    EVT_PAINT(VideoPanel::OnPaint)
    EVT_IDLE(VideoPanel::OnIdle)
    EVT_TIMER(ID_PLAYBACK_TIMER, VideoPanel::OnPlaybackTimer)
    EVT_RIGHT_DOWN(VideoPanel::OnRightDown)
    EVT_MENU(ID_CHANNEL_PROPERTIES, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_AUDIO_PROPERTIES, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_DISCONNECT_VIDEO, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_DISCONNECT_AUDIO, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_PTZ_TOGGLE, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_DEWARP, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_PANORAMA, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_DUAL_VIEW, VideoPanel::OnContextMenuCommand)
    EVT_MENU(ID_SERIAL_DISPLAY, VideoPanel::OnContextMenuCommand)
    EVT_LEFT_DCLICK(VideoPanel::OnLeftDClick)
    EVT_ENTER_WINDOW(VideoPanel::OnMouseEnter)
    EVT_LEAVE_WINDOW(VideoPanel::OnMouseLeave)
    EVT_LEFT_DOWN(VideoPanel::OnLeftDown)
    EVT_LEFT_UP(VideoPanel::OnLeftUp)
    EVT_MOTION(VideoPanel::OnMotion)
    EVT_MOUSEWHEEL(VideoPanel::OnMouseWheel)
    EVT_KEY_DOWN(VideoPanel::OnKeyDown)
    EVT_KEY_UP(VideoPanel::OnKeyUp)
    EVT_MIDDLE_DOWN(VideoPanel::OnMiddleDown)
    EVT_TIMER(ID_PTZ_TIMER, VideoPanel::OnPtzTimer)
wxEND_EVENT_TABLE()

VideoPanel::VideoPanel(wxWindow* parent, VideoPanelHost* host, PortAudioApi* api)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxSIMPLE_BORDER | wxTAB_TRAVERSAL | wxWANTS_CHARS, "panel"),
      m_psFile(new PsFile), m_audioPsFile(new PsFile), m_source(m_psFile.get()), m_audioSource(m_audioPsFile.get()),
      m_plannedSource(m_source), m_plannedAudioSource(m_audioSource),
      m_player(m_list, *this, m_lock), m_audio(api ? *api : SystemPortAudio(), m_lock, m_list, m_player),
      m_playbackTimer(this, ID_PLAYBACK_TIMER), m_layout(GetPredefinedLayout(4, false)),
      m_customLayout(GetPredefinedLayout(0, false)), m_seeks(m_list, m_firstFrameTime.data(), m_shown),
      m_ptzTimer(this, ID_PTZ_TIMER), m_cursor(wxCURSOR_HAND),
      m_videoDecoders(new VideoDecoderWrapper[VIDEO_CHANNELS]),
      m_audioDecoders(new AudioDecoderWrapper[VIDEO_CHANNELS]), m_packetBuffer(PACKET_BUFFER_SIZE),
      m_feed(m_packetBuffer.data(), PACKET_BUFFER_SIZE) {
    // Before anything else: CloseRecording below calls Host(), which must already point at an
    // object.
    SetHost(host);
    // The list and the audio read through the planned wrappers rather than the files, so the play
    // order set in Open reaches both; each wrapper sits on its own PsFile, keeping the audio
    // thread's reads off the picture reader.
    m_list.SetSource(&m_plannedSource);
    m_audio.SetSource(&m_plannedAudioSource);
    // The feed's start finder asks this test about key frames, and the test reads the video
    // decoders made above.
    m_keyTest.reset(new StreamKeyTest(m_videoDecoders.get()));
    m_feed.Starts().SetTest(m_keyTest.get());
    // Audio decoder i serves channel 16 + i: Open opens it as c - 16 and GetAudioDecoder finds it
    // by channel & 15.
    for (int i = 0; i < VIDEO_CHANNELS; ++i) {
        m_decoderAdapters.emplace_back(new WrapperPictureDecoder(m_videoDecoders[i]));
        m_sampleAdapters.emplace_back(new WrapperSampleDecoder(m_audioDecoders[i]));
        m_audio.SetDecoder(i, m_sampleAdapters.back().get());
        m_overlayTime[i] = INVALID_TIME;
    }
    std::fill(std::begin(m_paneChannels), std::end(m_paneChannels), NO_CHANNEL);
    // Filled before the player is given the array's address, so it never sees an unset time.
    m_firstFrameTime.fill(INVALID_TIME);
    m_player.SetFirstFrameTimes(m_firstFrameTime.data());
    wxPanel::SetCursor(m_cursor);
    // Nothing here handles erasing, so the theme's background is all there is to draw: asked for
    // directly, no DC is set up and no erase event sent. Where the panes have no windows of their
    // own (Wayland), GTK draws the panel under a pane on every paint of it.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);

    // Sets every per-recording field, the host's menus, the tree root and the transport tools to
    // their closed values before the rest is set up.
    CloseRecording();
    m_overlayStyles.assign(MAX_PANES, GetDefaultOverlayStyle());
    m_overlayFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_overlayFont.SetWeight(wxFONTWEIGHT_BOLD);
    m_overlayColour = wxTheColourDatabase->Find("YELLOW");

    PortAudioApi& pa = m_audio.Api();
    // A failed initialisation only warns: the probe below still runs and then marks sound
    // unavailable.
    const PaError init = pa.Initialize();
    if (init != paNoError)
        wxLogWarning("%s", SoundUnavailableText(wxString::FromUTF8(pa.GetErrorText(init)), pa.InitializeMessages()));
    // Opening a stream on the default device is the probe for a working sound card.
    m_audio.SetFramesPerBuffer(256);
    m_audio.SetSampleRate(8000);
    m_audio.SetAvailable(m_audio.StartAudio() == 0);
    m_audio.StopAudio();

    CloseRecording();
    m_rendererType = RENDERER_TYPE_AUTO;
    m_benchmarkRunning = false;
    // Nothing is open, so every pane made here gets NO_CHANNEL and draws the drag hint.
    ApplyLayout(GetPredefinedLayout(m_paneCount, false));
}

VideoPanel::~VideoPanel() {
    // Stopped first so no tick steps playback while the panel comes apart.
    m_playbackTimer.Stop();
    // A stream left running would call back into freed memory; the library itself stays
    // initialised for Shutdown's caller to end.
    m_audio.StopAudio();
    // The windows are children and go with the panel; drop the pointers first so no paint
    // asks a half-destroyed panel for frames.
    for (VideoWindow* w : m_videoWindows) w->SetFrameSource(nullptr);
}

// A null host is replaced by m_nullHost, so Host() always returns an object and no caller checks
// for null.
void VideoPanel::SetHost(VideoPanelHost* host) { m_host = host ? host : &m_nullHost; }

// Any of these may be null: every use below checks its pointer (and each tool id) before touching
// it.
void VideoPanel::SetTransportControls(wxControl* timeLabel, wxSlider* timeline, wxToolBar* transportToolBar,
                                      wxToolBar* extraToolBar) {
    m_timeLabel = timeLabel;
    m_timeline = timeline;
    m_transportToolBar = transportToolBar;
    m_extraToolBar = extraToolBar;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void VideoPanel::ReportNotOpened(const wxString& path, long result) {
    InputFacts facts = ExamineInput(FileNameBytes(path));
    facts.playerCutShort = Host().IsPlayerCutShort(path);
    facts.playerHeaderDamaged = Host().IsPlayerHeaderDamaged(path);
    // Counted as refused only when either reader recorded a read error of its own; a bare
    // PS_ERR_READ is left to ChooseOpenFailureReason's other facts.
    facts.readRefused = result == PS_ERR_READ && (m_psFile->LastReadError() != 0 || m_audioPsFile->LastReadError() != 0);
    wxLogError("%s", OpenFailureText(path, ChooseOpenFailureReason(facts), result));
}

void VideoPanel::Open(const wxString& requestedPath, int64_t psOffset, int64_t indexOffset, int64_t indexSize) {
    // A copy: callers may pass GetPath(), which closing the current recording clears.
    const wxString path = requestedPath;
    // The position goes to zero and playback stops before the close, so no timer tick steps a list
    // whose readers are being closed.
    m_firstPictureTraced = false;
    m_player.SetPosition(0);
    if (m_psFile->IsOpen()) StopPlayback();
    CloseRecording();
    // An empty name only warns and leaves the start layout; nothing is opened.
    if (path.empty()) {
        wxLogWarning("%s", _("No recording was named to open."));
        ResetLayout();
        return;
    }
    const std::string file = FileNameBytes(path);
    // Both readers open the same file with the same offsets; the audio reader is tried only when
    // the first succeeded, and either failure closes both.
    long result = m_psFile->Open(file, psOffset, indexOffset, indexSize);
    if (result == 0) result = m_audioPsFile->Open(file, psOffset, indexOffset, indexSize);
    if (result != 0) {
        ReportNotOpened(path, result);
        CloseRecording();
        ResetLayout();
        return;
    }
    m_path = path;
    // With an index inside the recording (indexOffset not zero) its name is the recording's;
    // otherwise it is the file beside it with an "i" added, e.g. cam.ps gives cam.psi.
    m_indexName = indexOffset != 0 ? path : path + "i";
    // A scan the disk stopped (no usable index) lists the packets before the failed read only.
    if (m_psFile->ScanReadError() != 0)
        wxLogWarning(_("Only part of %s could be read (%s): what follows is not shown."),
                     IsolatedInMessage(DisplayFileName(path)), IsolatedInMessage(_("read error")));
    // Only a standalone file (both offsets zero) becomes the host's input path.
    if (psOffset == 0 && indexOffset == 0) Host().SetInputPath(path);

    // One pass over the whole file: the channels' statistics, and whether the file holds its
    // cameras in step.
    RecordingSurvey survey;
    survey.Run(m_source);
    for (uint16_t c = 0; c < MAX_CHANNELS; ++c) m_feed.SetSharedTimes(c, survey.sharedTimes[c]);
    const uint32_t total = m_psFile->GetEntryCount(PS_CHANNEL_ALL);
    // Without a complete survey the properties and first frame times stay as CloseRecording left
    // them: empty and INVALID_TIME.
    if (survey.complete) {
        for (unsigned c = 0; c < MAX_CHANNELS; ++c) {
            PsChannelInfo ci;
            ChannelDescription d;
            const bool haveInfo = m_psFile->GetChannelInfo(c, &ci) == 0;
            if (haveInfo) {
                d.streamType = ci.streamType;
                d.width16 = ci.width16;
                d.height16 = ci.height16;
                d.input = ci.input;
                d.bufferSize = ci.audioBufferSize;
                d.sampleRate = ci.sampleRate;
                d.name = RecordingText(ci.name);
            }
            PsFrameInfo first, last;
            int64_t firstTime = INVALID_TIME, lastTime = INVALID_TIME;
            if (m_psFile->GetTimeSpan(c, &first, &last) == 0) {
                firstTime = GetIndexEntryTime(first);
                lastTime = GetIndexEntryTime(last);
            }
            m_firstFrameTime[c] = survey.FirstFrameTime(static_cast<uint16_t>(c), firstTime);
            m_channelProperties[c] =
                ChannelPropertiesText(c, haveInfo ? &d : nullptr, survey.stats[c], firstTime, lastTime);
        }
    }

    bool watermark = false, authentication = false;
    PsFileInfo fileInfo;
    const bool haveFileInfo = m_psFile->GetFileInfo(&fileInfo) == 0;
    if (haveFileInfo) {
        // Any nonzero file flag turns the setting on; the flags stay false when the file gives no
        // information.
        m_keyFrameReference = fileInfo.keyFrameRef != 0;
        watermark = fileInfo.watermarkFlags != 0;
        authentication = fileInfo.hmacKeyLength != 0;
    }
    if (total == 0) {
        // Without a stream map the file was never a recording: not an empty one either.
        if (haveFileInfo)
            wxLogWarning("%s", NothingToPlayText(path));
        else
            ReportNotOpened(path, PS_ERR_INVALID);
        // Nothing in it to play or check: the window shows nothing open.
        CloseRecording();
        ResetLayout();
        return;
    }

    // Both readers play in the same order; the audio thread does not run yet.
    const std::shared_ptr<const PlayOrder> playOrder = survey.order.Finish(m_source);
    // One order object, shared by both wrappers: each reader keeps its own position over the same
    // sequence.
    m_plannedSource.SetOrder(playOrder);
    m_plannedAudioSource.SetOrder(playOrder);

    uint32_t counts[MAX_CHANNELS] = {};
    bool readable[MAX_CHANNELS] = {};
    bool hasEntries[MAX_CHANNELS] = {};
    // Said only of a recording: when no channel can be described, the file is none, and that
    // is all there is to say.
    wxArrayString undescribed;
    // Channels below VIDEO_CHANNELS are video; the others are audio, opened on decoder c - 16.
    for (unsigned c = 0; c < MAX_CHANNELS; ++c) {
        counts[c] = m_psFile->GetEntryCount(c);
        hasEntries[c] = counts[c] != 0;
        if (!hasEntries[c]) continue;
        PsChannelInfo ci;
        const int r = m_psFile->GetChannelInfo(c, &ci);
        // A channel with entries but no description is listed, and the list is shown only if some
        // other channel proves the file a recording.
        if (r != 0) {
            undescribed.push_back(UndescribedChannelText(c));
            continue;
        }
        readable[c] = true;
        const wxString name = RecordingText(ci.name);
        // Numbered from one for the user: channel 0 without a name shows as "Channel 1".
        m_channelNames[c] = name.empty() ? wxString::Format(_("Channel %u"), c + 1) : name;
        if (c < VIDEO_CHANNELS) {
            VideoDecoderWrapper& dec = m_videoDecoders[c];
            // Mode 1 forces deblocking on at open; mode 0's per-channel choice is applied later by
            // SetDeblockingMode from m_channelDeblock.
            dec.SetKeyFrameReference(m_keyFrameReference);
            dec.SetDeblocking(m_deblockingMode == 1);
            uint8_t type = ci.streamType;
            // The map gives sizes in 16-pixel units, e.g. width16 45 and height16 36 give 720 by
            // 576.
            int width = ci.width16 * 16, height = ci.height16 * 16;
            // A camera the stream map does not describe (one added by a second export appended to
            // the first) plays as its packets say, its size theirs.
            const bool described = IsVideoStreamType(type);
            if (!described) {
                type = VideoTypeFromPackets(m_source, static_cast<uint16_t>(c), m_packetBuffer.data(), PACKET_BUFFER_SIZE);
                width = height = 0;
                // Marks the pane notice "not described" only when the packets gave no codec
                // either.
                m_undescribed[c] = type == 0;
            }
            if (type != 0 && dec.Open(type, width, height, 1))
                m_decoderAdapters[c]->Opened(type, width, height);
            else if (described)
                wxLogError("%s", UndecodableChannelText(c, type, unsigned(width), unsigned(height)));
            else
                // Its pane says so: a box would stop play until found and dismissed.
                wxLogVerbose("Video channel %u is not described and its packets tell no codec", c + 1);
            // Any watermarked video channel turns on the watermark menu even when the file header
            // did not.
            if (ci.watermarkFlags != 0) watermark = true;
        } else if (!m_audioDecoders[c - 16].Open(ci.streamType, ci.sampleRate, 0)) {
            wxLogError("%s", UndecodableChannelText(c, ci.streamType, 0, 0));
        }
    }
    // Only a channel the stream map describes counts; entries alone do not make the file playable.
    if (std::none_of(std::begin(readable), std::end(readable), [](bool r) { return r; })) {
        // Packets without a stream map to tell what they hold (the map lost with the file's
        // start, or bytes that merely look like packets): nothing in it can be played or checked.
        ReportNotOpened(path, PS_ERR_INVALID);
        CloseRecording();
        ResetLayout();
        return;
    }
    // Shown only after the check above, so a file that is no recording reports just that.
    for (const wxString& warning : undescribed) wxLogWarning("%s", warning);
    // AssignPanes chooses which channels go in which pane and how many panes to show; the windows
    // are made for that count at once.
    const PaneAssignment panes = AssignPanes(counts, readable);
    std::copy(std::begin(panes.paneChannels), std::end(panes.paneChannels), m_paneChannels);
    m_paneCount = panes.paneCount;
    CreateVideoWindows();

    Host().UpdateAccelerationMenu();
    Host().UpdateRecordingMenus(watermark, authentication);
    EnableTransportTools(true);

    // Without a title, the file name minus its last extension: "/rec/cam.ps" gives "cam", "a.b.ps"
    // gives "a.b", a name without a dot stays whole.
    wxString title = haveFileInfo ? RecordingText(fileInfo.title) : wxString();
    if (title.empty()) {
        wxString name = DisplayFileName(path).AfterLast('/');
        title = name.Contains('.') ? name.BeforeLast('.') : name;
    }
    // The tree step also picks the first audio channel with entries as the one to play.
    FillCameraTree(title, hasEntries);
    // Taken before the check below can clear the channel: StartPlayback uses this selection to
    // recognise a sound-only recording on a machine without sound.
    m_selectedAudioChannel = m_audio.GetAudioChannel();

    StopPlayback();
    ApplyLayout(GetPredefinedLayout(m_paneCount, false));
    // Puts the first pictures in the panes and the clock at the recording's start.
    GoToStart();

    if (!m_audio.IsAvailable() && m_audio.GetAudioChannel() != NO_AUDIO_CHANNEL) {
        // The tree step chose a channel that cannot play; the list must not keep its entries.
        m_audio.SetAudioChannelValue(NO_AUDIO_CHANNEL);
        RebuildPlaybackList();
    }
    SetAudioChannel(m_audio.GetAudioChannel());

    // Laid out again once the first pictures gave the panes their aspect.
    wxSizeEvent size(GetSize(), GetId());
    size.SetEventObject(this);
    GetEventHandler()->ProcessEvent(size);
    // Stops again after the layout work so the transport ends in its stopped state.
    StopPlayback();
    Host().LayoutControlPanel();
}

// Adds one child per channel with entries, picture 1 for video and 2 for audio (CAMERA_TREE_VIDEO
// and CAMERA_TREE_AUDIO), and makes the lowest audio channel with entries the current one if none
// is set.
void VideoPanel::FillCameraTree(const wxString& title, const bool* hasEntries) {
    wxTreeCtrl* tree = Host().GetCameraTree();
    if (!tree) {
        // Without a tree the first audio channel is still the one to play.
        for (int c = 16; c < MAX_CHANNELS && m_audio.GetAudioChannel() == NO_AUDIO_CHANNEL; ++c)
            if (hasEntries[c]) m_audio.SetAudioChannelValue(static_cast<uint16_t>(c));
        return;
    }
    const wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk()) return;
    tree->Collapse(root);
    // Collapsed before the old children go, then expanded once the new ones are in.
    tree->DeleteChildren(root);
    tree->SetItemText(root, title);
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!hasEntries[c]) continue;
        tree->AppendItem(root, m_channelNames[c], c < VIDEO_CHANNELS ? 1 : 2);
        // CloseRecording left no channel set, so for a fresh open this is the lowest audio channel
        // the tree lists.
        if (c >= 16 && m_audio.GetAudioChannel() == NO_AUDIO_CHANNEL)
            m_audio.SetAudioChannelValue(static_cast<uint16_t>(c));
    }
    tree->Expand(root);
}

// Back to kStartPaneCount panes with their predefined layout, used after an empty name or a failed
// open.
void VideoPanel::ResetLayout() {
    m_paneCount = kStartPaneCount;
    ApplyLayout(GetPredefinedLayout(m_paneCount, false));
}

void VideoPanel::CloseRecording() {
    m_path.clear();
    Host().SetInputPath(wxString());
    Host().ResetRecordingMenus();
    EnableTransportTools(false);
    UpdateTimeDisplay(INVALID_TIME);
    if (m_timeline) {
        m_timeline->SetValue(0);
        m_timeline->SetRange(0, 1);
    }
    if (wxTreeCtrl* tree = Host().GetCameraTree()) {
        const wxTreeItemId root = tree->GetRootItem();
        if (root.IsOk()) {
            tree->DeleteChildren(root);
            tree->SetItemText(root, TreeAndViewPanel::EmptyRootLabel());
        }
    }
    // The audio thread reads through the second reader: it must not run while it closes.
    StopAudio();
    m_psFile->Close();
    m_audioPsFile->Close();
    m_plannedSource.SetOrder(nullptr);
    m_plannedAudioSource.SetOrder(nullptr);
    m_feed.Starts().Reset();
    // Overlay times below take the same wall-clock value, so every pane has a time before any
    // picture is decoded.
    m_lastDecodedTime = WallClockSecondsMs();
    for (int k = 0; k < MAX_PANES; ++k) {
        m_paneChannels[k] = NO_CHANNEL;
        m_videoDecoders[k].Close();
        m_nextEntry[k] = 0;
        m_noVideo[k] = m_stale[k] = false;
        m_channelDeblock[k] = false;
        m_undescribed[k] = false;
        m_lastEventFlags[k] = 0;
    }
    m_readFailureReported = false;
    m_indexFailureReported = false;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        m_channelProperties[c].clear();
        m_channelNames[c].clear();
        m_shown[c] = ShownPicture();
        m_firstFrameTime[c] = INVALID_TIME;
    }
    // A leak per reopen otherwise: the AAC decoder holds its own allocations.
    for (int k = 0; k < VIDEO_CHANNELS; ++k) m_audioDecoders[k].Close();
    for (int64_t& t : m_overlayTime) t = m_lastDecodedTime;
    m_keyFrameReference = false;
    m_player.SetClock(INVALID_TIME);
    {
        // The audio callback thread takes this lock too; the list must not change under it.
        std::lock_guard<PanelLock> guard(m_lock);
        m_list.ClearFilter();
        m_list.Recount(NO_AUDIO_CHANNEL);
    }
    m_player.SetPlaybackReady(false);
    // A custom layout belongs to the recording: it returns to the predefined one and the host's
    // tool is updated.
    m_customLayout = GetPredefinedLayout(0, false);
    Host().UpdateCustomLayoutTool();
    // The selection is cleared by hand afterwards: SetAudioChannel leaves it untouched when
    // turning the sound off.
    SetAudioChannel(NO_AUDIO_CHANNEL);
    m_selectedAudioChannel = NO_AUDIO_CHANNEL;
    ResetPaneInteraction();
}

// Stops playback, closes both readers and ends the sound library; the destructor leaves Terminate
// to this call.
void VideoPanel::Shutdown() {
    StopPlayback();
    m_psFile->Close();
    m_audioPsFile->Close();
    PortAudioApi& pa = m_audio.Api();
    const PaError r = pa.Terminate();
    if (r != paNoError) wxLogWarning(_("The sound system could not be shut down (%s)."), wxString::FromUTF8(pa.GetErrorText(r)));
}

// Mode 0 uses each channel's own setting, 1 turns deblocking on everywhere, any other mode turns
// it off, e.g. 2 gives off for every channel.
void VideoPanel::SetDeblockingMode(int mode) {
    m_deblockingMode = mode;
    for (int c = 0; c < VIDEO_CHANNELS; ++c)
        m_videoDecoders[c].SetDeblocking(mode == 0 ? m_channelDeblock[c] : mode == 1);
}

// Only the low four bits choose: channel 3 gives decoder 3, audio channel 17 gives decoder 1.
const VideoDecoderWrapper& VideoPanel::GetVideoDecoder(int channel) const { return m_videoDecoders[channel & 15]; }

const AudioDecoderWrapper& VideoPanel::GetAudioDecoder(int channel) const { return m_audioDecoders[channel & 15]; }

bool VideoPanel::ChannelHasPicture(uint16_t channel) const {
    // Audio channels and NO_CHANNEL fail the first test, so no decoder is indexed out of range.
    return channel < VIDEO_CHANNELS && m_videoDecoders[channel].IsOpen() && m_videoDecoders[channel].HasPicture();
}

// ---------------------------------------------------------------------------------------------
// Playback clock

void VideoPanel::StartPlayback(int rate) {
    // Always from a stopped state, so a new rate never runs over an old stream or timer.
    StopPlayback();
    if (m_list.GetFrameCount() == 0 && m_selectedAudioChannel != NO_AUDIO_CHANNEL && !m_audio.IsAvailable() &&
        !HasVideoEntries())
        // A recording of sound alone on a machine that cannot play sound: nothing will move (the
        // first tick stops, and the transport shows it stopped).
        SayNoSound();
    // Sound starts only at normal speed and when no stream runs yet; the stream is sized from the
    // first audio packet at the player's search position with the channel's sample rate, and if
    // that fails playback goes on silently.
    const uint16_t audio = m_audio.GetAudioChannel();
    if (audio != NO_AUDIO_CHANNEL && rate == 1 && !m_audio.IsStreamActive()) {
        PsChannelInfo ci;
        if (m_psFile->GetChannelInfo(audio, &ci) == 0 &&
            m_audio.SizeFromFirstPacket(m_plannedSource, m_player.AudioSearchPosition(), ci.sampleRate))
            m_audio.StartAudio();
    }
    m_player.SetRate(rate);
    // Every 10 ms until stopped; StartTimer may later change the period.
    m_playbackTimer.Start(10, wxTIMER_CONTINUOUS);
}

void VideoPanel::StopPlayback() {
    // Sound first, then the timer and the player, so no callback or tick runs against a stopped
    // player.
    StopAudio();
    if (m_playbackTimer.IsRunning()) m_playbackTimer.Stop();
    m_player.Stop();
    m_audio.SetState(AudioOutput::STATE_STOPPED);
    SetTool(m_transportToolBar, ID_REWIND, false, nullptr);
    SetTool(m_transportToolBar, ID_REVERSE, false, nullptr);
    SetTool(m_transportToolBar, ID_PLAY, false, nullptr);
    SetTool(m_transportToolBar, ID_FAST_FORWARD, false, nullptr);
    // Pause is left toggled and every other transport tool released; the short help texts are
    // reset in case a caller replaced them.
    SetTool(m_transportToolBar, ID_PAUSE, true, nullptr);
    if (m_transportToolBar) {
        m_transportToolBar->SetToolShortHelp(ID_PLAY, _("Play/Pause Video"));
        m_transportToolBar->SetToolShortHelp(ID_REWIND, _("Rewind Video"));
        m_transportToolBar->SetToolShortHelp(ID_REVERSE, _("Reverse Video"));
        m_transportToolBar->SetToolShortHelp(ID_FAST_FORWARD, _("Fast Forward Video"));
    }
}

void VideoPanel::SetTool(wxToolBar* bar, int id, bool toggled, const wxString* help) {
    // A missing toolbar or a tool id it lacks is quietly skipped.
    if (!bar || !bar->FindById(id)) return;
    bar->ToggleTool(id, toggled);
    if (help) bar->SetToolShortHelp(id, *help);
}

void VideoPanel::EnableTransportTools(bool enable) {
    for (int id : {ID_REWIND, ID_REVERSE, ID_PAUSE, ID_PLAY, ID_FAST_FORWARD, ID_FRAME_BACK, ID_FRAME_FORWARD})
        if (m_transportToolBar && m_transportToolBar->FindById(id)) m_transportToolBar->EnableTool(id, enable);
    for (int id : {ID_GO_TO_BEGIN, ID_GO_TO_END})
        if (m_extraToolBar && m_extraToolBar->FindById(id)) m_extraToolBar->EnableTool(id, enable);
}

void VideoPanel::OnPlaybackTimer(wxTimerEvent&) {
    // A nonzero step result ends playback; the index is checked on every tick either way.
    if (StepPlayback() != 0) StopPlayback();
    ReportIndexFailure();
}

void VideoPanel::ReportIndexFailure() {
    // Once per recording: CloseRecording clears the flag, and a closed or unchanged index says
    // nothing.
    if (m_indexFailureReported || !m_psFile->IsOpen() || !m_psFile->IndexChanged()) return;
    m_indexFailureReported = true;
    wxLogError("%s", IndexReadFailureText(m_indexName, PacketReadProblem(*m_psFile, PS_ERR_READ), PS_ERR_READ));
}

bool VideoPanel::IsReadable(uint32_t position) const {
    uint16_t channel = NO_CHANNEL;
    // GetFrameTime leaves the channel as NO_CHANNEL when it cannot read the position.
    GetFrameTime(position, &channel);
    return channel != NO_CHANNEL;
}

int VideoPanel::StepPlayback() {
    // Built lazily on the first step after CloseRecording or a rebuild marked playback not ready.
    if (!m_player.IsPlaybackReady()) InitPlaybackState();
    return m_player.StepPlayback();
}

void VideoPanel::InitPlaybackState() {
    m_player.InitPlaybackState(m_audio.GetAudioChannel(), m_audio.IsAvailable());
}

void VideoPanel::ShowDueFrames(int direction) { m_player.ShowDueFrames(direction); }

void VideoPanel::SetCurrentFrame(uint32_t position) { m_player.SetCurrentFrame(position); }

void VideoPanel::SetTimelineValue(uint32_t position) {
    // Set only when it differs from the slider's value.
    if (m_timeline && m_timeline->GetValue() != static_cast<int>(position)) m_timeline->SetValue(static_cast<int>(position));
}

uint32_t VideoPanel::GetTimelineMaximum() { return m_timeline ? static_cast<uint32_t>(m_timeline->GetMax()) : 0; }

// Returns and clears what decodes recorded; -1 means no unreadable position was met.
int64_t VideoPanel::TakeUnreadablePosition() {
    const int64_t p = m_unreadablePosition;
    m_unreadablePosition = -1;
    return p;
}

// Zero or negative periods become 1 ms.
void VideoPanel::StartTimer(int milliseconds) { m_playbackTimer.Start(std::max(milliseconds, 1), wxTIMER_CONTINUOUS); }

void VideoPanel::SetTimelineRange(uint32_t count) {
    if (!m_timeline) return;
    // An empty list still gets a range of 0 to 1; the page step is a 25th of the slider's width,
    // at least 1, e.g. 500 pixels gives 20.
    m_timeline->SetRange(0, count ? static_cast<int>(count) : 1);
    m_timeline->SetPageSize(std::max(m_timeline->GetSize().GetWidth() / 25, 1));
}

void VideoPanel::UpdateTimeDisplay(int64_t playTime) {
    // The label and the transactions read the recording's own times.
    const int64_t time = m_plannedSource.LabelTime(playTime);
    // Without a label the host still follows the time, but nothing is formatted.
    if (!m_timeLabel) {
        if (time != INVALID_TIME) Host().FollowTime(time);
        return;
    }
    if (time == INVALID_TIME) {
        m_timeLabel->SetLabel(wxString());
        return;
    }
    Host().FollowTime(time);
    wxString text;
    // Mode 2 shows GMT hours, minutes and seconds, with AM/PM when the host uses a 12-hour clock;
    // any other mode shows the locale's local time.
    if (m_timestampMode == 2) {
        const time_t seconds = static_cast<time_t>(time / 1000);
        struct tm g = {};
        gmtime_r(&seconds, &g);
        text = FormatTmTimeText(g, 3, true, 0, Host().Uses12HourClock());
    } else {
        text = wxDateTime(wxLongLong(time)).Format("%X");
    }
    // Judged against the text itself: only an AM/PM word in a right-to-left script isolates it.
    text = IsolateLeftToRight(text, text);
    if (m_timeLabel->GetLabel() != text) m_timeLabel->SetLabel(text);
}

void VideoPanel::OnIdle(wxIdleEvent& event) {
    event.Skip();
    // A negative timelapse setting turns playback into a speed measurement stepped from idle time
    // rather than the timer.
    const bool infinite = m_player.GetTimelapseSeconds() < 0;
    if (m_player.GetRate() != 0 && infinite) {
        if (m_audio.GetAudioChannel() != NO_AUDIO_CHANNEL) {
            // Measuring runs without sound; the rebuild stops playback, so play on at the rate.
            const int rate = m_player.GetRate();
            SetAudioChannel(NO_AUDIO_CHANNEL);
            StartPlayback(rate);
        }
        // Each idle event steps once and asks for another, so frames come as fast as decoding
        // allows.
        if (StepPlayback() != 0) {
            StopPlayback();
            return;
        }
        if (!m_benchmarkRunning) {
            m_benchmarkRunning = true;
            m_benchmarkWatch.Start(0);
        }
        event.RequestMore();
        return;
    }
    // On the first idle event after the measured play stops, the result is printed to standard
    // output.
    if (m_player.GetRate() == 0 && m_benchmarkRunning && infinite) {
        m_benchmarkWatch.Pause();
        long frames = 0;
        // A channel shown in two panes is counted once.
        bool counted[VIDEO_CHANNELS] = {};
        for (int k = 0; k < m_paneCount; ++k) {
            const uint16_t c = m_paneChannels[k];
            if (c < VIDEO_CHANNELS && !counted[c]) {
                counted[c] = true;
                frames += m_nextEntry[c];
            }
        }
        const long ms = m_benchmarkWatch.Time();
        // Frames per second from the decoded entry counts, e.g. 600 frames in 20000 ms give 30.00;
        // zero elapsed time prints 0.
        const double fps = ms > 0 ? frames * 1000.0 / ms : 0.0;
        std::printf("Test completed in mode %d showing %d frames in %dms (%0.2ffps)\n", m_rendererType,
                    static_cast<int>(frames), static_cast<int>(ms), fps);
        std::fflush(stdout);
    }
    // Cleared on every idle event that is not measuring, so a later measurement starts its watch
    // anew.
    m_benchmarkRunning = false;
}

// ---------------------------------------------------------------------------------------------
// Merged frame list and seeking

int64_t VideoPanel::GetFrameTime(uint32_t position, uint16_t* channel) const {
    return m_list.GetFrameTime(position, MergedFrameList::MERGED_LIST, channel);
}

int64_t VideoPanel::FindNextFrame(int* channel, int* nextPosition, int direction, bool anyChannel) const {
    // Searches from the player's current position in the merged list.
    return m_list.FindNextFrame(m_player.GetPosition(), direction, anyChannel, channel, nextPosition);
}

int VideoPanel::FindFrameByTime(uint32_t start, int64_t time, bool backward, int mode, int channel,
                                int* difference, int64_t* foundTime) const {
    return m_list.FindFrameByTime(start, time, backward, mode, channel, difference, foundTime);
}

void VideoPanel::GoToFrame(uint32_t position) { Seek(m_seeks.GoTo(m_player.GetPosition(), position)); }

void VideoPanel::StepFrame(int direction) { Seek(m_seeks.Step(m_player.GetPosition(), direction)); }

void VideoPanel::Seek(const SeekPlan& plan) {
    // An unreadable target moves only the slider; the panes keep what they show and the index
    // failure is reported.
    if (plan.kind == SeekPlan::UNREADABLE) {
        SetTimelineValue(plan.position);
        UpdatePaneStates();
        ReportIndexFailure();
        return;
    }
    if (plan.kind == SeekPlan::NOTHING) return;
    // Clears what earlier decodes met, so only this plan's decodes are judged below.
    TakeUnreadablePosition();  // what earlier decodes met
    CarryOut(plan);
    // When the decode met unreadable data, CutShort plans a stop before it in the same direction
    // and shows that instead if it can.
    if (TakeUnreadablePosition() >= 0) {
        const SeekPlan end = m_seeks.CutShort(plan.position, plan.direction, m_packetBuffer.data(), PACKET_BUFFER_SIZE);
        if (end.kind == SeekPlan::SHOW) CarryOut(end);
        TakeUnreadablePosition();
    }
    UpdatePaneStates();
    ReportIndexFailure();
}

// The clock is set before the label and the decodes, and the current frame last, once the panes
// hold their pictures.
void VideoPanel::CarryOut(const SeekPlan& plan) {
    m_player.SetClock(plan.clock);
    UpdateTimeDisplay(plan.label);
    ApplyPaneSteps(plan.steps);
    SetCurrentFrame(plan.position);
}

void VideoPanel::ApplyPaneSteps(const std::vector<PaneStep>& steps) {
    // Each pane's channel decodes its way from its key frame: all at once.
    BeginDecodeBatch();
    for (const PaneStep& step : steps) {
        if (step.kind == PaneStep::DECODE) {
            DecodeChannel(step.channel, step.position);
        } else {
            // Any other step forgets the channel's shown picture and repaints the panes showing
            // it.
            m_shown[step.channel] = ShownPicture();
            RefreshChannelPanes(step.channel);
        }
    }
    EndDecodeBatch();
}

void VideoPanel::GoToStart() {
    const SeekPlan plan = m_seeks.Start();
    // The index can no longer be read: the slider is put back on the player's position.
    if (plan.kind == SeekPlan::UNREADABLE) {
        // The index can no longer be read: the panes, the label and the slider stay as they are.
        SetTimelineValue(m_player.GetPosition());
        ReportIndexFailure();
        return;
    }
    // Every pane's video channel restarts: next entry zero, no picture shown, overlay time set to
    // now, decoder adapter restarted.
    const int64_t now = WallClockSecondsMs();
    for (int k = 0; k < m_paneCount && k < MAX_PANES; ++k) {
        const uint16_t c = m_paneChannels[k];
        if (c >= VIDEO_CHANNELS) continue;
        m_nextEntry[c] = 0;
        m_shown[c] = ShownPicture();
        m_overlayTime[c] = now;
        m_decoderAdapters[c]->Restart();
    }
    // Playback state is rebuilt before the plan is carried out, so the first step starts from the
    // start.
    InitPlaybackState();
    CarryOut(plan);
    Refresh(false);
    ReportIndexFailure();
}

void VideoPanel::RebuildPlaybackList() {
    // PortAudio is stopped before the lock is taken: closing a stream joins the callback
    // thread, which may be waiting for this lock. Stopping first also settles the clock on the
    // picture on screen.
    StopPlayback();
    // The time to keep is taken before the list changes, from the clock or the current frame's
    // time.
    const int64_t keep = SeekPlanner::KeptTime(m_player.GetClock(), GetFrameTime(m_player.GetPosition()));
    {
        std::lock_guard<PanelLock> guard(m_lock);
        // The new list holds the pane channels and the sound channel only; both are changed under
        // the lock the audio thread takes.
        m_list.SetFilter(m_paneChannels, m_paneCount, m_audio.GetAudioChannel());
        m_list.Recount(m_audio.GetAudioChannel());
    }
    SetTimelineRange(m_list.GetFrameCount());
    // The position returns to zero before Rebuilt finds the kept time in the new list.
    m_player.SetPosition(0);
    SetTimelineValue(0);
    InitPlaybackState();
    const SeekPlan plan = m_seeks.Rebuilt(keep);
    // An unreadable index leaves no clock and an empty label.
    if (plan.kind == SeekPlan::UNREADABLE) {
        m_player.SetClock(INVALID_TIME);
        UpdateTimeDisplay(INVALID_TIME);
    } else {
        CarryOut(plan);
    }
    UpdatePaneStates();
    ReportIndexFailure();
}

// ---------------------------------------------------------------------------------------------
// Audio

int VideoPanel::StartAudio() { return m_audio.StartAudio(); }

void VideoPanel::StopAudio() { m_audio.StopAudio(); }

void VideoPanel::SetAudioChannel(uint16_t channel) {
    // Turning the sound off (as measuring does) leaves the recording's choice as it was.
    if (channel != NO_AUDIO_CHANNEL) m_selectedAudioChannel = channel;
    if (channel == m_audio.GetAudioChannel()) return;
    // The sound stops before its channel changes: a stream left running would play on with the
    // new channel over the old list, through a decoder not readied for it.
    StopAudio();
    // A real channel on a machine without sound tells the user and falls back to none; the list is
    // rebuilt either way.
    if (m_audio.IsAvailable() || channel == NO_AUDIO_CHANNEL) {
        m_audio.SetAudioChannelValue(channel);
    } else {
        SayNoSound();
        m_audio.SetAudioChannelValue(NO_AUDIO_CHANNEL);
    }
    RebuildPlaybackList();
}

void VideoPanel::SayNoSound() {
    // A modal box: play waits until the user dismisses it.
    wxMessageBox(_("Unable to play audio on this system.\nPlease verify that you have a soundcard and proper drivers installed."),
                 "Message", wxOK | wxCENTRE, this);
}

bool VideoPanel::HasVideoEntries() const {
    // Asked of the file's index, not of the filtered list, so panes without video do not hide
    // video the file holds.
    for (uint16_t c = 0; c < VIDEO_CHANNELS; ++c)
        if (m_psFile->GetEntryCount(c) != 0) return true;
    return false;
}

wxVisualAttributes VideoPanel::GetDefaultAttributes() const {
    return m_theme.Get([this] { return wxPanel::GetDefaultAttributes(); });
}

// ---------------------------------------------------------------------------------------------
// Pane windows

VideoWindow* VideoPanel::CreateVideoWindow() {
    // Until the panel is on screen each window is made with the software renderer, whatever
    // m_rendererType asks.
    const int type = IsShownOnScreen() ? m_rendererType : RENDERER_TYPE_SOFTWARE;
    return new VideoWindow("Renderer", this, type, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           m_sunkenBorders ? wxSUNKEN_BORDER : wxNO_BORDER);
}

VideoWindow* VideoPanel::GetVideoWindow(int pane) const {
    // Any pane outside the windows made so far gives null.
    return pane >= 0 && pane < static_cast<int>(m_videoWindows.size()) ? m_videoWindows[pane] : nullptr;
}

void VideoPanel::CreateVideoWindows() {
    // Up to MAX_PANES windows are made once and kept; existing ones take the current renderer type
    // and are hidden at zero size.
    for (int i = 0; i < MAX_PANES; ++i) {
        if (i >= static_cast<int>(m_videoWindows.size())) {
            VideoWindow* w = CreateVideoWindow();
            w->GetSwitcher()->SetStretchToFit(false);
            w->GetSwitcher()->SetOverlayDrawer(this);
            w->SetFrameSource(this);
            w->Hide();
            m_videoWindows.push_back(w);
        } else {
            VideoWindow* w = m_videoWindows[i];
            w->GetSwitcher()->SetType(m_rendererType);
            w->SetSize(0, 0);
            w->Hide();
        }
    }
    // Only the first m_paneCount windows are shown; a video pane with a picture repaints, one
    // without is decoded.
    for (int i = 0; i < MAX_PANES; ++i) {
        VideoWindow* w = m_videoWindows[i];
        if (i < m_paneCount) {
            if (w->IsShown()) continue;
            w->Show();
            const uint16_t c = m_paneChannels[i];
            if (c < VIDEO_CHANNELS) {
                if (ChannelHasPicture(c))
                    RefreshChannelPanes(c);
                else
                    DecodeChannel(c, static_cast<uint32_t>(i));
            }
        } else {
            w->Hide();
        }
    }
    UpdatePaneStates();
    Refresh();
    LayoutPanes();
}

void VideoPanel::GetContentAspect(int* x, int* y) {
    std::vector<float> aspects;
    const int n = std::min<int>(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int i = 0; i < n; ++i)
        aspects.push_back(ChannelHasPicture(m_paneChannels[i]) ? m_videoWindows[i]->GetSwitcher()->GetDisplayAspectRatio()
                                                               : 0.0f);
    const wxSize client = GetClientSize();
    // For example 1000 by 600 is wide: 600 times the factor is about 933, less than 1000.
    const bool wide = client.GetHeight() * 1.5555555555555554 < client.GetWidth();
    const AspectRatio r = ChooseDisplayAspect(aspects, wide, m_panelSizeRatio);
    *x = r.width;
    *y = r.height;
}

void VideoPanel::LayoutPanes() {
    int x = 4, y = 3;
    GetContentAspect(&x, &y);
    // A changed aspect updates the host's widescreen state and queues a size event, but only from
    // the outermost call, so a layout started by that event does not queue another.
    if (x != m_contentAspect[0] || y != m_contentAspect[1]) {
        m_contentAspect[0] = x;
        m_contentAspect[1] = y;
        if (m_layoutNesting == 0) {
            Host().UpdateWidescreenState();
            wxSizeEvent* size = new wxSizeEvent(GetSize(), GetId());
            size->SetEventObject(this);
            QueueEvent(size);
        }
    }
    ++m_layoutNesting;
    int64_t a = x, b = y;
    // A grid with unequal columns and rows scales the aspect by them, e.g. 2 columns by 1 row at
    // 4:3 gives 8:3; a square grid keeps the pane aspect.
    if (m_layout.m_columns != m_layout.m_rows && m_layout.m_columns > 0 && m_layout.m_rows > 0) {
        a = int64_t(m_layout.m_columns) * x;
        b = int64_t(m_layout.m_rows) * y;
    }
    const wxSize client = GetClientSize();
    const int W = client.GetWidth(), H = client.GetHeight();
    int areaW, areaH;
    // The area fills the limiting side and is centred on the other, e.g. 800 by 600 at 8:3: 600/3
    // exceeds 800/8, so the area is 800 by 300 with 150 pixels above and below.
    if (static_cast<float>(H) / static_cast<float>(b) > static_cast<float>(W) / static_cast<float>(a)) {
        areaW = W;
        areaH = static_cast<int>(int64_t(W) * b / a);
    } else {
        areaH = H;
        areaW = static_cast<int>(int64_t(H) * a / b);
    }
    const int offX = std::max(W - areaW, 0) / 2, offY = std::max(H - areaH, 0) / 2;
    const int n = std::min<int>(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int i = 0; i < n; ++i) {
        int px, py, pw, ph;
        if (m_layout.GetPaneRect(i, areaW, areaH, px, py, pw, ph)) m_videoWindows[i]->SetSize(px + offX, py + offY, pw, ph);
    }
    Layout();
    for (VideoWindow* w : m_videoWindows) w->Refresh(false);
    Refresh(false);
    --m_layoutNesting;
}

void VideoPanel::SetPaneCount(int count) {
    // A count matching the layout's cells is applied directly, capped at MAX_PANES; any other
    // count picks the nearest predefined layout, whose ApplyLayout returns here with a matching
    // count.
    if (count == m_layout.CellCount()) {
        m_paneCount = std::min(count, MAX_PANES);
        Host().UpdateLayoutTools();
        if (HasRecording()) RebuildPlaybackList();
        CreateVideoWindows();
        LayoutPanes();
    } else {
        ApplyLayout(GetPredefinedLayout(NearestPaneCount(count), Host().IsWidescreen()));
    }
}

void VideoPanel::ApplyLayout(const ::Layout& layout) {
    // -1 leaves a setting as it is; a border value of 0 turns sunken borders on, any other set
    // value turns them off.
    if (layout.m_sunkenBorders != -1) SetSunkenBorders(layout.m_sunkenBorders == 0);
    if (layout.m_panelSize != -1) m_panelSizeRatio = layout.m_panelSize;
    m_layout = layout;
    SetPaneCount(layout.CellCount());
    Host().UpdateLayoutTools();
}

void VideoPanel::SetPanelSizeRatio(int ratio) {
    m_panelSizeRatio = ratio;
    LayoutPanes();
}

void VideoPanel::SetPaneChannel(int pane, uint16_t channel) {
    // Panes outside 0..MAX_PANES-1 are ignored.
    if (pane < 0 || pane >= MAX_PANES) return;
    m_paneChannels[pane] = channel;
    // A new camera starts with its whole picture (and its own lens, which the view takes on).
    SetPanePtz(pane, false);
    m_zoomRectShown[pane] = false;
    if (HasRecording()) RebuildPlaybackList();
    CreateVideoWindows();
}

void VideoPanel::SetSunkenBorders(bool on) {
    // Nothing to do when the first window already has the wanted border; with no windows the
    // choice is only stored for CreateVideoWindow.
    if (!m_videoWindows.empty() && m_videoWindows[0]->HasFlag(wxSUNKEN_BORDER) == on) return;
    m_sunkenBorders = on;
    if (m_videoWindows.empty()) return;
    // Every window is destroyed and made again, because CreateVideoWindow chooses the border style
    // when a window is made; each is unhooked from the panel first.
    while (!m_videoWindows.empty()) {
        VideoWindow* w = m_videoWindows.back();
        m_videoWindows.pop_back();
        w->SetFrameSource(nullptr);
        w->Destroy();
    }
    CreateVideoWindows();
    LayoutPanes();
}

void VideoPanel::SetRendererType(int type) {
    if (type == m_rendererType) return;
    m_rendererType = type;
    CreateVideoWindows();
    // A specific type is replaced by the type the first window's switcher actually uses; AUTO
    // stays AUTO.
    if (type != RENDERER_TYPE_AUTO && !m_videoWindows.empty())
        m_rendererType = m_videoWindows[0]->GetSwitcher()->GetActualType();
}

int VideoPanel::PaneAtPointer(const wxMouseEvent& event, wxRect* rect) {
    wxWindow* source = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!source) return -1;
    const wxPoint mouse = PanelPointAt(wxGetMousePosition());
    const int n = std::min<int>(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int i = 0; i < n; ++i) {
        VideoWindow* w = m_videoWindows[i];
        // For the panel's own events the mouse position decides; for a pane's events the source
        // must be the pane or one of its children.
        const bool hit = source == this ? w->GetRect().Contains(mouse) : (source == w || source->GetParent() == w);
        if (!hit) continue;
        if (rect) *rect = wxRect(w->GetPosition(), w->GetClientSize());
        return i;
    }
    return -1;
}

float VideoPanel::GetPaneAspectRatio(int pane) {
    VideoWindow* w = GetVideoWindow(pane);
    // 1.0 for a pane that has no window.
    return w ? w->GetSwitcher()->GetDisplayAspectRatio() : 1.0f;
}

wxRect VideoPanel::GetPaneSourceRect(int pane) {
    VideoWindow* w = GetVideoWindow(pane);
    return w ? w->GetSwitcher()->GetSourceRect() : wxRect();
}

wxBitmap VideoPanel::RenderPaneToBitmap(int pane, int width, int height) {
    VideoWindow* w = GetVideoWindow(pane);
    // A missing window, a zero or negative size, or a memory DC that fails gives wxNullBitmap.
    if (!w || width <= 0 || height <= 0) return wxNullBitmap;
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    if (!dc.IsOk()) return wxNullBitmap;
    // While set, the overlays leave out notices and status borders, so the snapshot holds the
    // picture and its text only.
    m_snapshotRendering = true;
    RendererSwitcher* r = w->GetSwitcher();
    r->SetRenderArea(0, 0, width, height);
    const int previous = r->GetRequestedType();
    // Drawn with the software renderer into the memory DC, then the pane's requested type is put
    // back.
    if (previous != RENDERER_TYPE_SOFTWARE) r->SetType(RENDERER_TYPE_SOFTWARE);
    // The frame is delivered again: a software renderer may not hold it yet. A pane without video
    // gets none: the decoder's picture is from another time than the one shown.
    GetFrame(w);
    r->Render(dc);
    r->ClearRenderArea();
    dc.SelectObject(wxNullBitmap);
    UpdatePaneStates();
    if (previous != RENDERER_TYPE_SOFTWARE) r->SetType(previous);
    m_snapshotRendering = false;
    return bitmap;
}

bool VideoPanel::SetCursor(const wxCursor& cursor) {
    const bool result = wxPanel::SetCursor(cursor);
    // The selected pane, when it shows video, gets the same cursor as the panel.
    if (m_selectedPane >= 0 && m_selectedPane < static_cast<int>(m_videoWindows.size()) &&
        m_paneChannels[m_selectedPane] < VIDEO_CHANNELS)
        m_videoWindows[m_selectedPane]->SetCursor(cursor);
    return result;
}

void VideoPanel::OnSize(wxSizeEvent& event) {
    Host().UpdateWidescreenState();
    Host().UpdateTransactionSizes();
    LayoutPanes();
    event.Skip();
}

void VideoPanel::OnPaint(wxPaintEvent&) {
    // Windows are made on the first paint when none exist yet.
    if (m_videoWindows.empty()) CreateVideoWindows();
    // A paint handler must make a paint DC even when it draws nothing.
    wxPaintDC dc(this);
    UpdatePaneStates();
}

// ---------------------------------------------------------------------------------------------
// Overlays

int VideoPanel::PaneOfRenderer(IRenderer* renderer) const {
    // A renderer that belongs to no pane gives -1.
    for (size_t i = 0; i < m_videoWindows.size(); ++i) {
        RendererSwitcher* s = m_videoWindows[i]->GetSwitcher();
        if (static_cast<IRenderer*>(s) == renderer) return static_cast<int>(i);
    }
    return -1;
}

void VideoPanel::SetOverlayFont(const OverlayStyle& style) {
    m_overlayFont = style.GetFont();
    m_overlayColour = style.GetColour();
}

// Draws in order: a black fill for a pane without a frame or sunken border, the drag hint or
// no-video notice, the status border, the name and time inset 10 pixels, and the rubber band.
void VideoPanel::DrawOverlays(IRenderer* renderer, wxDC* dc) {
    const int pane = PaneOfRenderer(renderer);
    if (pane < 0 || !dc) return;
    const wxSize size = dc->GetSize();
    const int W = size.GetWidth(), H = size.GetHeight();
    const wxColour notice(160, 0, 0);
    VideoWindow* window = m_videoWindows[pane];
    // Start-up measurements read the time to the first picture from the trace.
    if (renderer->HasFrame() && !m_firstPictureTraced) {
        m_firstPictureTraced = true;
        platform::TraceLine("VideoPanel: first picture painted\n");
    }
    if (!renderer->HasFrame() && !window->HasFlag(wxSUNKEN_BORDER))
        renderer->DrawRect(dc, 0, 0, W, H, *wxBLACK, 1);
    const uint16_t channel = m_paneChannels[pane];
    // The notices shrink to their pane as the name and time do: small panes of the larger
    // layouts would cut them at both sides. The hint, long in many languages, goes onto more
    // lines rather than shrink out of reading.
    const auto drawLong = [&](const wxString& text) {
        // Shared by every pane and call: a layout found for one text, size and font is reused.
        static NoticeLayouts laidOut;
        wxFont font = m_overlayFont;
        const NoticeLayout& hint = laidOut.Get(text, W, H, m_overlayFont.GetPointSize(),
                                               m_overlayFont.GetNativeFontInfoDesc(), [&](const wxString& line, int points) {
                                                   font.SetPointSize(points);
                                                   return renderer->GetTextExtent(line, font);
                                               });
        font.SetPointSize(hint.points);
        // The lines are centred as a block, e.g. three lines of 20 pixels in a 200-pixel pane
        // start at 70.
        const int top = (H - hint.lineHeight * static_cast<int>(hint.lines.size())) / 2;
        for (size_t i = 0; i < hint.lines.size(); ++i)
            renderer->DrawText(dc, hint.lines[i], font, notice, 0, top + static_cast<int>(i) * hint.lineHeight, W,
                               hint.lineHeight, wxALIGN_CENTRE, false);
    };
    if (channel == NO_CHANNEL) {
        drawLong(_("drag in a camera"));
        return;
    }
    if (m_noVideo[pane]) {
        // A snapshot leaves the notice out, and the name and time would date an empty pane.
        if (m_snapshotRendering) return;
        if (channel < VIDEO_CHANNELS && m_undescribed[channel])
            drawLong(_("This camera is not described in the recording"));
        else
            renderer->DrawText(dc, _("No Video"), m_overlayFont, notice, 0, 0, W, H, wxALIGN_CENTRE, true);
        return;
    }
    if (!m_snapshotRendering && m_showStatusBorders) {
        const uint8_t flags = channel < VIDEO_CHANNELS ? m_lastEventFlags[channel] : 0;
        wxColour border(16, 93, 16);
        // One colour by priority: other events over alarm over motion, green when none.
        if (flags & EVENT_OTHER)
            border = wxColour(255, 255, 0);
        else if (flags & EVENT_ALARM)
            border = wxColour(160, 0, 0);
        else if (flags & EVENT_MOTION)
            border = wxColour(0, 73, 205);
        renderer->DrawRect(dc, 0, 0, W, H, border, 4);
    }
    // A pane showing an audio channel gets the border only.
    if (channel >= VIDEO_CHANNELS) return;
    const OverlayStyle& style = m_overlayStyles[channel];
    const int64_t t = m_overlayTime[channel];
    const wxString name = style.showName ? m_channelNames[channel] : wxString();
    wxString time;
    // GMT is used only when the style asks for GMT and not for local time.
    if (style.ShowsLocalTime() || style.ShowsGmtTime())
        time = PaneTimeText(t, !style.ShowsLocalTime(), Host().Uses12HourClock());
    // Judged against the whole line, so a right-to-left camera name isolates the time after it.
    time = IsolateLeftToRight(time, name + time);
    wxString text = name;
    if (!name.empty() && !time.empty())
        text = name + " " + time;
    else if (name.empty())
        text = time;
    if (!text.empty())
        renderer->DrawText(dc, text, m_overlayFont, m_overlayColour, 10, 10, W - 20, H - 20,
                           OverlayPositionToAlignment(style.position), true);
    DrawRubberBand(renderer, dc, pane);
}

void VideoPanel::UpdatePaneStates() {
    const int n = std::min<int>(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int i = 0; i < n; ++i) {
        VideoWindow* w = m_videoWindows[i];
        const uint16_t c = m_paneChannels[i];
        bool noVideo = false;
        if (c < MAX_CHANNELS) {
            // The pane's state comes from the clock, the channel's first frame time, the shown
            // picture's time and the timelapse setting.
            const PaneState state = PaneStateAt(m_player.GetClock(), m_firstFrameTime[c], m_shown[c].time,
                                                m_player.GetTimelapseSeconds());
            noVideo = m_noVideo[i] = state.noVideo;
            // Only a change in staleness repaints, and a pane without video skips it.
            if (!noVideo && state.stale != m_stale[i]) {
                m_stale[i] = state.stale;
                w->Refresh(false);
            }
        }
        // An empty or no-video pane drops its frame, so the renderer reports none and the notice
        // is drawn instead.
        if ((c == NO_CHANNEL || noVideo) && w->GetSwitcher()->HasFrame()) {
            w->GetSwitcher()->ClearFrame();
            w->Refresh(false);
        }
    }
}
