/*
 * Reads every entry of a recording once, in file order, feeding each channel's statistics and the
 * play-order builder, and marks channels whose consecutive packets share a time. A read failure
 * ends the pass, abandons the order and marks every channel as sharing times. Helpers tell video
 * stream types, probing up to eight packets of a channel.
 */
#include "playback/RecordingSurvey.h"

#include "decoding/KeyPicture.h"
#include "recording/PsFormat.h"

void RecordingSurvey::Run(FrameSource& source) {
    const uint32_t total = source.GetEntryCount(NO_CHANNEL);
    int64_t last[MAX_CHANNELS];
    for (int64_t& t : last) t = INVALID_TIME;
    for (uint32_t i = 0; i < total; ++i) {
        FrameEntry e;
        if (source.ReadEntry(NO_CHANNEL, i, e) != 0) {
            complete = false;
            order.Abandon();
            // What was not read may share times.
            for (bool& shared : sharedTimes) shared = true;
            return;
        }
        // Entries of channels past the arrays are skipped before any of them is indexed.
        if (e.channel >= MAX_CHANNELS) continue;
        order.Add(e.channel, e.time);
        stats[e.channel].Add(e);
        // Two channel-2 packets both at 5000 mark channel 2; undated packets never mark one.
        if (e.time != INVALID_TIME && e.time == last[e.channel]) sharedTimes[e.channel] = true;
        last[e.channel] = e.time;
    }
}

int64_t RecordingSurvey::FirstFrameTime(uint16_t channel, int64_t spanFirst) const {
    // A channel without a span gets no time, even when the order knows one.
    if (spanFirst == INVALID_TIME) return INVALID_TIME;
    const int64_t first = order.FirstTime(channel);
    return first != INVALID_TIME ? first : spanFirst;
}

bool IsVideoStreamType(uint8_t type) { return type >= PS_STREAM_JPEG && type <= PS_STREAM_H264; }

uint8_t VideoTypeFromPackets(FrameSource& source, uint16_t channel, uint8_t* buffer, uint32_t capacity) {
    // A few packets: one may hold too little to tell.
    constexpr uint32_t kLooked = 8;
    const uint32_t count = source.GetEntryCount(channel);
    for (uint32_t i = 0; i < count && i < kLooked; ++i) {
        FrameEntry e;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        // An unreadable packet is passed over rather than ending the probe.
        if (source.ReadPayload(channel, i, buffer, capacity, e, &payload, &length) != 0) continue;
        const uint8_t type = VideoStreamTypeOfPacket(payload, static_cast<int>(length));
        if (type != 0) return type;
    }
    return 0;
}
