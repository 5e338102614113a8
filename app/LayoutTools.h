#pragma once
// The picture of a custom layout's tool: the pane artwork drawn into every cell, each cell
// outlined in the artwork's border colour, the grid centred in width x height at its own
// aspect. Black is transparent.
#include <wx/image.h>

class Layout;

wxImage DrawLayoutPreview(const Layout& layout, int width, int height);
