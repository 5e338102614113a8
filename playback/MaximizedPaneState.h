#pragma once
// What a double click saved before it showed one pane alone in the whole panel, so that the next
// double click brings the previous arrangement back. The layout tools reset it: once the user
// chose another arrangement there is nothing to go back to.
#include <cstdint>

#include "playback/PlaybackTypes.h"

// One pane's view: digital PTZ or lens view on, the lens view mode, the lens position and the
// digital zoom rectangle.
struct SavedPaneView {
    bool on = false;
    int32_t mode = 0;
    float pan = 0.0f;
    float tilt = 0.0f;
    float zoom = 0.0f;
    int32_t rect[4] = {0, 0, 0, 0};  // x, y, width, height
};

struct MaximizedPaneState {
    bool active = false;
    uint16_t channel = NO_CHANNEL;  // shown by the maximised pane
    SavedPaneView view;             // the maximised pane's view
    int32_t savedPaneCount = -1;
    uint16_t pane0Channel = NO_CHANNEL;
    SavedPaneView pane0View;

    void Reset() { *this = MaximizedPaneState(); }
};
