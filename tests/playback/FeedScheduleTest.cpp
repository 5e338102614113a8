#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "playback/FeedSchedule.h"
#include "tests/playback/FakeFrameSource.h"

namespace {

// Holds back `depth` pictures like a reordering decoder; depth < 0 never delivers anything.
class FakeDecoder : public PictureDecoder {
public:
    explicit FakeDecoder(int depth = 0) : m_depth(depth) {}
    bool IsOpen() const override { return true; }
    bool HasPicture() const override { return shown >= 0; }
    int Pending() const override { return static_cast<int>(m_held.size()); }
    int Decompress(int* got, const uint8_t* data, uint32_t length) override {
        *got = 0;
        if (length == 0) {
            ++flushes;
            if (m_held.empty()) return -3;
            Deliver(got);
            return 0;
        }
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        fed.push_back(static_cast<int>(index));
        if (static_cast<int>(index) == rejected) return dropRejected ? static_cast<int>(length) : -1;
        m_held.push_back(static_cast<int>(index));
        if (m_depth >= 0 && static_cast<int>(m_held.size()) > m_depth) Deliver(got);
        return static_cast<int>(length);
    }
    void Restart() override {
        ++restarts;
        m_held.clear();
    }

    std::vector<int> fed;
    int shown = -1;
    int flushes = 0;
    int restarts = 0;
    int rejected = -1;  // entry whose data the decoder refuses
    bool dropRejected = false;  // or takes without a picture and without holding it back

private:
    void Deliver(int* got) {
        shown = m_held.front();
        m_held.pop_front();
        *got = 1;
    }
    int m_depth;
    std::deque<int> m_held;
};

struct Channel {
    explicit Channel(std::vector<FakeEntry> entries) : src(std::move(entries)) {}
    FeedSchedule::Result Show(FakeDecoder& d, uint32_t n, bool keyRef = false) {
        d.fed.clear();
        FrameEntry e;
        const auto r = feed.Decode(d, src, 0, n, keyRef, lastValid, nextEntry, &e);
        lastValid = r == FeedSchedule::RESULT_SHOWN;
        return r;
    }
    FakeFrameSource src;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
    FeedSchedule feed{buffer.data(), 4096};
    uint32_t nextEntry = 0;
    bool lastValid = false;
};

using V = std::vector<int>;

}  // namespace

TEST(FeedSchedule, SequentialShowingFeedsEachEntryOnce) {
    Channel ch(FakeFrameSource::Gops(0, 40, 8, 0, 40));  // key frames at 0, 8, 16 ...
    FakeDecoder d;
    ch.Show(d, 10);
    EXPECT_EQ(d.fed, (V{8, 9, 10}));
    EXPECT_EQ(d.shown, 10);
    ch.Show(d, 11);
    EXPECT_EQ(d.fed, (V{11}));
    ch.Show(d, 12);
    EXPECT_EQ(d.fed, (V{12}));
    EXPECT_EQ(d.shown, 12);
    ch.Show(d, 12);  // already there
    EXPECT_EQ(d.fed, V{});
}

TEST(FeedSchedule, SeekingBackRestartsAtTheKeyFrame) {
    Channel ch(FakeFrameSource::Gops(0, 40, 8, 0, 40));
    FakeDecoder d;
    ch.Show(d, 12);
    const int restarts = d.restarts;
    ch.Show(d, 9);
    EXPECT_EQ(d.fed, (V{8, 9}));
    EXPECT_EQ(d.shown, 9);
    EXPECT_EQ(d.restarts, restarts + 1);  // held-back pictures of the old position are dropped
}

TEST(FeedSchedule, BPicturesAreFedOnlyAsTheTarget) {
    std::vector<FakeEntry> e = FakeFrameSource::Gops(0, 8, 8, 0, 40);
    e[2].frameType = e[3].frameType = e[5].frameType = FRAME_TYPE_B;
    Channel ch(e);
    FakeDecoder d;
    ch.Show(d, 5);
    EXPECT_EQ(d.fed, (V{0, 1, 4, 5}));
    EXPECT_EQ(d.shown, 5);
    ch.nextEntry = 0;
    ch.Show(d, 3);
    EXPECT_EQ(d.fed, (V{0, 1, 3}));
}

TEST(FeedSchedule, ReorderingDecoderGetsEveryBPicture) {
    // Decode order I0 P3 B1 B2 P6 B4 B5 ...: a decoder one picture behind shows the n-th
    // picture in display order only when every entry up to n + 1 went in.
    std::vector<FakeEntry> e = FakeFrameSource::Gops(0, 12, 12, 0, 40);
    for (int i : {2, 3, 5, 6, 8, 9}) e[i].frameType = FRAME_TYPE_B;
    Channel ch(e);
    FakeDecoder d(1);
    ch.Show(d, 5);
    EXPECT_EQ(d.fed, (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.shown, 5);  // the fake hands pictures out in feeding order: the 6th picture
    ch.Show(d, 6);
    EXPECT_EQ(d.fed, (V{7}));
    EXPECT_EQ(d.shown, 6);
}

namespace {

// MPEG-style decoding of a stream with open GOPs, counted the way the decoder wrapper counts:
// anchors come out one picture late, a B picture at once, and a B picture without both of its
// references since the restart is dropped, while the wrapper still counts it as held back.
class OpenGopDecoder : public FakeDecoder {
public:
    // display[i]: the picture number of entry i; I at multiples of `gop`, B pictures between
    // anchors coded after the later anchor.
    OpenGopDecoder(const std::vector<FakeEntry>& entries, std::vector<int> display)
        : m_entries(entries), m_display(std::move(display)) {}

    bool HasPicture() const override { return shown >= 0; }
    int Pending() const override { return m_pending; }
    int Decompress(int* got, const uint8_t* data, uint32_t length) override {
        *got = 0;
        if (length == 0) {
            if (m_held < 0) return m_pending = 0, -3;
            shown = m_held;
            m_held = -1;
            *got = 1;
            --m_pending;
            return 0;
        }
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        fed.push_back(static_cast<int>(index));
        const int picture = m_display[index];
        if (m_entries[index].frameType == FRAME_TYPE_B) {
            if (m_anchors >= 2) {
                shown = picture;
                *got = 1;
            }
        } else {
            ++m_anchors;
            if (m_held >= 0) {
                shown = m_held;
                *got = 1;
            }
            m_held = picture;
        }
        if (!*got) ++m_pending;
        return static_cast<int>(length);
    }
    void Restart() override {
        ++restarts;
        m_held = -1;
        m_anchors = 0;
        m_pending = 0;
    }

private:
    const std::vector<FakeEntry>& m_entries;
    std::vector<int> m_display;
    int m_held = -1;
    int m_anchors = 0;
    int m_pending = 0;
};

// Decoding order I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 I12 B10 B11 P15 ...: B10 and B11 refer to P9.
struct OpenGopStream {
    explicit OpenGopStream(int count) {
        for (int a = 0; static_cast<int>(display.size()) < count; a += 3) {
            display.push_back(a);
            if (a > 0) display.insert(display.end(), {a - 2, a - 1});
        }
        display.resize(static_cast<size_t>(count));
        uint16_t sinceKey = 0;
        for (int i = 0; i < count; ++i) {
            const bool key = display[i] % 12 == 0;
            const bool b = display[i] % 3 != 0;
            sinceKey = key ? 0 : static_cast<uint16_t>(sinceKey + 1);
            entries.push_back({0, i * 40, uint8_t(key ? 1 : b ? FRAME_TYPE_B : 2), sinceKey});
        }
    }
    std::vector<int> display;
    std::vector<FakeEntry> entries;
};

}  // namespace

namespace {

// The fake packets' bitstream (payload byte 5: 'K', 'P' or 'B').
struct MarkedPictures : KeyPictureTest {
    bool Tells(uint16_t) const override { return true; }
    PictureCoding Coding(uint16_t, const uint8_t* payload, uint32_t length) const override {
        if (length <= 5) return PictureCoding::UNKNOWN;
        return payload[5] == 'K' ? PictureCoding::INTRA : payload[5] == 'B' ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
    }
};

}  // namespace

// Open GOPs, flagged as coded and by writers whose flags say nothing: every packet flagged a key
// picture, or none. The bitstream tells the key pictures and the B pictures then.
TEST(FeedSchedule, OpenGopShowsThePictureAskedFor) {
    const OpenGopStream stream(40);
    for (int flags : {-1, 0, 2}) {
        SCOPED_TRACE(flags < 0 ? "flagged as coded" : flags == 0 ? "every packet flagged key" : "no packet flagged key");
        std::vector<FakeEntry> entries = stream.entries;
        uint16_t since = 0;
        for (FakeEntry& e : entries) {
            e.picture = e.frameType <= 1 ? 'K' : e.frameType == FRAME_TYPE_B ? 'B' : 'P';
            if (flags < 0) continue;
            e.frameType = uint8_t(flags);
            e.framesSinceKey = flags == 0 ? 0 : ++since;
        }
        Channel ch(entries);
        MarkedPictures marks;
        ch.feed.Starts().SetTest(&marks);
        OpenGopDecoder d(stream.entries, stream.display);
        // After a restart at I12 (entry 10) the B pictures of entries 11 and 12 cannot be
        // decoded; they are not fed, and picture 12 comes out when P15 goes in.
        ch.Show(d, 12);
        EXPECT_EQ(d.fed, (V{10, 13}));
        EXPECT_EQ(d.shown, 12);
        ch.Show(d, 13);
        EXPECT_EQ(d.fed, (V{14}));
        EXPECT_EQ(d.shown, 13);
        // Pictures 10 and 11 are shown before I12 but need P9: decoding starts at the key before.
        for (int n : {11, 10}) {
            ch.Show(d, n);
            ASSERT_FALSE(d.fed.empty()) << n;
            EXPECT_EQ(d.fed.front(), 0) << n;
            EXPECT_EQ(d.shown, n);
        }
        // Having come through the GOP before, the decoder continues into the next one, B11
        // included.
        ch.Show(d, 12);
        EXPECT_EQ(d.fed, (V{12, 13}));
        EXPECT_EQ(d.shown, 12);
        // Jumps in both directions, then every picture in turn.
        for (int n : {23, 24, 22, 25, 34, 21, 3, 37, 39, 0}) {
            ch.Show(d, n);
            EXPECT_EQ(d.shown, n) << "jump to " << n;
        }
        for (int n = 1; n < 40; ++n) {
            ch.Show(d, n);
            EXPECT_EQ(d.shown, n) << "step to " << n;
        }
    }
}

TEST(FeedSchedule, KeyFrameAtEntryZeroContinuesOnlyAtTheTarget) {
    Channel ch(FakeFrameSource::Gops(0, 30, 250, 0, 40));
    FakeDecoder d;
    ch.Show(d, 3);
    EXPECT_EQ(d.fed, (V{0, 1, 2, 3}));
    ch.Show(d, 4);  // next entry equals the target: continue
    EXPECT_EQ(d.fed, (V{4}));
    ch.Show(d, 6);  // a jump forward restarts at entry 0
    EXPECT_EQ(d.fed, (V{0, 1, 2, 3, 4, 5, 6}));
}

TEST(FeedSchedule, ForwardJumpWithinAGopContinues) {
    Channel ch(FakeFrameSource::Gops(0, 60, 50, 0, 40));  // key frames 0 and 50
    FakeDecoder d;
    ch.Show(d, 52);
    EXPECT_EQ(d.fed, (V{50, 51, 52}));
    ch.Show(d, 55);  // key 50 < next 53 < 55 < 53 + 50
    EXPECT_EQ(d.fed, (V{53, 54, 55}));
}

TEST(FeedSchedule, KeyFrameReferenceDecodesKeyAndTarget) {
    Channel ch(FakeFrameSource::Gops(0, 40, 8, 0, 40));
    FakeDecoder d;
    for (uint32_t n : {13u, 14u, 9u, 16u}) {
        ch.Show(d, n, true);
        const int key = static_cast<int>(n / 8 * 8);
        EXPECT_EQ(d.fed, key == static_cast<int>(n) ? V{key} : (V{key, static_cast<int>(n)})) << n;
    }
}

TEST(FeedSchedule, ReorderingDecoderIsFedAheadAndDrainedAtTheEnd) {
    Channel ch(FakeFrameSource::Gops(0, 12, 8, 0, 40));  // key frames 0 and 8
    FakeDecoder d(2);
    ch.Show(d, 9);  // picture 9 comes out only after 11 went in
    EXPECT_EQ(d.fed, (V{8, 9, 10, 11}));
    EXPECT_EQ(d.shown, 9);
    ch.Show(d, 10);  // entries exhausted: held pictures are collected with empty calls
    EXPECT_EQ(d.fed, V{});
    EXPECT_EQ(d.shown, 10);
    ch.Show(d, 11);
    EXPECT_EQ(d.shown, 11);
    EXPECT_EQ(d.flushes, 2);
}

// A decoder may count one picture more held back than it gives out when drained (libavcodec's
// H.264 decoder after an open GOP's key picture): a drain that brings out nothing ends the
// collecting, and the picture the drain before brought out, the last entry's, is shown.
TEST(FeedSchedule, ADrainThatBringsOutNothingMoreKeepsThePictureBefore) {
    class Overcounting : public FakeDecoder {
    public:
        Overcounting() : FakeDecoder(2) {}
        int Pending() const override { return FakeDecoder::Pending() + (m_overcount ? 1 : 0); }
        int Decompress(int* got, const uint8_t* data, uint32_t length) override {
            const int r = FakeDecoder::Decompress(got, data, length);
            if (length == 0 && !*got) m_overcount = false;
            return r;
        }
        void Restart() override {
            FakeDecoder::Restart();
            m_overcount = true;
        }

    private:
        bool m_overcount = true;
    };
    Channel ch(FakeFrameSource::Gops(0, 12, 12, 0, 40));
    Overcounting d;
    EXPECT_EQ(ch.Show(d, 11), FeedSchedule::RESULT_SHOWN);
    EXPECT_EQ(d.shown, 11);
    EXPECT_EQ(d.flushes, 3);
}

TEST(FeedSchedule, DecoderThatNeverDeliversDoesNotConsumeTheChannel) {
    Channel ch(FakeFrameSource::Gops(0, 500, 500, 0, 40));
    FakeDecoder d(-1);
    ch.Show(d, 10);
    EXPECT_LE(d.fed.size(), 11u + FeedSchedule::MAX_REORDER_DEPTH);
    EXPECT_LE(ch.nextEntry, 11u + FeedSchedule::MAX_REORDER_DEPTH);
}

TEST(FeedSchedule, ReadFailuresAndDamagedIndex) {
    Channel ch(FakeFrameSource::Gops(0, 20, 8, 0, 40));
    FakeDecoder d;
    ch.src.failPayloadIndex = 9;
    uint32_t failed = 0;
    int result = 0;
    FrameEntry e;
    EXPECT_EQ(ch.feed.Decode(d, ch.src, 0, 10, false, false, ch.nextEntry, &e, &failed, &result),
              FeedSchedule::RESULT_READ_ERROR);
    EXPECT_EQ(failed, 9u);
    EXPECT_EQ(result, -4);
    EXPECT_EQ(ch.Show(d, 25), FeedSchedule::RESULT_NOT_DECODED);  // no such entry

    // A decoder one picture behind needs the packet after the target to give it out. When that
    // packet is not in the file, the held picture is collected as at the channel's end; across
    // a B picture it is not, since a later anchor would come out in the target's place.
    struct Case {
        std::vector<FakeEntry> entries;
        FeedSchedule::Result result;
        int shown;
    } cases[] = {{FakeFrameSource::Gops(0, 20, 8, 0, 40), FeedSchedule::RESULT_SHOWN, 10},
                 {[] {
                      auto v = FakeFrameSource::Gops(0, 20, 8, 0, 40);
                      v[11].frameType = 3;
                      return v;
                  }(),
                  FeedSchedule::RESULT_READ_ERROR, 9}};
    for (const Case& c : cases) {
        Channel cut(c.entries);
        FakeDecoder held(1);
        cut.src.failPayloadIndex = 11;
        EXPECT_EQ(cut.Show(held, 9), FeedSchedule::RESULT_SHOWN);
        failed = 0;
        result = 0;
        EXPECT_EQ(cut.feed.Decode(held, cut.src, 0, 10, false, true, cut.nextEntry, &e, &failed, &result), c.result);
        EXPECT_EQ(held.shown, c.shown);
        EXPECT_EQ(failed, 11u);
        EXPECT_EQ(result, -4);
    }

    std::vector<FakeEntry> bad = FakeFrameSource::Gops(0, 6, 8, 0, 40);
    bad[3].framesSinceKey = 900;  // claims a key frame before the channel's start
    Channel damaged(bad);
    FakeDecoder d2;
    damaged.Show(d2, 3);
    EXPECT_EQ(d2.fed, (V{0, 1, 2, 3}));
}

TEST(FeedSchedule, APacketThatFailsToDecodeLeavesItsPositionWithoutAPicture) {
    // Entry 10 (a P picture) is refused or silently dropped: the pictures after it up to the
    // key frame at 16 are predicted from the wrong one. One picture behind, entry 10 was also
    // to push picture 9 out, and the picture entry 11 pushes out is 9 again, in 10's place.
    constexpr int NONE = -2;
    struct Case {
        int depth;
        bool drop;
        std::vector<int> shown;  // positions 8 to 17; NONE: no picture for the position
    } cases[] = {{0, false, {8, 9, NONE, NONE, NONE, NONE, NONE, NONE, 16, 17}},
                 {1, false, {8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 16, 17}},
                 {0, true, {8, 9, NONE, NONE, NONE, NONE, NONE, NONE, 16, 17}},
                 {1, true, {8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 16, 17}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.drop ? " dropped" : " refused"));
        Channel ch(FakeFrameSource::Gops(0, 20, 8, 0, 40));
        FakeDecoder d(c.depth);
        d.rejected = 10;
        d.dropRejected = c.drop;
        for (uint32_t n = 8; n <= 17; ++n) {
            const int expected = c.shown[n - 8];
            EXPECT_EQ(ch.Show(d, n), expected == NONE ? FeedSchedule::RESULT_NO_PICTURE : FeedSchedule::RESULT_SHOWN) << n;
            if (expected != NONE) {
                EXPECT_EQ(d.shown, expected) << n;
            }
        }
        // A jump into the rest of the GOP decodes from its key frame and meets entry 10 again.
        Channel jumped(FakeFrameSource::Gops(0, 20, 8, 0, 40));
        FakeDecoder fresh(c.depth);
        fresh.rejected = 10;
        fresh.dropRejected = c.drop;
        EXPECT_EQ(jumped.Show(fresh, 13), FeedSchedule::RESULT_NO_PICTURE);
    }
}

TEST(FeedSchedule, RemnantsOfAPacketAreFedUnlessTiny) {
    // A decoder that takes 100 bytes per call.
    struct Chunky : FakeDecoder {
        int Decompress(int* got, const uint8_t*, uint32_t length) override {
            *got = 0;
            calls.push_back(length);
            return static_cast<int>(std::min<uint32_t>(length, 100));
        }
        std::vector<uint32_t> calls;
    };
    std::vector<uint8_t> data(300);
    struct Case {
        uint32_t length;
        std::vector<uint32_t> calls;
    } cases[] = {{300, {300, 200, 100}}, {256, {256, 156}}, {150, {150}}, {30, {30}}};
    for (const Case& c : cases) {
        Chunky d;
        FeedSchedule::FeedPayload(d, data.data(), c.length);
        EXPECT_EQ(d.calls, c.calls) << c.length;
    }
}
