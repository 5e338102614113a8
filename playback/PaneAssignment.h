#pragma once
// Which pane shows which channel when a recording opens: every channel with entries takes the
// next pane slot in channel order, and a video channel whose description can be read shows in
// its slot.
#include <cstdint>

#include "playback/PlaybackTypes.h"

struct PaneAssignment {
    uint16_t paneChannels[MAX_PANES];
    int videoChannels = 0;  // video channels with entries
    int paneCount = 0;      // supported pane count for them
};

// entryCounts and descriptionRead are indexed by channel 0..31.
PaneAssignment AssignPanes(const uint32_t* entryCounts, const bool* descriptionRead);
