#pragma once
// A playback clock host that shows nothing, for tests of the clock's audio side.
#include "playback/PlaybackClock.h"

struct NullClockHost : PlaybackClockHost {
    void DecodeChannel(uint16_t, uint32_t) override {}
    void SetTimelineValue(uint32_t) override {}
    uint32_t GetTimelineMaximum() override { return 0; }
    void UpdateTimeDisplay(int64_t) override {}
    void StopPlayback() override {}
    void StartTimer(int) override {}
};
