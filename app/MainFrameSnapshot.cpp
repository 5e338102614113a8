// The main window's snapshot commands: Save Image, Copy To Clipboard and Print.
#include <algorithm>
#include <memory>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

#include "app/MainFrame.h"
#include "app/PrinterWrapper.h"
#include "app/SerialGrid.h"
#include "app/SerialPanel.h"
#include "app/Snapshot.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/PlaybackTypes.h"

// Takes the panes from the view, and the transaction text only from the grid of the page shown, so
// the same picture serves Save Image, the clipboard and printing.
wxBitmap MainFrame::GetSnapshotBitmap() {
    SnapshotPanes* panes = m_view->GetSnapshotPanes();
    if (!panes) return wxNullBitmap;
    wxString text, caption;
    bool withText = false;
    if (m_videoSplitter->IsSplit() && m_serialPanel->IsShown()) {
        SerialNotebookPanel* page = GetCurrentSerialPage(m_serialPanel);
        SerialGrid* grid = page ? page->GetGrid() : nullptr;
        if (grid) {
            const int row = grid->GetCurrentRow();
            // With no current row (such as -1) or one past the records, the snapshot is made
            // without text or caption.
            if (row >= 0 && row < static_cast<int>(grid->GetRecords().size())) {
                text = grid->GetRecords()[row].m_text;
                caption = page->GetLabel();
                withText = true;
            }
        }
    }
    SnapshotResult result = SnapshotResult::kOk;
    // ComposeSnapshot reports through result; a kNoPicture result still returns its bitmap to the
    // caller, which tests IsOk.
    wxBitmap snapshot = ComposeSnapshot(*panes, withText ? &text : nullptr, caption, &result);
    if (result == SnapshotResult::kNoPicture)
        wxMessageBox(_("Could not find valid image to save"), "Message", wxOK | wxCENTRE, nullptr);
    return snapshot;
}

void MainFrame::OnSaveImage(wxCommandEvent&) {
    const wxBitmap snapshot = GetSnapshotBitmap();
    // An invalid bitmap means GetSnapshotBitmap has already said why or there are no panes, so
    // nothing more is shown.
    if (!snapshot.IsOk()) return;
    // Each type's name is translated whole, as the Open dialog's is.
    const wxString filter = _("JPEG Files") + " (*.jpg)|*.jpg|" + _("All Files") + " (*.*)|*.*";
    wxFileDialog dialog(this, _("Save Screenshot As"), wxEmptyString, wxEmptyString, filter,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    wxString path;
    int filterIndex = 0;
    if (m_saveDialogHook) {
        // Only the hook's path is used here; the filter index it fills is ignored.
        if (m_saveDialogHook(dialog, &path, &filterIndex) != wxID_OK) return;
    } else {
        if (dialog.ShowModal() != wxID_OK) return;
        path = dialog.GetPath();
    }
    int error = 0;
    // SaveSnapshotJpeg fills error on failure, and FileWriteProblem turns it into the text of the
    // message.
    if (!SaveSnapshotJpeg(snapshot, path, &error))
        wxLogError(_("Cannot save the image \"%s\": %s."), IsolatedInMessage(DisplayFileName(path)),
                   IsolatedInMessage(FileWriteProblem(error)));
}

void MainFrame::OnCopyToClipboard(wxCommandEvent&) {
    // When the clipboard cannot be opened, no snapshot is made and nothing is said.
    if (!wxTheClipboard->Open()) return;
    const wxBitmap snapshot = GetSnapshotBitmap();
    if (snapshot.IsOk()) {
        // The clipboard takes ownership of the data object, so it is not deleted here.
        wxTheClipboard->SetData(new wxBitmapDataObject(snapshot));
        // Keeps the picture available after the program ends.
        wxTheClipboard->Flush();
    }
    wxTheClipboard->Close();
}

bool MainFrame::PreparePrintout(PrinterWrapper* printout) {
    const wxBitmap snapshot = GetSnapshotBitmap();
    if (!snapshot.IsOk()) return false;
    SnapshotPanes* panes = m_view->GetSnapshotPanes();
    // Without panes, the capture time is formatted from INVALID_TIME.
    const wxString captured = FormatPrintTime(panes ? panes->GetLastDecodedTime() : INVALID_TIME);
    const wxString printed = FormatPrintTime(wxDateTime::Now().GetValue().GetValue());
    wxString fileName;
    if (m_cameraTree && m_cameraTree->GetRootItem().IsOk()) fileName = m_cameraTree->GetItemText(m_cameraTree->GetRootItem());
    // The picture may show several cameras: all of them are named, in pane order, once each.
    wxString cameras;
    std::vector<int> named;
    // Capped at MAX_PANES. For example, panes showing channels 2, 0 and 2, named "Door" and "",
    // give "Door": channel 2 is named once and channel 0 has no name.
    const int paneCount = panes ? std::min(panes->GetPaneCount(), static_cast<int>(MAX_PANES)) : 0;
    for (int pane = 0; pane < paneCount; ++pane) {
        const int channel = panes->GetPaneChannel(pane);
        // Channels from VIDEO_CHANNELS up, and panes without a picture, are never named.
        if (channel >= VIDEO_CHANNELS || !panes->PaneHasPicture(pane)) continue;
        if (std::find(named.begin(), named.end(), channel) != named.end()) continue;
        // Recorded before the name check, so a channel with an empty name is skipped at once in
        // later panes.
        named.push_back(channel);
        const wxString name = m_view->GetChannelName(channel);
        if (name.empty()) continue;
        if (!cameras.empty()) cameras += ", ";
        cameras += name;
    }
    printout->SetContent(snapshot, fileName, cameras, captured, printed);
    return true;
}

void MainFrame::OnPrint(wxCommandEvent&) {
    // The printout stays owned here; Print only borrows the pointer.
    auto printout = std::make_unique<PrinterWrapper>();
    if (!PreparePrintout(printout.get())) return;
    // Nothing is remembered between prints.
    wxPrintDialogData data;
    wxPrinter printer(&data);
    if (printer.Print(this, printout.get(), true)) return;
    // Print returns false both on failure and on cancel; the last error tells them apart.
    if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
        wxMessageBox(_("There was a problem printing.\nPerhaps your current printer is not set correctly?"),
                     _("Printing"), wxOK);
    else
        wxMessageBox(_("Printing cancelled"), _("Printing"), wxOK);
}
