#pragma once
// What the X server shows in a rectangle of the screen. wxScreenDC is no use for this under
// GTK3: it reads through the toolkit's cached surface of the root window, and a second grab can
// give back the first one's pixels.
#include <wx/gdicmn.h>
#include <wx/image.h>

namespace testsupport {

// Read on a connection of its own; an invalid image when there is no display.
wxImage GrabScreen(const wxRect& area);

// The same once the screen there holds still: the toolkit runs its pending events and every
// shown top-level window paints once (its frame clock's paint phase, begun after the call), the
// X server carries out every request made so far, and the screen is read until two reads so
// made agree (a generous bound guards a screen that never settles; the last read is returned).
wxImage GrabSettled(const wxRect& area);

// Runs the toolkit as above until nothing is left pending (its events, paints and those of the
// server's replies); bounded.
void SettleToolkit();

}  // namespace testsupport
