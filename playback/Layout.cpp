#include "playback/Layout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

const int PaneCounts[PANE_COUNT_ENTRIES] = {1, 4, 6, 7, 8, 9, 10, 12, 13, 16, 20, 25, 30, 36, 48};

Layout::Layout() { m_cells.reserve(MAX_LAYOUT_CELLS); }

Layout::Layout(const Layout& other) : Layout() { *this = other; }

Layout& Layout::operator=(const Layout& other) {
  m_cells = other.m_cells;
  m_columns = other.m_columns;
  m_rows = other.m_rows;
  m_panelSize = other.m_panelSize;
  m_sunkenBorders = other.m_sunkenBorders;
  return *this;
}

void Layout::Assign(const Layout& other) {
  m_cells = other.m_cells;
  m_columns = other.m_columns;
  m_rows = other.m_rows;
  OnChanged();
}

void Layout::SetCells(const std::vector<LayoutCell>& cells, int32_t columns, int32_t rows) {
  m_cells = cells;
  m_columns = columns;
  m_rows = rows;
  OnChanged();
}

bool Layout::operator==(const Layout& other) const {
  return m_columns == other.m_columns && m_rows == other.m_rows && m_cells == other.m_cells &&
         m_panelSize == other.m_panelSize && m_sunkenBorders == other.m_sunkenBorders;
}

int Layout::HitTest(int column, int row) const {
  for (int i = 0; i < CellCount(); ++i) {
    const LayoutCell& c = m_cells[i];
    if (c.x <= column && column < int64_t{c.x} + c.width && c.y <= row &&
        row < int64_t{c.y} + c.height)
      return i;
  }
  return -1;
}

int Layout::CountCellsInColumn(int column) const {
  return static_cast<int>(std::count_if(m_cells.begin(), m_cells.end(), [&](const LayoutCell& c) {
    return c.x <= column && column <= int64_t{c.x} + c.width - 1;
  }));
}

int Layout::CountCellsInRow(int row) const {
  return static_cast<int>(std::count_if(m_cells.begin(), m_cells.end(), [&](const LayoutCell& c) {
    return c.y <= row && row <= int64_t{c.y} + c.height - 1;
  }));
}

namespace {

// Cells of a damaged layout file may be empty or reach outside the grid (even past the int
// range); the operations below refuse such cells instead of computing with them.
bool InsideGrid(const LayoutCell& c, int32_t columns, int32_t rows) {
  return c.x >= 0 && c.y >= 0 && c.width >= 1 && c.height >= 1 &&
         int64_t{c.x} + c.width <= columns && int64_t{c.y} + c.height <= rows;
}

// One axis of GetPaneRect: the last `extra` of `units` grid lines are one pixel longer. Worked
// in 64 bits; false when a cell of a damaged layout lands beyond the int range.
bool SpanOnAxis(int total, int units, int start, int length, int& pos, int& size) {
  const int64_t unit = total / units;
  const int64_t rem = total - units * unit;
  const int64_t extra = rem > 0 ? rem - 1 : 0;
  const int64_t firstWide = units - extra;
  auto before = [&](int64_t line) { return std::max<int64_t>(0, line - firstWide); };
  const int64_t p = start * unit + before(start);
  const int64_t s = length * unit + before(int64_t{start} + length) - before(start);
  if (p < INT32_MIN || p > INT32_MAX || s < INT32_MIN || s > INT32_MAX) return false;
  pos = static_cast<int>(p);
  size = static_cast<int>(s);
  return true;
}

}  // namespace

bool Layout::GetPaneRect(int index, int width, int height, int& x, int& y, int& w,
                         int& h) const {
  // A custom layout read from a file may carry cells without a grid; never divide by zero.
  if (!IsCell(index) || m_columns <= 0 || m_rows <= 0) return false;
  const LayoutCell& c = m_cells[index];
  // An empty cell has no rectangle; one reaching past the grid gets the pixels the rule gives.
  if (c.width < 1 || c.height < 1) return false;
  int cx, cy, cw, ch;
  if (!SpanOnAxis(width, m_columns, c.x, c.width, cx, cw) ||
      !SpanOnAxis(height, m_rows, c.y, c.height, cy, ch))
    return false;
  x = cx;
  y = cy;
  w = cw;
  h = ch;
  return true;
}

void Layout::GetGridImageSize(int paneHeight, int paneWidth, int aspectX, int aspectY, int& width,
                              int& height) const {
  if (CellCount() < 2) {
    width = paneWidth;
    height = paneHeight;
    return;
  }
  height = m_rows * paneHeight;
  if (aspectY == 0) {
    width = m_columns * paneWidth;  // no aspect known: keep the panes' own width
    return;
  }
  width = static_cast<int>(static_cast<int64_t>(m_columns) * paneHeight * aspectX / aspectY);
}

namespace {

// Bounding rectangle of the given (valid, at least one) cells.
LayoutCell BoundingBox(const std::vector<LayoutCell>& cells, const std::vector<int>& indices) {
  const LayoutCell& first = cells[indices[0]];
  int left = first.x, top = first.y;
  int right = first.x + first.width, bottom = first.y + first.height;
  for (int i : indices) {
    const LayoutCell& c = cells[i];
    left = std::min(left, c.x);
    top = std::min(top, c.y);
    right = std::max(right, c.x + c.width);
    bottom = std::max(bottom, c.y + c.height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

bool Layout::IsRectangularSelection(const std::vector<int>& indices) const {
  if (indices.size() < 2) return false;
  // Cells outside the grid would send the walk below beyond it.
  for (int i : indices)
    if (!IsCell(i) || !InsideGrid(m_cells[i], m_columns, m_rows)) return false;
  std::set<int> selected(indices.begin(), indices.end());
  const LayoutCell box = BoundingBox(m_cells, indices);
  for (int row = box.y; row < box.y + box.height; ++row)
    for (int column = box.x; column < box.x + box.width; ++column)
      if (selected.count(HitTest(column, row)) == 0) return false;
  return true;
}

bool Layout::CanSplit(const std::vector<int>& indices, int pieces) const {
  if (indices.empty()) return false;
  // An empty or outlying cell would split into cells of negative size.
  for (int i : indices)
    if (!IsCell(i) || !InsideGrid(m_cells[i], m_columns, m_rows)) return false;
  const int64_t after =
      CellCount() + static_cast<int64_t>(indices.size()) * (static_cast<int64_t>(pieces) - 1);
  if (after > MAX_LAYOUT_CELLS) return false;
  return indices.size() == 1 || IsRectangularSelection(indices);
}

namespace {

// A grid line inserted inside grid unit `line` of one axis: cells covering it grow, later ones
// move on.
void InsertGridLine(std::vector<LayoutCell>& cells, int line, int32_t LayoutCell::*pos,
                    int32_t LayoutCell::*len, int32_t& units) {
  for (LayoutCell& c : cells) {
    if (c.*pos <= line && line < c.*pos + c.*len)
      ++(c.*len);
    else if (c.*pos > line)
      ++(c.*pos);
  }
  ++units;
}

}  // namespace

void Layout::InsertGridColumnInside(int column) {
  InsertGridLine(m_cells, column, &LayoutCell::x, &LayoutCell::width, m_columns);
}

void Layout::InsertGridRowInside(int row) {
  InsertGridLine(m_cells, row, &LayoutCell::y, &LayoutCell::height, m_rows);
}

void Layout::SplitCellUnchecked(int index, bool sideBySide, int position) {
  if (sideBySide) {
    if (m_cells[index].width == 1) InsertGridColumnInside(m_cells[index].x);
    LayoutCell& c = m_cells[index];
    const int old = c.width;
    const int pos = position <= 0 ? old / 2 : position;
    c.width = pos < old ? pos : old - 1;
    const LayoutCell added{c.x + c.width, c.y, old - c.width, c.height};
    m_cells.insert(m_cells.begin() + index + 1, added);
    return;
  }
  if (m_cells[index].height == 1) InsertGridRowInside(m_cells[index].y);
  LayoutCell& c = m_cells[index];
  const int old = c.height;
  const int pos = position <= 0 ? old / 2 : position;
  c.height = pos < old ? pos : old - 1;
  const LayoutCell added{c.x, c.y + c.height, c.width, old - c.height};
  int at = index + 1;
  while (at < CellCount() && !(m_cells[at].y > added.y ||
                               (m_cells[at].y == added.y && m_cells[at].x > added.x)))
    ++at;
  m_cells.insert(m_cells.begin() + at, added);
}

void Layout::SplitCell(int index, bool sideBySide, int position) {
  if (!CanSplit({index}, 2)) return;
  OnChanged();
  SplitCellUnchecked(index, sideBySide, position);
}

void Layout::SplitInFour(int index, int position) {
  if (!CanSplit({index}, 4)) return;
  SplitCell(index, true, position);
  SplitCell(index, false, position);
  SplitCell(index + 1, false, position);
}

bool Layout::MergeCells(const std::vector<int>& indices) {
  if (!IsRectangularSelection(indices)) return false;
  OnChanged();
  const LayoutCell box = BoundingBox(m_cells, indices);
  const int keep = HitTest(box.x, box.y);
  m_cells[keep].width = box.width;
  m_cells[keep].height = box.height;
  std::set<int> drop(indices.begin(), indices.end());
  drop.erase(keep);
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) m_cells.erase(m_cells.begin() + *it);
  return true;
}

void Layout::InsertColumnAfter(int index) {
  if (!IsCell(index) || !InsideGrid(m_cells[index], m_columns, m_rows)) return;
  const int b = m_cells[index].x + m_cells[index].width;
  // The cells that the new column creates are those starting (or ending the grid) at b; count
  // them rather than the reference column so a tall reference cell cannot overrun the limit.
  int added = 0;
  for (const LayoutCell& c : m_cells)
    if (b < m_columns ? c.x == b : c.x + c.width == m_columns) ++added;
  if (CellCount() + CountCellsInColumn(m_cells[index].x) > MAX_LAYOUT_CELLS ||
      CellCount() + added > MAX_LAYOUT_CELLS)
    return;
  OnChanged();
  std::vector<LayoutCell> cells;
  cells.reserve(MAX_LAYOUT_CELLS);
  for (LayoutCell c : m_cells) {
    if (b < m_columns) {
      if (c.x < b && b < c.x + c.width) {
        ++c.width;
      } else if (c.x >= b) {
        if (c.x == b) cells.push_back({b, c.y, 1, c.height});
        ++c.x;
      }
      cells.push_back(c);
    } else {
      cells.push_back(c);
      if (c.x + c.width == m_columns) cells.push_back({m_columns, c.y, 1, c.height});
    }
  }
  m_cells.swap(cells);
  ++m_columns;
}

void Layout::InsertRowAfter(int index) {
  if (!IsCell(index) || !InsideGrid(m_cells[index], m_columns, m_rows)) return;
  const int a = m_cells[index].y;
  if (CellCount() + CountCellsInRow(a) > MAX_LAYOUT_CELLS) return;
  OnChanged();
  std::vector<int> marked;
  std::set<int> met;
  for (int column = 0; column < m_columns; ++column) {
    const int i = HitTest(column, a);
    if (i < 0 || !met.insert(i).second) continue;
    LayoutCell& c = m_cells[i];
    if (a == m_rows - 1 || c.height == 1 || c.y + c.height - 1 == a) marked.push_back(i);
    ++c.height;
  }
  ++m_rows;
  for (LayoutCell& c : m_cells)
    if (c.y > a) ++c.y;
  if (!CanSplit(marked, 2)) return;
  // Each split inserts its new cell after the split one, so going from the highest index down
  // keeps the remaining marked indices valid.
  std::sort(marked.rbegin(), marked.rend());
  for (int i : marked) SplitCell(i, false, m_rows);
}

void Layout::MakeGrid(int columns, int rows) {
  m_cells.assign(1, LayoutCell{0, 0, 1, 1});
  m_columns = 1;
  m_rows = 1;
  OnChanged();
  for (int i = 1; i < columns; ++i) InsertColumnAfter(0);
  for (int i = 1; i < rows; ++i) InsertRowAfter(0);
}

int NearestPaneCount(int n) {
  for (int count : PaneCounts)
    if (count >= n) return count;
  return PaneCounts[PANE_COUNT_ENTRIES - 1];
}

namespace {

struct Catalogue {
  Layout empty;
  Layout sixWide;
  std::map<int, Layout> byCount;

  Catalogue() {
    const struct { int count, columns, rows; } grids[] = {
        {1, 1, 1},   {4, 2, 2},   {9, 3, 3},   {12, 4, 3}, {16, 4, 4},
        {20, 5, 4},  {25, 5, 5},  {30, 6, 5},  {36, 6, 6}, {48, 8, 6},
    };
    for (const auto& g : grids) byCount[g.count].MakeGrid(g.columns, g.rows);
    sixWide.MakeGrid(3, 2);

    // The layouts with large panes are built from the single pane by splits in four (F),
    // side-by-side (S) and top/bottom (T) splits in the middle, and a final merge.
    struct Recipe {
      int count;
      const char* steps;  // pairs of operation and cell index
      std::vector<int> merge;
    };
    const Recipe recipes[] = {
        {6, "F0T1S3", {}},
        {7, "F0F3F0", {0, 1, 3, 4}},
        {8, "F0S2S2T1T1", {}},
        {10, "F0F3F1F0", {0, 1, 4, 5}},
        {13, "F0F3F2F1", {}},
    };
    for (const Recipe& r : recipes) {
      Layout& l = byCount[r.count];
      l.Assign(byCount[1]);
      for (const char* p = r.steps; p[0] && p[1]; p += 2) {
        const int cell = p[1] - '0';
        if (p[0] == 'F')
          l.SplitInFour(cell, 0);
        else
          l.SplitCell(cell, p[0] == 'S', 0);
      }
      if (!r.merge.empty()) l.MergeCells(r.merge);
    }
  }
};

}  // namespace

const Layout& GetPredefinedLayout(int paneCount, bool widescreen) {
  static const Catalogue catalogue;
  if (paneCount == 6 && widescreen) return catalogue.sixWide;
  auto it = catalogue.byCount.find(paneCount);
  return it == catalogue.byCount.end() ? catalogue.empty : it->second;
}
