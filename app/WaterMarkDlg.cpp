#include "app/WaterMarkDlg.h"

#include <dlfcn.h>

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
#include "playback/BidiText.h"
#include "recording/PsFile.h"

wxDEFINE_EVENT(wxEVT_WATERMARK_CHANNEL, wxCommandEvent);

namespace {

constexpr int ID_GOTO_FRAME = 6032;
constexpr int ID_CLOSE_RESULTS = 6033;
constexpr int ID_RESULT_LIST = 6034;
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
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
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
#ifdef __WXGTK__
    // The list's rows and the group's label are widgets of their own inside the windows the
    // toolkit mirrors: they keep GTK's default direction unless given the dialog's. The label
    // starts a little inside the frame's corner, as its words would otherwise run over the frame.
    using FrameLabel = GtkWidget* (*)(GtkWidget*);
    using SetMargin = void (*)(GtkWidget*, int);
    static const auto frameLabel = reinterpret_cast<FrameLabel>(dlsym(RTLD_DEFAULT, "gtk_frame_get_label_widget"));
    static const auto marginStart = reinterpret_cast<SetMargin>(dlsym(RTLD_DEFAULT, "gtk_widget_set_margin_start"));
    GTKSetLayout(reinterpret_cast<GtkWidget*>(m_listBox->m_treeview), GetLayoutDirection());
    if (GtkWidget* label = frameLabel ? frameLabel(box->GetHandle()) : nullptr) {
        GTKSetLayout(label, GetLayoutDirection());
        if (marginStart) marginStart(label, 6);
    }
#endif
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
    m_results.Clear();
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
        wxMessageBox(wxString(_("Watermark Verification Encountered an Error")) + "\n\n" + _("No recording is open."),
                     _("Message"), wxOK);
        return;
    }
    ForgetRecords();

    const int maximum = static_cast<int>(std::min<uint32_t>(m_reader->GetEntryCount(PS_CHANNEL_ALL), INT32_MAX));
    std::unique_ptr<WatermarkProgress> progress =
        m_progressFactory ? m_progressFactory(this, maximum) : std::make_unique<DialogProgress>(this, std::max(maximum, 1));
    int value = 0;
    // Success means every frame that carries a mark was checked and found intact; the verdict
    // policy is WatermarkResults'.
    const bool finished = ScanWatermarkChannels(ReadWatermarkChannels(*m_reader), m_source, m_check, m_results,
                                                [&](int channel) {
        // A line per tampered frame, as the records grow.
        const std::vector<TamperedFrame>& tampered = m_results.GetTamperedFrames();
        for (size_t i = m_resultLines.size(); i < tampered.size(); ++i)
            m_resultLines.Add(wxString::Format(_("Channel: %d, Frame: %lu, Macroblock: %d"), tampered[i].channel + 1,
                                               static_cast<unsigned long>(tampered[i].frame) + 1,
                                               tampered[i].macroblock));
        const bool goOn = progress->Update(std::min(value, maximum),
                                           wxString::Format(_("Channel: %d, Tampered Frames Found: %u"), channel + 1,
                                                            static_cast<unsigned>(m_resultLines.size())));
        if (!goOn) return false;
        ++value;
        if (wxTheApp) wxTheApp->Yield(true);
        return true;
    });
    if (!finished) {
        progress->Update(maximum, wxEmptyString);
        m_lastOutcome = OUTCOME_ABORTED;
        return;
    }
    progress->Update(maximum, wxEmptyString);
    // A stop asked for during the last step is seen only here; the scan is then incomplete.
    if (progress->WasCancelled()) {
        m_lastOutcome = OUTCOME_ABORTED;
        return;
    }
    progress.reset();

    switch (m_results.GetVerdict()) {
    case WatermarkResults::VERDICT_TAMPERED:
        m_lastOutcome = OUTCOME_TAMPERED;
        m_listBox->Set(m_resultLines);
        Show();
        if (!m_results.GetUnverifiedFrames().empty()) wxMessageBox(UnverifiedText(), _("Watermark Results"), wxOK);
        break;
    case WatermarkResults::VERDICT_UNVERIFIED:
        m_lastOutcome = OUTCOME_UNVERIFIED;
        wxMessageBox(wxString(_("Watermark Verification Incomplete: the recording could not be verified")) + "\n\n" +
                         UnverifiedText(),
                     _("Watermark Results"), wxOK);
        break;
    case WatermarkResults::VERDICT_NOTHING_CHECKED:
        // Every MPEG-4 channel with packets is verified or named: there is none.
        m_lastOutcome = OUTCOME_ERROR;
        wxMessageBox(wxString(_("Watermark Verification Encountered an Error")) + "\n\n" +
                         _("The recording has no MPEG-4 video: only MPEG-4 video carries a watermark."),
                     _("Message"), wxOK);
        break;
    case WatermarkResults::VERDICT_INTACT: {
        m_lastOutcome = OUTCOME_INTACT;
        wxMessageDialog success(nullptr, _("Watermark Verification Successful!"), _("Success"), wxOK);
        success.ShowModal();
        break;
    }
    }
}

wxString WaterMarkDlg::UnverifiedText() const {
    // A damaged recording can leave many ranges; the count covers them all.
    constexpr size_t kNamed = 12;
    const std::vector<UnverifiedFrames>& unverified = m_results.GetUnverifiedFrames();
    wxString text = wxString::Format(_("Frames not verified: %u"), GetUnverifiedCount());
    for (size_t i = 0; i < unverified.size() && i < kNamed; ++i) {
        const UnverifiedFrames& r = unverified[i];
        text += "\n";
        const wxString range = LeftToRightInMessage(wxString::Format("%lu-%lu", r.first + 1UL, r.last + 1UL));
        const wxString reason = ChannelReasonText(r.reason);
        if (!reason.empty() && r.first == r.last)
            // TRANSLATORS: the last %s says why no frame of the channel could be verified.
            text += wxString::Format(_("Channel: %d, Frame: %lu (%s)"), r.channel + 1,
                                     static_cast<unsigned long>(r.first) + 1, reason);
        else if (!reason.empty())
            // TRANSLATORS: the first %s is a range of frame numbers, such as 1-39; the second says
            // why no frame of the channel could be verified.
            text += wxString::Format(_("Channel: %d, Frames: %s (%s)"), r.channel + 1, range, reason);
        else if (r.first == r.last)
            text += wxString::Format(_("Channel: %d, Frame: %lu"), r.channel + 1, static_cast<unsigned long>(r.first) + 1);
        else
            // TRANSLATORS: %s is a range of frame numbers, such as 1-39.
            text += wxString::Format(_("Channel: %d, Frames: %s"), r.channel + 1, range);
    }
    if (unverified.size() > kNamed) text += "\n\u2026";
    return text;
}

wxString WaterMarkDlg::ChannelReasonText(int reason) {
    switch (reason) {
    case WATERMARK_REASON_NO_KEY: return _("no watermark key");
    case WATERMARK_REASON_CHECK_OFF: return _("watermark check not switched on");
    case WATERMARK_REASON_NO_KEY_FRAME: return _("no key frame in the index");
    case WATERMARK_REASON_NOT_DECODED: return _("no picture could be decoded");
    case WATERMARK_REASON_NOTHING_COMPARED: return _("no mark to compare");
    default: return wxEmptyString;
    }
}

int32_t WaterMarkDlg::GetPictureFrame(int decoderFrame) const { return m_check.GetPictureFrame(decoderFrame); }

int WaterMarkDlg::OpenChannelDecoder(int channel) {
    WatermarkChannel settings;
    if (!m_reader || !ReadWatermarkChannel(*m_reader, channel, &settings)) return -1;
    m_check.Open(settings);
    return 0;
}

int WaterMarkDlg::CheckFrame(int channel, int frame, int* decoderFrame, int* macroblock) {
    if (!m_reader) return FRAME_NOT_CHECKED;
    return m_check.Check(channel, frame, decoderFrame, macroblock);
}

void WaterMarkDlg::OnGotoFrame(wxCommandEvent&) {
    const int s = m_listBox->GetSelection();
    wxWindow* parent = GetParent();
    const std::vector<TamperedFrame>& tampered = m_results.GetTamperedFrames();
    if (s == wxNOT_FOUND || s >= static_cast<int>(m_listBox->GetCount()) || s >= static_cast<int>(tampered.size()) ||
        !parent)
        return;
    const TamperedFrame& record = tampered[static_cast<size_t>(s)];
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
