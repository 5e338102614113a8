#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "playback/AudioOutput.h"
#include "tests/playback/FakeFrameSource.h"
#include "tests/playback/NullClockHost.h"
#include "tests/support/TestSupport.h"

namespace {

struct RecordingDecoder : SampleDecoder {
    int Decode(int16_t* out, uint32_t, const uint8_t* data, uint32_t) override {
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        decoded.push_back(static_cast<int>(index));
        for (int i = 0; i < 256; ++i) out[i] = 1000;
        return 512;
    }
    std::vector<int> decoded;
};

}  // namespace

// The real library on ALSA's null device. The configuration replaces the system's, so no
// sound card or sound server is needed and nothing is heard.
TEST(PortAudioNullDevice, PlaysEveryPacketAndClosesItsStream) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("asound.conf")) << "pcm.!default {\n  type null\n}\n";
    // Only for this test: the file goes with its folder, and ALSA asserts on a missing one.
    struct AlsaConfig {
        explicit AlsaConfig(const std::string& path) {
            if (const char* p = getenv("ALSA_CONFIG_PATH")) previous = p, had = true;
            setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        }
        ~AlsaConfig() { had ? setenv("ALSA_CONFIG_PATH", previous.c_str(), 1) : unsetenv("ALSA_CONFIG_PATH"); }
        std::string previous;
        bool had = false;
    } config(dir.file("asound.conf"));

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
        for (;;) {
            {
                std::lock_guard<PanelLock> g(lock);
                if (decoder.decoded.size() >= 20 || std::chrono::steady_clock::now() > end) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto t0 = std::chrono::steady_clock::now();
        audio.StopAudio();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
        EXPECT_FALSE(audio.HasStream());
        std::vector<int> expected;
        for (int i = 0; i < 20; ++i) expected.push_back(i);
        EXPECT_EQ(decoder.decoded, expected);
        EXPECT_EQ(audio.GetPaError(), paNoError);
    }
    EXPECT_EQ(pa.Terminate(), paNoError);
}
