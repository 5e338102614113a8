// What playback reads and where decoding starts, on recordings of the shapes other writers leave:
// cameras flushed a buffer at a time, a camera stored late, a GOP cut at the start, every packet
// flagged a key picture; each as a table, as a recording with its index and as one without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "playback/FeedSchedule.h"
#include "playback/MergedFrameList.h"
#include "playback/PlaybackClock.h"
#include "playback/DecodeStarts.h"
#include "playback/PlayOrder.h"
#include "playback/SeekPlanner.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "support/TestSupport.h"
#include "tests/playback/FakeFrameSource.h"

namespace {

constexpr int64_t kStart = 1373536800000;  // 2013-07-11 10:00:00 UTC
constexpr int kCameras = 3;
constexpr int kFrames = 150;  // six seconds at 25 a second
constexpr int kGop = 12;
constexpr uint32_t kPacketBytes = 100;  // the payload of every packet of these recordings

// Cameras 0-2, frames 40 ms apart, a key frame every kGop, in time order.
std::vector<std::vector<FakeEntry>> Cameras() {
    std::vector<std::vector<FakeEntry>> cameras;
    for (uint16_t c = 0; c < kCameras; ++c) cameras.push_back(FakeFrameSource::Gops(c, kFrames, kGop, kStart, 40));
    return cameras;
}

std::vector<FakeEntry> InFileOrder(std::vector<std::vector<FakeEntry>> cameras,
                                   const std::function<int64_t(const FakeEntry&)>& written) {
    std::vector<FakeEntry> all;
    for (auto& c : cameras) all.insert(all.end(), c.begin(), c.end());
    std::stable_sort(all.begin(), all.end(),
                     [&](const FakeEntry& a, const FakeEntry& b) { return written(a) < written(b); });
    return all;
}

struct Shape {
    const char* what;
    std::vector<FakeEntry> entries;  // file order
    // Camera 1's first key picture (the entries before it cannot be decoded).
    int firstKey1 = 0;
    // A camera whose every picture is a key picture, whatever its flags say; -1 none.
    int keysOnly = -1;
};

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    shapes.push_back({"in step", Interleave(Cameras())});
    // Each camera's buffer of 2 s written in turn: 2 s of camera 0, of 1, of 2, then the next 2 s.
    shapes.push_back({"two-second buffers", InFileOrder(Cameras(), [](const FakeEntry& e) {
                          return (e.time - kStart) / 2000 * 10000 + e.channel * 2000 + (e.time - kStart) % 2000;
                      })});
    shapes.push_back({"camera 2 stored 5 s late", InFileOrder(Cameras(), [](const FakeEntry& e) {
                          return e.time + (e.channel == 2 ? 5000 : 0);
                      })});
    // An export cut in the middle of camera 1's first GOP: its first key picture is its 8th.
    auto cut = Cameras();
    cut[1].erase(cut[1].begin(), cut[1].begin() + 5);  // frames since key count on from the lost one
    shapes.push_back({"camera 1 cut in a GOP", Interleave(cut), 7});
    // Camera 0 flags every packet a key picture; its bitstream has one every kGop.
    auto lying = Cameras();
    for (FakeEntry& e : lying[0]) {
        e.picture = e.frameType == FRAME_TYPE_I ? 'K' : 'P';
        e.frameType = 0;
        e.framesSinceKey = 0;
    }
    shapes.push_back({"camera 0 flags every packet key", Interleave(lying)});
    // Camera 2 flags no packet a key picture; its bitstream has one every kGop.
    auto unflagged = Cameras();
    for (FakeEntry& e : unflagged[2]) {
        e.picture = e.frameType == FRAME_TYPE_I ? 'K' : 'P';
        e.frameType = 2;
        e.framesSinceKey = uint16_t(&e - unflagged[2].data() + 1);
    }
    shapes.push_back({"camera 2 flags no packet key", Interleave(unflagged)});
    // Camera 0 of key pictures only (Motion JPEG) flagged at random: key, predicted or B.
    auto intra = Cameras();
    std::mt19937 random(17);
    uint16_t sinceKey = 0;
    for (FakeEntry& e : intra[0]) {
        e.picture = 'K';
        e.frameType = uint8_t(random() % 4);
        sinceKey = e.frameType <= FRAME_TYPE_I ? 0 : uint16_t(sinceKey + 1);
        e.framesSinceKey = sinceKey;
    }
    shapes.push_back({"camera 0 of key pictures flagged at random", Interleave(intra), 0, 0});
    // Both at once: buffers in turn and a writer that flags every packet.
    auto both = lying;
    both[1] = cut[1];
    both[2] = unflagged[2];
    shapes.push_back({"buffers, cut GOP and flags that say nothing", InFileOrder(both, [](const FakeEntry& e) {
                          return (e.time - kStart) / 2000 * 10000 + e.channel * 2000 + (e.time - kStart) % 2000;
                      }), 7});
    return shapes;
}

// The same entries written as a recording by our writer; the payload names the entry (bytes
// 0-3 its number in its channel, 4 the channel, 5 'K' or 'P' as its bitstream would).
bool WriteRecording(const std::string& path, const std::vector<FakeEntry>& entries) {
    PsFile w;
    PsFileInfo fi;
    fi.title = "planner";
    std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
        ch[c].streamId = PsStreamIdForChannel(c);
        ch[c].streamType = c < 16 ? PS_STREAM_MPEG4 : PS_STREAM_PCM;
        ch[c].width16 = 11;
        ch[c].height16 = 9;
    }
    if (w.Create(path, &fi, PS_MAX_CHANNELS, ch.data()) != 0) return false;
    uint32_t count[PS_MAX_CHANNELS] = {};
    for (const FakeEntry& e : entries) {
        std::vector<uint8_t> payload(100, 0x11);
        const uint32_t index = count[e.channel]++;
        std::memcpy(payload.data(), &index, sizeof index);
        payload[4] = uint8_t(e.channel);
        payload[5] = uint8_t(e.picture ? e.picture : e.frameType <= FRAME_TYPE_I ? 'K' : e.frameType == FRAME_TYPE_B ? 'B' : 'P');
        payload[6] = e.parts;
        const int64_t ms = e.time - kStart + 36000000;
        PsFrameInfo info;
        info.channel = e.channel;
        info.frameType = e.frameType;
        info.year = 2013;
        info.month = 7;
        info.day = 11;
        info.hour = uint32_t(ms / 3600000);
        info.minute = uint32_t(ms / 60000 % 60);
        info.second = uint32_t(ms / 1000 % 60);
        info.millisecond = uint32_t(ms % 1000);
        info.payload = payload.data();
        info.payloadSize = uint32_t(payload.size());
        if (w.WriteFrame(&info) != 0) return false;
    }
    return w.Close() == 0;
}

// A shape served as a table, or by the reader from a recording with or without its index.
struct Recording {
    enum Kind { TABLE, INDEXED, SCANNED };
    static const char* Name(Kind k) { return k == TABLE ? "table" : k == INDEXED ? "with index" : "without index"; }

    Recording(Kind kind, const std::vector<FakeEntry>& entries, const testsupport::TempDir& dir) {
        if (kind == TABLE) {
            fake.SetEntries(entries);
            source = &fake;
            return;
        }
        const std::string path = dir.file(std::string("r") + std::to_string(++s_files) + ".ps");
        ok = WriteRecording(path, entries);
        if (ok && kind == SCANNED) ok = std::remove((path + "i").c_str()) == 0;
        ok = ok && file.OpenStandalone(path) == 0 && file.IsIndexed() == (kind == INDEXED);
        ps.SetFile(&file);
        source = &ps;
    }

    static int s_files;
    bool ok = true;
    FakeFrameSource fake;
    PsFile file;
    PsFrameSource ps;
    FrameSource* source = nullptr;
};
int Recording::s_files = 0;

// The bitstream's word on the fake packets.
struct MarkedKeys : KeyPictureTest {
    bool Tells(uint16_t channel) const override { return channel != keysOnly; }
    PictureCoding Coding(uint16_t, const uint8_t* payload, uint32_t length) const override {
        // Packets fed together: the first picture's coding.
        for (uint32_t at = 5; at < length; at += kPacketBytes) {
            if (payload[at] == 'H' || payload[at] == 'C') continue;
            return payload[at] == 'K' ? PictureCoding::INTRA : payload[at] == 'B' ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
        }
        return PictureCoding::UNKNOWN;
    }
    PacketRole Role(uint16_t, const uint8_t* payload, uint32_t length) const override {
        if (length <= 5) return PacketRole::UNKNOWN;
        return payload[5] == 'H' ? PacketRole::HEADERS : payload[5] == 'C' ? PacketRole::CONTINUATION : PacketRole::PICTURE_START;
    }
    int keysOnly = -1;
};

// Shows each picture it is fed; counts predicted pictures fed before a key picture since the
// decoder (re)started: those would show their changes over another picture. A picture in
// several packets is whole only when they come in one call; stream headers alone show nothing.
class Decoder : public PictureDecoder {
public:
    bool IsOpen() const override { return true; }
    bool HasPicture() const override { return shown >= 0; }
    int Pending() const override { return 0; }
    int Decompress(int* got, const uint8_t* data, uint32_t length) override {
        *got = 0;
        if (length == 0) return -3;
        // The packets of the call: headers first, then a picture's, its first naming how many.
        uint32_t at = 0;
        while (at + kPacketBytes < length && data[at + 5] == 'H') at += kPacketBytes;
        if (data[at + 5] == 'H') {
            ++headersAlone;
            return int(length);
        }
        if (data[at + 5] == 'C' || std::max<uint32_t>(data[at + 6], 1) * kPacketBytes != length - at) ++partial;
        data += at;
        uint32_t index;
        std::memcpy(&index, data, sizeof index);
        if (data[5] == 'K') m_reference = true;
        if (!m_reference) ++withoutKey;
        fed.push_back(int(index));
        shown = int(index);
        *got = 1;
        return int(length);
    }
    void Restart() override { m_reference = false; }

    int shown = -1;
    int withoutKey = 0;
    int partial = 0;       // pictures fed a packet at a time
    int headersAlone = 0;  // calls of stream headers alone
    std::vector<int> fed;

private:
    bool m_reference = false;
};

// The panel's playback over a recording: the planner's order, the clock, a decoder per camera.
struct Player : PlaybackClockHost {
    explicit Player(FrameSource& file, int keysOnly = -1)
        : planned(file), clock(list, *this, lock, [this] { return now; }) {
        keys.keysOnly = keysOnly;
        PlayOrderBuilder builder;
        FrameEntry e;
        for (uint32_t i = 0; i < file.GetEntryCount(PS_CHANNEL_ALL); ++i)
            if (file.ReadEntry(PS_CHANNEL_ALL, i, e) == 0) builder.Add(e.channel, e.time);
        planned.SetOrder(builder.Finish(file));
        list.SetSource(&planned);
        const uint16_t panes[] = {0, 1, 2};
        list.SetFilter(panes, kCameras, NO_AUDIO_CHANNEL);
        clock.InitPlaybackState(NO_AUDIO_CHANNEL, false);
        feed.Starts().SetTest(&keys);
        for (int64_t& t : shownTime) t = INVALID_TIME;
        for (uint16_t c = 0; c < kCameras; ++c) {
            FrameEntry first;
            firstTime[c] = file.ReadEntry(c, 0, first) == 0 ? first.time : INVALID_TIME;
        }
    }

    void DecodeChannel(uint16_t channel, uint32_t position) override {
        FrameEntry at, target;
        ++decodes;
        if (channel >= kCameras || !planned.ReadEntryInSet(position, list.GetChannelFilter(), CHANNEL_FILTER_SIZE, at))
            return;
        const FeedSchedule::Result r = feed.Decode(decoders[channel], planned, channel, at.index, false,
                                                   shownTime[channel] != INVALID_TIME, nextEntry[channel], &target);
        // The picture's last packet names it (a decoder found there already reads nothing).
        const FrameEntry& named = target.channel != NO_CHANNEL ? target : at;
        shownTime[channel] = r == FeedSchedule::RESULT_SHOWN ? named.time : INVALID_TIME;
        shownIndex[channel] = r == FeedSchedule::RESULT_SHOWN ? int(named.index) : -1;
        if (r == FeedSchedule::RESULT_SHOWN) ++shows[channel];
    }
    void Apply(const std::vector<PaneStep>& steps) {
        for (const PaneStep& s : steps) {
            if (s.kind == PaneStep::DECODE)
                DecodeChannel(s.channel, s.position);
            else
                shownTime[s.channel] = INVALID_TIME;
        }
    }
    void SetTimelineValue(uint32_t) override {}
    uint32_t GetTimelineMaximum() override { return list.GetFrameCount(); }
    void UpdateTimeDisplay(int64_t) override {}
    void StopPlayback() override {
        stopped = true;
        clock.Stop();
    }
    void StartTimer(int ms) override { timerMs = ms; }

    // Plays from a position at a rate for `ms` of wall time; after every tick `check` looks.
    void Play(uint32_t from, int rate, int64_t ms, const std::function<void()>& check) {
        clock.Stop();
        clock.SetPosition(from);
        clock.SetRate(rate);
        stopped = false;
        timerMs = 10;
        const int64_t until = now + ms;
        while (!stopped && now < until) {
            now += timerMs + 1;
            if (clock.StepPlayback() != 0) StopPlayback();
            if (!stopped) check();
        }
    }

    // Seeks to camera 0's frame `frame` in the direction of the rate and plays from there for
    // `ms` of wall time: after every tick the clock has moved on a tick's worth of media time at
    // most (never a jump), and every camera shows a frame near it.
    void PlayInStep(int frame, int rate, int64_t ms) {
        const uint32_t from = kCameras * frame;
        const int64_t start = list.GetFrameTime(from);
        Apply(PlanSeek(list, from, rate > 0 ? +1 : -1, start + (rate > 0 ? 1000 : -1000), firstTime));
        const int64_t bound = 40 + 11 * std::abs(rate) + (std::abs(rate) > 1 ? 40 : 0);
        int64_t previous = start;
        Play(from, rate, ms, [&] {
            const int64_t now = clock.GetClock();
            ASSERT_LE(std::llabs(now - previous), 12 * std::abs(rate) + 40) << "clock " << now - kStart;
            previous = now;
            PanesNearTheClock(bound);
        });
        PanesNearTheClock(bound);
    }
    void PanesNearTheClock(int64_t bound) const {
        const int64_t now = clock.GetClock();
        for (int c = 0; c < kCameras; ++c) {
            ASSERT_NE(shownTime[c], INVALID_TIME) << "camera " << c << " clock " << now - kStart;
            ASSERT_LE(std::llabs(shownTime[c] - now), bound) << "camera " << c << " clock " << now - kStart;
        }
    }

    PlannedFrameSource planned;
    MergedFrameList list;
    PanelLock lock;
    int64_t now = 100000;
    PlaybackClock clock;
    MarkedKeys keys;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
    FeedSchedule feed{buffer.data(), 4096};
    Decoder decoders[kCameras];
    uint32_t nextEntry[kCameras] = {};
    int64_t shownTime[kCameras];
    int shownIndex[kCameras] = {-1, -1, -1};
    int64_t firstTime[VIDEO_CHANNELS] = {};
    int shows[kCameras] = {};
    int decodes = 0;
    bool stopped = true;
    int timerMs = 10;
};

// Runs a test on every shape, as a table and as a recording with and without its index.
void ForEveryRecording(const std::function<void(const Shape&, FrameSource&)>& test) {
    testsupport::TempDir dir;
    for (const Shape& shape : Shapes()) {
        for (auto kind : {Recording::TABLE, Recording::INDEXED, Recording::SCANNED}) {
            SCOPED_TRACE(std::string(shape.what) + ", " + Recording::Name(kind));
            Recording rec(kind, shape.entries, dir);
            ASSERT_TRUE(rec.ok);
            test(shape, *rec.source);
        }
    }
}

// Time of camera c's entry n in the shapes above.
int64_t FrameTime(int c, int n, const Shape& shape) {
    return kStart + 40 * int64_t(n + (c == 1 && shape.firstKey1 ? 5 : 0));
}

}  // namespace

// The merged list plays the cameras in step: its positions run in time order, each camera's
// entries in theirs, whatever order the file holds them in; walking to any position in any
// order and through any set of cameras finds the same entry.
TEST(PlaybackPlanner, PositionsFollowEachCamerasTime) {
    ForEveryRecording([](const Shape&, FrameSource& source) {
        Player player(source);
        for (const std::vector<uint16_t>& set :
             {std::vector<uint16_t>{0, 1, 2}, std::vector<uint16_t>{2}, std::vector<uint16_t>{1, NO_CHANNEL, 2}}) {
            // Expected: the set's entries sorted by time, each camera's in its order.
            std::vector<std::pair<int64_t, std::pair<int, int>>> want;
            for (uint16_t c : set) {
                if (c >= kCameras) continue;
                FrameEntry e;
                for (uint32_t i = 0; source.ReadEntry(c, i, e) == 0; ++i) want.push_back({e.time, {c, int(i)}});
            }
            std::stable_sort(want.begin(), want.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            MergedFrameList list;
            list.SetSource(&player.planned);
            list.SetFilter(set.data(), int(set.size()), NO_AUDIO_CHANNEL);
            list.Recount(NO_AUDIO_CHANNEL);
            ASSERT_EQ(list.GetFrameCount(), want.size());
            std::vector<uint32_t> positions(want.size());
            for (uint32_t p = 0; p < positions.size(); ++p) positions[p] = p;
            std::mt19937 random(5);
            std::shuffle(positions.begin() + positions.size() / 2, positions.end(), random);
            for (uint32_t p : positions) {
                uint16_t c = NO_CHANNEL;
                FrameEntry e;
                const int64_t t = list.GetFrameTime(p, MergedFrameList::MERGED_LIST, &c, &e);
                // Equal times may come in either camera's order; the time must be the one due.
                ASSERT_EQ(t, want[p].first) << p;
                if (want[p].first != (p + 1 < want.size() ? want[p + 1].first : -1) &&
                    (p == 0 || want[p].first != want[p - 1].first)) {
                    EXPECT_EQ(c, want[p].second.first) << p;
                    EXPECT_EQ(int(e.index), want[p].second.second) << p;
                }
            }
        }
    });
}

// Played forwards, backwards, fast and slow from the start and from the middle, every camera
// shows its pictures at their own times; no decoder is given a predicted picture before a key
// picture; the camera cut in a GOP shows nothing before its first key picture, and every
// camera shows its first picture at the first millisecond.
TEST(PlaybackPlanner, EveryCameraPlaysInStepAtEveryRate) {
    ForEveryRecording([](const Shape& shape, FrameSource& source) {
        for (int rate : {1, -1, 2, 4, -4, 16}) {
            SCOPED_TRACE("rate " + std::to_string(rate));
            Player player(source, shape.keysOnly);
            // Go to Begin: every camera's first frame within a second of the first time.
            player.Apply(PlanSeek(player.list, 0, +1, player.list.GetFrameTime(0) + 1000, player.firstTime));
            for (int c = 0; c < kCameras; ++c) {
                if (c == 1 && shape.firstKey1) {
                    EXPECT_EQ(player.shownIndex[1], -1);
                    continue;
                }
                EXPECT_EQ(player.shownIndex[c], 0) << c;
            }
            uint32_t from = 0;
            if (rate < 0) {
                // Backward from two thirds in, where a jump there left every camera.
                from = player.list.GetFrameCount() * 2 / 3;
                const int64_t t = player.list.GetFrameTime(from);
                player.Apply(PlanSeek(player.list, from, -1, t - 1 - 1000, player.firstTime));
            }
            // What a camera shows is never further from the clock than a tick's worth of
            // media time and a frame (skipping at fast rates shows the frame due at the
            // clock).
            const int64_t bound = 40 + 11 * std::abs(rate) + (std::abs(rate) > 1 ? 40 : 0);
            int checks = 0;
            player.Play(from, rate, 2500, [&] {
                const int64_t clock = player.clock.GetClock();
                for (int c = 0; c < kCameras; ++c) {
                    const int64_t t = player.shownTime[c];
                    if (c == 1 && shape.firstKey1) {
                        // The pictures before the first key picture are not shown.
                        const int64_t key = FrameTime(1, shape.firstKey1, shape);
                        EXPECT_TRUE(t == INVALID_TIME || t >= key) << "clock " << clock - kStart;
                        if (clock < key - bound) EXPECT_EQ(t, INVALID_TIME) << "clock " << clock - kStart;
                        if (t < key) continue;
                    }
                    if (t == INVALID_TIME) continue;
                    ++checks;
                    ASSERT_LE(std::llabs(t - clock), bound) << "camera " << c << " clock " << clock - kStart;
                }
            });
            EXPECT_GT(checks, 50);
            for (int c = 0; c < kCameras; ++c) {
                EXPECT_EQ(player.decoders[c].withoutKey, 0) << c;
                EXPECT_GT(player.shows[c], std::abs(rate) > 2 ? 5 : 40) << c;
            }
        }
    });
}

// A seek anywhere brings every camera to its frame for the target, decoded from a real key
// picture: where every packet is flagged key, from the last one the bitstream names; where the
// file starts in a GOP, none before the camera's first key picture.
TEST(PlaybackPlanner, SeeksStartDecodingAtRealKeyPictures) {
    ForEveryRecording([](const Shape& shape, FrameSource& source) {
        Player player(source, shape.keysOnly);
        const uint32_t count = player.list.GetFrameCount();
        std::mt19937 random(11);
        for (int jump = 0; jump < 40; ++jump) {
            const uint32_t p = random() % count;
            const int d = jump % 2 ? -1 : +1;
            const int64_t t = player.list.GetFrameTime(p);
            player.Apply(PlanSeek(player.list, p, d, t + d + d * 1000, player.firstTime));
            for (int c = 0; c < kCameras; ++c) {
                SCOPED_TRACE("jump to " + std::to_string(t - kStart) + " ms, camera " + std::to_string(c));
                const int n = player.shownIndex[c];
                // Going forward the camera's first frame at or after the target, going
                // backward its last one at or before it.
                const int64_t shown = n < 0 ? INVALID_TIME : FrameTime(c, n, shape);
                if (c == 1 && shape.firstKey1 && (d > 0 ? t + 40 : t) <= FrameTime(1, shape.firstKey1 - 1, shape)) {
                    EXPECT_EQ(n, -1);
                    continue;
                }
                ASSERT_GE(n, 0);
                EXPECT_EQ(player.decoders[c].shown, n);
                // Cameras of the same time before the position come a frame later.
                EXPECT_LE(std::llabs(shown - t), 40);
                EXPECT_TRUE(d > 0 ? shown >= t : shown <= t);
                EXPECT_EQ(player.decoders[c].withoutKey, 0);
            }
        }
    });
}

// A recording in step plays in file order without a table; one out of step by more than the
// tolerance gets one, also from the second reader of the same recording.
TEST(PlaybackPlanner, OnlyARecordingOutOfStepGetsATable) {
    struct Case {
        const char* what;
        std::vector<FakeEntry> entries;
        bool table;
    } cases[] = {
        {"in step", Interleave(Cameras()), false},
        {"a camera 100 ms late", InFileOrder(Cameras(), [](const FakeEntry& e) { return e.time + (e.channel == 1) * 100; }),
         false},
        {"a camera 120 ms late", InFileOrder(Cameras(), [](const FakeEntry& e) { return e.time + (e.channel == 1) * 120; }),
         true},
        {"a camera 120 ms late, another with a single picture", [] {
             std::vector<std::vector<FakeEntry>> cameras = Cameras();
             cameras.push_back({FakeEntry{3, kStart + 1000, 1, 0}});
             return InFileOrder(cameras, [](const FakeEntry& e) { return e.time + (e.channel == 1) * 120; });
         }(),
         true},
        {"B pictures stamped when shown", [] {
             std::vector<FakeEntry> v = Interleave(Cameras());
             for (size_t i = 0; i + 3 < v.size(); i += 9) std::swap(v[i].time, v[i + 3].time);
             return v;
         }(),
         false},
        {"B pictures stamped when shown across an hour's motion gap", [] {
             std::vector<std::vector<FakeEntry>> cameras = Cameras();
             for (auto& camera : cameras) {
                 for (FakeEntry& e : camera)
                     if (e.time >= kStart + 2000) e.time += 3600000;
                 // The two B pictures before the gap are stored after the picture after it.
                 std::rotate(camera.begin() + 48, camera.begin() + 50, camera.begin() + 51);
                 for (FakeEntry& e : camera) e.size = uint32_t(&e - camera.data());
             }
             return InFileOrder(cameras, [](const FakeEntry& e) { return int64_t(e.size) * kCameras + e.channel; });
         }(),
         false},
        {"one entry a day behind", [] {
             std::vector<FakeEntry> v = Interleave(Cameras());
             v[v.size() / 2].time -= 86400000;
             return v;
         }(),
         true},
        // Its entries after the step count on from where the cameras were.
        {"every camera's clock set back an hour", [] {
             std::vector<FakeEntry> v = Interleave(Cameras());
             for (size_t i = v.size() / 2; i < v.size(); ++i) v[i].time -= 3600000;
             return v;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameSource file(c.entries);
        PlayOrderBuilder builder;
        for (const FakeEntry& e : c.entries) builder.Add(e.channel, e.time);
        const std::shared_ptr<const PlayOrder> order = builder.Finish(file);
        EXPECT_EQ(order != nullptr, c.table);
        if (!order) {
            EXPECT_EQ(file.entryReads, 0);  // nothing read again
            continue;
        }
        EXPECT_EQ(order->Size(), c.entries.size());
        // A pass cut short keeps the file order.
        builder.Abandon();
        EXPECT_EQ(builder.Finish(file), nullptr);
    }
}

// A damaged date (a camera's clock glitch, a garbled index entry), alone or in a run, or a
// camera's clock set back, in a recording in step or out of step holds back none of its camera's
// later entries: they keep their places among the other cameras' by their own times, and so does
// every other entry; a camera whose first dates are damaged starts when its next ones say.
TEST(PlaybackPlanner, DamagedDatesHoldNoCameraBack) {
    struct Damage {
        const char* what;
        int first, run;  // camera 1's entries first to first + run - 1
        int64_t by;
    } damages[] = {
        {"one entry an hour ahead", 30, 1, 3600000},
        {"one entry a day behind", 60, 1, -86400000},
        {"three entries an hour ahead", 30, 3, 3600000},
        {"six entries an hour ahead", 30, 6, 3600000},
        {"twelve entries an hour behind", 70, 12, -3600000},
        {"the first entry a day ahead", 0, 1, 86400000},
        {"the first five entries a day ahead", 0, 5, 86400000},
        {"the last five entries a day behind", kFrames - 5, 5, -86400000},
        // The camera's clock set back: the entries after it count on from where it was.
        {"the clock set back an hour halfway", kFrames / 2, kFrames - kFrames / 2, -3600000},
    };
    const std::function<int64_t(const FakeEntry&)> orders[] = {
        // In step, by the frames' real times.
        [](const FakeEntry& e) { return 40 * int64_t(e.size); },
        // Each camera's buffer of 2 s written in turn, the buffers by the frames' real times.
        [](const FakeEntry& e) {
            const int64_t t = 40 * int64_t(e.size);
            return t / 2000 * 10000 + e.channel * 2000 + t % 2000;
        },
    };
    for (const Damage& damage : damages) {
        for (int o = 0; o < 2; ++o) {
            SCOPED_TRACE(std::string(damage.what) + (o ? ", two-second buffers" : ", in step"));
            std::vector<std::vector<FakeEntry>> cameras = Cameras();
            for (auto& camera : cameras)
                for (FakeEntry& e : camera) e.size = uint32_t(&e - camera.data());  // the frame's number
            for (int n = damage.first; n < damage.first + damage.run; ++n) cameras[1][size_t(n)].time += damage.by;
            const std::vector<FakeEntry> entries = InFileOrder(cameras, orders[o]);
            FakeFrameSource file(entries);
            PlayOrderBuilder builder;
            for (const FakeEntry& e : entries) builder.Add(e.channel, e.time);
            const std::shared_ptr<const PlayOrder> order = builder.Finish(file);
            // Every camera starts at its first frame's real time, as far as its neighbours tell.
            for (uint16_t c = 0; c < kCameras; ++c) EXPECT_NEAR(double(builder.FirstTime(c) - kStart), 0, 40) << c;
            // The frames' real times never go back in the order of play by more than a few
            // frames (damaged dates play about the times of the frames next to them).
            int64_t latest = 0;
            for (uint32_t i = 0; i < entries.size(); ++i) {
                FrameEntry e;
                if (order)
                    ASSERT_EQ(file.ReadEntry(order->Channel(i), order->Index(i), e), 0);
                else
                    ASSERT_EQ(file.ReadEntry(PS_CHANNEL_ALL, i, e), 0);
                const int64_t t = 40 * int64_t(e.size);
                if (t < latest - 160) {
                    ADD_FAILURE() << "position " << i << ": camera " << e.channel << " frame " << e.size
                                  << " after one of " << latest << " ms";
                    break;
                }
                latest = std::max(latest, t);
            }
        }
    }
}

// One damaged date in a recording in step (camera 1's frame 75 an hour ahead, or a day behind)
// makes it look out of step. The clock plays that entry at the time it is placed by: play goes
// on past it at its pace, forwards, in reverse and fast, and rewinding into the start leaves
// the clock at the start; the merged list reads every other entry at its own time.
TEST(PlaybackPlanner, ALoneDamagedDateNeitherStopsNorJumpsPlay) {
    constexpr int damaged = 75;
    const int64_t end = kStart + 40 * (kFrames - 1);
    testsupport::TempDir dir;
    for (int64_t by : {int64_t(3600000), int64_t(-86400000)}) {
        std::vector<FakeEntry> entries = Interleave(Cameras());
        for (FakeEntry& e : entries)
            if (e.channel == 1 && e.time == kStart + 40 * damaged) e.time += by;
        for (auto kind : {Recording::TABLE, Recording::INDEXED}) {
            SCOPED_TRACE(std::string(by > 0 ? "an hour ahead, " : "a day behind, ") + Recording::Name(kind));
            Recording rec(kind, entries, dir);
            ASSERT_TRUE(rec.ok);
            {
                Player player(*rec.source);
                ASSERT_FALSE(player.planned.InFileOrder());
                for (uint32_t p = 0; p < player.list.GetFrameCount(); ++p) {
                    FrameEntry e, own;
                    ASSERT_NE(player.list.GetFrameTime(p, MergedFrameList::MERGED_LIST, nullptr, &e), INVALID_TIME);
                    ASSERT_EQ(rec.source->ReadEntry(e.channel, e.index, own), 0);
                    if (e.channel == 1 && e.index == damaged)
                        EXPECT_NEAR(double(e.time - kStart), 40 * damaged, 40);
                    else
                        EXPECT_EQ(e.time, own.time) << "position " << p;
                }
            }
            for (int rate : {1, -1, 4, -4}) {
                SCOPED_TRACE("rate " + std::to_string(rate));
                Player player(*rec.source);
                // From frame 60 forwards, from frame 90 backwards.
                const int64_t start = player.list.GetFrameTime(kCameras * (rate > 0 ? 60 : 90));
                player.PlayInStep(rate > 0 ? 60 : 90, rate, 2000);
                // Play went on past the damaged entry: to 2 s of media time on, or to the end.
                const int64_t clock = player.clock.GetClock();
                if (rate > 0)
                    EXPECT_GE(clock, std::min(end, start + 2000 * rate - 300)) << clock - kStart;
                else
                    EXPECT_LE(clock, std::max(kStart + 40, start + 2000 * rate + 300)) << clock - kStart;
                EXPECT_EQ(player.decoders[1].withoutKey, 0);
                EXPECT_GT(player.shows[1], std::abs(rate) > 2 ? 5 : 30);
            }
        }
    }
}

// A camera whose bitstream holds no key picture (an export cut after its last one, a writer of
// predicted pictures only) shows nothing and costs no more than a few reads a frame, whatever
// its flags say: after a jump into its middle the search back for a key picture is not made
// again at every frame, forwards, fast or in reverse.
TEST(PlaybackPlanner, CamerasWithoutKeyPictureCostAFewReadsAFrame) {
    const int frames = 3 * int(DecodeStarts::MAX_SEARCH);
    for (uint8_t flag : {uint8_t(0), uint8_t(2)}) {  // every packet flagged key (0), none (2)
        std::vector<std::vector<FakeEntry>> cameras;
        for (uint16_t c = 0; c < kCameras; ++c) {
            cameras.push_back(FakeFrameSource::Gops(c, frames, 250, kStart, 40));
            for (FakeEntry& e : cameras.back()) {
                e.picture = 'P';
                e.frameType = flag;
                e.framesSinceKey = flag == 0 ? 0 : uint16_t(&e - cameras.back().data() + 1);
            }
        }
        FakeFrameSource file(Interleave(cameras));
        for (int rate : {1, 4, -1, -4}) {
            SCOPED_TRACE(std::string(flag == 0 ? "every packet" : "no packet") + " flagged key, rate " +
                         std::to_string(rate));
            Player player(file);
            const uint32_t from = player.list.GetFrameCount() / 2;
            const int d = rate > 0 ? 1 : -1;
            file.payloadReads = file.entryReads = 0;
            player.Apply(PlanSeek(player.list, from, d, player.list.GetFrameTime(from) + d, player.firstTime));
            player.Play(from, rate, 3000, [] {});
            for (int c = 0; c < kCameras; ++c) EXPECT_EQ(player.shows[c], 0) << c;
            EXPECT_GT(player.decodes, 200);
            // One search back per camera and way of telling a start (the flags, the bitstream)
            // after the jump, then a few reads a frame.
            const int searches = 2 * kCameras * int(DecodeStarts::MAX_SEARCH + 1);
            EXPECT_LE(file.payloadReads, searches + 4 * player.decodes);
            EXPECT_LE(file.entryReads, 2 * searches + 8 * player.decodes);
        }
    }
}

// A camera of one frame a second among cameras of 25: played forwards or backwards, fast or
// not, and paused, each camera shows its last frame at or before the clock, never the next one;
// going backward fast, skipping leaves it a tick's worth further back at most (going forward fast
// frames passed over are not decoded: a camera waits for its next).
TEST(PlaybackPlanner, EachCameraShowsItsFrameAtTheClockBothWays) {
    const std::vector<FakeEntry> entries = Interleave({FakeFrameSource::Gops(0, 150, kGop, kStart, 40),
                                                       FakeFrameSource::Gops(1, 150, kGop, kStart + 1, 40),
                                                       FakeFrameSource::Gops(2, 6, 2, kStart + 3, 1000)});
    const int64_t interval[kCameras] = {40, 40, 1000};
    testsupport::TempDir dir;
    for (auto kind : {Recording::TABLE, Recording::INDEXED, Recording::SCANNED}) {
        Recording rec(kind, entries, dir);
        ASSERT_TRUE(rec.ok);
        for (int rate : {1, -1, 4, -4}) {
            SCOPED_TRACE(std::string(Recording::Name(kind)) + ", rate " + std::to_string(rate));
            const int64_t skipped = std::abs(rate) > 1 ? 11 * std::abs(rate) + 80 : 0;
            Player player(*rec.source);
            const uint32_t from = player.list.GetFrameCount() * (rate > 0 ? 1 : 3) / 4;
            // Where a jump back leaves every camera: its frame at or before the position.
            const int64_t t = player.list.GetFrameTime(from);
            player.Apply(PlanSeek(player.list, from, -1, t - 1 - 1000, player.firstTime));
            const auto atTheClock = [&](const char* when) {
                const int64_t clock = player.clock.GetClock();
                for (int c = 0; c < kCameras; ++c) {
                    const int64_t shown = player.shownTime[c];
                    ASSERT_NE(shown, INVALID_TIME) << when << " camera " << c;
                    // At the start every camera shows its first frame, as Go to Begin does.
                    if (player.shownIndex[c] == 0 && shown <= clock + 1000) continue;
                    ASSERT_LE(shown, clock) << when << " camera " << c << " clock " << clock - kStart;
                    if (rate < 2)
                        ASSERT_GT(shown, clock - interval[c] - skipped) << when << " camera " << c << " clock " << clock - kStart;
                }
            };
            int ticks = 0;
            player.Play(from, rate, 1500, [&] {
                if (++ticks > 1) atTheClock("playing");
            });
            ASSERT_GT(ticks, 20);
            player.clock.Stop();
            atTheClock("paused");
        }
    }
}

// A recorder's clock set back: summer time ending, a time server's correction, a second export
// appended whose times start earlier; every camera's or one camera's. Its entries count on from
// where it was: the list plays them in their order at the times they would have had, play runs
// on through the step both ways and fast, a seek anywhere shows every camera's frame there, and
// the label reads each entry's own stamp.
TEST(PlaybackPlanner, AClockSetBackPlaysOnThroughTheStep) {
    const int64_t step = kStart + 3000;  // frame 75
    const struct SetBack {
        const char* what;
        int64_t by;
        int camera;  // -1: every camera
    } setBacks[] = {
        {"every camera an hour back (summer time ends)", 3600000, -1},
        {"every camera 90 s back", 90000, -1},
        {"every camera 5 s back", 5000, -1},
        {"a second export nine hours earlier", 32400000, -1},
        {"camera 1 alone 2 min back", 120000, 1},
    };
    testsupport::TempDir dir;
    for (const SetBack& setBack : setBacks) {
        std::vector<FakeEntry> entries = Interleave(Cameras());
        for (FakeEntry& e : entries)
            if (e.time >= step && (setBack.camera < 0 || e.channel == setBack.camera)) e.time -= setBack.by;
        for (auto kind : {Recording::TABLE, Recording::INDEXED, Recording::SCANNED}) {
            SCOPED_TRACE(std::string(setBack.what) + ", " + Recording::Name(kind));
            Recording rec(kind, entries, dir);
            ASSERT_TRUE(rec.ok);
            {
                Player player(*rec.source);
                ASSERT_EQ(player.list.GetFrameCount(), uint32_t(kCameras * kFrames));
                int64_t latest = 0;
                for (uint32_t p = 0; p < player.list.GetFrameCount(); ++p) {
                    FrameEntry e;
                    ASSERT_NE(player.list.GetFrameTime(p, MergedFrameList::MERGED_LIST, nullptr, &e), INVALID_TIME);
                    // Each frame plays at the time it was taken, and shows its stamp.
                    const int64_t taken = kStart + 40 * int64_t(e.index);
                    ASSERT_EQ(e.time, taken) << "position " << p;
                    ASSERT_EQ(e.stamp, taken < step || (setBack.camera >= 0 && e.channel != setBack.camera)
                                           ? taken
                                           : taken - setBack.by)
                        << "position " << p;
                    ASSERT_GE(e.time, latest) << "position " << p;
                    latest = e.time;
                    // The label reads the stamps of the cameras whose clocks were not set back.
                    if (setBack.camera < 0 || e.channel != setBack.camera)
                        ASSERT_EQ(player.planned.LabelTime(e.time), e.stamp) << "position " << p;
                }
            }
            for (int rate : {1, -1, 4, -4}) {
                SCOPED_TRACE("rate " + std::to_string(rate));
                Player player(*rec.source);
                // A second before the step forwards, a second after it backwards.
                player.PlayInStep(rate > 0 ? 50 : 100, rate, 1900 / std::abs(rate));
                // Through the step.
                if (rate > 0)
                    EXPECT_GT(player.clock.GetClock(), step + 500);
                else
                    EXPECT_LT(player.clock.GetClock(), step - 500);
            }
            {
                // Seeks on either side of the step and into it.
                Player player(*rec.source);
                for (int frame : {60, 74, 75, 76, 100, 75, 74, 10, 149}) {
                    for (int d : {+1, -1}) {
                        SCOPED_TRACE("seek to frame " + std::to_string(frame) + (d > 0 ? " forwards" : " backwards"));
                        const uint32_t p = uint32_t(kCameras * frame + (d > 0 ? 0 : kCameras - 1));
                        const int64_t t = player.list.GetFrameTime(p);
                        ASSERT_EQ(t, kStart + 40 * frame);
                        player.Apply(PlanSeek(player.list, p, d, t + d + d * 1000, player.firstTime));
                        for (int c = 0; c < kCameras; ++c) EXPECT_EQ(player.shownIndex[c], frame) << c;
                    }
                }
            }
        }
    }
}

// Writers that put a picture in several packets of the same time: camera 1 in four slices each,
// camera 2 with its stream headers in a packet of their own before each key picture. Played
// both ways and fast, sought and stepped, each picture goes to the decoder whole, and every pane
// has a picture, the one at the clock.
TEST(PlaybackPlanner, APictureInSeveralPacketsIsFedWhole) {
    std::vector<FakeEntry> sliced, headed;
    for (int n = 0; n < kFrames; ++n) {
        const bool key = n % kGop == 0;
        const uint8_t type = key ? FRAME_TYPE_I : 2;
        for (int k = 0; k < 4; ++k) {
            FakeEntry e{1, kStart + 1 + 40 * n, type, uint16_t(key ? 0 : 4 * (n % kGop) + k)};
            e.picture = k == 0 ? (key ? 'K' : 'P') : 'C';
            e.parts = k == 0 ? 4 : 0;
            sliced.push_back(e);
        }
        if (key) {
            FakeEntry h{2, kStart + 3 + 40 * n, FRAME_TYPE_I, 0};
            h.picture = 'H';
            headed.push_back(h);
        }
        headed.push_back({2, kStart + 3 + 40 * n, type, uint16_t(n % kGop)});
    }
    const std::vector<FakeEntry> entries =
        Interleave({FakeFrameSource::Gops(0, kFrames, kGop, kStart, 40), sliced, headed});
    testsupport::TempDir dir;
    for (auto kind : {Recording::TABLE, Recording::INDEXED, Recording::SCANNED}) {
        SCOPED_TRACE(Recording::Name(kind));
        Recording rec(kind, entries, dir);
        ASSERT_TRUE(rec.ok);
        const auto whole = [](const Player& player) {
            for (int c = 0; c < kCameras; ++c) {
                EXPECT_EQ(player.decoders[c].partial, 0) << "camera " << c;
                EXPECT_EQ(player.decoders[c].headersAlone, 0) << "camera " << c;
            }
        };
        for (int rate : {1, -1, -4}) {
            SCOPED_TRACE("rate " + std::to_string(rate));
            Player player(*rec.source);
            // Go to Begin: every camera's first picture.
            player.Apply(PlanSeek(player.list, 0, +1, player.list.GetFrameTime(0) + 1000, player.firstTime));
            for (int c = 0; c < kCameras; ++c) EXPECT_NE(player.shownTime[c], INVALID_TIME) << c;
            player.PlayInStep(rate > 0 ? 30 : 100, rate, 1500);
            whole(player);
        }
        // Jumps onto every kind of packet, and steps from there: each step shows another picture.
        Player player(*rec.source);
        ShownPicture shown[MAX_CHANNELS];
        const SeekPlanner seeks(player.list, player.firstTime, shown);
        std::mt19937 random(9);
        for (int jump = 0; jump < 30; ++jump) {
            uint32_t p = random() % (player.list.GetFrameCount() - 40) + 20;
            const int d = jump % 2 ? -1 : +1;
            const int64_t t = player.list.GetFrameTime(p);
            SCOPED_TRACE("jump to " + std::to_string(t - kStart) + " ms");
            player.Apply(PlanSeek(player.list, p, d, t + d + d * 1000, player.firstTime));
            for (int c = 0; c < kCameras; ++c) {
                ASSERT_NE(player.shownTime[c], INVALID_TIME) << c;
                EXPECT_LE(std::llabs(player.shownTime[c] - t), 40) << c;
            }
            for (int k = 0; k < 8; ++k) {
                for (int c = 0; c < kCameras; ++c) shown[c] = {uint32_t(player.shownIndex[c]), player.shownTime[c]};
                const SeekPlan step = seeks.Step(p, k < 4 ? +1 : -1);
                ASSERT_EQ(step.kind, SeekPlan::SHOW) << "step " << k;
                player.Apply(step.steps);
                p = step.position;
                bool changed = false;
                for (int c = 0; c < kCameras; ++c) changed = changed || player.shownTime[c] != shown[c].time;
                EXPECT_TRUE(changed) << "step " << k;
            }
        }
        whole(player);
    }
}
