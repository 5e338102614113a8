#include "playback/RecordingSurvey.h"

void RecordingSurvey::Run(FrameSource& source) {
    const uint32_t total = source.GetEntryCount(NO_CHANNEL);
    for (uint32_t i = 0; i < total; ++i) {
        FrameEntry e;
        if (source.ReadEntry(NO_CHANNEL, i, e) != 0) {
            complete = false;
            order.Abandon();
            return;
        }
        if (e.channel >= MAX_CHANNELS) continue;
        order.Add(e.channel, e.time);
        stats[e.channel].Add(e);
    }
}

int64_t RecordingSurvey::FirstFrameTime(uint16_t channel, int64_t spanFirst) const {
    if (spanFirst == INVALID_TIME) return INVALID_TIME;
    const int64_t first = order.FirstTime(channel);
    return first != INVALID_TIME ? first : spanFirst;
}
