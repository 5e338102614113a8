/*
 * Gives each channel with entries a pane slot, and puts a video channel into its pane only when
 * its description was read and its slot is below MAX_PANES.
 */
#include "playback/PaneAssignment.h"

#include <algorithm>

#include "playback/Layout.h"

PaneAssignment AssignPanes(const uint32_t* entryCounts, const bool* descriptionRead) {
    PaneAssignment a;
    std::fill(std::begin(a.paneChannels), std::end(a.paneChannels), NO_CHANNEL);
    int slot = 0;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (entryCounts[c] == 0) continue;
        // The slot is taken before the video check, but channels at or past VIDEO_CHANNELS come
        // last in the loop, so their slots never shift a video channel's slot.
        const int k = slot++;
        if (c >= VIDEO_CHANNELS) continue;
        ++a.videoChannels;
        if (descriptionRead[c] && k < MAX_PANES) a.paneChannels[k] = static_cast<uint16_t>(c);
    }
    // The count is capped at MAX_PANES before NearestPaneCount picks the pane count.
    a.paneCount = NearestPaneCount(std::min(a.videoChannels, MAX_PANES));
    return a;
}
