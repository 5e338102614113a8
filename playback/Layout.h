#pragma once
// The pane grid: the picture area is divided into m_columns x m_rows equal grid units, and each
// pane is one rectangular cell covering whole units. Pane i is shown in cell i. Plain data, no
// toolkit types, so the snapshot and the layout previews can use it without windows.
#include <cstdint>
#include <vector>

struct LayoutCell {
  int32_t x = 0;       // grid column of the left edge
  int32_t y = 0;       // grid row of the top edge
  int32_t width = 1;   // grid units across
  int32_t height = 1;  // grid units down

  bool operator==(const LayoutCell& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const LayoutCell& o) const { return !(*this == o); }
};

constexpr int MAX_LAYOUT_CELLS = 48;

// Every editing operation keeps the cells tiling the grid, sorted row-major by their top-left
// corners, and at most MAX_LAYOUT_CELLS of them; an operation that cannot keep that does nothing.
class Layout {
 public:
  Layout();
  Layout(const Layout& other);
  // Copies all five fields without a change notification.
  Layout& operator=(const Layout& other);

  // Copies cells, columns and rows (not the two custom-layout fields), then notifies.
  void Assign(const Layout& other);
  void SetCells(const std::vector<LayoutCell>& cells, int32_t columns, int32_t rows);

  bool operator==(const Layout& other) const;
  bool operator!=(const Layout& other) const { return !(*this == other); }

  int CellCount() const { return static_cast<int>(m_cells.size()); }
  bool IsCell(int index) const { return index >= 0 && index < CellCount(); }

  // Index of the cell covering grid position (column, row), or -1.
  int HitTest(int column, int row) const;
  int CountCellsInColumn(int column) const;
  int CountCellsInRow(int row) const;

  // Pixel rectangle of cell `index` in a width x height area. A non-zero remainder is shared
  // out to the last columns/rows but one, so one pixel line stays uncovered. Returns false and
  // leaves the outputs untouched when index is not a cell, the cell is empty or its pixels
  // do not fit an int (a damaged layout).
  bool GetPaneRect(int index, int width, int height, int& x, int& y, int& w, int& h) const;

  // Size of a picture of the whole grid with panes paneHeight high at aspect aspectX:aspectY.
  void GetGridImageSize(int paneHeight, int paneWidth, int aspectX, int aspectY, int& width,
                        int& height) const;

  bool IsRectangularSelection(const std::vector<int>& indices) const;
  bool CanSplit(const std::vector<int>& indices, int pieces) const;

  // position 0 splits in the middle; otherwise the first part keeps `position` units (at most
  // all but one). A one-unit cell first gets a grid line inserted inside it.
  void SplitCell(int index, bool sideBySide, int position);
  void SplitInFour(int index, int position);
  // Returns true when the cells were merged into the one at the selection's top-left corner.
  bool MergeCells(const std::vector<int>& indices);
  void InsertColumnAfter(int index);
  void InsertRowAfter(int index);
  // columns x rows cells of one unit each, row-major.
  void MakeGrid(int columns, int rows);

  // Called by every editing operation; derived layouts use it to follow changes.
  virtual void OnChanged() {}

  std::vector<LayoutCell> m_cells;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  int32_t m_panelSize = -1;      // panel-size mode of a custom layout, -1 none
  int32_t m_sunkenBorders = -1;  // sunken-border value of a custom layout, -1 none

 private:
  void InsertGridColumnInside(int column);
  void InsertGridRowInside(int row);
  void SplitCellUnchecked(int index, bool sideBySide, int position);
};

// The supported pane counts, ascending.
extern const int PaneCounts[15];
constexpr int PANE_COUNT_ENTRIES = 15;

// Smallest supported pane count not below n (48 beyond the largest).
int NearestPaneCount(int n);

// The shared catalogue layout for a pane count; unlisted counts give the shared empty layout.
// widescreen only matters for 6 panes. Copy before changing.
const Layout& GetPredefinedLayout(int paneCount, bool widescreen);
