/*
 * Checks the PS recording format helpers against hand-built buffers and literal expected values.
 * The tests cover the length and timestamp fields, side-data byte grouping, the three packet-time
 * forms and payload offset bounds. They also cover the stream-id to channel mapping, index record
 * encoding and the splitting of per-channel packet runs into event spans. Most tests also decode
 * what they encode and require the original value back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "recording/PsFile.h"
#include "recording/PsFormat.h"

// Besides the one known encoding, each sampled value from 0 up to the 22-bit maximum 0x3FFFFF must
// keep marker bits 0x80 of byte 0 and 0x08 of byte 1 and decode back unchanged.
TEST(PsFormat, LengthFormRoundTripsAndMatchesKnownBytes) {
    uint8_t b[3];
    PsEncodeLength22(b, 138432);
    EXPECT_EQ(b[0], 0x84);
    EXPECT_EQ(b[1], 0x3C);
    EXPECT_EQ(b[2], 0xC0);
    // Pure arithmetic on the same constant, with no encoder call: 138432 - 6 = 138426, and 138426
    // - 131072 = 7354.
    EXPECT_EQ((138432 - 6) % 65536, 7354);
    for (uint32_t v : {0u, 32u, 0x7FFu, 0x800u, 0x7FFFu, 0x8000u, 0x1FFFE0u, 0x3FFFFFu}) {
        PsEncodeLength22(b, v);
        EXPECT_EQ(b[0] & 0x80, 0x80);
        EXPECT_EQ(b[1] & 0x08, 0x08);
        EXPECT_EQ(PsDecodeLength22(b), v) << v;
    }
    const uint8_t first[3] = {0xFF, 0xFF, 0xFF};  // "no previous packet" decodes to the 22-bit max
    EXPECT_EQ(PsDecodeLength22(first), 0x3FFFFFu);
}

TEST(PsFormat, TimestampCodingCarriesPrefixAndMarkers) {
    // The values include 90 × 86399999, the last millisecond of a day at 90 ticks per ms, and
    // 0x1FFFFFFFF; every encoding must have 3 in the top nibble of byte 0 and bit 0 set in bytes
    // 0, 2 and 4.
    for (uint64_t v : {0ull, 1ull, 90ull * 86399999ull, 0x1FFFFFFFFull, 0x123456789ull}) {
        uint8_t b[5];
        PsEncodeTimestamp(b, v);
        EXPECT_EQ(b[0] >> 4, 3);
        EXPECT_EQ(b[0] & 1, 1);
        EXPECT_EQ(b[2] & 1, 1);
        EXPECT_EQ(b[4] & 1, 1);
        EXPECT_EQ(PsDecodeTimestamp(b), v);
    }
}

// Three bytes become four. Here 0x57 shifted right gives 0x2B in byte 2 and byte 1 comes out 0x35
// from 0x34. The decoded third byte loses its low bit, 0x57 to 0x56.
TEST(PsFormat, SideDataGroupDropsLowBitOfThirdByte) {
    const uint8_t p[3] = {0x12, 0x34, 0x57};
    uint8_t g[4], back[3];
    PsEncodeSideDataGroup(p, g);
    const uint8_t expect[4] = {0x12, 0x35, 0x2B, 0x01};
    EXPECT_EQ(0, std::memcmp(g, expect, 4));
    PsDecodeSideDataGroup(g, back);
    EXPECT_EQ(back[0], 0x12);
    EXPECT_EQ(back[1], 0x34);
    EXPECT_EQ(back[2], 0x56);
    // No byte pattern can produce a start-code prefix inside the side data.
    for (int a = 0; a < 256; a += 5) {
        // The grid steps by 5 and 3, so it samples pairs rather than covering all of them, and the
        // third byte is held at zero.
        for (int b = 0; b < 256; b += 3) {
            const uint8_t q[3] = {uint8_t(a), uint8_t(b), 0};
            PsEncodeSideDataGroup(q, g);
            EXPECT_NE(g[1], 0);
            EXPECT_NE(g[3], 0);
        }
    }
}

TEST(PsFormat, PacketTimeForms) {
    // The header starts with 00 00 01 E0. Byte 28 selects the time form, bytes 28-31 hold the date
    // or seconds, and the DTS is written at offset 14.
    uint8_t h[32] = {0, 0, 1, 0xE0};
    // Form 2: type byte with bit 7 set, date from bytes 30-31, ms from the DTS.
    h[28] = 0xC3;
    h[30] = 0xEB;
    h[31] = 0x1A;
    // 36000123 ms is 10:00:00.123; multiplying by 90 gives DTS ticks, and the expected ms shows
    // the packet time divides them back.
    PsEncodeTimestamp(h + 14, 36000123ull * 90);
    uint16_t date;
    uint32_t ms;
    PsPacketTime(h, 0, &date, &ms);
    EXPECT_EQ(PsDateYear(date), 2013);
    EXPECT_EQ(PsDateMonth(date), 7);
    EXPECT_EQ(PsDateDay(date), 11);
    EXPECT_EQ(ms, 36000123u);

    // Form 3: little-endian seconds since 1970 in bytes 28-31 (2013-07-11 10:00:00 UTC).
    PutLE32(h + 28, 1373536800u);
    PsEncodeTimestamp(h + 14, 1234ull * 90);  // only the ms within the second counts
    PsPacketTime(h, 0, &date, &ms);
    EXPECT_EQ(date, PsPackDate(2013, 7, 11));
    // 10:00:00 is 36000000 ms, and of the 1234 ms only 234 is kept, giving 36000234.
    EXPECT_EQ(ms, 36000234u);

    // Form 1: all 0xFF; the DTS counts seconds from the file's creation time.
    std::memset(h + 28, 0xFF, 4);
    PsEncodeTimestamp(h + 14, (3600ull * 1000 + 5) * 90);
    PsPacketTime(h, 1373536800, &date, &ms);
    EXPECT_EQ(date, PsPackDate(2013, 7, 11));
    // Creation time 10:00:00 plus 3600005 ms of DTS gives 11:00:00.005, which is 39600005 ms.
    EXPECT_EQ(ms, 39600005u);
}

TEST(PsFormat, UnpackMovesLateMillisecondsToNextDayWithoutCalendarCarry) {
    PsFrameInfo f;
    // 3723004 ms is 1 h 2 min 3 s 4 ms. The extra whole day is added to the packed date with no
    // month-length check.
    UnpackPsDateTime(&f, PsPackDate(2013, 7, 31), PS_MS_PER_DAY + 3723004);
    EXPECT_EQ(f.year, 2013);
    EXPECT_EQ(f.month, 8);  // day 31 + 1 overflows the 5-bit day into the month
    EXPECT_EQ(f.day, 0);
    EXPECT_EQ(f.hour, 1u);
    EXPECT_EQ(f.minute, 2u);
    EXPECT_EQ(f.second, 3u);
    EXPECT_EQ(f.millisecond, 4u);
    EXPECT_EQ(f.msOfDay, 3723004u);
}

TEST(PsFormat, PayloadOffsetIsCheckedAgainstThePacket) {
    uint8_t p[64] = {0, 0, 1, 0xE0};
    p[8] = 23;
    // The expected offsets equal 9 plus byte 8: 23 gives 32 and 31 gives 40.
    EXPECT_EQ(PsPacketPayloadOffset(p, 64), 32);
    p[8] = 23 + 8;
    EXPECT_EQ(PsPacketPayloadOffset(p, 64), 40);
    struct Case {
        uint8_t byte8, pad, start;
        uint32_t length;
        bool padIncluded;
        int expect;
    } cases[] = {
        {23, 0, 1, 32, false, 32},    // header only, empty payload
        {23, 0, 1, 31, false, -1},    // shorter than a header
        {22, 0, 1, 64, false, -1},    // payload would overlap the header
        {55, 0, 1, 64, false, 64},    // side data fills the packet
        {56, 0, 1, 64, false, -1},    // past the end
        {23, 0xC0 | 31, 1, 64, true, 32},
        {40, 0xC0 | 31, 1, 64, true, -1},  // runs into the pad bytes
        {23, 0, 2, 64, false, -1},    // no start code
    };
    // Each case rewrites the start-code byte, byte 8 and pad byte 29 of the same buffer. The
    // smallest accepted offset is 32 and it may not pass the given length. With padIncluded it
    // must also stay clear of the trailing pad, so 0xC0|31 allows 32 but not 49.
    for (const auto& c : cases) {
        p[2] = c.start;
        p[8] = c.byte8;
        p[29] = c.pad;
        EXPECT_EQ(PsPacketPayloadOffset(p, c.length, c.padIncluded), c.expect)
            << int(c.byte8) << " " << c.length;
    }
    // A null packet yields -1.
    EXPECT_EQ(PsPacketPayloadOffset(nullptr, 64), -1);
}

TEST(PsFormat, ChannelsAndStreamIds) {
    // Ids 0xE0-0xEF give channels 0-15 and 0xC0-0xCF give 16-31; the loop checks that the reverse
    // mapping returns each of the 32 channels.
    EXPECT_EQ(PsChannelFromStreamId(0xE0), 0);
    EXPECT_EQ(PsChannelFromStreamId(0xEF), 15);
    EXPECT_EQ(PsChannelFromStreamId(0xC0), 16);
    EXPECT_EQ(PsChannelFromStreamId(0xCF), 31);
    for (int c = 0; c < 32; ++c) EXPECT_EQ(PsChannelFromStreamId(PsStreamIdForChannel(c)), c);
    EXPECT_STREQ(PsStreamTypeText(PS_STREAM_H264), "H264");
    EXPECT_STREQ(PsStreamTypeText(PS_STREAM_G726), "G726");
    EXPECT_STREQ(PsStreamTypeText(0), "unknown");
    const char full[32] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                           'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5'};
    EXPECT_EQ(PsFieldText(full).size(), 32u);  // unterminated field stops at 32
}

TEST(PsIndexRecords, RoundTripAndHeaderValidity) {
    PsIndexEntry e;
    e.channel = 17;
    e.frameFlags = 0x9E;
    e.typeByte = 0xD3;
    e.length32 = 4326;
    e.packedDate = 0x1AEB;
    e.msOfDay = 86399999;
    e.offset32 = 0xFFFFFFF0u;
    e.prev = -1;
    e.next = 123456;
    e.framesSinceKey = 65535;
    uint8_t b[32];
    // The record leaves byte 1 and bytes 26-31 zero. Extreme values must survive the round trip:
    // prev -1, framesSinceKey 65535, an offset near 2^32 and the last ms of a day.
    e.Encode(b);
    EXPECT_EQ(b[1], 0);
    for (int i = 26; i < 32; ++i) EXPECT_EQ(b[i], 0);
    PsIndexEntry d = PsIndexEntry::Decode(b);
    EXPECT_EQ(d.channel, 17);
    EXPECT_EQ(d.frameFlags, 0x9E);
    EXPECT_EQ(d.typeByte, 0xD3);
    EXPECT_EQ(d.length32, 4326);
    EXPECT_EQ(d.packedDate, 0x1AEB);
    EXPECT_EQ(d.offset32, e.offset32);
    EXPECT_EQ(d.prev, -1);
    EXPECT_EQ(d.next, 123456);
    EXPECT_EQ(d.framesSinceKey, 65535);
    EXPECT_EQ(d.msOfDay, e.msOfDay);
    EXPECT_TRUE(d.IsValid());
    // An all-zero record decodes as invalid.
    EXPECT_FALSE(PsIndexEntry::Decode(std::vector<uint8_t>(32, 0).data()).IsValid());

    PsIndexHeader h;
    h.version = 1;
    h.headerSize = 64;
    h.channelRecordSize = 32;
    h.entrySize = 32;
    h.channelRecordCount = 32;
    // Setting entrySize to 16, the record count to 33 or the version to 0 each makes this header
    // invalid.
    EXPECT_TRUE(h.IsValid());
    PsIndexHeader bad = h;
    bad.entrySize = 16;
    EXPECT_FALSE(bad.IsValid());
    bad = h;
    bad.channelRecordCount = 33;
    EXPECT_FALSE(bad.IsValid());
    bad = h;
    bad.version = 0;
    EXPECT_FALSE(bad.IsValid());
}

namespace {
// Feeds each (channel, flags, ms) on one fixed date, with the flags ORed with 0x1C. CloseAll comes
// before Spans so that runs still open are included.
std::vector<PsEventSpan> Track(const std::vector<std::tuple<int, int, uint32_t>>& packets) {
    PsEventSpanTracker t;
    const uint16_t date = PsPackDate(2013, 7, 11);
    for (auto [ch, flags, ms] : packets) t.Feed(uint8_t(ch), uint8_t(flags | 0x1C), date, ms);
    t.CloseAll();
    return t.Spans();
}
}  // namespace

TEST(PsEventSpanTracker, RunsBreakOnGapsFlagsAndBackwardTime) {
    const uint32_t ten = 36000000;
    // A 1000 ms step stays in the run, but the 1001 ms step to ten + 2001 starts a new span.
    auto s = Track({{0, 0, ten}, {0, 0, ten + 1000}, {0, 0, ten + 2001}});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].firstMs, ten);
    EXPECT_EQ(s[0].lastMs, ten + 1000);
    EXPECT_EQ(s[1].firstMs, ten + 2001);
    EXPECT_EQ(s[1].lastMs, ten + 2001);

    // A change of event flags splits the run, so the motion packet stands alone between two plain
    // spans.
    s = Track({{0, 0, ten}, {0, PS_EVENT_MOTION, ten + 40}, {0, 0, ten + 80}});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].eventFlags, PS_EVENT_MOTION);

    // Time going back by even 1 ms ends the span.
    s = Track({{0, 0, ten}, {0, 0, ten - 1}});
    EXPECT_EQ(s.size(), 2u);

    // Unbroken runs are appended at the end in channel order.
    s = Track({{1, 0, ten}, {0, 0, ten}, {1, 0, ten + 40}, {0, 0, ten + 40}});
    // Channel 1 is fed first, yet its span comes second.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].channel, 0);
    EXPECT_EQ(s[1].channel, 1);
}
