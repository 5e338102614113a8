// File > Save As: the open recording as AVI or movie files, one per video channel, as a
// self-contained player, or as a plain recording taken out of the player that shows it.
#include <unistd.h>

#include <algorithm>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/CliporaPro.h"
#include "app/MainFrame.h"
#include "export/PSToAvi.h"
#include "export/PSToQuickTime.h"
#include "playback/FileNames.h"

void MainFrame::OnSaveAs(wxCommandEvent&) {
    const bool fromDisk = !m_inputPath.empty();
    wxString wildcard = _("AVI Files") + " (*.avi)|*.avi|" + _("QuickTime Files") + " (*.mov)|*.mov" + "|";
    wildcard += fromDisk ? _("Standalone Executable") + " (*.exe)|*.exe" : _("PS Files") + " (*.ps)|*.ps";

    wxString defaultName = wxFileName(m_view->GetExportSource().path).GetName();
    wxFileDialog dialog(this, _("Save As..."), wxEmptyString, defaultName, wildcard,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    wxString path;
    int filterIndex = 0;
    int result;
    if (m_saveDialogHook) {
        result = m_saveDialogHook(dialog, &path, &filterIndex);
    } else {
        result = dialog.ShowModal();
        path = dialog.GetPath();
        filterIndex = dialog.GetFilterIndex();
    }
    if (result != wxID_OK) return;
    SaveAs(path, filterIndex);
}

void MainFrame::SaveAs(const wxString& path, int filterIndex) {
    const bool fromDisk = !m_inputPath.empty();
    const wxString extensions[] = {"avi", "mov", fromDisk ? "exe" : "ps"};
    const int count = int(WXSIZEOF(extensions));
    wxFileName name(path);
    // A name that is only an ending (".exe") would be taken for a hidden file's name and given
    // the ending again.
    const wxString typedName = name.GetFullName();
    if (typedName.StartsWith(".") && typedName.find('.', 1) == wxString::npos) {
        wxLogError(_("Cannot save \"%s\": the name before its ending is missing."), DisplayFileName(typedName));
        return;
    }
    const wxString typed = name.GetExt().Lower();
    const int typedIndex = int(std::find(extensions, extensions + count, typed) - extensions);
    if (filterIndex < 0 || filterIndex >= count) filterIndex = typedIndex < count ? typedIndex : 0;
    const wxString& ext = extensions[filterIndex];
    // The type chosen in the dialog decides: a name ending in another of its types takes this
    // one's ending, and a name ending in something else is not guessed at.
    const bool renamed = !name.HasExt() || (typedIndex < count && typed != ext);
    if (renamed) {
        name.SetExt(ext);
    } else if (typed != ext) {
        wxLogError(_("Cannot save \"%s\": for the chosen type the name must end in .%s, or have no ending."),
                   DisplayFileName(name.GetFullName()), ext);
        return;
    }
    const wxString fullPath = name.GetFullPath();
    // The dialog asked about replacing the name it was given; a player or recording saved under
    // the name with its ending added or changed would replace another file unasked.
    if ((ext == "exe" || ext == "ps") && renamed && access(FileNameBytes(fullPath).c_str(), F_OK) == 0 &&
        wxMessageBox(wxString::Format(_("\"%s\" already exists. Replace it?"), DisplayFileName(name.GetFullName())),
                     CliporaPro::GetProductName(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) != wxYES)
        return;
    PlaybackView::ExportSource source = m_view->GetExportSource();
    // Outlives the jobs: the AVI files are complete only once their job is gone.
    CliporaPro::SignalEndDeferred signalWaits;

    if (ext == "avi" || ext == "mov") {
        if (!source.reader) return;
        const auto prepare = [&source](ExportJob& job) {
            job.SetAudioChannel(source.audioChannel);
            job.SetSourcePath(source.path);
            job.SetStopCheck(&CliporaPro::SignalReceived);
        };
        if (ext == "avi") {
            PSToAvi job(this, fullPath);
            prepare(job);
            job.Run(*source.reader);
        } else {
            PSToQuickTime job(this, fullPath);
            prepare(job);
            static const std::vector<OverlayStyle> kNoStyles;
            job.Run(*source.reader, source.overlayStyles ? *source.overlayStyles : kNoStyles);
        }
    } else if (ext == "ps") {
        // The recording shown is the one appended to this player; its path is the player's.
        wxString executable = source.path.empty() ? CliporaPro::GetExecutablePath() : source.path;
        CliporaPro::Extract(executable, fullPath);
    } else {
        CliporaPro::Combine(fullPath, m_inputPath, m_saveAsPlayerPath);
    }
}
