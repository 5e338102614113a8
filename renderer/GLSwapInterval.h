#pragma once
// Turns off waiting for the vertical blank on the current GLX drawable; false when the driver
// offers no swap-interval function that accepts 0.
bool DisableGLSwapInterval();


// Whether the X display named by DISPLAY offers GLX at all. The toolkit's own probe asserts
// (a dialog in front of the player) on a display without it, so this is asked first.
bool IsGlxUsable();
