#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "playback/AudioOutput.h"
#include "tests/playback/FakeFrameSource.h"
#include "tests/playback/NullClockHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Notes the packets it decodes, on the sound's decoding thread.
struct RecordingDecoder : SampleDecoder {
    int Decode(int16_t* out, uint32_t, const uint8_t* data, uint32_t) override {
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        std::lock_guard<std::mutex> guard(lock);
        decoded.push_back(static_cast<int>(index));
        for (int i = 0; i < 256; ++i) out[i] = 1000;
        return 512;
    }
    std::vector<int> Decoded() {
        std::lock_guard<std::mutex> guard(lock);
        return decoded;
    }
    std::mutex lock;
    std::vector<int> decoded;
};

// ALSA's null device as the default, for one test. The configuration replaces the system's, so
// no sound card or sound server is needed and nothing is heard; the file goes with its folder,
// and ALSA asserts on a missing one.
struct NullDeviceConfig {
    NullDeviceConfig() {
        std::ofstream(dir.file("asound.conf")) << "pcm.!default {\n  type null\n}\n";
        if (const char* p = getenv("ALSA_CONFIG_PATH")) previous = p, had = true;
        setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    }
    ~NullDeviceConfig() { had ? setenv("ALSA_CONFIG_PATH", previous.c_str(), 1) : unsetenv("ALSA_CONFIG_PATH"); }
    testsupport::TempDir dir;
    std::string previous;
    bool had = false;
};

}  // namespace

// The real library on ALSA's null device.
TEST(PortAudioNullDevice, PlaysEveryPacketAndClosesItsStream) {
    NullDeviceConfig config;

    PortAudioApi& pa = SystemPortAudio();
    ASSERT_EQ(pa.Initialize(), paNoError);
    {
        FakeFrameSource src(FakeFrameSource::Gops(16, 20, 1, 1000, 32));
        MergedFrameList list;
        list.SetSource(&src);
        list.SetFilter(nullptr, 0, 16);
        PanelLock lock;
        NullClockHost host;
        PlaybackClock clock(list, host, lock);
        clock.InitPlaybackState(16, true);
        clock.SetClock(5000);  // every packet is due
        RecordingDecoder decoder;
        AudioOutput audio(pa, lock, list, clock);
        audio.SetSource(&src);
        audio.SetDecoder(0, &decoder);
        audio.SetAudioChannelValue(16);
        audio.SetFramesPerBuffer(256);
        audio.SetSampleRate(8000);
        ASSERT_EQ(audio.StartAudio(), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Every packet decoded, and taken out by the sound card.
        while ((decoder.Decoded().size() < 20 || audio.GetBufferedPackets() > 0) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t0 = std::chrono::steady_clock::now();
        audio.StopAudio();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
        EXPECT_FALSE(audio.HasStream());
        std::vector<int> expected;
        for (int i = 0; i < 20; ++i) expected.push_back(i);
        EXPECT_EQ(decoder.Decoded(), expected);
        EXPECT_EQ(audio.GetPaError(), paNoError);
    }
    EXPECT_EQ(pa.Terminate(), paNoError);
}

// The null device takes buffers as fast as they are made and plays none: play at the normal rate
// with its sound still keeps to the time that passes.
TEST(PortAudioNullDevice, NormalRatePlayKeepsToRealTime) {
    NullDeviceConfig config;
    PortAudioApi& pa = SystemPortAudio();
    ASSERT_EQ(pa.Initialize(), paNoError);
    {
        const auto entries =
            Interleave({FakeFrameSource::Gops(0, 500, 25, 1000, 40), FakeFrameSource::Gops(16, 500, 1, 1000, 40)});
        // A reader for each thread, as the panel has.
        FakeFrameSource src(entries), audioSrc(entries);
        MergedFrameList list;
        list.SetSource(&src);
        const uint16_t panes[] = {0};
        list.SetFilter(panes, 1, 16);
        PanelLock lock;
        NullClockHost host;
        PlaybackClock clock(list, host, lock);
        clock.InitPlaybackState(16, true);
        RecordingDecoder decoder;
        AudioOutput audio(pa, lock, list, clock);
        audio.SetSource(&audioSrc);
        audio.SetDecoder(0, &decoder);
        audio.SetAudioChannelValue(16);
        audio.SetFramesPerBuffer(256);
        audio.SetSampleRate(8000);
        ASSERT_EQ(audio.StartAudio(), 0);
        clock.SetRate(1);
        const int64_t startWall = MonotonicMilliseconds();
        clock.StepPlayback();
        const int64_t startClock = clock.GetClock();
        int64_t passed = 0, ahead = INT64_MIN;
        while (passed < 400) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            clock.StepPlayback();
            const int64_t played = clock.GetClock() - startClock;
            passed = MonotonicMilliseconds() - startWall;
            ahead = std::max(ahead, played - passed);
        }
        audio.StopAudio();
        EXPECT_LE(ahead, 0);
        EXPECT_GT(decoder.Decoded().size(), 0u);
    }
    EXPECT_EQ(pa.Terminate(), paNoError);
}
