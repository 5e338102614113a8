#pragma once
// A pane is divided into 3 x 3 cells: pressing on a border cell pans the pane's view towards it,
// the centre cell is for zooming. The cursors show, cell by cell, whether the view can still
// move that way.
#include <wx/cursor.h>
#include <wx/gdicmn.h>

// Cell row x 3 + column of a point in pane-window coordinates, for a pane window of the
// rectangle's size; points outside the window fall into the nearest border cell.
int PaneCellAt(int x, int y, const wxRect& pane);
// Pan direction (column - 1, row - 1) of a cell; (0, 0) for the centre and any other value.
wxPoint PaneCellDirection(int cell);
// Cursor of cell 0..8, or 9 for the rubber band; blocked marks a move that is not possible.
const wxCursor& GetPtzCursor(int index, bool blocked);
