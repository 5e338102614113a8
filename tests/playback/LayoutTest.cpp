#include "playback/Layout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<LayoutCell> Grid(int columns, int rows) {
  std::vector<LayoutCell> cells;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) cells.push_back({x, y, 1, 1});
  return cells;
}

std::string Describe(const Layout& l) {
  std::ostringstream s;
  s << l.m_columns << "x" << l.m_rows << ":";
  for (const LayoutCell& c : l.m_cells)
    s << " (" << c.x << "," << c.y << "," << c.width << "," << c.height << ")";
  return s.str();
}

std::string Describe(int columns, int rows, const std::vector<LayoutCell>& cells) {
  Layout l;
  l.m_columns = columns;
  l.m_rows = rows;
  l.m_cells = cells;
  return Describe(l);
}

// Every grid position covered exactly once, no cell outside, cells row-major.
void ExpectTiles(const Layout& l) {
  std::vector<int> cover(l.m_columns * l.m_rows, 0);
  for (const LayoutCell& c : l.m_cells) {
    ASSERT_GE(c.width, 1);
    ASSERT_GE(c.height, 1);
    ASSERT_GE(c.x, 0);
    ASSERT_GE(c.y, 0);
    ASSERT_LE(c.x + c.width, l.m_columns) << Describe(l);
    ASSERT_LE(c.y + c.height, l.m_rows) << Describe(l);
    for (int y = c.y; y < c.y + c.height; ++y)
      for (int x = c.x; x < c.x + c.width; ++x) ++cover[y * l.m_columns + x];
  }
  for (int v : cover) EXPECT_EQ(v, 1) << Describe(l);
  for (size_t i = 1; i < l.m_cells.size(); ++i) {
    const LayoutCell& a = l.m_cells[i - 1];
    const LayoutCell& b = l.m_cells[i];
    EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << Describe(l);
  }
}

struct CountingLayout : Layout {
  int changes = 0;
  void OnChanged() override { ++changes; }
};

}  // namespace

TEST(Layout, PredefinedCatalogueMatchesTheTables) {
  struct Row {
    int count;
    bool widescreen;
    int columns, rows;
    std::vector<LayoutCell> cells;
  };
  const std::vector<Row> table = {
      {1, false, 1, 1, Grid(1, 1)},
      {4, false, 2, 2, Grid(2, 2)},
      {6, true, 3, 2, Grid(3, 2)},
      {9, false, 3, 3, Grid(3, 3)},
      {12, false, 4, 3, Grid(4, 3)},
      {16, false, 4, 4, Grid(4, 4)},
      {20, false, 5, 4, Grid(5, 4)},
      {25, false, 5, 5, Grid(5, 5)},
      {30, false, 6, 5, Grid(6, 5)},
      {36, false, 6, 6, Grid(6, 6)},
      {48, false, 8, 6, Grid(8, 6)},
      {6, false, 3, 3,
       {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}}},
      {7, false, 4, 4,
       {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 1, 1}, {3, 2, 1, 1}, {2, 3, 1, 1},
        {3, 3, 1, 1}}},
      {8, false, 4, 4,
       {{0, 0, 3, 3}, {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1},
        {2, 3, 1, 1}, {3, 3, 1, 1}}},
      {10, false, 4, 4,
       {{0, 0, 2, 2}, {2, 0, 1, 1}, {3, 0, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {0, 2, 2, 2},
        {2, 2, 1, 1}, {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}}},
      {13, false, 4, 4,
       {{0, 0, 2, 2}, {2, 0, 1, 1}, {3, 0, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {0, 2, 1, 1},
        {1, 2, 1, 1}, {2, 2, 1, 1}, {3, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1},
        {3, 3, 1, 1}}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE("count " + std::to_string(row.count) + (row.widescreen ? " wide" : ""));
    const Layout& l = GetPredefinedLayout(row.count, row.widescreen);
    EXPECT_EQ(Describe(l), Describe(row.columns, row.rows, row.cells));
    EXPECT_EQ(l.m_panelSize, -1);
    EXPECT_EQ(l.m_sunkenBorders, -1);
    ExpectTiles(l);
    // The catalogue is shared: a second request gives the same object.
    EXPECT_EQ(&l, &GetPredefinedLayout(row.count, row.widescreen));
  }
  // The widescreen flag only matters for six panes.
  EXPECT_EQ(&GetPredefinedLayout(9, true), &GetPredefinedLayout(9, false));
  // Every supported count has a layout with that many panes.
  for (int count : PaneCounts) EXPECT_EQ(GetPredefinedLayout(count, false).CellCount(), count);
  for (int count : {0, 2, 3, 5, 11, 49, -1}) {
    const Layout& l = GetPredefinedLayout(count, false);
    EXPECT_EQ(l.CellCount(), 0) << count;
    EXPECT_EQ(l.m_columns, 0);
  }
}

TEST(Layout, NearestPaneCount) {
  const std::pair<int, int> cases[] = {{-5, 1}, {0, 1}, {1, 1},   {2, 4},   {5, 6},  {7, 7},
                                       {11, 12}, {14, 16}, {17, 20}, {31, 36}, {48, 48}, {49, 48}};
  for (auto [n, want] : cases) EXPECT_EQ(NearestPaneCount(n), want) << n;
}

TEST(Layout, PaneRectSharesTheRemainderAndLeavesOnePixel) {
  struct Case {
    int columns, width;
    std::vector<std::pair<int, int>> spans;  // x, w of each column
  };
  const Case cases[] = {
      {2, 640, {{0, 320}, {320, 320}}},
      {2, 641, {{0, 320}, {320, 320}}},  // remainder 1: pixel 640 uncovered
      {4, 643, {{0, 160}, {160, 160}, {320, 161}, {481, 161}}},
      {3, 5, {{0, 1}, {1, 1}, {2, 2}}},
      {1, 7, {{0, 7}}},
  };
  for (const Case& c : cases) {
    Layout l;
    l.MakeGrid(c.columns, 1);
    for (int i = 0; i < c.columns; ++i) {
      int x = -1, y = -1, w = -1, h = -1;
      ASSERT_TRUE(l.GetPaneRect(i, c.width, 100, x, y, w, h));
      EXPECT_EQ(x, c.spans[i].first) << c.width << " col " << i;
      EXPECT_EQ(w, c.spans[i].second) << c.width << " col " << i;
      EXPECT_EQ(y, 0);
      EXPECT_EQ(h, 100);
    }
  }
  // Rows follow the same rule, and a spanning cell takes the widened lines it covers.
  const Layout& eight = GetPredefinedLayout(8, false);  // 4x4, big cell 3x3
  int x, y, w, h;
  ASSERT_TRUE(eight.GetPaneRect(0, 643, 403, x, y, w, h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 160 + 160 + 161);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(h, 100 + 100 + 101);
  ASSERT_TRUE(eight.GetPaneRect(7, 643, 403, x, y, w, h));
  EXPECT_EQ(x, 481);
  EXPECT_EQ(w, 161);
  EXPECT_EQ(y, 301);
  EXPECT_EQ(h, 101);
  EXPECT_EQ(x + w, 642);  // the last pixel column belongs to no pane
}

TEST(Layout, PaneRectOutsideTheCellsWritesNothing) {
  const Layout& four = GetPredefinedLayout(4, false);
  int x = 11, y = 22, w = 33, h = 44;
  for (int index : {-1, 4, 100}) {
    EXPECT_FALSE(four.GetPaneRect(index, 640, 480, x, y, w, h));
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 44);
  }
  // Cells without a grid (as a damaged custom layout may carry) must not divide by zero.
  Layout broken;
  broken.m_cells.push_back({0, 0, 1, 1});
  EXPECT_FALSE(broken.GetPaneRect(0, 640, 480, x, y, w, h));
}

TEST(Layout, HitTestAndCounts) {
  const Layout& ten = GetPredefinedLayout(10, false);
  EXPECT_EQ(ten.HitTest(0, 0), 0);
  EXPECT_EQ(ten.HitTest(1, 1), 0);
  EXPECT_EQ(ten.HitTest(3, 0), 2);
  EXPECT_EQ(ten.HitTest(1, 3), 5);
  EXPECT_EQ(ten.HitTest(3, 3), 9);
  EXPECT_EQ(ten.HitTest(4, 0), -1);
  EXPECT_EQ(ten.HitTest(0, -1), -1);
  EXPECT_EQ(ten.CountCellsInColumn(0), 2);
  EXPECT_EQ(ten.CountCellsInColumn(3), 4);
  EXPECT_EQ(ten.CountCellsInColumn(4), 0);
  EXPECT_EQ(ten.CountCellsInRow(1), 3);
  EXPECT_EQ(ten.CountCellsInRow(2), 3);
}

TEST(Layout, GridImageSize) {
  int w = 0, h = 0;
  GetPredefinedLayout(6, true).GetGridImageSize(240, 320, 4, 3, w, h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 480);
  GetPredefinedLayout(1, false).GetGridImageSize(240, 352, 4, 3, w, h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 240);
  // Products before the division: 3 * 241 * 16 / 9 = 1285 (not 3 * (241 * 16 / 9) = 1284).
  GetPredefinedLayout(9, false).GetGridImageSize(241, 0, 16, 9, w, h);
  EXPECT_EQ(w, 1285);
  EXPECT_EQ(h, 723);
  // No aspect known (a zero divisor) keeps the panes' own width instead of dividing by zero.
  GetPredefinedLayout(6, true).GetGridImageSize(240, 320, 4, 0, w, h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 480);
}

TEST(Layout, DamagedCellsAreNeverEditedOrOverflowed) {
  // Cells a damaged layout file may carry: empty, negative, past the grid, past the int range.
  // Pixels follow the usual rule wherever it gives a real rectangle (x, w; -1 for none); no
  // editing operation touches such a layout.
  const int32_t big = 2000000000;
  const struct {
    LayoutCell cell;
    int x, w;
  } cases[] = {
      {{1, 0, 0, 1}, -1, -1},
      {{1, 0, 1, -1}, -1, -1},
      {{-1, 0, 2, 1}, -320, 640},
      {{1, 0, 2, 1}, 320, 641},
      {{big, big, big, big}, -1, -1},
  };
  for (const auto& c : cases) {
    const std::vector<LayoutCell> cells = {{0, 0, 1, 1}, c.cell};
    SCOPED_TRACE(Describe(2, 1, cells));
    CountingLayout l;
    l.SetCells(cells, 2, 1);
    l.changes = 0;
    int x = 7, y = 7, w = 7, h = 7;
    EXPECT_EQ(l.GetPaneRect(1, 640, 480, x, y, w, h), c.w >= 0);
    EXPECT_EQ(x, c.w >= 0 ? c.x : 7);
    EXPECT_EQ(w, c.w >= 0 ? c.w : 7);
    EXPECT_TRUE(l.GetPaneRect(0, 640, 480, x, y, w, h));  // the sound cell still has one
    EXPECT_EQ(l.HitTest(big, big), c.cell.x == big ? 1 : -1);
    EXPECT_EQ(l.CountCellsInColumn(big), c.cell.x == big ? 1 : 0);
    EXPECT_FALSE(l.IsRectangularSelection({0, 1}));
    EXPECT_FALSE(l.CanSplit({1}, 2));
    EXPECT_FALSE(l.MergeCells({0, 1}));
    l.SplitCell(1, true, 0);
    l.SplitCell(1, false, 0);
    l.SplitInFour(1, 0);
    l.InsertColumnAfter(1);
    l.InsertRowAfter(1);
    EXPECT_EQ(l.changes, 0);
    EXPECT_EQ(l.m_cells, cells);
  }
}

TEST(Layout, EqualityAndCopies) {
  Layout a = GetPredefinedLayout(4, false);
  EXPECT_EQ(a, GetPredefinedLayout(4, false));
  a.m_panelSize = 2;
  EXPECT_NE(a, GetPredefinedLayout(4, false));

  CountingLayout b;
  b.Assign(a);
  EXPECT_EQ(b.changes, 1);
  EXPECT_EQ(b.m_panelSize, -1);  // Assign leaves the custom fields alone
  EXPECT_EQ(b.m_cells, a.m_cells);

  Layout c;
  c = a;  // copy assignment takes all five fields
  EXPECT_EQ(c, a);
  a.m_cells[3].width = 2;
  EXPECT_NE(c, a);
}

TEST(Layout, SplitsKeepTheTiling) {
  // Side by side at a chosen position, and a position past the cell keeps one unit for the new one.
  Layout l;
  l.SetCells({{0, 0, 4, 1}}, 4, 1);
  l.SplitCell(0, true, 3);
  EXPECT_EQ(Describe(l), "4x1: (0,0,3,1) (3,0,1,1)");
  l.SplitCell(0, true, 10);
  EXPECT_EQ(Describe(l), "4x1: (0,0,2,1) (2,0,1,1) (3,0,1,1)");
  // A one-unit cell gets a grid column inside it first; its neighbours in that column widen.
  Layout m = GetPredefinedLayout(4, false);
  m.SplitCell(3, true, 0);
  EXPECT_EQ(Describe(m), "3x2: (0,0,1,1) (1,0,2,1) (0,1,1,1) (1,1,1,1) (2,1,1,1)");
  ExpectTiles(m);
  // Top/bottom puts the new cell at its row-major place, not simply after the split one.
  Layout t = GetPredefinedLayout(4, false);
  t.SplitCell(0, false, 0);
  EXPECT_EQ(Describe(t), "2x3: (0,0,1,1) (1,0,1,2) (0,1,1,1) (0,2,1,1) (1,2,1,1)");
  ExpectTiles(t);
  // Negative positions split in the middle instead of making a cell of negative size.
  Layout n;
  n.SetCells({{0, 0, 4, 4}}, 4, 4);
  n.SplitCell(0, true, -3);
  EXPECT_EQ(Describe(n), "4x4: (0,0,2,4) (2,0,2,4)");
}

TEST(Layout, MergeNeedsARectangle) {
  Layout l = GetPredefinedLayout(9, false);
  const Layout before = l;
  for (const std::vector<int>& bad : std::vector<std::vector<int>>{
           {4}, {}, {0, 4}, {0, 1, 3}, {0, 9}, {-1, 0}}) {
    EXPECT_FALSE(l.MergeCells(bad));
    EXPECT_EQ(l, before);
  }
  CountingLayout c;
  c.Assign(before);
  c.changes = 0;
  EXPECT_TRUE(c.MergeCells({4, 1, 2, 5}));
  EXPECT_EQ(c.changes, 1);
  EXPECT_EQ(Describe(c), "3x3: (0,0,1,1) (1,0,2,2) (0,1,1,1) (0,2,1,1) (1,2,1,1) (2,2,1,1)");
  ExpectTiles(c);
  // Cells reaching outside the grid (a damaged layout file) are never a selection to merge.
  Layout damaged;
  damaged.SetCells({{0, 0, 1, 1}, {1, 0, 2000000000, 1}}, 2, 1);
  EXPECT_FALSE(damaged.MergeCells({0, 1}));
  EXPECT_TRUE(c.IsRectangularSelection({1, 4, 5}));
  EXPECT_TRUE(c.IsRectangularSelection({0, 2, 3}));
  EXPECT_FALSE(c.IsRectangularSelection({0, 1, 3}));
}

TEST(Layout, TheFortyNinthCellIsRefused) {
  Layout full = GetPredefinedLayout(48, false);
  const Layout before = full;
  CountingLayout c;
  c.Assign(full);
  c.changes = 0;
  c.SplitCell(0, true, 0);
  c.SplitCell(47, false, 0);
  c.SplitInFour(5, 0);
  c.InsertColumnAfter(0);
  c.InsertRowAfter(0);
  EXPECT_EQ(c.changes, 0);
  EXPECT_EQ(c.m_cells, before.m_cells);
  EXPECT_FALSE(c.CanSplit({0}, 2));

  // 46 cells: a split in four (49) is refused, a plain split (47) is not.
  Layout l = GetPredefinedLayout(48, false);
  ASSERT_TRUE(l.MergeCells({0, 1, 8, 9}));
  ASSERT_EQ(l.CellCount(), 45);
  EXPECT_TRUE(l.CanSplit({0}, 4));
  l.SplitCell(1, true, 0);
  ASSERT_EQ(l.CellCount(), 46);
  l.SplitInFour(0, 0);
  EXPECT_EQ(l.CellCount(), 46);
  l.SplitCell(0, true, 0);
  EXPECT_EQ(l.CellCount(), 47);
  ExpectTiles(l);
}

TEST(Layout, InsertColumnCountsTheCellsItCreates) {
  // A tall reference cell covers one column while the column it pushes holds 4 cells: the
  // insertion would add 4 cells, so 45 + 4 = 49 must be refused.
  Layout l;
  l.MakeGrid(8, 6);
  ASSERT_TRUE(l.MergeCells({0, 8, 16, 24}));  // column 0, rows 0..3: one tall cell
  ASSERT_EQ(l.CellCount(), 45);
  const Layout before = l;
  l.InsertColumnAfter(0);
  EXPECT_EQ(l, before);
  // With room the same insertion works and keeps the tiling.
  Layout small;
  small.SetCells({{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}, 2, 2);
  small.InsertColumnAfter(0);
  EXPECT_EQ(Describe(small), "3x2: (0,0,1,2) (1,0,1,1) (2,0,1,1) (1,1,1,1) (2,1,1,1)");
  ExpectTiles(small);
  small.InsertColumnAfter(2);  // at the right edge
  EXPECT_EQ(Describe(small),
            "4x2: (0,0,1,2) (1,0,1,1) (2,0,1,1) (3,0,1,1) (1,1,1,1) (2,1,1,1) (3,1,1,1)");
  ExpectTiles(small);
}

TEST(Layout, InsertRowAndMakeGrid) {
  Layout l = GetPredefinedLayout(6, false);
  l.InsertRowAfter(1);  // row 0: the big cell spans on, the small one ends there
  EXPECT_EQ(Describe(l),
            "3x4: (0,0,2,3) (2,0,1,1) (2,1,1,1) (2,2,1,1) (0,3,1,1) (1,3,1,1) (2,3,1,1)");
  ExpectTiles(l);
  for (auto [c, r] : {std::pair{1, 1}, {3, 1}, {1, 4}, {8, 6}, {5, 3}}) {
    Layout g;
    g.MakeGrid(c, r);
    EXPECT_EQ(Describe(g), Describe(c, r, Grid(c, r)));
  }
}
