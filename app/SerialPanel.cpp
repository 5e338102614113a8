/*
 * Builds the notebook's serial-transaction pages from a transaction XML file. LoadXml reads the
 * ports, then reuses or inserts one SerialNotebookPanel for each port. It hands each page its
 * records with a starting time and adds a camera-tree item per port. A page creates its SerialGrid
 * only when GetGrid is first called; until then SetRecords keeps the records and time pending.
 * GetCurrentSerialPage finds the notebook's selected page, through which the main window reaches
 * the grid.
 */
#include "app/SerialPanel.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include "app/CliporaPro.h"
#include "app/MainFrame.h"
#include "app/SerialGrid.h"
#include "playback/PlaybackTypes.h"
#include "playback/RecordingText.h"
#include "playback/TransactionFile.h"

namespace {

// Returns the MainFrame holding this window, or null when the top-level window is of another
// class.
MainFrame* FrameOf(const wxWindow* window) {
    return dynamic_cast<MainFrame*>(wxGetTopLevelParent(const_cast<wxWindow*>(window)));
}

// Camera tree picture of a transaction port.
constexpr int kPortImage = 3;

// Each notebook page costs the toolkit more the more pages there are: a file of thousands of
// ports would keep the window from showing for minutes. Real recorders have a handful.
constexpr size_t kMaxPortPages = 64;

// Longer port names are cut for their tab and tree item; real ones are a few characters.
constexpr size_t kShownPortNameLength = 48;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SerialPanel, wxPanel);
wxBEGIN_EVENT_TABLE(SerialPanel, wxPanel)
wxEND_EVENT_TABLE()

wxIMPLEMENT_DYNAMIC_CLASS(SerialNotebookPanel, wxPanel);
wxBEGIN_EVENT_TABLE(SerialNotebookPanel, wxPanel)
wxEND_EVENT_TABLE()

SerialPanel::SerialPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
    Init();
    Create(parent, id, pos, size, style, name);
}

bool SerialPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
    wxPanel::Create(parent, id, pos, size, style, name);
    m_sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(m_sizer);
    return true;
}

bool SerialPanel::LoadXml(const wxString& xmlPath, XmlFileProblem* problem) {
    // The problem is reset first, so an early return for a missing frame or notebook leaves it at
    // kNone.
    if (problem) *problem = XmlFileProblem::kNone;
    MainFrame* frame = FrameOf(this);
    if (!frame || !frame->GetSerialNotebook()) return false;
    std::vector<SerialPortEntry> ports;
    if (!ReadTransactionFile(xmlPath, &ports, &CliporaPro::SignalReceived, problem)) return false;

    wxNotebook* notebook = frame->GetSerialNotebook();
    PlaybackView* view = frame->GetView();
    wxTreeCtrl* tree = frame->GetCameraTree();
    const bool treeHasRoot = tree && tree->GetRootItem().IsOk();
    // With 70 ports, the warning tells of 64 of 70, the last 6 names go only to the verbose log,
    // and the list is cut to 64.
    if (ports.size() > kMaxPortPages) {
        wxLogWarning(_("Only the first %zu of the %zu serial ports are shown."), kMaxPortPages, ports.size());
        for (size_t n = kMaxPortPages; n < ports.size(); ++n) wxLogVerbose("Serial port not shown: %s", ports[n].name);
        ports.resize(kMaxPortPages);
    }
    for (size_t n = 0; n < ports.size(); ++n) {
        SerialPortEntry& port = ports[n];
        const wxString label = ShortenForDisplay(port.name, kShownPortNameLength);
        SerialNotebookPanel* page = nullptr;
        // A page already at this index is reused when it is a serial page. Otherwise a new page is
        // inserted at n.
        if (notebook->GetPageCount() > n) page = wxDynamicCast(notebook->GetPage(n), SerialNotebookPanel);
        if (!page) {
            page = new SerialNotebookPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxBORDER_SIMPLE | wxTAB_TRAVERSAL, "SerialNotebookPanel");
            notebook->InsertPage(n, page, label, false);
        }
        // The label is set even on a reused page, since the port at this index may have another
        // name.
        notebook->SetPageText(n, label);

        // Records start framed at the playback clock, or at the first record's start when nothing
        // is shown. An empty port keeps INVALID_TIME.
        int64_t start = view ? view->GetClock() : INVALID_TIME;
        if (start == INVALID_TIME && !port.records.empty()) start = port.records.front().m_start;
        page->SetRecords(std::move(port.records), start);
        if (treeHasRoot) tree->AppendItem(tree->GetRootItem(), label, kPortImage);
    }
    // Selecting each page in turn would leave the last one selected and build every grid on
    // the way; only the last selection shows.
    if (!ports.empty()) notebook->SetSelection(ports.size() - 1);
    // A file with no ports counts as not loaded.
    return !ports.empty();
}

void SerialPanel::DeleteAllPages() {
    MainFrame* frame = FrameOf(this);
    if (frame && frame->GetSerialNotebook()) frame->GetSerialNotebook()->DeleteAllPages();
}

SerialNotebookPanel::SerialNotebookPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style, const wxString& name) {
    Create(parent, id, pos, size, style, name);
}

bool SerialNotebookPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style, const wxString& name) {
    wxPanel::Create(parent, id, pos, size, style, name);
    m_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(m_sizer);
    return true;
}

SerialGrid* SerialNotebookPanel::GetGrid() {
    // An existing grid is returned as it is. Before Create has made the sizer, the result is null
    // and no grid is built.
    if (m_grid || !m_sizer) return m_grid;
    // The grid's constructor runs its own set-up.
    m_grid = new SerialGrid(this, wxID_ANY);
    m_sizer->Add(m_grid, 1, wxEXPAND);
    Layout();
    m_grid->SetRecords(std::move(m_pendingRecords));
    m_pendingRecords = {};
    m_grid->FollowTime(m_pendingTime);
    return m_grid;
}

void SerialNotebookPanel::SetRecords(std::vector<SerialRecord> records, int64_t time) {
    if (m_grid) {
        m_grid->SetRecords(std::move(records));
        m_grid->FollowTime(time);
        return;
    }
    // Without a grid the records wait for GetGrid, and a second call before then replaces the
    // first.
    m_pendingRecords = std::move(records);
    m_pendingTime = time;
}

SerialNotebookPanel* GetCurrentSerialPage(const SerialPanel* panel) {
    MainFrame* frame = panel ? FrameOf(panel) : nullptr;
    wxNotebook* notebook = frame ? frame->GetSerialNotebook() : nullptr;
    if (!notebook) return nullptr;
    const int selected = notebook->GetSelection();
    // With no selection, as in an empty notebook, the result is null, as it is for a selected page
    // of another class.
    if (selected == wxNOT_FOUND) return nullptr;
    return wxDynamicCast(notebook->GetPage(selected), SerialNotebookPanel);
}
