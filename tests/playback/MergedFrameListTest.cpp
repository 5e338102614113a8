#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/IndexTime.h"
#include "playback/MergedFrameList.h"
#include "tests/playback/FakeFrameSource.h"

namespace {

// Channels 0, 1 (video) and 16 (audio) in file order: 0 1 16 0 1 16 ..., 40 ms apart.
FakeFrameSource ThreeChannels(int rounds) {
    std::vector<FakeEntry> e;
    for (int i = 0; i < rounds; ++i) {
        e.push_back({0, 1000 + i * 120});
        e.push_back({1, 1040 + i * 120});
        e.push_back({16, 1080 + i * 120});
    }
    return FakeFrameSource(e);
}

// The list is not copyable (its count is shared with the audio thread).
struct ListOver {
    ListOver(FakeFrameSource& src, std::vector<uint16_t> panes, uint16_t audio) {
        list.SetSource(&src);
        list.SetFilter(panes.data(), static_cast<int>(panes.size()), audio);
        list.Recount(audio);
    }
    MergedFrameList* operator->() { return &list; }
    MergedFrameList list;
};

}  // namespace

TEST(MergedFrameList, CountsMergeFilterChannelsOnceEach) {
    FakeFrameSource src = ThreeChannels(5);
    struct Case {
        std::vector<uint16_t> panes;
        uint16_t audio;
        uint32_t merged, panesOnly, audioCount;
    } cases[] = {
        {{0, 1}, 16, 15, 10, 5},
        {{0, 1, 0}, 16, 15, 10, 5},  // a channel shown twice counts once
        {{0, NO_CHANNEL, 1, NO_CHANNEL}, NO_AUDIO_CHANNEL, 10, 10, 0},
        {{1}, 16, 10, 5, 5},
        {{}, 16, 5, 0, 5},
        {{5}, NO_AUDIO_CHANNEL, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ListOver list(src, c.panes, c.audio);
        EXPECT_EQ(list->GetFrameCount(), c.merged);
        EXPECT_EQ(list->GetPaneFrameCount(), c.panesOnly);
        EXPECT_EQ(list->GetAudioFrameCount(), c.audioCount);
        EXPECT_EQ(list->GetChannelFilter()[AUDIO_FILTER_SLOT], c.audio == NO_AUDIO_CHANNEL ? NO_CHANNEL : c.audio);
    }
}

TEST(MergedFrameList, PositionsFollowFileOrderOfTheSet) {
    FakeFrameSource src = ThreeChannels(3);
    ListOver list(src, {1, 16}, 16);
    uint16_t ch = 0;
    EXPECT_EQ(list->GetFrameTime(0, MergedFrameList::MERGED_LIST, &ch), 1040);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(list->GetFrameTime(3, MergedFrameList::MERGED_LIST, &ch), 1200);
    EXPECT_EQ(ch, 16);
    EXPECT_EQ(list->GetFrameTime(6), INVALID_TIME);
}

TEST(MergedFrameList, FindNextFrameAtTheEnds) {
    FakeFrameSource src = ThreeChannels(2);  // 0:1000(0) 1:1040(1) 2:1080(16) 3:1120(0) 4:1160(1) 5:1200(16)
    ListOver list(src, {0, 1}, 16);
    int ch, next;
    struct Case {
        uint32_t from;
        int dir;
        bool any;
        int64_t time;
        int channel, next;
    } cases[] = {
        {0, +1, false, 1000, 0, 1},
        {2, +1, false, 1120, 0, 4},   // audio passed over
        {2, +1, true, 1080, 16, 3},
        {5, +1, false, INVALID_TIME, -1, -1},
        {5, +1, true, 1200, 16, 6},
        {6, +1, true, INVALID_TIME, -1, -1},
        {1, -1, true, 1040, 1, 0},    // backward from 1 examines position 1 only
        {0, -1, true, INVALID_TIME, -1, -1},
        {3, -1, false, 1120, 0, 2},
        {2, -1, false, 1040, 1, 0},
        {6, -1, true, 1200, 16, 4},   // past the end: positions >= count are not read
    };
    for (const Case& c : cases) {
        const int64_t t = list->FindNextFrame(c.from, c.dir, c.any, &ch, &next);
        EXPECT_EQ(t, c.time) << "from " << c.from << " dir " << c.dir;
        EXPECT_EQ(ch, c.channel) << "from " << c.from << " dir " << c.dir;
        EXPECT_EQ(next, c.next) << "from " << c.from << " dir " << c.dir;
    }
}

TEST(MergedFrameList, FindNextFrameStopsAtUnreadableAndPassesDamagedDates) {
    FakeFrameSource src({{0, 1000}, {0, INVALID_TIME}, {0, 1080}, {0, 1120}});
    ListOver list(src, {0}, NO_AUDIO_CHANNEL);
    int ch, next;
    EXPECT_EQ(list->FindNextFrame(1, +1, false, &ch, &next), 1080);
    EXPECT_EQ(next, 3);
    src.failAtSetPosition = 2;
    EXPECT_EQ(list->FindNextFrame(1, +1, false, &ch, &next), INVALID_TIME);
    EXPECT_EQ(next, -1);
}

TEST(MergedFrameList, FindFrameByTime) {
    FakeFrameSource src = ThreeChannels(3);  // times 1000..1320 step 40, channels 0 1 16 repeating
    ListOver list(src, {0, 1}, 16);
    int diff = 0;
    int64_t found = 0;
    // forward: first at or after
    EXPECT_EQ(list->FindFrameByTime(0, 1050, false, 0, -1, &diff, &found), 2);
    EXPECT_EQ(found, 1080);
    EXPECT_EQ(diff, 30);
    // backward: first at or before, start = count is moved to count - 1
    EXPECT_EQ(list->FindFrameByTime(9, 1050, true, 0, -1, &diff, &found), 1);
    EXPECT_EQ(diff, -10);
    // a channel restricts the match
    EXPECT_EQ(list->FindFrameByTime(0, 1050, false, 0, 0, &diff, &found), 3);
    EXPECT_EQ(found, 1120);
    // past the end forward: count - 1 with the last entry's time
    EXPECT_EQ(list->FindFrameByTime(0, 99999, false, 0, -1, &diff, &found), 8);
    EXPECT_EQ(found, 1320);
    // before the start backward: 0
    EXPECT_EQ(list->FindFrameByTime(8, 5, true, 0, -1, &diff, &found), 0);
    EXPECT_EQ(found, 1000);
    // pane-channel list (mode 1) has no audio entries: 6 entries
    EXPECT_EQ(list->FindFrameByTime(0, 99999, false, 1, -1, &diff, &found), 5);
    EXPECT_EQ(found, 1280);
    EXPECT_EQ(list->FindFrameByTime(0, INVALID_TIME, false, 0, -1, &diff, &found), -1);
}

TEST(MergedFrameList, FindFrameByTimeOnEmptyOrUnreadableList) {
    FakeFrameSource src = ThreeChannels(2);
    ListOver empty(src, {7}, NO_AUDIO_CHANNEL);
    int diff = 0;
    int64_t found = 0;
    EXPECT_EQ(empty->FindFrameByTime(0, 1000, false, 0, -1, &diff, &found), -1);
    ListOver list(src, {0}, NO_AUDIO_CHANNEL);
    src.failAtSetPosition = 1;  // the last read fails: nothing is found
    EXPECT_EQ(list->FindFrameByTime(0, 99999, false, 0, -1, &diff, &found), -1);
}

TEST(MergedFrameList, KeptPositionAfterRebuild) {
    FakeFrameSource src = ThreeChannels(3);
    ListOver list(src, {0, 1}, 16);
    int64_t clock = 0;
    EXPECT_EQ(list->FindKeptPosition(1100, &clock), 3u);  // 1000 1040 1080 <= 1100 < 1120
    EXPECT_EQ(clock, 1080);
    EXPECT_EQ(list->FindKeptPosition(500, &clock), 0u);
    EXPECT_EQ(clock, INVALID_TIME);
    EXPECT_EQ(list->FindKeptPosition(INVALID_TIME, &clock), 0u);
    EXPECT_EQ(clock, 1000);
    EXPECT_EQ(list->FindKeptPosition(99999, &clock), 9u);
    EXPECT_EQ(clock, 1320);
}

TEST(MergedFrameList, LastPositionInACutFile) {
    // Channel 1 is left out: position 2k is file entry 3k (channel 0), 2k + 1 is 3k + 2 (audio).
    FakeFrameSource src = ThreeChannels(1000);
    ListOver list(src, {0}, 16);
    ASSERT_EQ(list->GetFrameCount(), 2000u);
    std::vector<uint8_t> buffer(256);
    struct Case {
        int cutAtEntry;  // -1: the whole file is there
        uint32_t position;
        int64_t last;
    } cases[] = {
        {-1, 1999, 1999}, {-1, 0, 0},
        {31, 1999, 20},   // entry 31 is channel 1's: 30 (position 20) is the last there
        {31, 21, 20},     {31, 20, 20},     {31, 5, 5},
        {33, 1999, 21},   {2000, 1999, 1332}, {2998, 1999, 1998},
        {1, 1999, 0},     {1, 1, 0},        {0, 1999, -1},  {0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cutAtEntry) + " " + std::to_string(c.position));
        src.cutAtEntry = c.cutAtEntry;
        src.setReads = 0;
        EXPECT_EQ(list->LastPositionInFile(c.position, buffer.data(), uint32_t(buffer.size())), c.last);
        EXPECT_LE(src.setReads, 24);  // found by halving, not by walking the list
    }
}

TEST(IndexEntryTime, ValidAndDamagedDates) {
    struct Case {
        unsigned y, mo, d, h, mi, s, ms;
        int64_t expected;
    } cases[] = {
        {2000, 1, 1, 0, 0, 0, 0, 946684800000},
        {2013, 6, 15, 13, 45, 30, 250, 1371303930250},
        {2024, 2, 29, 23, 59, 59, 999, 1709251199999},
        {2127, 12, 31, 0, 0, 0, 0, 4985884800000},
        // The next-day forms of a packed date: day 31 of a shorter month, day 0 after a 31st,
        // month 13 after 31 December.
        {2013, 11, 31, 0, 0, 1, 0, 1385856001000},  // 2013-12-01
        {2013, 2, 29, 0, 0, 0, 0, 1362096000000},   // 2013-03-01
        {2013, 8, 0, 0, 0, 0, 0, 1375315200000},    // 2013-08-01
        {2013, 13, 0, 0, 0, 1, 960, 1388534401960}, // 2014-01-01
        {2127, 13, 0, 0, 0, 0, 0, 4985971200000},   // 2128-01-01
        {2013, 0, 15, 0, 0, 0, 0, INVALID_TIME},
        {2013, 13, 15, 0, 0, 0, 0, INVALID_TIME},
        {2013, 15, 15, 0, 0, 0, 0, INVALID_TIME},
        {2013, 14, 0, 0, 0, 0, 0, INVALID_TIME},
        {2013, 1, 0, 0, 0, 0, 0, INVALID_TIME},
        {2013, 0, 0, 0, 0, 0, 0, INVALID_TIME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexEntryTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.expected)
            << c.y << "-" << c.mo << "-" << c.d;
}
