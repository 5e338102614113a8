// The audio output over a generated recording with the real decoders: whatever a start, a
// resume or a jump leaves in a decoder that carries state from packet to packet (AAC, G.726),
// each buffer plays what decoding the channel's packets in order gives for that packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "tests/playback/ChannelInOrder.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/playback/NullClockHost.h"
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
            PaStreamCallbackTimeInfo ti{0, 10.0, 10.0};
            AudioOutput::AudioCallback(nullptr, out.data(), out.size(), &ti, 0, &audio);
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
        const std::string path = dir.file(std::string(c.codec) + std::to_string(c.rate) + ".ps");
        const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                " --quiet --out " + testsupport::ShellQuote(path) + " --video 0:mpeg4:176x144 --audio 16:" +
                                c.codec + " --audio-rate " + std::to_string(c.rate) + " --duration 12";
        ASSERT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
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
