/*
 * Checks the text a channel's properties show, the reading of fixed-size text from a recording,
 * and how channels are given pane slots. Stats and E build channel statistics from hand-made frame
 * entries, so each expected number can be worked out by hand from the entries' sizes, frame types
 * and event flags.
 */
#include <gtest/gtest.h>

#include "playback/ChannelProperties.h"
#include "playback/RecordingText.h"
#include "playback/PaneAssignment.h"
#include "playback/PlaybackTypes.h"

namespace {

ChannelStatistics Stats(std::initializer_list<FrameEntry> entries) {
    ChannelStatistics s;
    for (const FrameEntry& e : entries) s.Add(e);
    return s;
}

FrameEntry E(uint8_t type, uint32_t size, uint8_t events = 0) {
    FrameEntry e;
    e.frameType = type;
    e.size = size;
    e.eventFlags = events;
    return e;
}

}  // namespace

TEST(ChannelProperties, VideoChannelWithStatisticsSpanAndEvents) {
    ChannelDescription d;
    d.streamType = 132;
    d.width16 = 44;
    d.height16 = 30;
    d.input = 4;
    d.name = "Lobby";
    const ChannelStatistics s = Stats({E(1, 4000, EVENT_MOTION), E(2, 1000, EVENT_MOTION | EVENT_ALARM),
                                       E(2, 1200), E(3, 500)});
    // Channel index 2 shows as 3 and input 4 as 5. Sizes are in 16-pixel units: 44 x 16 = 704 and
    // 30 x 16 = 480. The average over all frames is 6700 / 4 = 1675, and over the two P frames it
    // is 1100. A span of 3723000 ms is 1 h 2 min 3 s. Two of the four frames carry motion and one
    // carries an alarm.
    const wxString text = ChannelPropertiesText(2, &d, s, 1000, 1000 + 3723000);
    EXPECT_EQ(text, "Channel: 3\nName: Lobby\nInput: 5\nResolution: 704x480\nFormat: MPEG-4\n\n"
                    "Images: 4\nAvg Size: 1675\nI-Frames: 1\nAvg Size: 4000\nP-Frames: 2\nAvg Size: 1100\n"
                    "B-Frames: 1\nAvg Size: 500\n\nSpan: 01:02:03\n50% Motion\n25% Alarm");
}

TEST(ChannelProperties, LinesLeftOutWhenTheyDoNotApply) {
    ChannelDescription d;
    // Stream type 133 is named H.264, and 22 x 18 units give 352x288. The average over the two
    // entries is (10 + 30) / 2 = 20.
    d.streamType = 133;
    d.width16 = 22;
    d.height16 = 18;
    d.input = 0;
    // Input equal to the channel, no name, only P frames, no span, no events.
    EXPECT_EQ(ChannelPropertiesText(0, &d, Stats({E(2, 10), E(2, 30)}), 5, INVALID_TIME),
              "Channel: 1\nResolution: 352x288\nFormat: H.264\n\nImages: 2\nAvg Size: 20");
    // Description unreadable and no entries.
    EXPECT_EQ(ChannelPropertiesText(7, nullptr, ChannelStatistics(), INVALID_TIME, INVALID_TIME), "Channel: 8");
    // An unknown video type has no format line.
    d.streamType = 140;
    EXPECT_EQ(ChannelPropertiesText(0, &d, ChannelStatistics(), INVALID_TIME, INVALID_TIME),
              "Channel: 1\nResolution: 352x288");
}

// Channel index 16 shows as 17. An audio channel lists its buffer size and sample rate in place of
// a resolution.
TEST(ChannelProperties, AudioChannel) {
    ChannelDescription d;
    d.streamType = 148;
    d.input = 3;
    d.bufferSize = 2048;
    d.sampleRate = 16000;
    // Audio channels show no image statistics; G.726 (149) has no format name.
    EXPECT_EQ(ChannelPropertiesText(16, &d, Stats({E(0, 64)}), INVALID_TIME, INVALID_TIME),
              "Channel: 17\nInput: 4\nBuffer Size: 2048\nSample Rate: 16000\nFormat: AAC");
    d.streamType = 149;
    EXPECT_EQ(ChannelPropertiesText(16, &d, ChannelStatistics(), INVALID_TIME, INVALID_TIME),
              "Channel: 17\nInput: 4\nBuffer Size: 2048\nSample Rate: 16000");
}

TEST(ChannelProperties, RecordingTextIsBoundedAndDecoded) {
    // Only 32 bytes are read, so the 33rd character is dropped even though no terminator falls
    // within them.
    const char full[34] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345!";  // 32 bytes of name, then more
    EXPECT_EQ(RecordingText(full), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    const char utf8[32] = "Caf\xc3\xa9";
    EXPECT_EQ(RecordingText(utf8), wxString::FromUTF8("Caf\xc3\xa9"));
    const char latin[32] = "Caf\xe9 \x80";  // not UTF-8: CP1252
    EXPECT_EQ(RecordingText(latin), wxString(L"Caf\u00e9 \u20ac"));
    EXPECT_EQ(RecordingText(nullptr), "");
}

TEST(PaneAssignment, ChannelsTakePaneSlotsInChannelOrder) {
    struct Case {
        std::vector<int> channels;  // channels with entries
        std::vector<int> unreadable;
        std::vector<uint16_t> panes;  // first panes expected
        int video, paneCount;
    } cases[] = {
        {{2, 5}, {}, {2, 5, NO_CHANNEL}, 2, 4},
        {{0, 1, 2, 3, 4}, {}, {0, 1, 2, 3, 4, NO_CHANNEL}, 5, 6},
        {{16, 17}, {}, {NO_CHANNEL, NO_CHANNEL}, 0, 1},
        {{1, 3, 16}, {1}, {NO_CHANNEL, 3, NO_CHANNEL}, 2, 4},  // unreadable keeps its slot empty
    };
    // Channels from 16 up never take a pane and do not count as video, as the {16, 17} case shows
    // with 0 video channels and one pane. The pane count grows with the video count: 2 gives 4, 5
    // gives 6.
    for (const Case& c : cases) {
        uint32_t counts[32] = {};
        bool readable[32];
        std::fill(std::begin(readable), std::end(readable), true);
        for (int ch : c.channels) counts[ch] = 10;
        for (int ch : c.unreadable) readable[ch] = false;
        // An unreadable channel 1 still counts among the two video channels, but its slot holds
        // NO_CHANNEL, so channel 3 stays in slot 1.
        const PaneAssignment a = AssignPanes(counts, readable);
        for (size_t i = 0; i < c.panes.size(); ++i) EXPECT_EQ(a.paneChannels[i], c.panes[i]) << i;
        EXPECT_EQ(a.videoChannels, c.video);
        EXPECT_EQ(a.paneCount, c.paneCount);
    }
    uint32_t counts[32];
    bool readable[32];
    std::fill(std::begin(counts), std::end(counts), 5u);
    std::fill(std::begin(readable), std::end(readable), true);
    // With all 32 channels holding entries, panes 0 to 15 take channels 0 to 15 and the pane count
    // stops at 16.
    const PaneAssignment all = AssignPanes(counts, readable);  // 16 video + 16 audio
    for (int i = 0; i < 16; ++i) EXPECT_EQ(all.paneChannels[i], i);
    EXPECT_EQ(all.paneCount, 16);
}
