#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <wx/log.h>

#include "playback/AudioOutput.h"
#include "tests/playback/FakeFrameSource.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/playback/NullClockHost.h"
#include "tests/playback/SoundCard.h"

namespace {

using Clock = std::chrono::steady_clock;

// Decodes a fake payload into `samples` samples whose value is the packet's index + 1, noting
// the packets and the threads that decode them.
struct CountingDecoder : SampleDecoder {
    int Decode(int16_t* out, uint32_t outBytes, const uint8_t* data, uint32_t) override {
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_decoded.push_back(static_cast<int>(index));
            m_threads.insert(std::this_thread::get_id());
        }
        if (samples <= 0) return samples;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(samples), outBytes / 2);
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(index + 1);
        return static_cast<int>(n * 2);
    }
    int Reset() override {
        ++resets;
        if (onReset) onReset();
        return historyMs;
    }
    std::vector<int> Decoded() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_decoded;
    }
    void ClearDecoded() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_decoded.clear();
    }
    bool DecodedOn(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads.count(thread) != 0;
    }
    // Set before the decoding ahead starts.
    int samples = 256;
    int historyMs = 0;  // what a restart must decode again, as AAC and G.726 need
    int resets = 0;
    std::function<void()> onReset;

private:
    std::mutex m_lock;
    std::vector<int> m_decoded;
    std::set<std::thread::id> m_threads;
};

// Video channel 0 and audio channel 16, packets every `step` ms from 1000.
struct Rig {
    explicit Rig(int64_t step = 32, int packets = 20)
        : src(Interleave({FakeFrameSource::Gops(0, packets, 10, 1000, step), FakeFrameSource::Gops(16, packets, 1, 1000, step)})),
          clock(list, host, lock,
                [this] {
                    if (onNow) onNow();
                    return now;
                }),
          pa(&lock), audio(pa, lock, list, clock) {
        list.SetSource(&src);
        const uint16_t panes[] = {0};
        list.SetFilter(panes, 1, 16);
        clock.InitPlaybackState(16, true);
        audio.SetSource(&src);
        audio.SetDecoder(0, &decoder);
        audio.SetAudioChannelValue(16);
    }
    // One buffer through the callback, on this thread, once the decoding ahead has settled;
    // returns the samples written.
    std::vector<int16_t> Buffer(unsigned long frames = 256, double latency = 0.0) {
        std::vector<int16_t> out(frames, 0x5555);
        inCallback = true;
        lastResult = PlaySettledBuffer(audio, out, latency);
        inCallback = false;
        return out;
    }

    FakeFrameSource src;
    MergedFrameList list;
    PanelLock lock;
    NullClockHost host;
    int64_t now = 50000;
    std::function<void()> onNow;  // the callback reads the time to anchor the clock
    PlaybackClock clock;
    FakePortAudio pa;
    CountingDecoder decoder;
    AudioOutput audio;
    int lastResult = 0;
    bool inCallback = false;
};

bool AllEqual(const std::vector<int16_t>& v, int16_t value, size_t from = 0, size_t to = SIZE_MAX) {
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        if (v[i] != value) return false;
    return true;
}

// Waits for a condition another thread brings about, at most a generous while.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto end = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The recording as the audio reader sees it: the threads that read it are noted, and the read
// of one packet (and of every one after it) can be held until the test lets it go, as a disk
// that stalls.
class WatchedSource : public FrameSource {
public:
    explicit WatchedSource(FrameSource& inner) : m_inner(inner) {}
    ~WatchedSource() override { Release(); }

    uint32_t GetEntryCount(uint16_t channel) override { return Note(), m_inner.GetEntryCount(channel); }
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override {
        return Note(), m_inner.GetEntryCountInSet(set, count);
    }
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override {
        return Note(), m_inner.ReadEntryInSet(position, set, count, entry);
    }
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override {
        return Note(), m_inner.ReadEntry(channel, index, entry);
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        Note();
        if (index >= holdFrom) {
            std::unique_lock<std::mutex> guard(m_lock);
            m_held = true;
            m_change.notify_all();
            m_change.wait(guard, [this] { return m_released; });
        }
        return m_inner.ReadPayload(channel, index, buffer, capacity, entry, payload, payloadLength);
    }

    bool WaitHeld() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_change.wait_for(guard, std::chrono::seconds(20), [this] { return m_held; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_change.notify_all();
    }
    bool ReadOn(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads.count(thread) != 0;
    }

    uint32_t holdFrom = UINT32_MAX;  // set before the reads begin

private:
    void Note() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads.insert(std::this_thread::get_id());
    }

    FrameSource& m_inner;
    std::mutex m_lock;
    std::condition_variable m_change;
    bool m_held = false, m_released = false;
    std::set<std::thread::id> m_threads;
};

}  // namespace

TEST(AudioOutput, ToleranceWindowFollowsTheBufferLength) {
    struct Case {
        uint32_t frames;
        int64_t ahead;
        bool played;
    } cases[] = {
        {256, 250, true}, {256, 251, false},    // 32 ms buffers: 250 ms
        {1024, 512, true}, {1024, 513, false},  // 128 ms buffers: 4 x 128
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.pa.sampleRate = 8000;
        rig.audio.SetFramesPerBuffer(c.frames);
        rig.audio.SetSampleRate(8000);
        ASSERT_EQ(rig.audio.StartAudio(), 0);
        rig.clock.SetClock(1000 - c.ahead);
        const auto out = rig.Buffer(c.frames);
        EXPECT_EQ(AllEqual(out, 1, 0, 256), c.played) << c.frames << " " << c.ahead;
        EXPECT_EQ(AllEqual(out, 0), !c.played) << c.frames << " " << c.ahead;
        EXPECT_EQ(rig.lastResult, paContinue);
        rig.audio.StopAudio();
    }
}

TEST(AudioOutput, SilenceWhileAheadThenEveryPacketOnceInOrder) {
    Rig rig;
    rig.pa.sampleRate = 8000;
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.clock.SetClock(INVALID_TIME);
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));  // no clock yet
    rig.clock.SetClock(500);
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));  // 500 ms ahead of the clock
    // The clock jumps late: packets are still played one per buffer, none skipped.
    rig.clock.SetClock(1500);
    for (int i = 0; i < 25; ++i) {
        const auto out = rig.Buffer();
        if (i < 20) EXPECT_TRUE(AllEqual(out, static_cast<int16_t>(i + 1))) << i;
        else EXPECT_TRUE(AllEqual(out, 0)) << i;  // past the last packet: silence
    }
    rig.audio.StopAudio();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(rig.decoder.Decoded(), expected);
    EXPECT_EQ(rig.audio.GetDryBuffers(), 0);
}

TEST(AudioOutput, ShortOrFailedDecodesAreZeroFilled) {
    struct Case {
        int samples;
        size_t written;
    } cases[] = {{100, 100}, {0, 0}, {-1, 0}, {400, 256}};
    for (const Case& c : cases) {
        Rig rig;
        rig.decoder.samples = c.samples;
        ASSERT_EQ(rig.audio.StartAudio(), 0);
        rig.clock.SetClock(1000);
        const auto out = rig.Buffer(256);
        EXPECT_TRUE(AllEqual(out, 1, 0, c.written)) << c.samples;
        EXPECT_TRUE(AllEqual(out, 0, c.written)) << c.samples;
        rig.audio.StopAudio();
    }
    // Stopped state and no channel: the output is still written.
    Rig rig;
    rig.audio.SetState(AudioOutput::STATE_STOPPED);
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));
    rig.audio.SetAudioChannelValue(NO_AUDIO_CHANNEL);
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));
    EXPECT_EQ(rig.lastResult, paAbort);
}

TEST(AudioOutput, AnchorsComeFromTheOutputLatency) {
    Rig rig;
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.clock.SetRate(1);
    rig.clock.StepPlayback();  // fresh start: clock 1001
    // The fresh start showed positions 0 and 1 (both at 1000); the sound starts where play
    // started all the same, with the packet at 1000 reaching the speaker 125 ms after the
    // callback.
    rig.Buffer(256, 0.125);
    rig.now += 40;
    rig.clock.StepPlayback();
    EXPECT_EQ(rig.clock.GetMediaAnchor(), 1000 - 125);
    EXPECT_EQ(rig.clock.GetWallAnchor(), 50000);
    EXPECT_EQ(rig.clock.GetClock(), 1000 - 125 + 40);
}

// A decoder that carries state from packet to packet is restarted and given again the packets
// it needs before the stream runs, then decodes the channel in order from there; what was decoded
// ahead for one run is dropped when it stops, so the next run plays from its own start.
TEST(AudioOutput, EveryStartDecodesAgainWhatTheDecoderNeedsThenPlaysOnInOrder) {
    Rig rig(32, 40);
    rig.decoder.historyMs = 100;  // three packets 32 ms apart
    int resetsInCallback = 0;
    rig.decoder.onReset = [&] { resetsInCallback += rig.inCallback; };
    struct Run {
        int first;  // the channel's packet the run starts with
        const char* what;
    } runs[] = {{0, "Play at the start"}, {6, "Play again where Pause left it"}, {20, "Play after a jump forward"},
                {2, "Play after a jump back"}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        rig.clock.SetPosition(uint32_t(2 * r.first));  // video and sound alternate
        rig.decoder.ClearDecoded();
        ASSERT_EQ(rig.audio.StartAudio(), 0);
        rig.clock.SetClock(5000);  // every packet is due
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(AllEqual(rig.Buffer(), static_cast<int16_t>(r.first + i + 1))) << i;
        rig.audio.StopAudio();
        std::vector<int> decoded = rig.decoder.Decoded();
        std::vector<int> expected;
        for (int i = std::max(0, r.first - 3); i < r.first; ++i) expected.push_back(i);
        for (int i = r.first; expected.size() < decoded.size(); ++i) expected.push_back(i);
        EXPECT_EQ(decoded, expected);
        EXPECT_GE(decoded.size(), size_t(r.first - std::max(0, r.first - 3) + 4));
    }
    EXPECT_EQ(rig.decoder.resets, 4);
    EXPECT_EQ(resetsInCallback, 0);
}

// A sound device that takes every buffer the moment it is offered and plays none (ALSA's null
// device as the default) reports media time racing ahead; the clock it drives stays with the
// time that has passed.
TEST(AudioOutput, ADeviceThatDoesNotPaceLeavesTheClockAtRealTime) {
    Rig rig(32, 400);
    rig.pa.sampleRate = 8000;
    rig.audio.SetFramesPerBuffer(256);
    rig.audio.SetSampleRate(8000);
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.clock.SetRate(1);
    rig.clock.StepPlayback();
    const int64_t startClock = rig.clock.GetClock(), startWall = rig.now;
    ASSERT_EQ(startClock, 1001);
    int64_t behind = 0;
    for (int tick = 0; tick < 300; ++tick) {
        for (int i = 0; i < 50; ++i) rig.Buffer(256);
        rig.now += 10;
        rig.clock.StepPlayback();
        const int64_t played = rig.clock.GetClock() - startClock, passed = rig.now - startWall;
        ASSERT_LE(played, passed) << "after " << passed << " ms";
        behind = passed - played;
    }
    EXPECT_LE(behind, 20);  // and keeps up with it
}

TEST(AudioOutput, NoStreamIsLeftOpen) {
    Rig rig;
    rig.audio.SetAudioChannelValue(NO_AUDIO_CHANNEL);  // the probe at construction
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.audio.StopAudio();
    EXPECT_EQ(rig.pa.openStreams, 0);
    EXPECT_FALSE(rig.audio.HasStream());
    // A stream that ended itself (callback returned abort) is closed too, by a stop or by
    // the next start.
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.pa.active = false;
    rig.audio.StopAudio();
    EXPECT_EQ(rig.pa.openStreams, 0);
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.pa.active = false;
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    EXPECT_EQ(rig.pa.openStreams, 1);
    rig.audio.StopAudio();
    EXPECT_EQ(rig.audio.GetState(), AudioOutput::STATE_STOPPED);
    // Failures to open leave nothing open and report failure, why in words.
    rig.pa.failOpen = true;
    {
        struct Said : wxLog {
            void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override { text += message; }
            wxString text;
        } said;
        wxLog* before = wxLog::SetActiveTarget(&said);
        EXPECT_EQ(rig.audio.StartAudio(), 1);
        wxLog::SetActiveTarget(before);
        EXPECT_EQ(said.text, "Sound cannot be played: the sound device could not be opened (fake error).");
    }
    rig.pa.failOpen = false;
    rig.pa.hasDevice = false;
    EXPECT_EQ(rig.audio.StartAudio(), 1);
    EXPECT_EQ(rig.pa.openStreams, 0);
}

TEST(AudioOutput, StopReturnsPromptlyWhenTheFinishedCallbackNeverComes) {
    Rig rig;
    rig.pa.callFinished = false;
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    rig.audio.StopAudio();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 2500);
    EXPECT_FALSE(rig.audio.HasStream());
}

TEST(AudioOutput, StopWhileTheCallbackThreadRunsMakesNoCallUnderTheLock) {
    Rig rig(32, 2000);
    rig.pa.runThread = true;
    rig.clock.SetClock(1000);
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    EXPECT_TRUE(WaitFor([&] { return rig.pa.callbacks >= 20; }));
    rig.audio.StopAudio();
    EXPECT_EQ(rig.pa.callsUnderLock, 0);
    EXPECT_EQ(rig.pa.openStreams, 0);
}

TEST(AudioOutput, AStopArrivingDuringACallbackStaysAStop) {
    Rig rig;
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    rig.clock.SetClock(1000);
    // StopAudio runs on the GUI thread without the lock, so it can land while a callback runs:
    // here as it takes the time for the anchors.
    rig.onNow = [&] {
        if (rig.inCallback) rig.audio.SetState(AudioOutput::STATE_STOPPED);
    };
    const int64_t anchor = rig.clock.GetMediaAnchor();
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));
    EXPECT_EQ(rig.audio.GetState(), AudioOutput::STATE_STOPPED);
    rig.onNow = nullptr;
    EXPECT_TRUE(AllEqual(rig.Buffer(), 0));  // and later buffers stay silent
    rig.audio.StopAudio();
}

// The sound card's thread only takes decoded packets out: it neither reads the recording nor
// decodes, so a disk that stalls is heard as silence (counted) and the sound card is never kept
// waiting; once the read comes back the sound goes on where it stopped, no packet skipped.
TEST(AudioOutput, TheSoundCardsThreadPlaysOnWhileTheDiskHoldsARead) {
    Rig rig(32, 60);
    WatchedSource watched(rig.src);
    watched.holdFrom = 20;
    rig.audio.SetSource(&watched);
    rig.pa.runThread = true;
    rig.pa.sampleRate = 8000;
    std::mutex playedLock;
    std::vector<int> played;  // the packet each buffer played, 0 for silence
    rig.pa.onBuffer = [&](const std::vector<int16_t>& out) {
        std::lock_guard<std::mutex> guard(playedLock);
        played.push_back(out[0]);
    };
    const auto playedSoFar = [&] {
        std::lock_guard<std::mutex> guard(playedLock);
        return played;
    };
    rig.clock.SetClock(INT64_C(1) << 40);  // every packet is due
    rig.audio.SetFramesPerBuffer(256);
    rig.audio.SetSampleRate(8000);
    ASSERT_EQ(rig.audio.StartAudio(), 0);
    ASSERT_TRUE(watched.WaitHeld());
    const int callbacksWhenHeld = rig.pa.callbacks;
    EXPECT_TRUE(WaitFor([&] { return rig.pa.callbacks >= callbacksWhenHeld + 40; }))
        << "the sound card was kept waiting by the read: " << rig.pa.callbacks - callbacksWhenHeld
        << " buffers since it began";
    EXPECT_GE(rig.audio.GetDryBuffers(), 10);
    watched.Release();
    EXPECT_TRUE(WaitFor([&] {
        const auto p = playedSoFar();
        return std::find(p.begin(), p.end(), 60) != p.end();
    }));
    rig.audio.StopAudio();

    std::vector<int> sounding, expected;
    for (int v : playedSoFar())
        if (v != 0) sounding.push_back(v);
    for (int i = 1; i <= 60; ++i) expected.push_back(i);
    EXPECT_EQ(sounding, expected);
    const std::thread::id card = rig.pa.callbackThread;
    EXPECT_FALSE(watched.ReadOn(card));
    EXPECT_FALSE(rig.decoder.DecodedOn(card));
}
