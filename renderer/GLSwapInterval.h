#pragma once
// Turns off waiting for the vertical blank on the current GLX drawable; false when the driver
// offers no swap-interval function that accepts 0.
bool DisableGLSwapInterval();


// Whether the X display named by DISPLAY offers GLX at all. The toolkit's own probe asserts
// (a dialog in front of the player) on a display without it, so this is asked first.
bool IsGlxUsable();

// A GLX window over a pane's X window, on the canvas's frame-buffer configuration (a GLXFBConfig*);
// 0 without GLX 1.3. GLX drops the driver's drawable of a plain X window, back buffer and all, as
// soon as the context moves to another window; a GLX window keeps it for as long as it lives.
unsigned long CreateGLXWindow(unsigned long xWindow, void* fbConfig);
// Releases the context first when the window is its drawable.
void DestroyGLXWindow(unsigned long glxWindow);
// The GLX context that is current (an opaque GLXContext), or null.
void* CurrentGLXContext();
bool MakeGLXWindowCurrent(unsigned long glxWindow, void* context);
void SwapGLXWindow(unsigned long glxWindow);
