#include "app/WaterMarkDlg.h"

#include <algorithm>
#include <cstring>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/CommandIds.h"
#include "playback/FeedSchedule.h"
#include "recording/PsFile.h"

wxDEFINE_EVENT(wxEVT_WATERMARK_CHANNEL, wxCommandEvent);

namespace {

constexpr int ID_GOTO_FRAME = 6032;
constexpr int ID_CLOSE_RESULTS = 6033;
constexpr int ID_RESULT_LIST = 6034;
constexpr uint32_t kPacketBufferSize = 0x200000;

// The dialog's decoder as the shared payload feeding sees it.
class WatermarkFeed : public PictureDecoder {
public:
    explicit WatermarkFeed(VideoDecoderWrapper& decoder) : m_decoder(decoder) {}
    bool IsOpen() const override { return m_decoder.IsOpen(); }
    bool HasPicture() const override { return m_decoder.HasPicture(); }
    int Pending() const override { return m_decoder.GetPending(); }
    int Decompress(int* gotPicture, const uint8_t* data, uint32_t length) override {
        const int used = m_decoder.Decompress(gotPicture, data, static_cast<int32_t>(length));
        m_failed = m_failed || used < 0;
        if (used >= 0 && length > 0) ++m_pictures;
        return used;
    }
    void Restart() override {}
    bool Failed() const { return m_failed; }
    // The core counts one picture for every call that read a picture header.
    int Pictures() const { return m_pictures; }

private:
    VideoDecoderWrapper& m_decoder;
    bool m_failed = false;
    int m_pictures = 0;
};

class DialogProgress : public WatermarkProgress {
public:
    DialogProgress(wxWindow* parent, int maximum)
        // App-modal: while the scan yields, no other window may start playback, open another
        // recording into the reader being scanned, or close the frame under it.
        : m_dialog(_("Watermark Verification"), _("Scanning file..."), maximum, parent,
                   wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_APP_MODAL | wxPD_ELAPSED_TIME |
                       wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME) {}
    bool Update(int value, const wxString& message) override { return m_dialog.Update(value, message); }
    bool WasCancelled() const override { return m_dialog.WasCancelled(); }

private:
    wxProgressDialog m_dialog;
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(WaterMarkDlg, wxDialog)
    EVT_LISTBOX_DCLICK(ID_RESULT_LIST, WaterMarkDlg::OnGotoFrame)
    EVT_BUTTON(ID_GOTO_FRAME, WaterMarkDlg::OnGotoFrame)
    EVT_BUTTON(ID_CLOSE_RESULTS, WaterMarkDlg::OnCloseButton)
    EVT_CLOSE(WaterMarkDlg::OnCloseWindow)
wxEND_EVENT_TABLE()
// clang-format on

WaterMarkDlg::WaterMarkDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Watermark Results"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      m_packetBuffer(kPacketBufferSize) {
    SetClientSize(350, 200);
    auto* verdict = new wxStaticText(this, wxID_ANY, _("Watermark Verification: FAILED!!!"), wxPoint(5, 5),
                                     wxSize(340, 20), wxALIGN_CENTRE_HORIZONTAL, "staticText");
    auto* box = new wxStaticBox(this, wxID_ANY, _("Tampered Frames"), wxPoint(5, 20), wxSize(340, 145), 0,
                                "groupBox");
    m_gotoButton = new wxButton(this, ID_GOTO_FRAME, _("Goto This Frame"), wxPoint(5, 170), wxSize(100, 25), 0,
                                wxDefaultValidator, "button");
    m_closeButton = new wxButton(this, ID_CLOSE_RESULTS, _("Close"), wxPoint(270, 170), wxSize(75, 25), 0,
                                 wxDefaultValidator, "button");
    m_listBox = new wxListBox(this, ID_RESULT_LIST, wxPoint(10, 45), wxSize(330, 110), 0, nullptr,
                              wxLB_SINGLE | wxLB_ALWAYS_SB, wxDefaultValidator, "listBox");

    // The sizes above clip the buttons' texts in most languages (and their height in the
    // theme): each button takes at least what its text needs, and the dialog widens and grows
    // to hold them side by side.
    for (wxButton* button : {m_gotoButton, m_closeButton}) {
        const wxSize best = button->GetBestSize();
        button->SetSize(std::max(button->GetSize().x, best.x), std::max(button->GetSize().y, best.y));
    }
    const wxSize gotoSize = m_gotoButton->GetSize(), closeSize = m_closeButton->GetSize();
    const int width = std::max(350, 5 + gotoSize.x + 10 + closeSize.x + 5);
    const int height = std::max(200, 170 + std::max(gotoSize.y, closeSize.y) + 5);
    SetClientSize(width, height);
    m_closeButton->Move(width - 5 - closeSize.x, 170);
    verdict->SetSize(width - 10, 20);
    box->SetSize(width - 10, 145);
    m_listBox->SetSize(width - 20, 110);
}

WaterMarkDlg::~WaterMarkDlg() = default;

void WaterMarkDlg::SetRecording(PsFile* reader) {
    ClearResults();
    m_reader = reader;
    m_source.SetFile(reader);
}

void WaterMarkDlg::ClearResults() {
    m_reader = nullptr;
    m_source.SetFile(nullptr);
    ForgetRecords();
}

void WaterMarkDlg::ForgetRecords() {
    m_tamperedFrames.clear();
    m_unverified.clear();
    m_resultLines.Clear();
    // The list names records by position: it must never outlive them.
    m_listBox->Clear();
}

void WaterMarkDlg::DiscardResults() {
    Hide();
    ForgetRecords();
}

void WaterMarkDlg::Verify() {
    // A reader whose recording failed to open has nothing to verify, which is no success.
    if (!m_reader || !m_reader->IsOpen()) {
        m_lastOutcome = OUTCOME_ERROR;
        wxMessageBox(_("Watermark Verification Encountered an Error"), _("Message"), wxOK);
        return;
    }
    ForgetRecords();

    const int maximum = static_cast<int>(std::min<uint32_t>(m_reader->GetEntryCount(PS_CHANNEL_ALL), INT32_MAX));
    std::unique_ptr<WatermarkProgress> progress =
        m_progressFactory ? m_progressFactory(this, maximum) : std::make_unique<DialogProgress>(this, std::max(maximum, 1));
    int value = 0;
    // Success means every frame that carries a mark was checked and found intact. Frames the
    // mark does not cover (B pictures, frames before the first key frame, other codecs) are
    // passed over; frames that carry one but could not be checked are named apart from both the
    // success and the tampered list; a recording of which nothing was checked proves nothing.
    bool anyChecked = false;
    for (int c = 0; c < VIDEO_CHANNELS; ++c) {
        if (m_reader->GetEntryCount(c) == 0 || OpenChannelDecoder(c) != 0 || m_reader->GetEntryCount(c) <= 1) continue;
        for (uint32_t i = 0; i + 1 < m_reader->GetEntryCount(c); ++i) {
            int decoderFrame = 0, macroblock = 0;
            const int verdict = CheckFrame(c, static_cast<int>(i), &decoderFrame, &macroblock);
            anyChecked = anyChecked || verdict == FRAME_INTACT || verdict == FRAME_TAMPERED;
            if (verdict == FRAME_NOT_CHECKED) AddUnverifiedFrame(c, static_cast<int32_t>(i));
            if (verdict == FRAME_TAMPERED) AddTamperedFrame(c, static_cast<int32_t>(i), decoderFrame, macroblock);
            const bool goOn = progress->Update(std::min(value, maximum),
                                               wxString::Format(_("Channel: %d, Tampered Frames Found: %u"), c + 1,
                                                                static_cast<unsigned>(m_resultLines.size())));
            if (!goOn) {
                progress->Update(maximum, wxEmptyString);
                m_lastOutcome = OUTCOME_ABORTED;
                return;
            }
            ++value;
            if (wxTheApp) wxTheApp->Yield(true);
        }
    }
    progress->Update(maximum, wxEmptyString);
    // A stop asked for during the last step is seen only here; the scan is then incomplete.
    if (progress->WasCancelled()) {
        m_lastOutcome = OUTCOME_ABORTED;
        return;
    }
    progress.reset();

    if (!m_resultLines.empty()) {
        m_lastOutcome = OUTCOME_TAMPERED;
        m_listBox->Set(m_resultLines);
        Show();
        if (!m_unverified.empty()) wxMessageBox(UnverifiedText(), _("Watermark Results"), wxOK);
    } else if (!m_unverified.empty()) {
        m_lastOutcome = OUTCOME_UNVERIFIED;
        wxMessageBox(wxString(_("Watermark Verification Incomplete: the recording could not be verified")) + "\n\n" +
                         UnverifiedText(),
                     _("Watermark Results"), wxOK);
    } else if (!anyChecked) {
        m_lastOutcome = OUTCOME_ERROR;
        wxMessageBox(_("Watermark Verification Encountered an Error"), _("Message"), wxOK);
    } else {
        m_lastOutcome = OUTCOME_INTACT;
        wxMessageDialog success(nullptr, _("Watermark Verification Successful!"), _("Success"), wxOK);
        success.ShowModal();
    }
}

// The report names the picture by the decoder's count, which can be the frame after the one
// being checked (its verdict is read once the next picture is in) or, after B pictures, one
// already listed.
void WaterMarkDlg::AddTamperedFrame(int channel, int32_t checkedFrame, int decoderFrame, int macroblock) {
    int32_t frame = GetPictureFrame(decoderFrame);
    if (frame < 0) frame = checkedFrame;
    for (const TamperedFrame& known : m_tamperedFrames)
        if (known.channel == channel && known.frame == frame) return;
    m_resultLines.Add(wxString::Format(_("Channel: %d, Frame: %lu, Macroblock: %d"), channel + 1,
                                       static_cast<unsigned long>(frame) + 1, macroblock));
    m_tamperedFrames.push_back({channel, frame, decoderFrame, macroblock});
}

void WaterMarkDlg::AddUnverifiedFrame(int channel, int32_t frame) {
    if (!m_unverified.empty() && m_unverified.back().channel == channel && m_unverified.back().last + 1 == frame)
        m_unverified.back().last = frame;
    else
        m_unverified.push_back({channel, frame, frame});
}

uint32_t WaterMarkDlg::GetUnverifiedCount() const {
    uint32_t count = 0;
    for (const UnverifiedFrames& r : m_unverified) count += static_cast<uint32_t>(r.last - r.first + 1);
    return count;
}

wxString WaterMarkDlg::UnverifiedText() const {
    // A damaged recording can leave many ranges; the count covers them all.
    constexpr size_t kNamed = 12;
    wxString text = wxString::Format(_("Frames not verified: %u"), GetUnverifiedCount());
    for (size_t i = 0; i < m_unverified.size() && i < kNamed; ++i) {
        const UnverifiedFrames& r = m_unverified[i];
        text += "\n";
        if (r.first == r.last)
            text += wxString::Format(_("Channel: %d, Frame: %lu"), r.channel + 1, static_cast<unsigned long>(r.first) + 1);
        else
            text += wxString::Format(_("Channel: %d, Frames: %lu-%lu"), r.channel + 1,
                                     static_cast<unsigned long>(r.first) + 1, static_cast<unsigned long>(r.last) + 1);
    }
    if (m_unverified.size() > kNamed) text += "\n\u2026";
    return text;
}

int32_t WaterMarkDlg::GetPictureFrame(int decoderFrame) const {
    if (decoderFrame < 0 || static_cast<size_t>(decoderFrame) >= m_pictureFrames.size()) return -1;
    return m_pictureFrames[static_cast<size_t>(decoderFrame)];
}

int WaterMarkDlg::OpenChannelDecoder(int channel) {
    PsFileInfo fileInfo;
    if (m_reader->GetFileInfo(&fileInfo) != 0) fileInfo = PsFileInfo();
    m_keyFrameReference = fileInfo.keyFrameRef != 0;
    PsChannelInfo channelInfo;
    if (m_reader->GetChannelInfo(static_cast<uint32_t>(channel), &channelInfo) != 0) return -1;
    m_decoder.Close();
    m_decodedUpTo = -1;
    m_lastUndecodable = -1;
    m_pictureFrames.clear();

    uint8_t flags = fileInfo.watermarkFlags, level = fileInfo.watermarkValue;
    const uint8_t* key = fileInfo.watermarkKey;
    if (flags == 0) {
        flags = channelInfo.watermarkFlags;
        level = channelInfo.watermarkValue;
        key = channelInfo.watermarkKey;
        if (flags == 0) return -1;
    }
    m_decoder.SetWatermarkKey(flags, level, key);
    m_decoder.SetKeyFrameReference(m_keyFrameReference);
    m_decoder.Open(channelInfo.streamType, channelInfo.width16 * 16, channelInfo.height16 * 16, 1);
    return 0;
}

int WaterMarkDlg::FeedPacket(int channel, uint32_t index) {
    FrameEntry entry;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (m_source.ReadPayload(static_cast<uint16_t>(channel), index, m_packetBuffer.data(), kPacketBufferSize, entry,
                             &payload, &length) != 0)
        return 1;
    // The decoder may read a few bytes past the data it is given.
    const size_t end = static_cast<size_t>(payload - m_packetBuffer.data()) + length;
    std::fill(m_packetBuffer.begin() + static_cast<long>(end),
              m_packetBuffer.begin() + static_cast<long>(std::min<size_t>(end + 4, kPacketBufferSize)), 0);
    WatermarkFeed feed(m_decoder);
    FeedSchedule::FeedPayload(feed, payload, length);
    m_pictureFrames.insert(m_pictureFrames.end(), static_cast<size_t>(feed.Pictures()), static_cast<int32_t>(index));
    if (feed.Failed()) m_lastUndecodable = std::max(m_lastUndecodable, static_cast<int32_t>(index));
    return 0;
}

int WaterMarkDlg::CheckFrame(int channel, int frame, int* decoderFrame, int* macroblock) {
    const int32_t target = frame + 2;
    if (m_decodedUpTo == target) return FRAME_NOT_CHECKED;
    if (!m_reader || frame < 0) return FRAME_NOT_CHECKED;
    const uint32_t count = m_reader->GetEntryCount(static_cast<uint32_t>(channel));
    if (static_cast<uint32_t>(frame) >= count || !m_decoder.IsOpen()) return FRAME_NOT_CHECKED;
    if (m_decoder.GetWatermarkStatus(decoderFrame, macroblock) == WATERMARK_NOT_MPEG4) return FRAME_NOT_COVERED;
    PsFrameInfo info;
    info.channel = static_cast<uint16_t>(channel);
    info.index = static_cast<uint32_t>(frame);
    if (m_reader->ReadPacket(&info) != 0) return FRAME_NOT_CHECKED;
    // B pictures carry no mark, and frames before the channel's first key frame cannot be
    // decoded by any decoder; the pictures that follow are fed by the next frame's call.
    if (frame < info.framesSinceKey || (info.frameType & 3) == PS_FRAME_B) return FRAME_NOT_COVERED;
    const int32_t key = frame - info.framesSinceKey;

    // The decoder names a picture's verdict once the next picture has begun, and the marks
    // chain pictures in stream order: so every picture from the key frame through frame + 1 is
    // fed in order, also where P pictures are predicted from the key picture alone (feeding
    // just the key and the frame would blame the frame after a changed one, and break the
    // chain between pictures).
    if (m_decodedUpTo > target || m_decodedUpTo < key) {
        m_decodedUpTo = key;
        m_lastUndecodable = -1;
    }
    while (m_decodedUpTo < target) {
        if (static_cast<uint32_t>(m_decodedUpTo) < count && FeedPacket(channel, static_cast<uint32_t>(m_decodedUpTo)) != 0)
            return FRAME_NOT_CHECKED;
        ++m_decodedUpTo;
    }
    const int status = m_decoder.GetWatermarkStatus(decoderFrame, macroblock);
    if (status == WATERMARK_TAMPERED) return FRAME_TAMPERED;
    // Not intact either: the decoder refused the key.
    if (status != WATERMARK_INTACT) return FRAME_NOT_CHECKED;
    // When this frame or the next was not decoded (or only in part: a stream the decoder
    // refuses), the report still describes an earlier picture.
    if (m_lastUndecodable >= frame) return FRAME_NOT_CHECKED;
    return FRAME_INTACT;
}

void WaterMarkDlg::OnGotoFrame(wxCommandEvent&) {
    const int s = m_listBox->GetSelection();
    wxWindow* parent = GetParent();
    if (s == wxNOT_FOUND || s >= static_cast<int>(m_listBox->GetCount()) ||
        s >= static_cast<int>(m_tamperedFrames.size()) || !parent)
        return;
    const TamperedFrame& record = m_tamperedFrames[static_cast<size_t>(s)];
    m_chosenFrame = record;
    wxCommandEvent onePane(wxEVT_MENU, ID_LAYOUT_BASE + 1);
    wxPostEvent(parent, onePane);
    wxCommandEvent channel(wxEVT_WATERMARK_CHANNEL, ID_WATERMARK_CHANNEL);
    channel.SetInt(record.channel);
    wxPostEvent(parent, channel);
    wxScrollEvent seek(wxEVT_SCROLL_THUMBRELEASE, 0, record.frame, 0);
    seek.SetEventObject(this);
    wxPostEvent(parent, seek);
}

void WaterMarkDlg::OnCloseButton(wxCommandEvent&) { Hide(); }

void WaterMarkDlg::OnCloseWindow(wxCloseEvent&) { Hide(); }
