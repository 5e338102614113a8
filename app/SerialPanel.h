#pragma once
// The transaction display: the main window's notebook, one page per serial port, each page a
// SerialGrid. The panel reaches the notebook, the pane panel and the camera tree through its
// top-level window, which must be the main window; elsewhere every operation does nothing.
#include <cstdint>
#include <vector>

#include <wx/panel.h>

#include "playback/TransactionFile.h"

class SerialGrid;
class wxBoxSizer;

class SerialPanel : public wxPanel {
public:
    SerialPanel() { Init(); }
    SerialPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                const wxString& name = "SerialPanel");
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                const wxString& name = "SerialPanel");

    // Reads the recording's transaction file and shows one page per named port; true when at
    // least one was shown. A file that cannot be read changes nothing; *problem tells why.
    bool LoadXml(const wxString& xmlPath, XmlFileProblem* problem = nullptr);
    void DeleteAllPages();

private:
    void Init() { m_sizer = nullptr; }

    wxBoxSizer* m_sizer;

    wxDECLARE_DYNAMIC_CLASS(SerialPanel);
    wxDECLARE_EVENT_TABLE();
};

class SerialNotebookPanel : public wxPanel {
public:
    SerialNotebookPanel() = default;
    SerialNotebookPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                        const wxString& name = "SerialNotebookPanel");
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                const wxString& name = "SerialNotebookPanel");

    // The page's grid, built on first use: a file may list thousands of ports, and a grid per
    // port built before the window shows would keep it from showing for minutes.
    SerialGrid* GetGrid();
    // The port's records and the time to frame; handed to the grid when it is built.
    void SetRecords(std::vector<SerialRecord> records, int64_t time);

private:
    wxBoxSizer* m_sizer = nullptr;
    SerialGrid* m_grid = nullptr;
    std::vector<SerialRecord> m_pendingRecords;
    int64_t m_pendingTime = 0;

    wxDECLARE_DYNAMIC_CLASS(SerialNotebookPanel);
    wxDECLARE_EVENT_TABLE();
};

// The selected page of the main window's notebook when it is a transaction page, else null.
SerialNotebookPanel* GetCurrentSerialPage(const SerialPanel* panel);
