#pragma once
// Turns off waiting for the vertical blank on the current GLX drawable; false when the driver
// offers no swap-interval function that accepts 0.
bool DisableGLSwapInterval();

