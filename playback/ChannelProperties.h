#pragma once
// Per-channel statistics of a recording and the channel properties text built from them.
#include <cstdint>

#include <wx/string.h>

#include "playback/FrameSource.h"

struct ChannelStatistics {
    uint32_t entries = 0;
    uint64_t bytes = 0;
    uint32_t typeCount[4] = {};  // frame types A, I, P, B
    uint64_t typeBytes[4] = {};
    uint32_t motion = 0;
    uint32_t alarm = 0;

    void Add(const FrameEntry& entry);
};

// What the properties text shows of a channel's description.
struct ChannelDescription {
    uint8_t streamType = 0;
    uint8_t width16 = 0;
    uint8_t height16 = 0;
    uint8_t input = 0;
    uint16_t bufferSize = 0;
    uint16_t sampleRate = 0;
    wxString name;
};

// description null: the description could not be read. firstTime/lastTime: the channel's time
// span, INVALID_TIME when unknown.
wxString ChannelPropertiesText(unsigned channel, const ChannelDescription* description,
                               const ChannelStatistics& stats, int64_t firstTime, int64_t lastTime);
