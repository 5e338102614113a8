// The transaction display inside the main window, with a fake pane panel whose merged list has
// position p at time 1000 + p ms.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "FakePlaybackView.h"
#include "app/MainFrame.h"
#include "app/SerialGrid.h"
#include "app/SerialPanel.h"
#include "playback/PlaybackTypes.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// A Result of whole seconds with lines of the given text.
std::string Result(int start, int end, const std::string& text) {
    return "<Result Start=\"" + std::to_string(start) + "\" End=\"" + std::to_string(end) + "\"><Line Value=\"" +
           text + "\"/></Result>";
}

std::string Port(const std::string& name, const std::string& results) {
    return "<POSATM><Port Name=\"" + name + "\">" + results + "</Port></POSATM>";
}

class SerialGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame("Clipora", FakeViewFactory(&view));
        frame->SetSize(1000, 700);
        frame->Show();
        wxYield();
    }
    void TearDown() override {
        frame->Destroy();
        wxYield();
    }

    bool Load(const std::string& body) {
        const std::string path = dir.file("rec.xml");
        const std::string xml = "<Norv>" + body + "</Norv>";
        EXPECT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end())));
        const bool loaded = frame->LoadRecordingXml(wxString::FromUTF8(path));
        // The page is laid out once the toolkit has sized the split windows.
        for (int i = 0; i < 1000 && loaded && Grid() && Grid()->GetGridWindow()->GetClientSize().y < 300; ++i) {
            wxYield();
            wxMilliSleep(5);
        }
        return loaded;
    }
    SerialGrid* Grid() { return frame->GetCurrentSerialGrid(); }
    // Thirty six-line receipts, one a second from 1 s, the first framed and wholly in view at the
    // top, the clock at its start; null when that could not be set up.
    SerialGrid* LoadTallReceipts() {
        view->LoadFrames(std::vector<int>(60000, 0));
        std::string results;
        for (int i = 0; i < 30; ++i) results += Result(i + 1, i + 1, "A&#10;B&#10;C&#10;D&#10;E&#10;F");
        if (!Load(Port("COM1", results))) return nullptr;
        SerialGrid* grid = Grid();
        view->clock = 1000;
        grid->FollowTime(1000);
        // Loading framed it while the page was still small.
        grid->Scroll(0, 0);
        return grid->GetCurrentRow() == 0 && grid->IsVisible(0, 0, true) ? grid : nullptr;
    }
    void Click(int row) {
        wxGridEvent event(Grid()->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, Grid(), row, 0);
        Grid()->GetEventHandler()->ProcessEvent(event);
    }
    void ScrollWin(wxEventType type, int orientation) {
        wxScrollWinEvent event(type, 0, orientation);
        event.SetEventObject(Grid());
        Grid()->GetEventHandler()->ProcessEvent(event);
    }

    TempDir dir;
    MainFrame* frame = nullptr;
    FakePlaybackView* view = nullptr;
};

TEST_F(SerialGridTest, PagesPerNamedPortReusedOnReload) {
    wxTreeCtrl* tree = frame->GetCameraTree();
    tree->DeleteAllItems();
    const wxTreeItemId root = tree->AddRoot("rec");
    wxNotebook* notebook = frame->GetSerialNotebook();

    // The first port has no name: the second becomes page 0.
    const std::string file = Port("", Result(1, 2, "X")) + Port("COM1", Result(1, 2, "A")) +
                             Port("ATM", Result(5, 6, "B") + Result(7, 8, "C"));
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(frame->GetVideoSplitter()->IsSplit());
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPageText(0), "COM1");
    EXPECT_EQ(notebook->GetPageText(1), "ATM");
    EXPECT_EQ(notebook->GetSelection(), 1);  // each page selected in turn: the last one shows
    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(Grid()->GetRecords().size(), 2u);
    EXPECT_EQ(Grid()->GetNumberRows(), 2);
    EXPECT_EQ(Grid()->GetCellValue(1, 0), "C");
    // Without a clock the page change leaves no record framed.
    EXPECT_EQ(Grid()->GetCurrentRow(), -1);

    wxTreeItemIdValue cookie;
    std::vector<std::pair<wxString, int>> items;
    for (wxTreeItemId item = tree->GetFirstChild(root, cookie); item.IsOk(); item = tree->GetNextChild(root, cookie))
        items.emplace_back(tree->GetItemText(item), tree->GetItemImage(item));
    EXPECT_EQ(items, (std::vector<std::pair<wxString, int>>{{"COM1", 3}, {"ATM", 3}}));

    wxWindow* page0 = notebook->GetPage(0);
    wxWindow* page1 = notebook->GetPage(1);
    ASSERT_TRUE(Load(Port("COM9", Result(1, 2, "A"))));
    ASSERT_EQ(notebook->GetPageCount(), 2u);  // pages beyond the file's ports stay
    EXPECT_EQ(notebook->GetPage(0), page0);
    EXPECT_EQ(notebook->GetPage(1), page1);
    EXPECT_EQ(notebook->GetPageText(0), "COM9");
    EXPECT_EQ(notebook->GetSelection(), 0);

    // A file that cannot be read changes nothing and hides the display; so does one without ports.
    EXPECT_FALSE(Load(Port("COM1", "<Result>")));
    EXPECT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_FALSE(frame->GetVideoSplitter()->IsSplit());
    EXPECT_FALSE(Load(Port("", Result(1, 2, "A"))));
}

TEST_F(SerialGridTest, GridsAreBuiltWhenTheirPageIsFirstShown) {
    wxNotebook* notebook = frame->GetSerialNotebook();
    ASSERT_TRUE(Load(Port("COM1", Result(10, 20, "A") + Result(30, 40, "B&#10;C")) + Port("COM2", Result(5, 6, "D")) +
                     Port("COM3", Result(7, 8, "E"))));
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(notebook->GetSelection(), 2);
    // Pages not yet shown hold no window at all; the shown one holds its grid.
    EXPECT_TRUE(notebook->GetPage(0)->GetChildren().empty());
    EXPECT_TRUE(notebook->GetPage(1)->GetChildren().empty());
    ASSERT_EQ(notebook->GetPage(2)->GetChildren().size(), 1u);
    EXPECT_EQ(Grid()->GetCellValue(0, 0), "E");

    // Shown later, a page gets its port's records and frames the one the clock is in.
    view->clock = 35000;
    notebook->SetSelection(0);
    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(notebook->GetPage(0)->GetChildren().size(), 1u);
    ASSERT_EQ(Grid()->GetNumberRows(), 2);
    EXPECT_EQ(Grid()->GetCellValue(1, 0), "B\nC");
    EXPECT_EQ(Grid()->GetRowSize(1), 2 * Grid()->GetLineHeight() + 35);
    EXPECT_EQ(Grid()->GetCurrentRow(), 1);
    EXPECT_GT(Grid()->GetPaperWidth(), 0);

    // A reload hands new records to pages with and without a grid alike.
    ASSERT_TRUE(Load(Port("COM7", Result(1, 2, "F")) + Port("COM8", Result(3, 4, "G") + Result(5, 6, "H"))));
    EXPECT_EQ(notebook->GetPageText(0), "COM7");
    notebook->SetSelection(0);
    ASSERT_EQ(Grid()->GetNumberRows(), 1);
    EXPECT_EQ(Grid()->GetCellValue(0, 0), "F");
    notebook->SetSelection(1);
    ASSERT_EQ(Grid()->GetNumberRows(), 2);
    EXPECT_EQ(Grid()->GetCellValue(1, 0), "H");
}

TEST_F(SerialGridTest, PagesAreBoundedInNumber) {
    wxTreeCtrl* tree = frame->GetCameraTree();
    tree->DeleteAllItems();
    const wxTreeItemId root = tree->AddRoot("rec");
    std::string ports;
    for (int i = 0; i < 70; ++i) ports += Port("P" + std::to_string(i), Result(i, i + 1, "X"));
    ASSERT_TRUE(Load(ports));
    wxNotebook* notebook = frame->GetSerialNotebook();
    ASSERT_EQ(notebook->GetPageCount(), 64u);
    EXPECT_EQ(notebook->GetPageText(63), "P63");
    EXPECT_EQ(notebook->GetSelection(), 63);
    EXPECT_EQ(tree->GetChildrenCount(root, false), 64u);
    EXPECT_EQ(Grid()->GetCellValue(0, 0), "X");
}

TEST_F(SerialGridTest, RowHeightsAndReceiptWidth) {
    ASSERT_TRUE(Load(Port("COM1", Result(1, 2, "ONE") + Result(3, 4, "TWO&#13;&#10;LINES") + Result(5, 6, ""))));
    SerialGrid* grid = Grid();
    const int h = grid->GetLineHeight();
    ASSERT_GT(h, 0);
    EXPECT_EQ(grid->GetRowSize(0), h + 10);
    EXPECT_EQ(grid->GetRowSize(1), 2 * h + 35);
    EXPECT_EQ(grid->GetRowSize(2), 0);
    EXPECT_EQ(grid->GetNumberCols(), 1);

    // Widest lines of 10 and 40 characters.
    std::vector<SerialRecord> records = {MakeSerialRecord(0, 0, wxString('a', 10)),
                                         MakeSerialRecord(0, 0, wxString('b', 40))};
    grid->SetRecords(records);
    const int paper = 40 * grid->GetTextCharWidth() + 20;
    EXPECT_EQ(grid->GetPaperWidth(), paper);
    const int v = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid);
    const int width = grid->GetClientSize().GetWidth();
    ASSERT_GT(width, 0);
    EXPECT_EQ(grid->GetColSize(0), paper + v > width - v ? paper + v : width - v);
    // A receipt wider than the window makes the column wider than the window.
    grid->SetRecords({MakeSerialRecord(0, 0, wxString('c', 2 * width / grid->GetTextCharWidth()))});
    EXPECT_EQ(grid->GetColSize(0), grid->GetPaperWidth() + v);
    EXPECT_GT(grid->GetColSize(0), width);
    // No records: the sizes stay.
    grid->SetRecords({});
    EXPECT_EQ(grid->GetNumberRows(), 0);
    EXPECT_GT(grid->GetColSize(0), width);
}

TEST_F(SerialGridTest, HugeRecordListsLoadInLinearTime) {
    ASSERT_TRUE(Load(Port("COM1", Result(1, 2, "A"))));
    SerialGrid* grid = Grid();
    // Alternating heights, as a damaged or hostile file can give. Sizing row by row in a full
    // grid costs the square of the count (minutes here); the bound only guards against that.
    const int count = 400000;
    std::vector<SerialRecord> records;
    records.reserve(count);
    const SerialRecord one = MakeSerialRecord(0, 0, "A");
    const SerialRecord two = MakeSerialRecord(0, 0, "A\nB");
    for (int i = 0; i < count; ++i) records.push_back(i % 2 ? two : one);
    const auto begin = std::chrono::steady_clock::now();
    grid->SetRecords(records);
    grid->SetRecords(records);  // again over a full grid
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 60.0);
    const int h = grid->GetLineHeight();
    ASSERT_EQ(grid->GetNumberRows(), count);
    EXPECT_EQ(grid->GetRowSize(0), h + 10);
    EXPECT_EQ(grid->GetRowSize(count - 1), 2 * h + 35);
    // Every row's top follows from the heights above it.
    EXPECT_EQ(grid->CellToRect(count - 1, 0).y, (count / 2) * (3 * h + 45) - (2 * h + 35));
    grid->SetRecords({MakeSerialRecord(0, 0, "A\nB\nC")});
    ASSERT_EQ(grid->GetNumberRows(), 1);
    EXPECT_EQ(grid->GetRowSize(0), 3 * h + 35);
}

TEST_F(SerialGridTest, FollowTimeFramesTheRecordHoldingTheTime) {
    // Tall receipts so that the list scrolls; records 10-20 s, 20-30 s, 40-50 s, ...
    std::string results;
    std::string tall = "L1";
    for (int i = 2; i <= 12; ++i) tall += "&#10;L" + std::to_string(i);
    for (int i = 0; i < 20; ++i) results += Result(i == 0 ? 10 : i * 20, i == 0 ? 20 : i * 20 + 10, tall);
    ASSERT_TRUE(Load(Port("COM1", results)));
    SerialGrid* grid = Grid();
    ASSERT_EQ(grid->GetNumberRows(), 20);

    const struct {
        const char* what;
        int64_t time;
        int framed;   // -1: none
        int visible;  // a row that must be in view afterwards
    } cases[] = {
        {"before the first", 5000, -1, 0},
        {"a record's start", 10000, 0, 0},
        {"inside", 15000, 0, 0},
        {"an end equal to the next start: the first wins", 20000, 0, 0},
        {"inside the second", 25000, 1, 1},
        {"the second's end", 30000, 1, 1},
        {"between records: none, the later one in view", 35000, -1, 2},
        {"after the last: none, the last in view", 999000, -1, 19},
        {"inside a late record", 305000, 15, 15},
        {"no time: none, the first in view", INVALID_TIME, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid->FollowTime(c.time);
        EXPECT_EQ(grid->GetCurrentRow(), c.framed);
        EXPECT_TRUE(grid->IsVisible(c.visible, 0, false));
    }

    // The main window passes every time to the shown page's grid.
    frame->FollowTime(45000);
    EXPECT_EQ(grid->GetCurrentRow(), 2);
}

TEST_F(SerialGridTest, ClickMovesThePanelToTheRecordStart) {
    std::vector<int> frames(6000, 0);
    view->LoadFrames(frames);
    ASSERT_TRUE(Load(Port("COM1", Result(1, 1, "A") + Result(3, 4, "B") + Result(6, 7, "C"))));
    view->clock = 2500;
    view->GoToFrame(1500);
    view->rate = 1;
    Grid()->FollowTime(2500);
    ASSERT_EQ(Grid()->GetCurrentRow(), -1);

    // Later than the clock: forwards to the first frame at or after the start.
    Click(2);
    EXPECT_EQ(view->rate, 0);
    EXPECT_EQ(view->position, 5000);
    EXPECT_EQ(Grid()->GetCurrentRow(), 2);
    // Earlier: backwards to the last frame at or before it.
    view->clock = 6000;
    Click(0);
    EXPECT_EQ(view->timeSearches, (std::vector<int64_t>{6000, 1000}));
    EXPECT_EQ(view->position, 0);
    EXPECT_EQ(Grid()->GetCurrentRow(), 0);
    // The framed record again: the video stays.
    const int stops = view->stops;
    Click(0);
    EXPECT_EQ(view->stops, stops);
    EXPECT_EQ(view->timeSearches.size(), 2u);

    // Without a clock nothing is searched, but playback stops.
    view->clock = INVALID_TIME;
    view->rate = 1;
    Click(1);
    EXPECT_EQ(view->rate, 0);
    EXPECT_EQ(view->timeSearches.size(), 2u);
}

TEST_F(SerialGridTest, ScrollingAwayFromTheFramedRecordSeeksToTheTopRow) {
    SerialGrid* grid = LoadTallReceipts();
    ASSERT_TRUE(grid);

    // The framed record wholly in view: scrolling only scrolls.
    ScrollWin(wxEVT_SCROLLWIN_LINEDOWN, wxVERTICAL);
    EXPECT_TRUE(view->timeSearches.empty());
    // Sideways never seeks.
    grid->MakeCellVisible(29, 0);
    wxYield();
    ScrollWin(wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL);
    EXPECT_TRUE(view->timeSearches.empty());

    // Framed record out of view: the row at the top edge becomes the framed one and the video
    // moves to its start.
    const int top = grid->YToRow(grid->CalcUnscrolledPosition(wxPoint(0, 0)).y);
    ASSERT_GT(top, 0);
    ScrollWin(wxEVT_SCROLLWIN_LINEUP, wxVERTICAL);
    ASSERT_EQ(view->timeSearches.size(), 1u);
    EXPECT_EQ(view->timeSearches[0], (top + 1) * 1000);
    EXPECT_EQ(view->position, top * 1000);
    EXPECT_EQ(grid->GetCurrentRow(), top);
}

// Rows of a cell drawn onto a bitmap of its own size that hold dark pixels inside the receipt.
std::vector<bool> InkRows(SerialGrid* grid, int row) {
    const wxRect rect(0, 0, grid->GetColSize(0), grid->GetRowSize(row));
    wxBitmap bitmap(rect.width, rect.height, 24);
    wxMemoryDC dc(bitmap);
    wxGridCellAttr* attr = new wxGridCellAttr;
    wxGridCellRenderer* renderer = grid->GetDefaultRendererForCell(row, 0);
    renderer->Draw(*grid, *attr, dc, rect, row, 0, false);
    renderer->DecRef();
    attr->DecRef();
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    const int x0 = (grid->GetColSize(0) - grid->GetPaperWidth()) / 2;
    std::vector<bool> ink(rect.height, false);
    for (int y = 0; y < rect.height; ++y)
        for (int x = x0 + 5; x < x0 + grid->GetPaperWidth() - 5; ++x)
            if (image.GetRed(x, y) < 100) ink[y] = true;
    return ink;
}

TEST_F(SerialGridTest, ReceiptsHoldEveryCountedLineAndFrameTheCurrentOne) {
    // Two counted lines, three blank ones between them that must not push the last line out.
    ASSERT_TRUE(Load(Port("COM1", Result(1, 2, "FIRST LINE&#13;&#10;&#10;&#10;&#10;LAST") + Result(3, 4, "ONE"))));
    SerialGrid* grid = Grid();
    const int h = grid->GetLineHeight();
    ASSERT_EQ(grid->GetRowSize(0), 2 * h + 35);
    std::vector<bool> ink = InkRows(grid, 0);
    auto inked = [&](int from, int to) {
        for (int y = std::max(from, 0); y < std::min<int>(to, ink.size()); ++y)
            if (ink[y]) return true;
        return false;
    };
    EXPECT_TRUE(inked(10, 10 + h));          // first line
    EXPECT_TRUE(inked(10 + h, 10 + 2 * h));  // last line, right under it
    EXPECT_FALSE(inked(10 + 2 * h + 1, 2 * h + 29));

    // The framed record has a black outline; the others none.
    EXPECT_FALSE(InkRows(grid, 1)[2]);
    grid->FollowTime(3500);
    ASSERT_EQ(grid->GetCurrentRow(), 1);
    EXPECT_TRUE(InkRows(grid, 1)[2]);
    EXPECT_FALSE(InkRows(grid, 0)[2]);
}

TEST_F(SerialGridTest, ReceiptTallerThanAnyBitmapIsDrawnWhereItShows) {
    std::string lines = "TOP";
    for (int i = 0; i < 30000; ++i) lines += "&#10;LINE";
    ASSERT_TRUE(Load(Port("COM1", Result(1, 2, lines))));
    SerialGrid* grid = Grid();
    grid->Scroll(0, 0);
    const int height = grid->GetRowSize(0);
    ASSERT_GT(height, 32767 * 4);
    // Onto a small target: the cell's top is what lies in view.
    const int w = grid->GetColSize(0);
    wxBitmap bitmap(w, 200, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxBLUE_BRUSH);
    dc.Clear();
    wxGridCellAttr* attr = new wxGridCellAttr;
    wxGridCellRenderer* renderer = grid->GetDefaultRendererForCell(0, 0);
    renderer->Draw(*grid, *attr, dc, wxRect(0, 0, w, height), 0, 0, false);
    renderer->DecRef();
    attr->DecRef();
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    const int x0 = (w - grid->GetPaperWidth()) / 2;
    bool ink = false;
    for (int y = 10; y < 10 + grid->GetLineHeight(); ++y)
        for (int x = x0 + 10; x < x0 + 40; ++x) ink |= image.GetRed(x, y) < 100 && image.GetBlue(x, y) < 100;
    EXPECT_TRUE(ink);
    EXPECT_EQ(image.GetBlue(x0 + 5, 100), 255);  // the receipt's paper, not the blue ground
    EXPECT_EQ(image.GetRed(x0 + 5, 100), 255);
}

TEST_F(SerialGridTest, KeysScrollThenFollowTheTopRow) {
    SerialGrid* grid = LoadTallReceipts();
    ASSERT_TRUE(grid);

    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_PAGEDOWN;
    key.SetEventObject(grid);
    for (int i = 0; i < 10 && view->timeSearches.empty(); ++i) {
        grid->GetEventHandler()->ProcessEvent(key);
        wxYield();
    }
    ASSERT_EQ(view->timeSearches.size(), 1u);
    const int framed = grid->GetCurrentRow();
    EXPECT_GT(framed, 0);
    EXPECT_EQ(view->timeSearches[0], (framed + 1) * 1000);
    EXPECT_EQ(view->position, framed * 1000);
}

}  // namespace
