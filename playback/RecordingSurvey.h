#pragma once
// The one pass over a recording's entries as it opens: each channel's statistics for its
// properties text, and whether the file holds its cameras in step (the order of play).
#include <cstdint>

#include "playback/ChannelProperties.h"
#include "playback/FrameSource.h"
#include "playback/PlayOrder.h"
#include "playback/PlaybackTypes.h"

struct RecordingSurvey {
    ChannelStatistics stats[MAX_CHANNELS];
    PlayOrderBuilder order;
    // Channels with packets of the time of the packet before them (a picture in several).
    bool sharedTimes[MAX_CHANNELS] = {};
    // Every entry was read; a pass cut short by a read failure leaves the properties unsaid and
    // the file order as the order of play.
    bool complete = true;

    void Run(FrameSource& source);
    // When a channel's first frame plays, from the first time of its time span (INVALID_TIME
    // when it has none): a damaged first date would leave the camera without a picture until it.
    int64_t FirstFrameTime(uint16_t channel, int64_t spanFirst) const;
};

// Whether a stream type is one of the video types a decoder opens for.
bool IsVideoStreamType(uint8_t type);

// The video stream type of a channel the stream map does not describe (a camera added in a second
// export appended to the first), from what its first packets' bitstream says; 0 when it cannot be
// told. Packets are read into the buffer.
uint8_t VideoTypeFromPackets(FrameSource& source, uint16_t channel, uint8_t* buffer, uint32_t capacity);
