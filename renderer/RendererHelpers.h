#pragma once
// Free functions of the renderer library that the video panel also uses.
#include <functional>
#include <vector>

#include <wx/string.h>

// A width:height ratio such as 16:9 or 177:100.
struct AspectRatio {
    int width;
    int height;
};

// The pixel type a renderer wants delivered, given the caller's preference and what the renderer
// supports; -1 when it supports none.
int ChoosePixelType(int preferred, const std::function<bool(int)>& isSupported);

// Overlay position 1..9 in reading order (1 top left .. 9 bottom right) to wx alignment flags;
// anything else is top left (0).
int OverlayPositionToAlignment(int position);

// The aspect the video panel gives its pane area. aspects: one per visible pane, 0 = not known
// yet. aspectMode: 0 content, 1 window, 2 16:9, 3 4:3.
AspectRatio ChooseDisplayAspect(const std::vector<float>& aspects, bool panelIsWide, int aspectMode);

// Whether the text holds a right-to-left character (Hebrew, Arabic and their neighbours, or a
// right-to-left mark): such text is only readable when laid out as a whole, joined and ordered.
bool HasRightToLeftText(const wxString& text);
