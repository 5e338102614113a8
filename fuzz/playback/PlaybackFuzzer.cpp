// Fuzzes the playback logic over damaged recordings: the merged list and its searches, the
// channel properties texts, the feeding of real video decoders and the audio callback body,
// all through the real reader.
//
// Input: the layout of the recording fuzzer (byte 0 flags: bit 0 no PSI, bits 2-7 a seed;
// bytes 1-4 the PS length, little-endian, cut to what is there; the PS bytes; the PSI bytes).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/ChannelProperties.h"
#include "playback/RecordingText.h"
#include "playback/FeedSchedule.h"
#include "playback/MergedFrameList.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "fuzz/FuzzFiles.h"

namespace {

using fuzzfiles::Save;

class Decoder : public PictureDecoder {
public:
    bool IsOpen() const override { return wrapper.IsOpen(); }
    bool HasPicture() const override { return wrapper.HasPicture(); }
    int Pending() const override { return wrapper.GetPending(); }
    int Decompress(int* got, const uint8_t* data, uint32_t length) override {
        return wrapper.Decompress(got, data, static_cast<int32_t>(length));
    }
    void Restart() override {}
    VideoDecoderWrapper wrapper;
};

class Samples : public SampleDecoder {
public:
    int Decode(int16_t* out, uint32_t outBytes, const uint8_t* data, uint32_t length) override {
        return wrapper.Decode(out, static_cast<int32_t>(outBytes), data, static_cast<int32_t>(length));
    }
    AudioDecoderWrapper wrapper;
};

// A sound device that opens streams and never plays them.
class SilentDevice : public PortAudioApi {
public:
    PaError Initialize() override { return paNoError; }
    PaError Terminate() override { return paNoError; }
    const char* GetErrorText(PaError) override { return ""; }
    PaDeviceIndex GetDefaultOutputDevice() override { return 0; }
    PaTime GetDefaultLowOutputLatency(PaDeviceIndex) override { return 0.01; }
    PaError OpenOutputStream(PaStream** s, PaDeviceIndex, PaTime, double, unsigned long, PaStreamCallback*,
                             void*) override {
        *s = reinterpret_cast<PaStream*>(this);
        return paNoError;
    }
    PaError SetStreamFinishedCallback(PaStream*, PaStreamFinishedCallback*) override { return paNoError; }
    PaError StartStream(PaStream*) override { return paNoError; }
    PaError IsStreamActive(PaStream*) override { return 0; }
    PaError CloseStream(PaStream*) override { return paNoError; }
    double GetStreamSampleRate(PaStream*) override { return 8000; }
};

struct Idle : PlaybackClockHost {
    void DecodeChannel(uint16_t, uint32_t) override {}
    void SetTimelineValue(uint32_t) override {}
    uint32_t GetTimelineMaximum() override { return 0; }
    void UpdateTimeDisplay(int64_t) override {}
    void StopPlayback() override {}
    void StartTimer(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t flags = data[0];
    size_t psLength = data[1] | data[2] << 8 | data[3] << 16 | size_t(data[4]) << 24;
    data += 5;
    size -= 5;
    if (psLength > size) psLength = size;
    const std::string ps = fuzzfiles::Dir("playback") + "/r.ps";
    Save(ps, data, psLength);
    unlink((ps + "i").c_str());
    if (!(flags & 1)) Save(ps + "i", data + psLength, size - psLength);

    PsFile file;
    if (file.Open(ps, 0, 0) != 0) return 0;
    PsFrameSource source(&file);

    static std::vector<uint8_t> buffer(2097152);
    uint16_t panes[16];
    int paneCount = 0;
    std::unique_ptr<Decoder> video[16];
    std::unique_ptr<Samples> audio[16];
    uint16_t audioChannel = NO_AUDIO_CHANNEL;
    for (uint32_t c = 0; c < 32; ++c) {
        if (file.GetEntryCount(c) == 0) continue;
        PsChannelInfo ci;
        const bool have = file.GetChannelInfo(c, &ci) == 0;
        ChannelDescription d;
        if (have) {
            d.streamType = ci.streamType;
            d.width16 = ci.width16;
            d.height16 = ci.height16;
            d.name = RecordingText(ci.name);
        }
        (void)ChannelPropertiesText(c, have ? &d : nullptr, ChannelStatistics(), INVALID_TIME, 1000);
        if (c < 16) {
            panes[paneCount++] = static_cast<uint16_t>(c);
            // Keep picture buffers small: the sizes come from the damaged map.
            if (have && ci.width16 && ci.height16 && ci.width16 <= 45 && ci.height16 <= 36) {
                video[c].reset(new Decoder);
                video[c]->wrapper.Open(ci.streamType, ci.width16 * 16, ci.height16 * 16, 1);
            }
        } else if (have && audioChannel == NO_AUDIO_CHANNEL) {
            audio[c - 16].reset(new Samples);
            if (audio[c - 16]->wrapper.Open(ci.streamType, ci.sampleRate, 0)) audioChannel = static_cast<uint16_t>(c);
        }
    }

    MergedFrameList list;
    list.SetSource(&source);
    list.SetFilter(panes, paneCount, audioChannel);
    list.Recount(audioChannel);
    const uint32_t count = list.GetFrameCount();
    int channel, next, diff;
    int64_t found;
    for (uint32_t p : {0u, 1u, count / 2, count ? count - 1 : 0, count, count + 1}) {
        list.FindNextFrame(p, +1, false, &channel, &next);
        list.FindNextFrame(p, -1, true, &channel, &next);
        list.FindFrameByTime(p, list.GetFrameTime(p), (flags >> 2) & 1, (flags >> 3) & 1, -1, &diff, &found);
    }
    int64_t clock;
    list.FindKeptPosition(list.GetFrameTime(count / 2), &clock);

    FeedSchedule feed(buffer.data(), static_cast<uint32_t>(buffer.size()));
    uint32_t nextEntry[16] = {};
    const uint32_t step = count / 8 + 1;
    for (uint32_t p = 0; p < count; p += step) {
        FrameEntry e;
        if (!source.ReadEntryInSet(p, list.GetChannelFilter(), CHANNEL_FILTER_SIZE, e) || e.channel >= 16) continue;
        if (!video[e.channel] || !video[e.channel]->IsOpen()) continue;
        FrameEntry target;
        feed.Decode(*video[e.channel], source, e.channel, e.index, (flags >> 4) & 1, false, nextEntry[e.channel],
                    &target);
    }

    if (audioChannel != NO_AUDIO_CHANNEL) {
        PanelLock lock;
        Idle host;
        PlaybackClock playback(list, host, lock, [] { return int64_t(0); });
        playback.InitPlaybackState(audioChannel, true);
        playback.SetClock(clock == INVALID_TIME ? 0 : clock);
        SilentDevice device;
        AudioOutput out(device, lock, list, playback);
        out.SetSource(&source);
        out.SetDecoder(audioChannel - 16, audio[audioChannel - 16].get());
        out.SetAudioChannelValue(audioChannel);
        uint32_t search = 0;
        out.SizeFromFirstPacket(source, search, 8000);
        out.SetFramesPerBuffer(256);
        if (out.StartAudio() == 0) {
            std::vector<int16_t> pcm(256);
            PaStreamCallbackTimeInfo ti{0, 1.0, 1.05};
            for (int i = 0; i < 4; ++i) AudioOutput::AudioCallback(nullptr, pcm.data(), pcm.size(), &ti, 0, &out);
            out.StopAudio();
        }
    }
    return 0;
}
