#include <gtest/gtest.h>

#include <algorithm>

#include "playback/PlaybackClock.h"
#include "tests/playback/FakeFrameSource.h"

namespace {

// The world outside the clock, recorded; time moves only when the test moves it.
struct Sim : PlaybackClockHost {
    explicit Sim(std::vector<FakeEntry> entries, std::vector<uint16_t> panes = {0})
        : src(std::move(entries)), clock(list, *this, lock, [this] { return now; }) {
        list.SetSource(&src);
        list.SetFilter(panes.data(), static_cast<int>(panes.size()), NO_AUDIO_CHANNEL);
        clock.InitPlaybackState(NO_AUDIO_CHANNEL, false);
    }
    void DecodeChannel(uint16_t channel, uint32_t position) override {
        FrameEntry e;
        src.ReadEntryInSet(position, list.GetChannelFilter(), CHANNEL_FILTER_SIZE, e);
        EXPECT_EQ(e.channel, channel);
        if (unreadableFrom >= 0 && position >= unreadableFrom) {
            if (unreadable < 0 || position < unreadable) unreadable = position;
            return;
        }
        shown.push_back(static_cast<int>(position));
        shownAt.push_back(now);
    }
    int64_t TakeUnreadablePosition() override {
        const int64_t p = unreadable;
        unreadable = -1;
        return p;
    }
    void SetTimelineValue(uint32_t p) override { timeline = p; }
    uint32_t GetTimelineMaximum() override { return list.GetFrameCount(); }
    void UpdateTimeDisplay(int64_t t) override { label = t; ++labelUpdates; }
    void StopPlayback() override {
        stopped = true;
        timerRunning = false;
        clock.Stop();
    }
    void StartTimer(int ms) override {
        timerMs = ms;
        timerRunning = true;
    }

    void Start(int rate) {
        stopped = false;
        clock.Stop();
        clock.SetRate(rate);
        timerMs = 10;
        timerRunning = true;
    }
    // Runs timer ticks until playback stops or the time limit passes.
    void Run(int64_t until) {
        while (!stopped && now < until) {
            now += timerMs + 1 + lateMs;  // timers fire a little late, never early
            if (clock.StepPlayback() != 0) StopPlayback();
        }
    }

    FakeFrameSource src;
    MergedFrameList list;
    PanelLock lock;
    int64_t now = 100000;
    PlaybackClock clock;
    std::vector<int> shown;
    std::vector<int64_t> shownAt;
    uint32_t timeline = 0;
    int64_t label = INVALID_TIME;
    int labelUpdates = 0;
    bool stopped = false;
    int timerMs = 10;
    bool timerRunning = false;
    int lateMs = 0;               // more, when the window thread is busy
    int64_t unreadableFrom = -1;  // packets from this position on are not in the file
    int64_t unreadable = -1;
};

// The frames shown, each once: the end of play shows the frame on screen again.
std::vector<int> Distinct(std::vector<int> shown) {
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(PlaybackClock, WaitsOfTenMillisecondsOrMoreUseOneTimerPeriod) {
    Sim sim(FakeFrameSource::Gops(0, 10, 10, 1000, 40));
    sim.Start(1);
    sim.clock.SetPosition(0);
    sim.now += 10;
    sim.clock.StepPlayback();  // fresh start: clock = 1001, frame 0 shown at once
    EXPECT_EQ(sim.shown, (std::vector<int>{0}));
    sim.now += 14;             // clock 1015, frame 1 (1040) is 25 ms ahead
    sim.clock.StepPlayback();
    EXPECT_EQ(sim.timerMs, 25);
    EXPECT_TRUE(sim.clock.GetShowNow());
    EXPECT_EQ(sim.shown.size(), 1u);
    sim.now += 26;  // timers fire a little late, never early
    sim.clock.StepPlayback();
    EXPECT_EQ(sim.shown, (std::vector<int>{0, 1}));
    EXPECT_EQ(sim.timerMs, 10);
}

TEST(PlaybackClock, RealTimePlayShowsEveryFrameInOrderOnTime) {
    Sim sim(FakeFrameSource::Gops(0, 50, 10, 1000, 40));
    sim.Start(1);
    const int64_t start = sim.now;
    sim.Run(start + 5000);
    EXPECT_EQ(sim.shown, Range(0, 50));  // play ends on the last frame
    EXPECT_TRUE(sim.stopped);
    EXPECT_EQ(sim.timeline, 49u);
    EXPECT_EQ(sim.clock.GetPosition(), 49u);
    for (size_t i = 1; i < sim.shown.size(); ++i) {
        const int64_t due = start + 10 + 40 * static_cast<int64_t>(i) - 1;
        EXPECT_GE(sim.shownAt[i], due) << i;
        EXPECT_LE(sim.shownAt[i], due + 10) << i;
    }
}

// A timer fires no earlier than asked, but within the same millisecond of the clock: the tick
// armed for a frame finds the clock at the frame's time, and shows it then, not a tick later.
TEST(PlaybackClock, ATimerFiringOnTheMillisecondShowsItsFrame) {
    for (int gapMs : {40, 200}) {
        Sim sim(FakeFrameSource::Gops(0, 30, 10, 1000, gapMs));
        sim.Start(1);
        sim.clock.SetPosition(0);
        int ticks = 0;
        while (!sim.stopped && ticks < 1000) {
            sim.now += sim.timerMs;
            ++ticks;
            if (sim.clock.StepPlayback() != 0) sim.StopPlayback();
        }
        SCOPED_TRACE(gapMs);
        EXPECT_EQ(sim.shown, Range(0, 30));
        // One tick that arms the wait, one that shows.
        EXPECT_LE(ticks, 2 * 30 + 2);
        for (size_t i = 1; i < sim.shownAt.size(); ++i)
            EXPECT_LE(sim.shownAt[i] - sim.shownAt[i - 1], gapMs) << i;
    }
}

TEST(PlaybackClock, GapsAreShortenedToTheTimelapseInterval) {
    struct Case {
        int timelapse;
        int64_t gap;
        int64_t maxWait;
    } cases[] = {
        {1, 600000, 1000 + 60},        // ten minutes in one second
        {5, 600000, 5000 + 60},
        {0, 600000, 34 + 60},
        {1, 800, 800 + 60},             // shorter than the interval: waited for
        {86400, 600000, 600000 + 60},   // real time: only gaps over a day are shortened
    };
    for (const Case& c : cases) {
        std::vector<FakeEntry> e = {{0, 1000}, {0, 1040}, {0, 1040 + c.gap}, {0, 1080 + c.gap}};
        Sim sim(e);
        sim.clock.SetTimelapseSeconds(c.timelapse);
        sim.Start(1);
        sim.Run(sim.now + 1000000);
        ASSERT_EQ(sim.shown, (std::vector<int>{0, 1, 2, 3})) << c.timelapse;
        EXPECT_LE(sim.shownAt[2] - sim.shownAt[1], c.maxWait) << c.timelapse << " " << c.gap;
        EXPECT_GE(sim.shownAt[2] - sim.shownAt[1], std::min<int64_t>(c.gap, c.timelapse ? c.timelapse * 1000 : 34) - 20);
    }
}

TEST(PlaybackClock, FastRatesSkipLateFramesWithoutDecoding) {
    Sim sim(FakeFrameSource::Gops(0, 400, 25, 1000, 40));
    sim.Start(8);
    sim.Run(sim.now + 3000);
    EXPECT_TRUE(sim.stopped);
    EXPECT_LT(sim.shown.size(), 400u);
    EXPECT_GT(sim.shown.size(), 10u);
    EXPECT_EQ(sim.timeline, 399u);  // the whole list was passed, and play ends on its last frame
    EXPECT_EQ(sim.shown.back(), 399);
    for (size_t i = 1; i < sim.shown.size(); ++i) EXPECT_GT(sim.shown[i], sim.shown[i - 1]);
    // Rate 1 never skips.
    Sim one(FakeFrameSource::Gops(0, 60, 25, 1000, 40));
    one.Start(1);
    one.now += 500;  // a late tick
    one.Run(one.now + 5000);
    EXPECT_EQ(one.shown, Range(0, 60));
}

TEST(PlaybackClock, StopsAtEitherEnd) {
    // Forward from past the end: the end rule stops at once, on the last frame.
    Sim fwd(FakeFrameSource::Gops(0, 10, 10, 1000, 40));
    fwd.clock.SetPosition(10);
    fwd.Start(1);
    fwd.Run(fwd.now + 1000);
    EXPECT_TRUE(fwd.stopped);
    EXPECT_EQ(fwd.timeline, 9u);
    EXPECT_EQ(fwd.shown, (std::vector<int>{9}));

    // Reverse leaves each frame for the one before it down to the first, and stops on it.
    Sim rev(FakeFrameSource::Gops(0, 10, 10, 1000, 40));
    rev.clock.SetPosition(9);
    rev.Start(-1);
    rev.Run(rev.now + 2000);
    EXPECT_TRUE(rev.stopped);
    EXPECT_EQ(rev.clock.GetPosition(), 0u);
    EXPECT_EQ(rev.timeline, 0u);
    EXPECT_EQ(Distinct(rev.shown), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));

    // Rewinding fast skips frames, but also ends on the first one.
    Sim rew(FakeFrameSource::Gops(0, 200, 10, 1000, 40));
    rew.clock.SetPosition(199);
    rew.Start(-4);
    rew.Run(rew.now + 5000);
    EXPECT_TRUE(rew.stopped);
    EXPECT_EQ(rew.clock.GetPosition(), 0u);
    EXPECT_EQ(rew.shown.back(), 0);
}

// Skipping fast to either end passes over frames of every camera: play ends with each camera
// on its frame at that end (its first or last), not on the frame it was left on while skipping.
TEST(PlaybackClock, FastPlayEndsWithEveryCameraOnItsFrameAtTheEnd) {
    for (int rate : {-8, -4, 8})
    for (int late : {40, 130, 250, 400}) {
        SCOPED_TRACE("rate " + std::to_string(rate) + " late " + std::to_string(late));
        std::vector<std::vector<FakeEntry>> cameras;
        for (uint16_t c = 0; c < 3; ++c) cameras.push_back(FakeFrameSource::Gops(c, 300, 25, 1000 + c, 40));
        const std::vector<FakeEntry> entries = Interleave(cameras);
        Sim sim(entries, {0, 1, 2});
        sim.clock.SetPosition(rate < 0 ? 3 * 200 : 3 * 100);
        sim.lateMs = late;  // a busy window thread: play skips
        sim.Start(rate);
        sim.Run(sim.now + 10000);
        ASSERT_TRUE(sim.stopped);
        int last[3] = {-1, -1, -1};
        for (int p : sim.shown) last[entries[size_t(p)].channel] = p;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(last[c], rate < 0 ? c : 3 * 299 + c) << c;
    }
}

TEST(PlaybackClock, SingleEntryAndEmptyLists) {
    Sim one({{0, 1000}});
    one.Start(1);
    one.Run(one.now + 100);
    EXPECT_TRUE(one.stopped);
    EXPECT_EQ(one.timeline, 0u);
    EXPECT_EQ(one.shown, (std::vector<int>{0}));
    Sim none({{1, 1000}});  // nothing of channel 0
    none.Start(1);
    EXPECT_EQ(none.clock.StepPlayback(), 1);
}

TEST(PlaybackClock, RateZeroTicksShowOnlyTheFrameAtTheClock) {
    Sim sim(FakeFrameSource::Gops(0, 10, 10, 1000, 40));
    sim.clock.SetClock(1000);
    sim.clock.StepPlayback();  // the tick GoToStart makes: the first frame only
    EXPECT_EQ(sim.shown, (std::vector<int>{0}));
    EXPECT_EQ(sim.label, 1000);
    const int labels = sim.labelUpdates;
    sim.now += 5000;
    sim.clock.StepPlayback();
    sim.clock.StepPlayback();
    EXPECT_EQ(sim.shown, (std::vector<int>{0}));  // the clock does not move at rate 0
    EXPECT_EQ(sim.labelUpdates, labels + 2);
    EXPECT_EQ(sim.label, 1001);
}

TEST(PlaybackClock, AudioAnchorsDriveTheClockAtRateOneButNeverAheadOfRealTime) {
    std::vector<FakeEntry> e = Interleave({FakeFrameSource::Gops(0, 20, 10, 1000, 40), FakeFrameSource::Gops(16, 20, 1, 1000, 40)});
    Sim sim(e, {0});
    sim.list.SetFilter(std::vector<uint16_t>{0}.data(), 1, 16);
    sim.clock.InitPlaybackState(16, true);
    EXPECT_TRUE(sim.clock.AudioDrivesClock());
    sim.Start(1);
    sim.now += 10;
    sim.clock.StepPlayback();  // fresh start: 1001
    {
        std::lock_guard<PanelLock> g(sim.lock);
        sim.clock.SetAudioAnchors(sim.now + 5, 990);  // the sound card says: 990 plays 5 ms from now
    }
    sim.now += 10;
    sim.clock.StepPlayback();
    EXPECT_EQ(sim.clock.GetClock(), 995);
    {
        std::lock_guard<PanelLock> g(sim.lock);
        sim.clock.SetAudioAnchors(sim.now + 5, 1300);  // 300 ms on within 15 ms
    }
    sim.now += 10;
    sim.clock.StepPlayback();
    EXPECT_EQ(sim.clock.GetClock(), 1001 + 20);  // as far as the time passed since play started
}

TEST(PlaybackClock, EveryRateBothWaysRunsInOrderAcrossAGapAndStopsAtTheEnd) {
    // 100 frames 40 ms apart, a ten-minute hole, 100 more.
    std::vector<FakeEntry> e = FakeFrameSource::Gops(0, 100, 25, 1000, 40);
    for (const FakeEntry& f : FakeFrameSource::Gops(0, 100, 25, 1000 + 4000 + 600000, 40)) e.push_back(f);
    for (int rate : {1, 2, 4, 8, 16, -1, -2, -4, -8, -16}) {
        Sim sim(e);
        sim.clock.SetTimelapseSeconds(1);
        const bool fwd = rate > 0;
        sim.clock.SetPosition(fwd ? 0 : 199);
        sim.Start(rate);
        const int64_t start = sim.now;
        sim.Run(start + 60000);
        ASSERT_TRUE(sim.stopped) << rate;
        EXPECT_FALSE(sim.timerRunning) << rate;  // a tick after the end would move the position on
        EXPECT_EQ(sim.clock.GetPosition(), fwd ? 199u : 0u) << rate;
        ASSERT_FALSE(sim.shown.empty()) << rate;
        EXPECT_EQ(sim.shown.back(), fwd ? 199 : 0) << rate;  // play ends on the frame at the end
        const std::vector<int> shown = Distinct(sim.shown);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_TRUE(fwd ? shown[i] > shown[i - 1] : shown[i] < shown[i - 1]) << rate << " " << i;
        // 8 s of pictures at the rate plus about one interval for the hole.
        const int64_t took = sim.now - start;
        EXPECT_LE(took, 8000 / std::abs(rate) + 1000 / std::abs(rate) + 200) << rate;
        EXPECT_GE(took, 8000 / std::abs(rate) - 200) << rate;
        if (std::abs(rate) == 1) {
            EXPECT_EQ(sim.shown.size(), 200u) << rate;
        }
    }
}

TEST(PlaybackClock, GapsAreShortenedWhenSoundDrivesTheClock) {
    // Sound and pictures both stop for ten minutes; no packet is near the clock, so the sound
    // card reports nothing new during the hole.
    std::vector<FakeEntry> e = Interleave({FakeFrameSource::Gops(0, 10, 10, 1000, 40), FakeFrameSource::Gops(16, 10, 1, 1000, 40),
                                           FakeFrameSource::Gops(0, 10, 10, 601400, 40), FakeFrameSource::Gops(16, 10, 1, 601400, 40)});
    Sim sim(e, {0});
    sim.list.SetFilter(std::vector<uint16_t>{0}.data(), 1, 16);
    sim.clock.InitPlaybackState(16, true);
    sim.clock.SetTimelapseSeconds(1);
    ASSERT_TRUE(sim.clock.AudioDrivesClock());
    sim.Start(1);
    sim.Run(sim.now + 20000);
    ASSERT_EQ(sim.shown.size(), 20u);  // the last entry is sound, so every picture is shown
    EXPECT_LE(sim.shownAt[10] - sim.shownAt[9], 1000 + 60);
    EXPECT_TRUE(sim.stopped);
}

TEST(PlaybackClock, PausingLeavesThePositionOnTheFrameShownLast) {
    // A step from the paused position must go to the picture next to the one on screen.
    struct Case {
        int rate;
        bool sound;
    } cases[] = {{1, false}, {4, false}, {-1, false}, {-4, false}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.sound ? " with sound" : ""));
        std::vector<FakeEntry> e = FakeFrameSource::Gops(0, 100, 10, 1000, 40);
        if (c.sound) e = Interleave({e, FakeFrameSource::Gops(16, 100, 1, 1010, 40)});
        Sim sim(e);
        if (c.sound) {
            sim.list.SetFilter(std::vector<uint16_t>{0}.data(), 1, 16);
            sim.clock.InitPlaybackState(16, true);
        }
        const uint32_t count = sim.list.GetFrameCount();
        sim.clock.SetPosition(c.rate > 0 ? 0 : count - 1);
        sim.Start(c.rate);
        sim.Run(sim.now + 1500 / std::abs(c.rate));
        ASSERT_FALSE(sim.stopped);
        ASSERT_GT(sim.shown.size(), 10u);
        sim.StopPlayback();
        EXPECT_EQ(sim.clock.GetPosition(), static_cast<uint32_t>(sim.shown.back()));
        EXPECT_EQ(sim.timeline, static_cast<uint32_t>(sim.shown.back()));
        const int64_t shownTime = sim.list.GetFrameTime(static_cast<uint32_t>(sim.shown.back()));
        EXPECT_EQ(sim.label, shownTime);
        EXPECT_EQ(sim.clock.GetClock(), shownTime);
    }
}

TEST(PlaybackClock, PausingWhileSkippingNamesTheFrameShown) {
    // Skipping names the frame it skips to before that frame is shown; a pause in between must
    // leave the label and the clock on the picture on screen.
    struct Case {
        int rate, stepMs, lateMs;
    } cases[] = {{-4, 1000, 150}, {4, 1000, 150}, {-8, 40, 60}, {16, 40, 30}, {-2, 1000, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", frames " + std::to_string(c.stepMs) + " ms apart");
        Sim sim(FakeFrameSource::Gops(0, 600, 30, 1000, c.stepMs));
        sim.lateMs = c.lateMs;
        sim.clock.SetPosition(c.rate > 0 ? 0 : 599);
        int mismatches = 0;
        for (int pause = 0; pause < 40 && !sim.stopped; ++pause) {
            sim.Start(c.rate);
            // Pauses after one tick to a few, in turn.
            sim.Run(sim.now + (pause % 4 + 1) * (c.lateMs + 11));
            if (sim.stopped || sim.shown.empty()) break;
            sim.StopPlayback();
            sim.stopped = false;
            const int64_t shownTime = sim.list.GetFrameTime(static_cast<uint32_t>(sim.shown.back()));
            if (sim.label != shownTime || sim.clock.GetClock() != shownTime) ++mismatches;
            EXPECT_EQ(sim.clock.GetPosition(), static_cast<uint32_t>(sim.shown.back()));
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PlaybackClock, PlayStopsOnTheLastFrameBeforePacketsThatAreNotThere) {
    for (int rate : {1, 4, 64}) {  // at 64 skipping passes over where the file ends
        SCOPED_TRACE(rate);
        Sim sim(FakeFrameSource::Gops(0, 50, 10, 1000, 40));
        sim.unreadableFrom = 40;
        sim.Start(rate);
        sim.Run(sim.now + 5000);
        ASSERT_TRUE(sim.stopped);
        ASSERT_FALSE(sim.shown.empty());
        EXPECT_LT(sim.shown.back(), 40);
        EXPECT_EQ(sim.clock.GetPosition(), static_cast<uint32_t>(sim.shown.back()));
        EXPECT_EQ(sim.timeline, static_cast<uint32_t>(sim.shown.back()));
        if (rate == 1) {
            EXPECT_EQ(sim.shown.back(), 39);
        }
        for (int p : sim.shown) EXPECT_LT(p, 40);
        // Playing again stops there again.
        const size_t shown = sim.shown.size();
        sim.Start(rate);
        sim.Run(sim.now + 5000);
        EXPECT_TRUE(sim.stopped);
        EXPECT_EQ(sim.clock.GetPosition(), static_cast<uint32_t>(sim.shown.back()));
        EXPECT_LE(sim.shown.size(), shown + 1);
    }
}
