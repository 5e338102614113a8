// Fuzzes the playback logic over damaged recordings: the merged list and its searches, the
// channel properties texts, the feeding of real video decoders and the audio callback body,
// all through the real reader.
//
// Input: the layout of the recording fuzzer (byte 0 flags: bit 0 no PSI, bits 2-7 a seed;
// bytes 1-4 the PS length, little-endian, cut to what is there; the PS bytes; the PSI bytes).
// Bits 5-6 of the seed make the index's key flags say nothing, as other writers' do: every
// packet flagged a key picture, none, or every one with frames counted since a key; bit 7
// feeds backwards as well.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "decoding/KeyPicture.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/ChannelProperties.h"
#include "playback/RecordingText.h"
#include "playback/FeedSchedule.h"
#include "playback/MergedFrameList.h"
#include "playback/DecodeStarts.h"
#include "playback/PlayOrder.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "fuzz/FuzzFiles.h"

namespace {

using fuzzfiles::Save;

// Adapts the video decoder wrapper to the feed's decoder interface. Restart does nothing, so a
// restart asked for by the feed leaves the wrapper's state as it is.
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

// Adapts the audio decoder wrapper to the sample decoder interface, passing its result back
// unchanged.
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
    // Hands back the device object itself as the stream handle, so the handle is never null
    // although no real stream exists.
    PaError OpenOutputStream(PaStream** s, PaDeviceIndex, PaTime, double, unsigned long, PaStreamCallback*,
                             void*) override {
        *s = reinterpret_cast<PaStream*>(this);
        return paNoError;
    }
    PaError SetStreamFinishedCallback(PaStream*, PaStreamFinishedCallback*) override { return paNoError; }
    PaError StartStream(PaStream*) override { return paNoError; }
    // Reports 0, so the stream never looks active.
    PaError IsStreamActive(PaStream*) override { return 0; }
    PaError CloseStream(PaStream*) override { return paNoError; }
    // The same 8000 that SizeFromFirstPacket is given below.
    double GetStreamSampleRate(PaStream*) override { return 8000; }
};

// The index's key flags as a writer that sets them alike for every packet leaves them.
class AlikeFlags : public FrameSource {
public:
    AlikeFlags(FrameSource& inner, int mode) : m_inner(inner), m_mode(mode) {}
    uint32_t GetEntryCount(uint16_t channel) override { return m_inner.GetEntryCount(channel); }
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override { return m_inner.GetEntryCountInSet(set, count); }
    // The && skips Alike when the inner read fails, so only entries that were read get their flags
    // rewritten; Alike always returns true, so the result is the inner one.
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override {
        return m_inner.ReadEntryInSet(position, set, count, entry) && Alike(entry);
    }
    // Here 0 means success, and only then is the entry rewritten; the inner result is always
    // passed on.
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override {
        const int r = m_inner.ReadEntry(channel, index, entry);
        if (r == 0) Alike(entry);
        return r;
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        const int r = m_inner.ReadPayload(channel, index, buffer, capacity, entry, payload, payloadLength);
        if (r == 0) Alike(entry);
        return r;
    }

private:
    // Mode 1 gives frameType 0 and framesSinceKey 0; mode 2 gives frameType 2 and framesSinceKey
    // index+1; mode 3 gives frameType 0 and framesSinceKey index+1. Mode 0 never reaches here,
    // because the reader is then used directly.
    bool Alike(FrameEntry& e) const {
        e.frameType = m_mode == 2 ? 2 : 0;
        e.framesSinceKey = m_mode == 1 ? 0 : static_cast<uint16_t>(e.index + 1);
        return true;
    }
    FrameSource& m_inner;
    int m_mode;
};

// Key pictures as the panel tells them, by each channel's codec.
class StreamCoding : public KeyPictureTest {
public:
    explicit StreamCoding(const std::unique_ptr<Decoder>* video) : m_video(video) {}
    // The bound of 16 keeps the lookup inside the caller's array of 16 decoders; channels without
    // an open decoder tell nothing.
    bool Tells(uint16_t channel) const override { return channel < 16 && m_video[channel] && m_video[channel]->IsOpen(); }
    // Classifies the payload by the stream type that the channel's decoder was opened with.
    PictureCoding Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const override {
        if (!Tells(channel)) return PictureCoding::UNKNOWN;
        return CodingOfPicture(m_video[channel]->wrapper.GetStreamType(), payload, static_cast<int>(length));
    }
    PacketRole Role(uint16_t channel, const uint8_t* payload, uint32_t length) const override {
        if (!Tells(channel)) return PacketRole::UNKNOWN;
        return RoleOfPacket(m_video[channel]->wrapper.GetStreamType(), payload, static_cast<int>(length));
    }

private:
    const std::unique_ptr<Decoder>* m_video;
};

// A clock host whose callbacks do nothing; a timeline maximum of 0.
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
    // The top byte is widened before the shift, because data[4] << 24 as an int overflows when the
    // byte is 128 or more.
    size_t psLength = data[1] | data[2] << 8 | data[3] << 16 | size_t(data[4]) << 24;
    data += 5;
    size -= 5;
    if (psLength > size) psLength = size;
    const std::string ps = fuzzfiles::Dir("playback") + "/r.ps";
    Save(ps, data, psLength);
    // Removes the index left by an earlier run, so that with bit 0 set the recording really has no
    // index.
    unlink((ps + "i").c_str());
    if (!(flags & 1)) Save(ps + "i", data + psLength, size - psLength);

    PsFile file;
    if (file.Open(ps, 0, 0) != 0) return 0;
    PsFrameSource reader(&file);
    AlikeFlags alike(reader, (flags >> 5) & 3);
    // Seed bits 5-6 equal to 0 use the reader's own flags.
    FrameSource& indexed = (flags >> 5) & 3 ? static_cast<FrameSource&>(alike) : reader;
    // In the order of play, as the panel reads it (its own table when the cameras are out of
    // step, damaged dates outvoted).
    PlannedFrameSource source(indexed);
    {
        // Reads every entry over all channels; the first failed read abandons the builder, and
        // Finish is still called so the source gets whatever order results.
        PlayOrderBuilder order;
        FrameEntry e;
        const uint32_t total = indexed.GetEntryCount(PS_CHANNEL_ALL);
        for (uint32_t i = 0; i < total; ++i) {
            if (indexed.ReadEntry(PS_CHANNEL_ALL, i, e) != 0) {
                order.Abandon();
                break;
            }
            order.Add(e.channel, e.time);
        }
        source.SetOrder(order.Finish(indexed));
    }

    // Static, so the 2 MiB feed buffer is allocated once and reused by every run.
    static std::vector<uint8_t> buffer(2097152);
    uint16_t panes[16];
    int paneCount = 0;
    std::unique_ptr<Decoder> video[16];
    std::unique_ptr<Samples> audio[16];
    uint16_t audioChannel = NO_AUDIO_CHANNEL;
    // Channels 0-15 become video panes and 16-31 are audio; the first audio channel whose info
    // reads and whose decoder opens is played.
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
            // Every video channel with entries gets a pane, even without a decoder, so paneCount
            // stays at 16 or less.
            panes[paneCount++] = static_cast<uint16_t>(c);
            // Keep picture buffers small: the sizes come from the damaged map.
            if (have && ci.width16 && ci.height16 && ci.width16 <= 45 && ci.height16 <= 36) {
                video[c].reset(new Decoder);
                // The result of Open is not checked here; decode and StreamCoding check IsOpen
                // before using the decoder.
                video[c]->wrapper.Open(ci.streamType, ci.width16 * 16, ci.height16 * 16, 1);
            }
        } else if (have && audioChannel == NO_AUDIO_CHANNEL) {
            audio[c - 16].reset(new Samples);
            if (audio[c - 16]->wrapper.Open(ci.streamType, ci.sampleRate, 0)) audioChannel = static_cast<uint16_t>(c);
        }
    }

    MergedFrameList list;
    list.SetSource(&source);
    // The filter must be set before Recount so the count covers only these panes and the audio
    // channel.
    list.SetFilter(panes, paneCount, audioChannel);
    list.Recount(audioChannel);
    const uint32_t count = list.GetFrameCount();
    int channel, next, diff;
    int64_t found;
    // count and count + 1 probe past the end; count ? count - 1 : 0 avoids wrapping to 4294967295
    // on an empty list.
    for (uint32_t p : {0u, 1u, count / 2, count ? count - 1 : 0, count, count + 1}) {
        list.FindNextFrame(p, +1, false, &channel, &next);
        list.FindNextFrame(p, -1, true, &channel, &next);
        list.FindFrameByTime(p, list.GetFrameTime(p), (flags >> 2) & 1, (flags >> 3) & 1, -1, &diff, &found);
    }
    int64_t clock;
    // The kept position near the middle becomes the playback clock below.
    list.FindKeptPosition(list.GetFrameTime(count / 2), &clock);

    FeedSchedule feed(buffer.data(), static_cast<uint32_t>(buffer.size()));
    StreamCoding coding(video);
    feed.Starts().SetTest(&coding);
    uint32_t nextEntry[16] = {};
    // Maps a play position to its entry inside the channel filter and feeds only video channels
    // with an open decoder; nextEntry carries each channel's progress from one call to the next.
    auto decode = [&](uint32_t p) {
        FrameEntry e;
        if (!source.ReadEntryInSet(p, list.GetChannelFilter(), CHANNEL_FILTER_SIZE, e) || e.channel >= 16) return;
        if (!video[e.channel] || !video[e.channel]->IsOpen()) return;
        FrameEntry target;
        feed.Decode(*video[e.channel], source, e.channel, e.index, (flags >> 4) & 1, false, nextEntry[e.channel],
                    &target);
    };
    // At most eight evenly spread positions: for a count of 20 the step is 3, giving 0, 3, ...,
    // 18.
    const uint32_t step = count / 8 + 1;
    for (uint32_t p = 0; p < count; p += step) decode(p);
    // Played on from the middle, then backwards (a restart at every frame).
    for (uint32_t p = count / 2; p < count && p < count / 2 + 24; ++p) decode(p);
    if (flags & 0x80)
        for (uint32_t p = count / 2 + 24, n = 0; p-- > 0 && n < 24; ++n) decode(p);

    if (audioChannel != NO_AUDIO_CHANNEL) {
        PanelLock lock;
        Idle host;
        // The time function always returns 0, so the clock never advances on its own.
        PlaybackClock playback(list, host, lock, [] { return int64_t(0); });
        playback.InitPlaybackState(audioChannel, true);
        // INVALID_TIME means no kept position was found, so the clock starts at 0.
        playback.SetClock(clock == INVALID_TIME ? 0 : clock);
        SilentDevice device;
        AudioOutput out(device, lock, list, playback);
        out.SetSource(&source);
        // Audio decoders are stored by channel minus 16.
        out.SetDecoder(audioChannel - 16, audio[audioChannel - 16].get());
        out.SetAudioChannelValue(audioChannel);
        uint32_t search = 0;
        // search is passed by reference.
        out.SizeFromFirstPacket(source, search, 8000);
        out.SetFramesPerBuffer(256);
        // Only a started stream gets callbacks: four of 256 frames each, called directly with no
        // input buffer.
        if (out.StartAudio() == 0) {
            std::vector<int16_t> pcm(256);
            PaStreamCallbackTimeInfo ti{0, 1.0, 1.05};
            for (int i = 0; i < 4; ++i) AudioOutput::AudioCallback(nullptr, pcm.data(), pcm.size(), &ti, 0, &out);
            out.StopAudio();
        }
    }
    return 0;
}
