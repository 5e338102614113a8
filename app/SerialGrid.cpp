#include "app/SerialGrid.h"

#include <algorithm>

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "app/MainFrame.h"
#include "playback/PlaybackTypes.h"

namespace {

// A single receipt is composed off screen in pieces of at most this many pixels a side; only
// the part that reaches the screen is drawn, however tall the record.
constexpr int kMaxComposedSide = 8192;

wxFont GridFont() { return wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, ""); }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SerialGrid, wxGrid);

// clang-format off
wxBEGIN_EVENT_TABLE(SerialGrid, wxGrid)
    EVT_SCROLLWIN(SerialGrid::OnScrollWin)
    EVT_KEY_DOWN(SerialGrid::OnKeyDown)
    EVT_GRID_CELL_LEFT_CLICK(SerialGrid::OnCellLeftClick)
wxEND_EVENT_TABLE()
// clang-format on

SerialGrid::SerialGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxGrid(parent, id, pos, size, style, "grid") {
    Setup();
}

void SerialGrid::Setup() {
    const wxFont font = GridFont();
    SetDefaultCellFont(font);
    GetTextExtent("0", &m_charWidth, &m_lineHeight, nullptr, nullptr, &font);
    m_currentRow = -1;
    m_paperWidth = 0;
    SetTable(new SerialGridTable, true, wxGridSelectCells);
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetGridLineColour(wxTheColourDatabase->Find("GREY"));
    EnableEditing(false);
    EnableDragGridSize(false);
    SetDefaultRenderer(new SerialGridCellRenderer);
    SetMargins(-20, 0);
    SetRowLabelSize(0);
    SetColLabelSize(0);
    m_seeking = false;
}

void SerialGrid::SetRecords(std::vector<SerialRecord> records) {
    m_records = std::move(records);
    RefreshRows();
    UpdateSizes();
}

void SerialGrid::RefreshRows() {
    BeginBatch();
    // The table reads the records directly; the grid only learns the row count. Setting a row's
    // height moves the bottoms of every row below it, so the rows are added one at a time, each
    // sized while it is the last: a file of a million receipts loads in linear time.
    const int rows = GetNumberRows();
    if (rows > 0) {
        wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, rows);
        ProcessTableMessage(message);
    }
    const int wanted = static_cast<int>(std::min<size_t>(m_records.size(), INT32_MAX));
    for (int row = 0; row < wanted; ++row) {
        wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1);
        ProcessTableMessage(message);
        SetRowSize(row, 0);
        UpdateRowHeight(row);
    }
    EndBatch();
}

void SerialGrid::UpdateRowHeight(int row) {
    if (row < 0 || row >= static_cast<int>(m_records.size()) || row >= GetNumberRows()) return;
    const int lines = m_records[row].m_lineCount;
    if (lines <= 0) {
        SetRowSize(row, 0);
        return;
    }
    SetRowSize(row, m_lineHeight * lines + (lines <= 1 ? 10 : 35));
}

void SerialGrid::UpdateSizes() {
    int paper = 0;
    for (const SerialRecord& r : m_records) paper = std::max(paper, r.m_widestLine * m_charWidth + 20);
    if (paper <= 0) return;
    m_paperWidth = paper;
    const int width = GetClientSize().GetWidth();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    SetColSize(0, paper + scrollBar > width - scrollBar ? paper + scrollBar : width - scrollBar);
}

void SerialGrid::FollowTime(int64_t time) {
    if (m_records.empty() || m_seeking) return;
    int match = -1;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const SerialRecord& r = m_records[i];
        if (r.m_start == time || r.m_end == time || (r.m_start < time && time < r.m_end)) {
            match = static_cast<int>(i);
            break;
        }
        if (r.m_start > time) break;
    }
    SelectRecord(match, time);
}

void SerialGrid::SelectRecord(int row, int64_t time) {
    const int count = static_cast<int>(std::min<size_t>(m_records.size(), INT32_MAX));
    if (row < 0) {
        int target = -1;
        if (time == INVALID_TIME) {
            target = count > 0 ? 0 : -1;
        } else if (count > 0) {
            target = count - 1;
            for (int i = 0; i < count; ++i)
                if (m_records[i].m_start >= time) {
                    target = i;
                    break;
                }
        }
        if (target >= 0 && target < GetNumberRows() && !IsVisible(target, 0, false)) MakeCellVisible(target, 0);
        m_currentRow = -1;
    } else {
        if (row != m_currentRow && row < GetNumberRows()) MakeCellVisible(row, 0);
        m_currentRow = row;
    }
    Refresh();
}

PlaybackView* SerialGrid::GetPlaybackView() const {
    auto* frame = dynamic_cast<MainFrame*>(wxGetTopLevelParent(const_cast<SerialGrid*>(this)));
    return frame ? frame->GetView() : nullptr;
}

void SerialGrid::SeekToRecord(int row) {
    if (row < 0 || row >= static_cast<int>(m_records.size())) return;
    PlaybackView* view = GetPlaybackView();
    if (!view) return;
    const int64_t start = m_records[row].m_start;
    view->StopPlayback();
    m_seeking = true;
    const int64_t clock = view->GetClock();
    if (clock != INVALID_TIME) {
        const int64_t position = view->FindFrameByTime(view->GetPosition(), start, start < clock);
        if (position != -1) view->GoToFrame(position);
    }
    m_seeking = false;
    Refresh();
}

void SerialGrid::OnCellLeftClick(wxGridEvent& event) {
    if (event.GetRow() == m_currentRow) return;
    m_currentRow = event.GetRow();
    SeekToRecord(m_currentRow);
    event.Skip();
}

void SerialGrid::FollowScrolledRecord() {
    // Both tests use the scroll position before this scroll or key takes effect.
    if (m_currentRow >= 0 && m_currentRow < GetNumberRows() && IsVisible(m_currentRow, 0, true)) return;
    const int top = CalcUnscrolledPosition(wxPoint(0, 0)).y;
    int row = YToRow(top);
    if (row == wxNOT_FOUND) row = 0;
    SeekToRecord(row);
    if (PlaybackView* view = GetPlaybackView()) SelectRecord(row, view->GetClock());
}

void SerialGrid::OnScrollWin(wxScrollWinEvent& event) {
    event.Skip();
    if (event.GetOrientation() == wxHORIZONTAL) return;
    FollowScrolledRecord();
}

void SerialGrid::OnKeyDown(wxKeyEvent& event) {
    wxGrid::OnKeyDown(event);
    FollowScrolledRecord();
    // Keys the grid has no use for that belong to the window (F10 for the menu bar, the function
    // keys and the shortcuts with Ctrl or Alt of its menus) go on to it; the others end here.
    const int key = event.GetKeyCode();
    const bool windowKey = (key >= WXK_F1 && key <= WXK_F24) || (event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT)) != 0;
    event.Skip(event.GetSkipped() && windowKey);
}

int SerialGridTable::GetNumberRows() {
    auto* grid = wxDynamicCast(GetView(), SerialGrid);
    return grid ? static_cast<int>(std::min<size_t>(grid->GetRecords().size(), INT32_MAX)) : 0;
}

wxString SerialGridTable::GetValue(int row, int) {
    auto* grid = wxDynamicCast(GetView(), SerialGrid);
    if (!grid || row < 0 || row >= static_cast<int>(grid->GetRecords().size())) return wxString();
    return grid->GetRecords()[row].m_text;
}

void SerialGridCellRenderer::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int,
                                  bool) {
    auto* serial = wxDynamicCast(&grid, SerialGrid);
    if (!serial || rect.width <= 0 || rect.height <= 0) return;
    // The part of the cell inside the grid's visible area; all of it when drawn elsewhere.
    const wxPoint origin = serial->CalcUnscrolledPosition(wxPoint(0, 0));
    const wxWindow* window = serial->GetGridWindow();
    wxRect part = rect.Intersect(wxRect(origin, window ? window->GetClientSize() : rect.GetSize()));
    if (part.IsEmpty()) part = rect;
    part.width = std::min(part.width, kMaxComposedSide);
    part.height = std::min(part.height, kMaxComposedSide);
    if (part.width <= 0 || part.height <= 0) return;

    wxBitmap bitmap(part.width, part.height);
    wxMemoryDC mdc(bitmap);
    if (!mdc.IsOk()) return;
    // Cell coordinates from here on; the bitmap holds the cell from part's corner.
    const int dx = rect.x - part.x;
    const int dy = rect.y - part.y;
    mdc.SetDeviceOrigin(dx, dy);
    const int h = rect.height;

    mdc.SetPen(*wxTRANSPARENT_PEN);
    mdc.SetBrush(*wxLIGHT_GREY_BRUSH);
    mdc.DrawRectangle(-dx, -dy, part.width, part.height);

    const int paper = serial->GetPaperWidth();
    const int x0 = (serial->GetColSize(0) - paper) / 2;
    const int x1 = x0 + paper;
    mdc.SetBrush(*wxWHITE_BRUSH);
    if (row == serial->GetCurrentRow()) {
        wxPen frame(*wxBLACK, 2, wxPENSTYLE_SOLID);
        frame.SetJoin(wxJOIN_MITER);
        mdc.SetPen(frame);
    }
    mdc.DrawRectangle(x0, 2, paper, h - 6);

    mdc.SetPen(*wxMEDIUM_GREY_PEN);
    mdc.DrawLine(x0, h - 4, x1 + 1, h - 4);
    mdc.DrawLine(x0 + 1, h - 3, x1 + 2, h - 3);
    mdc.SetPen(*wxGREY_PEN);
    mdc.DrawLine(x0 + 2, h - 2, x1 + 3, h - 2);
    mdc.SetPen(*wxMEDIUM_GREY_PEN);
    mdc.DrawLine(x1, 2, x1, h - 4);
    mdc.DrawLine(x1 + 1, 3, x1 + 1, h - 3);
    mdc.SetPen(*wxGREY_PEN);
    mdc.DrawLine(x1 + 2, 4, x1 + 2, h - 2);

    // The lines the row height was made for: breaks of either kind, blank lines left out, so
    // that a carriage return or a blank line never pushes the last lines out of the receipt.
    const std::vector<wxString> lines = SplitTransactionLines(grid.GetTable()->GetValue(row, 0));
    const int lineHeight = serial->GetLineHeight();
    const int y0 = lines.size() < 2 ? 3 : 10;
    mdc.SetFont(grid.GetDefaultCellFont());
    mdc.SetTextForeground(*wxBLACK);
    mdc.SetBackgroundMode(wxTRANSPARENT);
    const int firstVisible = -dy;
    const int lastVisible = -dy + part.height;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int y = y0 + static_cast<int>(i) * lineHeight;
        if (y + lineHeight < firstVisible) continue;
        if (y > lastVisible) break;
        mdc.DrawText(lines[i], x0 + 10, y);
    }
    mdc.SetDeviceOrigin(0, 0);
    dc.Blit(part.x, part.y, part.width, part.height, &mdc, 0, 0);
}
