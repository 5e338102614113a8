// The main window's Options, Tools and Help commands: display and playback settings of the
// pane panel, the recording checks, and the product information.
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/tipwin.h>
#include <wx/utils.h>

#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/OpenGLUnavailable.h"
#include "app/WaterMarkDlg.h"
#include "playback/BidiText.h"
#include "playback/OverlayStyle.h"
#include "recording/PsFile.h"

namespace {

// 0 authentic. A recording that carries no authentication key has nothing that could prove
// it genuine, so it never counts as authentic (its stored code is made without a key).
int AuthenticateRecording(PsFile* reader) {
    if (!reader || !reader->IsOpen()) return -1;
    PsFileInfo info;
    if (reader->GetFileInfo(&info) != 0 || info.hmacKeyLength == 0) return -1;
    return reader->Authenticate();
}

}  // namespace

void MainFrame::OnTimestampMode(wxCommandEvent& event) {
    const int id = event.GetId();
    const int mode = id == ID_TIMESTAMP_NONE ? 0 : id == ID_TIMESTAMP_LOCAL ? 1 : 2;
    m_view->SetTimestampMode(mode);
    for (OverlayStyle& style : m_view->GetOverlayStyles()) {
        if (mode == 0) {
            style.SetShowLocalTime(false);
            style.SetShowGmtTime(false);
        } else if (mode == 1) {
            style.SetShowLocalTime(true);
        } else {
            style.SetShowGmtTime(true);
        }
    }
    // Radio items: checking one unchecks the others.
    m_menuBar->Check(mode == 0 ? ID_TIMESTAMP_NONE : mode == 1 ? ID_TIMESTAMP_LOCAL : ID_TIMESTAMP_GMT, true);
    // Decode the current frame again so the panes show the new time texts at once.
    m_view->GoToFrame(m_timeline->GetValue());
    Refresh();
}

void MainFrame::OnShowCameraNames(wxCommandEvent&) {
    const bool show = !m_view->GetShowCameraNames();
    m_view->SetShowCameraNames(show);
    for (OverlayStyle& style : m_view->GetOverlayStyles()) style.showName = show;
    m_menuBar->Check(ID_SHOW_CAMERA_NAMES, show);
    Refresh();
}

void MainFrame::OnShowStatusBorders(wxCommandEvent&) {
    const bool show = !m_view->GetShowStatusBorders();
    m_view->SetShowStatusBorders(show);
    m_menuBar->Check(ID_SHOW_STATUS_BORDERS, show);
    Refresh();
}

void MainFrame::OnShowSunkenBorder(wxCommandEvent& event) { m_view->SetSunkenBorders(event.IsChecked()); }

void MainFrame::OnTimelapseInterval(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id < ID_TIMELAPSE_FIRST || id > ID_TIMELAPSE_LAST) return;
    // Playback takes the new interval at its next step; nothing restarts.
    m_view->SetTimelapseSeconds(TimelapseIntervals[id - ID_TIMELAPSE_FIRST]);
}

void MainFrame::OnVideoPanelSize(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id < ID_VIDEO_PANEL_SIZE_FIRST || id > ID_VIDEO_PANEL_SIZE_LAST) return;
    m_view->SetPanelSizeRatio(id - ID_VIDEO_PANEL_SIZE_FIRST);
}

void MainFrame::OnDeblockingMode(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id < ID_DEBLOCKING_FIRST || id > ID_DEBLOCKING_LAST) return;
    m_view->SetDeblockingMode(id - ID_DEBLOCKING_FIRST);
}

void MainFrame::OnVideoAcceleration(wxCommandEvent& event) {
    const int id = event.GetId();
    m_view->SetRendererType(id - ID_VIDEO_ACCELERATION_FIRST);
    const int actual = ID_VIDEO_ACCELERATION_FIRST + m_view->GetRendererType();
    // A type this machine cannot use stays unavailable; the check goes to the one in use.
    if (id != actual) m_menuBar->Enable(id, false);
    SayWhyOpenGLIsUnavailable();
    if (actual >= ID_VIDEO_ACCELERATION_FIRST && actual <= ID_VIDEO_ACCELERATION_LAST) m_menuBar->Check(actual, true);
}

void MainFrame::OnFont(wxCommandEvent&) {
    wxFontData data;
    data.SetInitialFont(m_view->GetOverlayFont());
    data.SetColour(m_view->GetOverlayColour());
    data.SetAllowSymbols(false);
    wxFontDialog dialog(this, data);
    if (dialog.ShowModal() != wxID_OK) return;
    const wxFontData& chosen = dialog.GetFontData();
    OverlayStyle style;
    style.SetFont(chosen.GetChosenFont());
    style.SetColour(chosen.GetColour());
    for (OverlayStyle& s : m_view->GetOverlayStyles()) {
        s.SetFont(style.GetFont());
        s.SetColour(style.GetColour());
    }
    m_view->SetOverlayFont(style);
    Refresh();
}

void MainFrame::OnAuthenticate(wxCommandEvent&) {
    // A failure would read as a recording tampered with: with none open there is no verdict.
    PsFile* reader = m_view->GetPsFile();
    if (!m_view->IsRecordingOpen() || !reader || !reader->IsOpen()) return;
    wxBusyCursor busy;  // until the message has been read
    if (AuthenticateRecording(reader) == 0) {
        wxMessageBox(_("Authentication succeeded."), "HMAC-SHA-256", wxOK | wxICON_INFORMATION, this);
    } else {
        wxBell();
        wxMessageBox(_("Authentication failed."), "HMAC-SHA-256", wxOK | wxICON_ERROR, this);
    }
}

void MainFrame::OnVerifyWatermark(wxCommandEvent&) {
    if (m_watermarkDialog->IsShown()) return;
    // The scan reads through the panel's reader and yields to the event loop: playback must
    // not tick and read the same reader in between.
    m_view->StopPlayback();
    if (!m_watermarkDialog->HasRecording()) m_watermarkDialog->SetRecording(m_view->GetPsFile());
    m_watermarkDialog->Verify();
}

// The results dialog names a frame by its index in its channel; the timeline counts the merged
// list, which also holds the audio channel's packets.
void MainFrame::OnWatermarkSeek(wxScrollEvent& event) {
    if (event.GetEventObject() == m_watermarkDialog) {
        const TamperedFrame& chosen = m_watermarkDialog->GetChosenFrame();
        const int64_t position = m_view->GetChannelEntryPosition(chosen.channel, chosen.frame);
        if (position >= 0 && position <= INT32_MAX) event.SetPosition(static_cast<int>(position));
    }
    event.Skip();
}

wxString MainFrame::GetAboutText() {
    return CliporaPro::GetProductName() + "\n" + _("Player for video-surveillance recordings") + "\n" +
           CliporaPro::GetCompanyName() + "\n" +
           wxString::Format(_("Version %s"), LeftToRightInMessage(CliporaPro::GetProductVersion()));
}

void MainFrame::OnAbout(wxCommandEvent&) {
    if (m_aboutTip) m_aboutTip->Close();
    m_aboutTip = new wxTipWindow(this, GetAboutText(), 100, &m_aboutTip);
    // The tip closes on a key as on a click. The keys without a command come to the tip's text;
    // those of the frame's accelerators come as commands (OnCommandWhileAboutShown).
    auto closeOnKey = [this](wxKeyEvent&) {
        if (m_aboutTip) m_aboutTip->Close();
    };
    m_aboutTip->Bind(wxEVT_KEY_DOWN, closeOnKey);
    for (wxWindow* child : m_aboutTip->GetChildren()) child->Bind(wxEVT_KEY_DOWN, closeOnKey);
}

void MainFrame::OnCommandWhileAboutShown(wxCommandEvent& event) {
    // A click anywhere outside closes the tip before it reaches a menu or a tool, so a command
    // that comes while the tip is up came from a key: that key closes the tip and does no more.
    if (m_aboutTip && event.GetId() != ID_ABOUT) {
        m_aboutTip->Close();
        return;
    }
    event.Skip();
}
