// Where seeks go and what each pane's camera shows after them, on index tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "playback/FeedSchedule.h"
#include "playback/MergedFrameList.h"
#include "playback/SeekPlanner.h"
#include "tests/playback/FakeFrameSource.h"

namespace {

constexpr int64_t kStart = 1000000;

// Cameras 0, 1 and 2, frames 40 ms apart, camera c c ms late, in time order: position 3n + c is
// camera c's frame n.
struct Panes {
    explicit Panes(std::vector<FakeEntry> entries, std::vector<uint16_t> cameras = {0, 1, 2})
        : source(std::move(entries)), planner(list, first, shown) {
        list.SetSource(&source);
        list.SetFilter(cameras.data(), int(cameras.size()), NO_AUDIO_CHANNEL);
        list.Recount(NO_AUDIO_CHANNEL);
        for (int64_t& t : first) t = INVALID_TIME;
        for (uint16_t c = 0; c < VIDEO_CHANNELS; ++c) {
            FrameEntry e;
            if (source.ReadEntry(c, 0, e) == 0) first[c] = e.time;
        }
    }
    static std::vector<FakeEntry> Cameras(int frames, int64_t start = kStart) {
        std::vector<std::vector<FakeEntry>> cameras;
        for (uint16_t c = 0; c < 3; ++c) cameras.push_back(FakeFrameSource::Gops(c, frames, 12, start + c, 40));
        return Interleave(cameras);
    }
    // The shown pictures a plan leaves, as the panel applies it.
    void Apply(const SeekPlan& plan) {
        for (const PaneStep& s : plan.steps) {
            if (s.kind == PaneStep::NO_PICTURE) {
                shown[s.channel] = ShownPicture();
                continue;
            }
            FrameEntry e;
            ASSERT_NE(list.GetFrameTime(s.position, MergedFrameList::MERGED_LIST, nullptr, &e), INVALID_TIME);
            shown[s.channel] = ShownPicture{e.index, e.time};
        }
    }

    FakeFrameSource source;
    MergedFrameList list;
    int64_t first[MAX_CHANNELS];
    ShownPicture shown[MAX_CHANNELS];
    SeekPlanner planner;
};

std::vector<PaneStep> Decodes(std::vector<std::pair<uint16_t, uint32_t>> v) {
    std::vector<PaneStep> steps;
    for (auto& p : v) steps.push_back({PaneStep::DECODE, p.first, p.second});
    return steps;
}

}  // namespace

TEST(SeekPlanner, KeptTimeIsTheFrameOnScreenOrTheClock) {
    struct Case {
        int64_t clock, positionTime, kept;
    } cases[] = {
        {5000, 4000, 5000},                     // paused between frames: the clock
        {4001, 4000, 4000},                     // a jump forward leaves the clock a millisecond after
        {3999, 4000, 4000},                     // and a jump back a millisecond before
        {INVALID_TIME, 4000, 4000},             // nothing played yet
        {5000, INVALID_TIME, 5000},
        {INVALID_TIME, INVALID_TIME, INVALID_TIME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeekPlanner::KeptTime(c.clock, c.positionTime), c.kept) << c.clock << " " << c.positionTime;
}

// A jump brings every camera to its frame within a second on the jump's side of the target; the
// clock a millisecond to that side, the label the target's own time.
TEST(SeekPlanner, JumpsShowEveryCameraAtTheTarget) {
    Panes p(Panes::Cameras(100));
    struct Case {
        const char* what;
        uint32_t current, target;
        int direction;
        std::vector<PaneStep> steps;
    } cases[] = {
        {"forward onto camera 0's frame 50", 3, 150, +1, Decodes({{0, 150}, {1, 151}, {2, 152}})},
        {"forward onto camera 2's frame 50", 3, 152, +1, Decodes({{2, 152}, {0, 153}, {1, 154}})},
        {"backward onto camera 0's frame 20", 200, 60, -1, Decodes({{0, 60}, {2, 59}, {1, 58}})},
        // Camera 2 starts after the target: none of it, then its first frame a millisecond on.
        {"backward onto camera 1's frame 0", 200, 1, -1,
         {{PaneStep::DECODE, 1, 1}, {PaneStep::DECODE, 0, 0}, {PaneStep::NO_PICTURE, 2, 1}, {PaneStep::DECODE, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeekPlan plan = p.planner.GoTo(c.current, c.target);
        ASSERT_EQ(plan.kind, SeekPlan::SHOW);
        const int64_t t = p.list.GetFrameTime(c.target);
        EXPECT_EQ(plan.position, c.target);
        EXPECT_EQ(plan.direction, c.direction);
        EXPECT_EQ(plan.clock, t + c.direction);
        EXPECT_EQ(plan.label, t);
        EXPECT_EQ(plan.steps, c.steps);
    }
    EXPECT_EQ(p.planner.GoTo(40, 40).kind, SeekPlan::NOTHING);
    p.source.failAtSetPosition = 90;
    const SeekPlan unreadable = p.planner.GoTo(40, 90);
    EXPECT_EQ(unreadable.kind, SeekPlan::UNREADABLE);
    EXPECT_EQ(unreadable.position, 40u);  // the slider goes back
}

// Go to Begin shows each camera's first frame within a second of the first entry; a camera that
// starts later shows none. Unreadable, nothing moves.
TEST(SeekPlanner, StartShowsEveryCamerasFirstFrame) {
    std::vector<FakeEntry> entries = Panes::Cameras(60);
    for (FakeEntry& e : entries)
        if (e.channel == 2) e.time += 1500;  // camera 2 starts 1.5 s late
    std::stable_sort(entries.begin(), entries.end(), [](const FakeEntry& a, const FakeEntry& b) { return a.time < b.time; });
    Panes p(entries);
    const SeekPlan plan = p.planner.Start();
    ASSERT_EQ(plan.kind, SeekPlan::SHOW);
    EXPECT_EQ(plan.position, 0u);
    EXPECT_EQ(plan.label, kStart);
    EXPECT_EQ(plan.clock, kStart + 1);
    EXPECT_EQ(plan.steps, Decodes({{0, 0}, {1, 1}}));
    p.source.failAtSetPosition = 0;
    EXPECT_EQ(p.planner.Start().kind, SeekPlan::UNREADABLE);
}

// A rebuilt list keeps the time: each camera its frame at or before it; with nothing at or before
// it, each camera's first frame when that comes within a second.
TEST(SeekPlanner, RebuiltListKeepsTheTime) {
    Panes p(Panes::Cameras(50, kStart + 2000));
    struct Case {
        const char* what;
        int64_t keep;
        uint32_t position;
        int64_t clock;
        std::vector<PaneStep> steps;
    } cases[] = {
        {"between frames", kStart + 2000 + 40 * 10 + 20, 32, kStart + 2000 + 40 * 10 + 2,
         Decodes({{2, 32}, {1, 31}, {0, 30}})},
        {"on a frame", kStart + 2000 + 40 * 10, 30, kStart + 2000 + 40 * 10, Decodes({{0, 30}, {2, 29}, {1, 28}})},
        {"before the first, within a second", kStart + 1500, 0, kStart + 1500, Decodes({{0, 0}, {1, 1}, {2, 2}})},
        {"before the first, further", kStart, 0, kStart, {}},
        {"no time: the start", INVALID_TIME, 0, kStart + 2000,
         {{PaneStep::DECODE, 0, 0}, {PaneStep::NO_PICTURE, 1, 0}, {PaneStep::NO_PICTURE, 2, 0}, {PaneStep::DECODE, 1, 1},
          {PaneStep::DECODE, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeekPlan plan = p.planner.Rebuilt(c.keep);
        ASSERT_EQ(plan.kind, SeekPlan::SHOW);
        EXPECT_EQ(plan.position, c.position);
        EXPECT_EQ(plan.clock, c.clock);
        EXPECT_EQ(plan.label, c.clock);
        EXPECT_EQ(plan.steps, c.steps);
    }
}

// Play that reached an end stops on the last (first) video frame there, every camera on its
// frame at that end; an entry that cannot be read on the way leaves things as they are.
TEST(SeekPlanner, PlayEndsOnEveryCamerasFrameAtTheEnd) {
    Panes p(Panes::Cameras(30));
    const SeekPlan forward = PlanPlayEnd(p.list, 60, +1, p.first);
    ASSERT_EQ(forward.kind, SeekPlan::SHOW);
    EXPECT_EQ(forward.position, 89u);
    EXPECT_EQ(forward.clock, p.list.GetFrameTime(89) + 1);
    EXPECT_EQ(forward.steps, Decodes({{2, 89}, {1, 88}, {0, 87}}));
    const SeekPlan backward = PlanPlayEnd(p.list, 20, -1, p.first);
    ASSERT_EQ(backward.kind, SeekPlan::SHOW);
    EXPECT_EQ(backward.position, 0u);
    EXPECT_EQ(backward.clock, kStart - 1);
    EXPECT_EQ(backward.steps, Decodes({{0, 0}, {1, 1}, {2, 2}}));
    p.source.failAtSetPosition = 70;
    EXPECT_EQ(PlanPlayEnd(p.list, 60, +1, p.first).kind, SeekPlan::NOTHING);
}

// A file cut before its index ends: a jump past the cut shows every camera's last frame before
// it, as play ends there.
TEST(SeekPlanner, JumpPastTheCutEndsOnTheLastPacketThere) {
    Panes p(Panes::Cameras(40));
    p.source.cutAtEntry = 61;
    std::vector<uint8_t> buffer(4096);
    for (uint32_t target : {61u, 75u, 119u}) {
        SCOPED_TRACE(target);
        const SeekPlan plan = p.planner.CutShort(target, +1, buffer.data(), uint32_t(buffer.size()));
        ASSERT_EQ(plan.kind, SeekPlan::SHOW);
        EXPECT_EQ(plan.position, 60u);
        EXPECT_EQ(plan.label, p.list.GetFrameTime(60));
        EXPECT_EQ(plan.steps, Decodes({{0, 60}, {2, 59}, {1, 58}}));
    }
}

// What a pane shows after a decode: the target's picture, the one before, or none.
TEST(SeekPlanner, PaneKeepsOrBlanksItsPictureAfterADecode) {
    const ShownPicture before{7, 5000};
    FrameEntry target;
    target.channel = 0;
    target.index = 9;
    target.time = 5080;
    FrameEntry unread;  // the target could not be read
    struct Case {
        const char* what;
        FeedSchedule::Result result;
        const FrameEntry& target;
        bool changed;
        ShownPicture after;
    } cases[] = {
        {"shown", FeedSchedule::RESULT_SHOWN, target, true, {9, 5080}},
        {"no picture came out", FeedSchedule::RESULT_NO_PICTURE, target, true, {}},
        {"no key picture, nothing fed", FeedSchedule::RESULT_NO_PICTURE, target, false, {}},
        {"read error after feeding", FeedSchedule::RESULT_READ_ERROR, target, true, {}},
        {"read error before feeding", FeedSchedule::RESULT_READ_ERROR, target, false, before},
        {"target unreadable", FeedSchedule::RESULT_NOT_DECODED, unread, false, before},
    };
    for (const Case& c : cases) {
        const ShownPicture after = FeedSchedule::ShownAfter(before, c.result, c.target, c.changed);
        EXPECT_EQ(after.time, c.after.time) << c.what;
        if (after.Valid()) EXPECT_EQ(after.index, c.after.index) << c.what;
    }
}

// A step shows the next picture in its direction that is not on screen: after a jump forward
// (which shows the other cameras' frames after the target too), after Go to Begin, after a jump
// back and after steps the other way, every step changes a pane.
TEST(SeekPlanner, EveryStepChangesAPicture) {
    struct Case {
        const char* what;
        std::function<SeekPlan(SeekPlanner&)> before;
        int direction;
        uint32_t position;
        std::vector<PaneStep> steps;
    } cases[] = {
        {"forward after Go to Begin", [](SeekPlanner& s) { return s.Start(); }, +1, 3, Decodes({{0, 3}})},
        {"forward after a jump forward", [](SeekPlanner& s) { return s.GoTo(0, 150); }, +1, 153, Decodes({{0, 153}})},
        {"back after a jump forward", [](SeekPlanner& s) { return s.GoTo(0, 150); }, -1, 149,
         Decodes({{2, 149}, {1, 148}, {0, 147}})},
        {"forward after a jump back", [](SeekPlanner& s) { return s.GoTo(300, 150); }, +1, 151, Decodes({{1, 151}})},
        {"back after a jump back", [](SeekPlanner& s) { return s.GoTo(300, 150); }, -1, 149, Decodes({{0, 147}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panes p(Panes::Cameras(100));
        const SeekPlan before = c.before(p.planner);
        p.Apply(before);
        const SeekPlan step = p.planner.Step(before.position, c.direction);
        ASSERT_EQ(step.kind, SeekPlan::SHOW);
        EXPECT_EQ(step.position, c.position);
        EXPECT_EQ(step.label, p.list.GetFrameTime(c.position));
        EXPECT_EQ(step.steps, c.steps);
    }
    // Sound is passed over: positions 0 camera 0, 1 and 2 sound, 3 camera 1, 4 sound, 5 camera 0.
    {
        Panes p({{0, kStart}, {16, kStart + 5}, {16, kStart + 10}, {1, kStart + 20}, {16, kStart + 30}, {0, kStart + 40, 2, 1}},
                {0, 1});
        p.list.SetFilter(std::vector<uint16_t>{0, 1}.data(), 2, 16);
        p.list.Recount(16);
        p.Apply(p.planner.Start());
        const SeekPlan forward = p.planner.Step(0, +1);
        EXPECT_EQ(forward.position, 5u);
        EXPECT_EQ(forward.steps, Decodes({{0, 5}}));
        p.Apply(forward);
        const SeekPlan back = p.planner.Step(5, -1);
        EXPECT_EQ(back.position, 3u);
        EXPECT_EQ(back.steps, Decodes({{0, 0}}));
        EXPECT_EQ(p.planner.Step(0, -1).kind, SeekPlan::NOTHING);
    }
    // Any way about the list: each step changes a picture, and leaves every camera on its frame
    // at or before the position stepped to (forward: the frame stepped onto is the newest).
    Panes p(Panes::Cameras(60));
    std::mt19937 random(3);
    SeekPlan at = p.planner.Start();
    p.Apply(at);
    for (int k = 0; k < 300; ++k) {
        SCOPED_TRACE("move " + std::to_string(k) + " from " + std::to_string(at.position));
        const uint32_t count = p.list.GetFrameCount();
        const int kind = int(random() % 6);
        const ShownPicture before[3] = {p.shown[0], p.shown[1], p.shown[2]};
        const SeekPlan plan = kind == 0 ? p.planner.GoTo(at.position, uint32_t(random() % count))
                                        : p.planner.Step(at.position, kind < 3 ? +1 : -1);
        if (plan.kind == SeekPlan::NOTHING) {
            // Only where every picture that way is on screen: at either end.
            EXPECT_TRUE(kind < 3 ? at.position + 3 >= count : at.position < 3);
            continue;
        }
        ASSERT_EQ(plan.kind, SeekPlan::SHOW);
        p.Apply(plan);
        at = plan;
        if (kind == 0) continue;
        bool changed = false;
        for (int c = 0; c < 3; ++c) changed = changed || p.shown[c].time != before[c].time;
        // Nothing is left to show forwards at the end, nor backwards among the first frames,
        // which Go to Begin shows.
        if (plan.direction > 0 ? plan.position + 3 < count : plan.position >= 3) EXPECT_TRUE(changed);
        if (plan.direction < 0 && plan.position >= 3)
            for (int c = 0; c < 3; ++c) {
                const int64_t t = p.list.GetFrameTime(plan.position);
                EXPECT_LE(p.shown[c].time, t) << c;
                EXPECT_GT(p.shown[c].time, t - 40) << c;
            }
    }
}

// A pane has no picture before its camera's first frame (less a second) or without one; one far
// from the clock, by more than the time-lapse interval and a second at least, is stale.
TEST(SeekPlanner, PaneStateFollowsTheClock) {
    struct Case {
        const char* what;
        int64_t clock, first, shown;
        int timelapse;
        bool noVideo, stale;
    } cases[] = {
        {"at its frame", 5000, 1000, 4960, 1, false, false},
        {"a second before its first frame", 1000, 2000, 2000, 1, false, false},
        {"more than a second before it", 999, 2000, 2000, 1, true, false},
        {"no picture", 5000, 1000, INVALID_TIME, 1, true, false},
        {"no clock", INVALID_TIME, 1000, 4960, 1, true, false},
        {"no first time", 5000, INVALID_TIME, 4960, 1, true, false},
        {"1.5 s behind, 1 s time lapse", 5000, 1000, 3500, 1, false, true},
        {"1.5 s behind, 2 s time lapse", 5000, 1000, 3500, 2, false, false},
        {"0.5 s behind, time lapse off", 5000, 1000, 4500, 0, false, false},
    };
    for (const Case& c : cases) {
        const PaneState state = PaneStateAt(c.clock, c.first, c.shown, c.timelapse);
        EXPECT_EQ(state.noVideo, c.noVideo) << c.what;
        EXPECT_EQ(state.stale, c.stale) << c.what;
    }
}
