// File > Save As: the open recording as AVI or movie files, one per video channel, as a
// self-contained player, or as a plain recording taken out of the player that shows it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/AppendedData.h"
#include "app/CliporaPro.h"
#include "app/MainFrame.h"
#include "export/PSToAvi.h"
#include "export/PSToQuickTime.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"

namespace {

// Asks before a save replaces files that exist, naming them; confirmed is the one the save
// dialog already asked about (empty when it asked about none of them).
bool ConfirmReplacing(wxWindow* parent, const std::vector<std::string>& targets, const wxString& confirmed) {
    wxArrayString existing;
    for (const std::string& target : targets) {
        // A folder in the way is not replaced: the save says so when it comes to it.
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const wxString name = FileNameFromBytes(target);
        if (!confirmed.empty() && name == confirmed) continue;
        existing.Add(DisplayFileName(wxFileName(name).GetFullName()));
    }
    if (existing.empty()) return true;
    wxString question;
    if (existing.size() == 1) {
        question = wxString::Format(_("\"%s\" already exists. Replace it?"), IsolatedInMessage(existing[0]));
    } else {
        wxString names;
        for (const wxString& name : existing) names += "\n" + name;
        question = wxString::Format(_("These files already exist:%s\nReplace them?"), names);
    }
    return wxMessageBox(question, CliporaPro::GetProductName(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) ==
           wxYES;
}

// Gathers what the log is told while a conversion runs and passes it on as one message, its
// outcome first: the log's box shows only its last message in full, and that cut at the box's
// width; the others hide behind Details.
class ConversionLog : public wxLog {
public:
    ConversionLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ConversionLog() override { Release(wxString()); }
    ConversionLog(const ConversionLog&) = delete;
    ConversionLog& operator=(const ConversionLog&) = delete;

    // Puts the previous log back and passes on what was gathered, headline (when not empty, also
    // one of the messages gathered) first; as the headline's kind when one is given, else as the
    // worst message gathered.
    void Release(const wxString& headline, wxLogLevel headlineLevel = wxLOG_Message) {
        if (m_released) return;
        m_released = true;
        if (wxLog::GetActiveTarget() == this) wxLog::SetActiveTarget(m_previous);
        if (m_lines.empty()) return;
        wxString details;
        bool skipped = headline.empty();
        for (const wxString& line : m_lines) {
            if (!skipped && line == headline) {
                skipped = true;
                continue;
            }
            details += (details.empty() ? "" : "\n") + line;
        }
        const wxString text = headline.empty() ? details : details.empty() ? headline : headline + "\n\n" + details;
        wxLog::OnLog(headline.empty() ? m_level : headlineLevel, text, time(nullptr));
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level > wxLOG_FatalError && level <= wxLOG_Message) {
            m_lines.Add(msg);
            m_level = std::min(m_level, level);
        } else if (m_previous) {
            m_previous->LogRecord(level, msg, info);
        }
    }

private:
    wxLog* m_previous;
    wxArrayString m_lines;
    wxLogLevel m_level = wxLOG_Message;
    bool m_released = false;
};

}  // namespace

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
        wxLogError(_("Cannot save \"%s\": the name before its ending is missing."),
                   IsolatedInMessage(DisplayFileName(typedName)));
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
        // TRANSLATORS: a file name, then the ending the chosen type needs (such as ".avi").
        wxLogError(_("Cannot save \"%s\": for the chosen type the name must end in %s, or have no ending."),
                   IsolatedInMessage(DisplayFileName(name.GetFullName())), LeftToRightInMessage("." + ext));
        return;
    }
    const wxString fullPath = name.GetFullPath();
    PlaybackView::ExportSource source = m_view->GetExportSource();
    if ((ext == "avi" || ext == "mov") && !source.reader) return;
    static const std::vector<OverlayStyle> kNoStyles;
    const std::vector<OverlayStyle>& styles = source.overlayStyles ? *source.overlayStyles : kNoStyles;
    // The recording shown from a player is the one appended to it; its path is the player's.
    const wxString executable = source.path.empty() ? CliporaPro::GetExecutablePath() : source.path;
    // Outlives the jobs: a signal waits until they have finished or removed their files.
    CliporaPro::SignalEndDeferred signalWaits;

    std::unique_ptr<PSToAvi> avi;
    std::unique_ptr<PSToQuickTime> mov;
    std::vector<std::string> targets;
    const auto prepare = [this, &source](ExportJob& job) {
        job.SetAudioChannel(source.audioChannel);
        job.SetSourcePath(source.path);
        job.SetStopCheck(&CliporaPro::SignalReceived);
        if (m_exportProgressHook) job.SetProgressFactory(m_exportProgressHook);
    };
    if (ext == "avi") {
        avi = std::make_unique<PSToAvi>(this, fullPath);
        prepare(*avi);
        targets = avi->OutputPaths(*source.reader);
    } else if (ext == "mov") {
        mov = std::make_unique<PSToQuickTime>(this, fullPath);
        prepare(*mov);
        targets = mov->OutputPaths(*source.reader, styles);
    } else if (ext == "ps") {
        const std::string out = FileNameBytes(fullPath);
        targets = {out, out + "i"};
        AppendedDataHeader header;
        if (AppendedDataExists(FileNameBytes(executable), &header) && header.xmlSize != 0) {
            wxFileName xml(fullPath);
            xml.SetExt("xml");
            targets.push_back(FileNameBytes(xml.GetFullPath()));
        }
    } else {
        targets = {FileNameBytes(fullPath)};
    }
    // The dialog asked about the name it was given, and only about that one.
    if (!ConfirmReplacing(this, targets, renamed ? wxString() : fullPath)) return;

    ConversionLog log;
    ExportJob* job = avi ? static_cast<ExportJob*>(avi.get()) : mov.get();
    if (avi) avi->Run(*source.reader);
    else if (mov) mov->Run(*source.reader, styles);
    else if (ext == "ps") CliporaPro::Extract(executable, fullPath);
    else CliporaPro::Combine(fullPath, m_inputPath, m_saveAsPlayerPath);
    // The box is as grave as what happened: cameras left out of a save that wrote the others
    // warn, whatever each step logged on its way.
    wxString summary;
    wxLogLevel level = wxLOG_Message;
    if (job) {
        summary = job->GetSummary();
        level = job->GetSummaryKind() == ExportOutcome::FAILURE ? wxLOG_Error : wxLOG_Warning;
    }
    avi.reset();
    mov.reset();
    log.Release(summary, level);
}
