// The audio output over a generated recording with the real decoders: whatever a start, a
// resume or a jump leaves in a decoder that carries state from packet to packet (AAC, G.726),
// each buffer plays what decoding the channel's packets in order gives for that packet.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "tests/playback/ChannelInOrder.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/playback/NullClockHost.h"
#include "tests/playback/SoundCard.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint16_t AUDIO = 16;

// The panel's audio side on one recording (video channel 0, audio channel 16); the test plays
// the part of the sound card, one buffer per call.
struct AudioRig {
    explicit AudioRig(const std::string& path) : clock(list, host, lock), pa(&lock), audio(pa, lock, list, clock) {
        ok = file.Open(path, 0, 0) == 0 && file.GetChannelInfo(AUDIO, &info) == 0 &&
             decoder.Open(info.streamType, info.sampleRate, 0);
        list.SetSource(&source);
        const uint16_t panes[] = {0};
        list.SetFilter(panes, 1, AUDIO);
        clock.InitPlaybackState(AUDIO, true);
        audio.SetSource(&source);
        audio.SetDecoder(AUDIO - 16, &adapter);
        audio.SetAudioChannelValue(AUDIO);
    }

    // Merged-list position of the channel's packet `index`.
    uint32_t PositionOf(uint32_t index) {
        FrameEntry e;
        for (uint32_t p = 0; source.ReadEntryInSet(p, list.GetChannelFilter(), CHANNEL_FILTER_SIZE, e); ++p)
            if (e.channel == AUDIO && e.index == index) return p;
        ADD_FAILURE() << "no packet " << index;
        return 0;
    }

    // Play from a position, as the panel's Play does, for a number of buffers with every packet
    // due at once; then Pause.
    std::vector<std::vector<int16_t>> Play(uint32_t position, int buffers) {
        clock.SetPosition(position);
        EXPECT_TRUE(audio.SizeFromFirstPacket(source, clock.AudioSearchPosition(), info.sampleRate));
        EXPECT_EQ(audio.StartAudio(), 0);
        clock.SetClock(INT64_C(1) << 50);
        std::vector<std::vector<int16_t>> played;
        for (int i = 0; i < buffers; ++i) {
            std::vector<int16_t> out(audio.GetFramesPerBuffer());
            PlaySettledBuffer(audio, out);
            played.push_back(out);
        }
        audio.StopAudio();
        return played;
    }

    PsFile file;
    PsChannelInfo info{};
    PsFrameSource source{&file};
    MergedFrameList list;
    PanelLock lock;
    NullClockHost host;
    PlaybackClock clock;
    FakePortAudio pa;
    AudioDecoderWrapper decoder;
    WrapperSampleDecoder adapter{decoder};
    AudioOutput audio;
    bool ok = false;
};

// A recording of video channel 0 and the codec's sound on channel 16.
std::string Record(const testsupport::TempDir& dir, const std::string& name, const std::string& codec, int rate,
                   int seconds) {
    const std::string path = dir.file(name);
    const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                            " --quiet --out " + testsupport::ShellQuote(path) + " --video 0:mpeg4:176x144 --audio 16:" +
                            codec + " --audio-rate " + std::to_string(rate) + " --duration " + std::to_string(seconds);
    EXPECT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
    return path;
}

int LargestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size()) return 65536;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

}  // namespace

TEST(AudioDecodeOrder, StartsResumesAndJumpsPlayWhatDecodingInOrderGives) {
    testsupport::TempDir dir;
    struct Case {
        const char* codec;
        int rate;
        // AAC fills some bands with noise from a generator of its own, which a restart does
        // not rewind: a few steps of difference.
        int tolerance;
    } cases[] = {{"aac", 8000, 64},    {"aac", 16000, 64},   {"g726-2", 8000, 0}, {"g726-3", 8000, 0},
                 {"g726-4", 8000, 0}, {"g726-5", 8000, 0}, {"pcmu", 8000, 0},   {"adpcm", 8000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.rate));
        const std::string path = Record(dir, std::string(c.codec) + std::to_string(c.rate) + ".ps", c.codec, c.rate, 12);
        ASSERT_FALSE(testing::Test::HasFailure());
        const auto inOrder = DecodeChannelInOrder(path, AUDIO);
        ASSERT_GT(inOrder.size(), 24u);
        AudioRig rig(path);
        ASSERT_TRUE(rig.ok);

        struct Run {
            uint32_t first;  // the channel's packet the run starts with
            int buffers;
            const char* what;
        } runs[] = {
            {0, 6, "Play at the start"},
            {6, 4, "Play again where Pause left it"},
            {8, 4, "Play again behind where Pause left it"},
            {20, 3, "Play after a jump forward"},
            {3, 3, "Play after a jump back"},
        };
        std::vector<Run> all(std::begin(runs), std::end(runs));
        // At 16 and 24 kbit/s a G.726 decoder started afresh takes seconds of a steady tone to
        // come back in step: half a second of packets before left loud blips.
        for (uint32_t first = 27; first + 3 < inOrder.size(); first += 7)
            all.push_back({first, 3, "Play after a jump further on"});
        for (const Run& r : all) {
            SCOPED_TRACE(r.what);
            const auto played = rig.Play(r.first == 0 ? 0 : rig.PositionOf(r.first), r.buffers);
            for (int i = 0; i < r.buffers; ++i) {
                const auto& want = inOrder[r.first + uint32_t(i)];
                ASSERT_EQ(played[size_t(i)].size(), want.size());
                EXPECT_LE(LargestDifference(played[size_t(i)], want), c.tolerance)
                    << "buffer " << i << " (packet " << r.first + uint32_t(i) << ")";
            }
        }
    }
}

// A disk that stalls in the middle of the recording (the read-fault fixture holds the read at a
// byte until let go) is heard as silence while it stalls; the sound card is not kept waiting, and
// the sound then goes on with the next packet, decoded in order by the same stateful decoder.
TEST(AudioDecodeOrder, ADiskThatStallsIsHeardAsSilenceThenTheSoundGoesOnInOrder) {
    if (!testsupport::ReadFaultsLoaded()) {
        std::string output;
        EXPECT_TRUE(testsupport::PassesWithReadFaults(
            "AudioDecodeOrder.ADiskThatStallsIsHeardAsSilenceThenTheSoundGoesOnInOrder", &output))
            << output;
        return;
    }
    testsupport::TempDir dir;
    const std::string path = Record(dir, "stall.ps", "g726-4", 8000, 3);
    ASSERT_FALSE(testing::Test::HasFailure());
    const auto inOrder = DecodeChannelInOrder(path, AUDIO);
    ASSERT_GT(inOrder.size(), 50u);
    AudioRig rig(path);
    ASSERT_TRUE(rig.ok);
    rig.pa.runThread = true;
    std::mutex playedLock;
    std::vector<std::vector<int16_t>> played;
    rig.pa.onBuffer = [&](const std::vector<int16_t>& out) {
        std::lock_guard<std::mutex> guard(playedLock);
        played.push_back(out);
    };
    const auto waitFor = [](const auto& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    const std::string hold = dir.file("hold");
    ASSERT_EQ(mkdir(hold.c_str(), 0700), 0);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // No thread of this process reads the environment meanwhile.
    setenv("CLIPORA_READ_FAULT_FILE", "/stall.ps", 1);
    setenv("CLIPORA_READ_FAULT_FROM", std::to_string(st.st_size / 2).c_str(), 1);
    setenv("CLIPORA_READ_FAULT_HOLD", hold.c_str(), 1);

    rig.clock.SetPosition(0);
    ASSERT_TRUE(rig.audio.SizeFromFirstPacket(rig.source, rig.clock.AudioSearchPosition(), rig.info.sampleRate));
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.clock.SetClock(INT64_C(1) << 50);  // every packet is due
    const bool held = waitFor([&] { return access((hold + "/held").c_str(), F_OK) == 0; });
    const int callbacksWhenHeld = rig.pa.callbacks;
    const bool playedOn = held && waitFor([&] { return rig.pa.callbacks >= callbacksWhenHeld + 30; });
    const int whileHeld = rig.pa.callbacks - callbacksWhenHeld;
    const int dry = rig.audio.GetDryBuffers();
    std::ofstream(hold + "/release").close();
    const bool ended = waitFor([&] {
        std::lock_guard<std::mutex> guard(playedLock);
        return rig.audio.IsAheadSettled() && played.size() >= inOrder.size() + size_t(dry) + 5;
    });
    rig.audio.StopAudio();
    unsetenv("CLIPORA_READ_FAULT_FILE");
    unsetenv("CLIPORA_READ_FAULT_FROM");
    unsetenv("CLIPORA_READ_FAULT_HOLD");
    ASSERT_TRUE(held) << "no read reached the middle of the recording";
    EXPECT_TRUE(playedOn) << "the sound card was kept waiting by the read: " << whileHeld
                          << " buffers while it was held";
    EXPECT_GE(dry, 20);
    EXPECT_TRUE(ended);

    // Each packet in order (a short one followed by silence), silent buffers only between them.
    const auto silentFrom = [](const std::vector<int16_t>& b, size_t from) {
        return std::all_of(b.begin() + long(std::min(from, b.size())), b.end(), [](int16_t v) { return v == 0; });
    };
    size_t next = 0, silent = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        const std::vector<int16_t>& b = played[i];
        if (next < inOrder.size() && inOrder[next].size() <= b.size() &&
            std::equal(inOrder[next].begin(), inOrder[next].end(), b.begin()) && silentFrom(b, inOrder[next].size()))
            ++next;
        else if (silentFrom(b, 0))
            ++silent;
        else
            ADD_FAILURE() << "buffer " << i << " is not packet " << next;
    }
    EXPECT_EQ(next, inOrder.size());
    EXPECT_GE(silent, size_t(dry));
}
