// Recordings as other writers leave them, made by patching the bytes of generated ones.
#include <gtest/gtest.h>

#include <cstring>

#include "GeneratedRecording.h"
#include "recording/PsFile.h"
#include "support/TestSupport.h"

using rectest::MakeRecording;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr size_t kMapAt = PS_PACK_HEADER_SIZE;
constexpr size_t kEsMapLengthAt = kMapAt + 104;
constexpr size_t kSlot0At = kMapAt + 106;

std::string Name(const PsChannelInfo& ci) { return ci.name ? PsFieldText(ci.name) : "(none)"; }

void ExpectSameChannel(const PsChannelInfo& a, const PsChannelInfo& b) {
    EXPECT_EQ(a.streamType, b.streamType);
    EXPECT_EQ(a.streamId, b.streamId);
    EXPECT_EQ(a.width16, b.width16);
    EXPECT_EQ(a.height16, b.height16);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.audioBufferSize, b.audioBufferSize);
    EXPECT_EQ(a.audioFlag, b.audioFlag);
    EXPECT_EQ(a.watermarkFlags, b.watermarkFlags);
    EXPECT_EQ(0, std::memcmp(a.watermarkKey, b.watermarkKey, 16));
    EXPECT_EQ(Name(a), Name(b));
}

}  // namespace

// A writer that leaves unused slots all zero, slot 0 among them: the other channels' entries
// are found by the map's length, not by the empty slot's.
TEST(ForeignRecording, ZeroedFirstMapSlot) {
    TempDir dir;
    const std::string ps = dir.file("r.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 1:mpeg4:352x288 --video 2:h264 --audio 17 --name 1:Gate --name 2:Yard "
                                "--name 17:Mic --watermark 1:00112233445566778899aabbccddeeff --duration 0.5"),
              0);
    PsFile f;
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    PsChannelInfo written[PS_MAX_CHANNELS];
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) ASSERT_EQ(f.GetChannelInfo(c, &written[c]), 0);
    ASSERT_EQ(Name(written[1]), "Gate");
    ASSERT_EQ(written[2].streamType, PS_STREAM_H264);
    const auto good = ReadFileBytes(ps);

    struct Case {
        const char* what;
        uint16_t firstInfoLength;   // slot 0's information length
        uint16_t esMapLength;
        bool readable;              // the map's entries are read at all
    } cases[] = {
        {"all zero", 0, 1856, true},
        {"length 3", 3, 1856, true},
        {"map length with a remainder", 0, 1856 + 31, true},
        {"map too short for 32 entries", 0, 32 * 8 - 1, false},
        {"map length 0", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = good;
        std::memset(b.data() + kSlot0At, 0, PS_ES_ENTRY_SIZE);
        PutBE16(b.data() + kSlot0At + 2, c.firstInfoLength);
        PutBE16(b.data() + kEsMapLengthAt, c.esMapLength);
        ASSERT_TRUE(WriteFileBytes(ps, b));
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        for (uint32_t ch = 0; ch < PS_MAX_CHANNELS; ++ch) {
            SCOPED_TRACE(ch);
            PsChannelInfo ci;
            if (!c.readable) {
                EXPECT_EQ(f.GetChannelInfo(ch, &ci), -1);
                continue;
            }
            ASSERT_EQ(f.GetChannelInfo(ch, &ci), 0);
            if (ch == 0) {
                EXPECT_EQ(ci.streamType, 0);
                EXPECT_EQ(ci.streamId, 0);
                EXPECT_EQ(Name(ci), "");
            } else {
                ExpectSameChannel(ci, written[ch]);
            }
        }
        // The packets are untouched by the map's layout.
        EXPECT_EQ(f.GetEntryCount(1), 13u);
    }

    // A usable first entry keeps deciding the stride, also when it disagrees with the map's
    // length: information length 4 is the shortest entry, with no room for names.
    auto b = good;
    PutBE16(b.data() + kSlot0At + 2, 4);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    PsChannelInfo ci;
    ASSERT_EQ(f.GetChannelInfo(0, &ci), 0);
    EXPECT_EQ(ci.name, nullptr);
    ASSERT_EQ(f.GetChannelInfo(1, &ci), 0);
    EXPECT_EQ(ci.streamType, b[kSlot0At + 8]);
    EXPECT_EQ(ci.name, nullptr);
}

namespace {

struct Opened {
    std::string out;  // what the reader printed
    bool indexed = false;
    std::vector<uint32_t> counts;  // per channel, then the file's
};

Opened OpenAndCount(const std::string& ps) {
    Opened o;
    PsFile f;
    testing::internal::CaptureStdout();
    const int rc = f.OpenStandalone(ps);
    o.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    o.indexed = f.IsIndexed();
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) o.counts.push_back(f.GetEntryCount(c));
    o.counts.push_back(f.GetEntryCount(PS_CHANNEL_ALL));
    return o;
}

}  // namespace

// An index beside a recording must describe it: one written for another recording is left
// for a scan of the packets, while an index with a stray bad entry, or one whose recording
// was cut short, is still used.
TEST(ForeignRecording, IndexOfAnotherRecording) {
    TempDir dir;
    const std::string ps = dir.file("a.ps"), other = dir.file("b.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4 --video 3:h264 --audio 16 --duration 2"), 0);
    ASSERT_EQ(MakeRecording(other, "--video 0:mjpeg --video 1:mpeg4 --duration 3 --fps 10"), 0);
    const auto psBytes = ReadFileBytes(ps), indexBytes = ReadFileBytes(ps + "i");
    const Opened own = OpenAndCount(ps);
    ASSERT_TRUE(own.indexed);
    ASSERT_EQ(own.counts[3], 50u);
    ASSERT_EQ(OpenAndCount(other).counts[1], 30u);

    // Entry 0 is always among those checked: its offset moved to the second packet.
    auto strayEntry = indexBytes;
    {
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        PsFrameInfo first;
        first.channel = PS_CHANNEL_ALL;
        ASSERT_EQ(f.ReadPacket(&first), 0);
        const uint32_t second = first.size / 32;
        const size_t offsetField = 64 + 32 * 32 + 12;
        for (int b = 0; b < 4; ++b) strayEntry[offsetField + size_t(b)] = uint8_t(second >> (8 * b));
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> index;
        size_t psBytes;
        bool indexed;
    } cases[] = {
        {"own index", indexBytes, psBytes.size(), true},
        {"another recording's index", ReadFileBytes(other + "i"), psBytes.size(), false},
        {"one stray entry", strayEntry, psBytes.size(), true},
        {"recording cut in the middle", indexBytes, psBytes.size() / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps, std::vector<uint8_t>(psBytes.begin(), psBytes.begin() + long(c.psBytes))));
        ASSERT_TRUE(WriteFileBytes(ps + "i", c.index));
        const Opened o = OpenAndCount(ps);
        EXPECT_EQ(o.indexed, c.indexed);
        if (c.indexed) {
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.counts, own.counts);
        } else {
            EXPECT_EQ(o.out, "psfile: " + ps + " index does not match\n");
            // The scan finds this recording's packets, not the other's.
            EXPECT_EQ(o.counts, own.counts);
        }
    }
}
