#pragma once
// One serial port's transactions as a column of paper receipts, one row each. The record whose
// time span holds the playback time is framed and kept in view; clicking a record, or
// scrolling away from the framed one, moves the video to that record's start.
#include <cstdint>
#include <vector>

#include <wx/grid.h>

#include "playback/TransactionFile.h"

class PlaybackView;

class SerialGrid : public wxGrid {
public:
    SerialGrid() = default;
    SerialGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0);

    void Setup();
    void SetRecords(std::vector<SerialRecord> records);
    void RefreshRows();
    void UpdateRowHeight(int row);
    void UpdateSizes();

    // Frames the record whose span holds time (ms since 1970 UTC); ignored while the grid
    // itself moves the video.
    void FollowTime(int64_t time);
    void SelectRecord(int row, int64_t time);
    void SeekToRecord(int row);

    const std::vector<SerialRecord>& GetRecords() const { return m_records; }
    int GetCurrentRow() const { return m_currentRow; }
    int GetPaperWidth() const { return m_paperWidth; }
    int GetTextCharWidth() const { return m_charWidth; }
    int GetLineHeight() const { return m_lineHeight; }

    // The pane panel of the main window the grid lives in; null outside one.
    PlaybackView* GetPlaybackView() const;

private:
    void OnScrollWin(wxScrollWinEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCellLeftClick(wxGridEvent& event);
    void FollowScrolledRecord();

    std::vector<SerialRecord> m_records;
    int m_charWidth = 0;
    int m_lineHeight = 0;
    int m_currentRow = -1;
    int m_paperWidth = 0;
    bool m_seeking = false;

    wxDECLARE_DYNAMIC_CLASS(SerialGrid);
    wxDECLARE_EVENT_TABLE();
};

// The grid's table: no data of its own, it shows the records of the grid it is attached to.
class SerialGridTable : public wxGridTableBase {
public:
    int GetNumberRows() override;
    int GetNumberCols() override { return 1; }
    bool IsEmptyCell(int, int) override { return false; }
    wxString GetValue(int row, int col) override;
    void SetValue(int, int, const wxString&) override {}
};

// Draws one record as a receipt on a light-grey ground, framed when it is the current one.
class SerialGridCellRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
};
