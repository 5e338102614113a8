#pragma once
// What the X server shows in a rectangle of the screen. wxScreenDC is no use for this under
// GTK3: it reads through the toolkit's cached surface of the root window, and a second grab can
// give back the first one's pixels.
#include <wx/gdicmn.h>
#include <wx/image.h>

namespace testsupport {

// Read on a connection of its own; an invalid image when there is no display.
wxImage GrabScreen(const wxRect& area);

}  // namespace testsupport
