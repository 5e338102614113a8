#pragma once
// The sound card's part, played by a test on its own thread: one buffer through the audio
// callback once the decoding ahead has done what it can, so that what plays does not depend on
// how fast that thread ran.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "playback/AudioOutput.h"

// The callback's result; `out` holds the buffer. latency: seconds from the callback to the speaker.
inline int PlaySettledBuffer(AudioOutput& audio, std::vector<int16_t>& out, double latency = 0.0) {
    // Generous: a loaded machine may leave the decoding thread waiting that long.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!audio.IsAheadSettled() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(audio.IsAheadSettled()) << "the decoding ahead never settled";
    PaStreamCallbackTimeInfo ti{0, 10.0, 10.0 + latency};
    return AudioOutput::AudioCallback(nullptr, out.data(), out.size(), &ti, 0, &audio);
}
