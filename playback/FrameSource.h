#pragma once
// The view of a recording that the playback logic needs: counts, index entries by channel and
// by position in a channel set, and packet payloads. PsFrameSource serves it from a PsFile;
// tests serve it from a table.
#include <cstdint>

#include "playback/PlaybackTypes.h"

struct FrameEntry {
    uint16_t channel = NO_CHANNEL;
    uint32_t index = 0;  // number of the entry within its channel
    uint8_t frameType = 0;
    uint16_t framesSinceKey = 0;
    uint8_t eventFlags = 0;
    uint32_t size = 0;
    int64_t time = INVALID_TIME;  // the time it plays at
    int64_t stamp = INVALID_TIME;  // the time it is shown with (its stamp but for a damaged date)
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual uint32_t GetEntryCount(uint16_t channel) = 0;
    // Entries of the distinct channels below 32 in the set.
    virtual uint32_t GetEntryCountInSet(const uint16_t* set, int count) = 0;
    // Entry at a position of the set in file order; false when it cannot be read.
    virtual bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) = 0;
    // Entry of a channel by number; the reader's result (0 success).
    virtual int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) = 0;
    // Entry and its packet into the buffer; *payload and *payloadLength locate the elementary
    // data (side data, header and pad bytes excluded). The reader's result, or -1 when the
    // packet is malformed.
    virtual int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity,
                            FrameEntry& entry, const uint8_t** payload, uint32_t* payloadLength) = 0;
};
