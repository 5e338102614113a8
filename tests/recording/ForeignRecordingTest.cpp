// Recordings as other writers leave them, made by patching the bytes of generated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "GeneratedRecording.h"
#include "recording/PsFile.h"
#include "support/EditedRecording.h"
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

// An index beside a recording must describe it: one written for another recording, or one
// with an entry that points elsewhere, is left for a scan of the packets, while an index beside a
// damaged packet, or one whose recording was cut short, is still used.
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
    auto damagedPacket = psBytes;
    {
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        PsFrameInfo first;
        first.channel = PS_CHANNEL_ALL;
        ASSERT_EQ(f.ReadPacket(&first), 0);
        const uint32_t second = first.size / 32;
        const size_t offsetField = 64 + 32 * 32 + 12;
        for (int b = 0; b < 4; ++b) strayEntry[offsetField + size_t(b)] = uint8_t(second >> (8 * b));
        // The start code of the first packet, which the check reads.
        damagedPacket[PS_PACK_HEADER_SIZE + PS_MAP_SIZE + 2] = 0x55;
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> index, ps;
        size_t psBytes;
        bool indexed;
    } cases[] = {
        {"own index", indexBytes, psBytes, psBytes.size(), true},
        {"another recording's index", ReadFileBytes(other + "i"), psBytes, psBytes.size(), false},
        {"one stray entry", strayEntry, psBytes, psBytes.size(), false},
        {"a damaged packet", indexBytes, damagedPacket, psBytes.size(), true},
        {"recording cut in the middle", indexBytes, psBytes, psBytes.size() / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps, std::vector<uint8_t>(c.ps.begin(), c.ps.begin() + long(c.psBytes))));
        ASSERT_TRUE(WriteFileBytes(ps + "i", c.index));
        const Opened o = OpenAndCount(ps);
        EXPECT_EQ(o.indexed, c.indexed);
        EXPECT_EQ(o.out, c.indexed ? "" : "psfile: " + ps + " index does not match\n");
        // Used or scanned, the counts are this recording's.
        EXPECT_EQ(o.counts, own.counts);
    }
}

namespace {

// Everything a reader hands out of one packet.
struct ReadPacketCopy {
    PsFrameInfo info;
    std::vector<uint8_t> bytes;
};

std::vector<ReadPacketCopy> ReadAllPackets(PsFile& f) {
    std::vector<ReadPacketCopy> all;
    std::vector<uint8_t> buffer(PS_MAX_PACKET_SIZE);
    for (uint32_t i = 0; i < f.GetEntryCount(PS_CHANNEL_ALL); ++i) {
        ReadPacketCopy p;
        p.info.channel = PS_CHANNEL_ALL;
        p.info.index = i;
        p.info.buffer = buffer.data();
        p.info.size = uint32_t(buffer.size());
        const int rc = f.ReadPacket(&p.info);
        EXPECT_EQ(rc, 0) << "packet " << i;
        if (rc != 0) break;
        p.bytes.assign(buffer.begin(), buffer.begin() + p.info.size);
        p.info.buffer = nullptr;
        all.push_back(p);
    }
    return all;
}

// The first packet that differs, or -1; a list that is shorter differs where it ends.
long FirstDifference(const std::vector<ReadPacketCopy>& a, const std::vector<ReadPacketCopy>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size()) return long(i);
        const PsFrameInfo &x = a[i].info, &y = b[i].info;
        if (x.channel != y.channel || x.frameType != y.frameType || x.framesSinceKey != y.framesSinceKey ||
            x.msOfDay != y.msOfDay || x.packedDate != y.packedDate || x.size != y.size || a[i].bytes != b[i].bytes)
            return long(i);
    }
    return -1;
}

// The packets of a recording read through its index, and its PS and PSI bytes.
struct Intact {
    std::vector<ReadPacketCopy> packets;
    std::vector<uint8_t> ps, psi;
};

Intact ReadIntact(const std::string& ps) {
    Intact r;
    PsFile f;
    EXPECT_EQ(f.OpenStandalone(ps), 0);
    EXPECT_TRUE(f.IsIndexed());
    r.packets = ReadAllPackets(f);
    r.ps = ReadFileBytes(ps);
    r.psi = ReadFileBytes(ps + "i");
    return r;
}

// Opens the recording without using an index, expecting the line the reader prints, and
// compares the packets it hands out.
void ExpectScanned(const std::string& ps, const std::string& line, const std::vector<ReadPacketCopy>& expected) {
    PsFile f;
    testing::internal::CaptureStdout();
    const int rc = f.OpenStandalone(ps);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, "psfile: " + ps + line + "\n");
    EXPECT_FALSE(f.IsIndexed());
    const auto packets = ReadAllPackets(f);
    EXPECT_EQ(packets.size(), expected.size());
    EXPECT_EQ(FirstDifference(packets, expected), -1);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = uint8_t(random());
    return b;
}

}  // namespace

// Indexes damaged beside an intact PS, as a user may find them: each is noticed when the
// recording opens, and the scan hands out every packet the intact index does.
TEST(ForeignRecording, DamagedIndexBesideAnIntactPs) {
    TempDir dir;
    const std::string ps = dir.file("d.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4 --video 1:h264 --audio 16 --duration 6"), 0);
    const Intact intact = ReadIntact(ps);
    ASSERT_EQ(intact.packets.size(), 450u);

    using Edit = std::function<void(uint32_t i, uint8_t* entry)>;
    auto everyEntry = [&](const Edit& edit) {
        auto psi = intact.psi;
        for (uint32_t i = 0; i < 450; ++i) edit(i, testsupport::IndexEntryBytes(psi, i));
        return psi;
    };
    auto addToField = [](uint8_t* at, int32_t delta) { PutLE32(at, uint32_t(int32_t(GetLE32(at)) + delta)); };
    struct Case {
        const char* what;
        std::vector<uint8_t> psi;
    } cases[] = {
        {"blocks of 100 entries swapped, links left", [&] {
             auto psi = intact.psi;
             std::swap_ranges(testsupport::IndexEntryBytes(psi, 100), testsupport::IndexEntryBytes(psi, 200),
                              testsupport::IndexEntryBytes(psi, 200));
             return psi;
         }()},
        {"every previous link none", everyEntry([](uint32_t, uint8_t* e) { PutLE32(e + 16, uint32_t(-1)); })},
        {"every previous link one entry on", everyEntry([&](uint32_t, uint8_t* e) {
             if (int32_t(GetLE32(e + 16)) >= 0) addToField(e + 16, 1);
         })},
        {"every next link one entry back", everyEntry([&](uint32_t, uint8_t* e) {
             if (int32_t(GetLE32(e + 20)) >= 0) addToField(e + 20, -1);
         })},
        {"every entry 32 bytes into its packet", everyEntry([&](uint32_t, uint8_t* e) { addToField(e + 12, 1); })},
        {"every tenth entry into the middle of its packet", everyEntry([&](uint32_t i, uint8_t* e) {
             if (i % 10 == 5) addToField(e + 12, GetLE16(e + 4) / 2);
         })},
        {"every entry on another channel", everyEntry([](uint32_t, uint8_t* e) {
             e[0] = e[0] == 16 ? 0 : uint8_t(e[0] + 1);
         })},
        {"every tenth entry on another channel", everyEntry([](uint32_t i, uint8_t* e) {
             if (i % 10 == 5) e[0] = uint8_t(e[0] ^ 1);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps + "i", c.psi));
        ExpectScanned(ps, " index does not match", intact.packets);
    }
}

// Bytes that are no packet between packets, at the start or at the end: the scan goes on at the
// next packet after them, with or without an index (written before the bytes came in).
TEST(ForeignRecording, GarbageBetweenPacketsIsPassedOver) {
    TempDir dir;
    const std::string ps = dir.file("g.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4 --video 1:mpeg2 --audio 16 --duration 8"), 0);
    const Intact intact = ReadIntact(ps);
    ASSERT_GT(intact.packets.size(), 400u);
    const size_t dataStart = PS_PACK_HEADER_SIZE + PS_MAP_SIZE;
    auto psi = intact.psi;
    size_t length = 0;
    const size_t after300 = testsupport::PacketAt(psi, 300, &length) + length;
    const std::vector<uint8_t> packet301(intact.ps.begin() + long(after300), intact.ps.begin() + long(after300) + 32);

    auto withStartCode = [](std::vector<uint8_t> b, size_t at, uint8_t id) {
        b[at] = 0;
        b[at + 1] = 0;
        b[at + 2] = 1;
        b[at + 3] = id;
        return b;
    };
    auto fakeHeader = [&](uint32_t claimed) {
        std::vector<uint8_t> b = RandomBytes(1000, 5);
        std::copy(packet301.begin(), packet301.end(), b.begin());
        PsEncodeLength22(b.data() + 24, claimed);
        return b;
    };
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"1,000 random bytes with a fake start code", after300, withStartCode(RandomBytes(1000, 1), 0, 0xE0)},
        {"1,000 random bytes, a start code inside", after300, withStartCode(RandomBytes(1000, 2), 500, 0xC0)},
        {"1,000 random bytes", after300, RandomBytes(1000, 3)},
        {"64 zero bytes", after300, std::vector<uint8_t>(64, 0)},
        {"a packet header claiming more than there is", after300, fakeHeader(2048)},
        {"the start of a packet cut short", after300,
         std::vector<uint8_t>(intact.ps.begin() + long(after300), intact.ps.begin() + long(after300) + 100)},
        {"random bytes before the first packet", dataStart, RandomBytes(333, 4)},
        {"random bytes at the end", intact.ps.size(), withStartCode(RandomBytes(1000, 6), 200, 0xE1)},
    };
    for (const Case& c : cases) {
        for (bool index : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (index ? ", index beside" : ", no index"));
            auto bytes = intact.ps;
            bytes.insert(bytes.begin() + long(c.at), c.bytes.begin(), c.bytes.end());
            ASSERT_TRUE(WriteFileBytes(ps, bytes));
            if (index) {
                ASSERT_TRUE(WriteFileBytes(ps + "i", intact.psi));
            } else {
                std::remove((ps + "i").c_str());
            }
            // Bytes at the end leave the index right.
            if (index && c.at == intact.ps.size()) continue;
            ExpectScanned(ps, index ? " index does not match" : " no index file", intact.packets);
        }
    }
}

// Read calls this process has made (pread among them); -1 where the system does not count them.
long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

// Ten megabytes of what damaged or foreign bytes may hold, between two packets of a recording
// without its index: the scan finds the same packets, reading the headers of the packets it
// follows and the bytes between them in large blocks, as many reads whatever those bytes hold (a
// start code every four bytes as few as zeros).
TEST(ForeignRecording, ScanReadsInBlocksWhateverTheGarbageHolds) {
    if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
    TempDir dir;
    const std::string ps = dir.file("s.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4 --audio 16 --duration 2"), 0);
    const Intact intact = ReadIntact(ps);
    auto psi = intact.psi;
    size_t length = 0;
    const size_t after20 = testsupport::PacketAt(psi, 20, &length) + length;
    const std::vector<uint8_t> header21(intact.ps.begin() + long(after20), intact.ps.begin() + long(after20) + 32);
    std::remove((ps + "i").c_str());

    constexpr size_t kGarbage = 10 << 20;
    auto repeated = [&](const std::vector<uint8_t>& unit, size_t skip) {
        std::vector<uint8_t> b(kGarbage);
        for (size_t i = 0; i < b.size(); ++i) b[i] = unit[(i + skip) % unit.size()];
        return b;
    };
    // A packet's header whose length leads into bytes that are no packet.
    std::vector<uint8_t> fakePacket = header21;
    PsEncodeLength22(fakePacket.data() + 24, 32);
    fakePacket.resize(64, 0xFF);
    std::vector<uint8_t> farPacket = header21;  // and one whose length leads a megabyte on
    PsEncodeLength22(farPacket.data() + 24, 1 << 20);
    farPacket.resize(96, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"zeros", std::vector<uint8_t>(kGarbage, 0)},
        {"random bytes", RandomBytes(kGarbage, 7)},
        {"a start code every four bytes", repeated({0, 0, 1, 0xE0}, 0)},
        {"fake packet headers", repeated(fakePacket, 1)},
        {"fake packet headers reaching a megabyte on", repeated(farPacket, 3)},
    };
    long fewest = -1;
    std::vector<long> reads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = intact.ps;
        bytes.insert(bytes.begin() + long(after20), c.bytes.begin(), c.bytes.end());
        ASSERT_TRUE(WriteFileBytes(ps, bytes));
        PsFile f;
        testing::internal::CaptureStdout();
        const long before = ReadCalls();
        const int rc = f.OpenStandalone(ps);
        const long made = ReadCalls() - before;
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(FirstDifference(ReadAllPackets(f), intact.packets), -1);
        // A header per packet, blocks of a megabyte or more, the stream map and the index.
        EXPECT_LE(made, long(intact.packets.size() + (bytes.size() >> 20)) + 16);
        reads.push_back(made);
        fewest = fewest < 0 ? made : std::min(fewest, made);
    }
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_LE(reads[i], fewest + 2) << cases[i].what;
}

// A PS cut short without its index lists the packets that are whole: one that runs past the
// end of the file is not a packet.
TEST(ForeignRecording, PsCutShortWithoutIndex) {
    TempDir dir;
    const std::string ps = dir.file("c.ps");
    ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4 --video 1:mpeg2 --audio 16 --duration 2"), 0);
    const Intact intact = ReadIntact(ps);
    const uint32_t count = uint32_t(intact.packets.size());
    auto psi = intact.psi;
    size_t lastLength = 0;
    const size_t last = testsupport::PacketAt(psi, count - 1, &lastLength);
    ASSERT_EQ(last + lastLength, intact.ps.size());
    struct Case {
        const char* what;
        size_t size;
        uint32_t whole;
    } cases[] = {
        {"inside the last packet's header", last + 10, count - 1},
        {"inside the last packet's payload", last + lastLength / 2, count - 1},
        {"one byte short", intact.ps.size() - 1, count - 1},
        {"inside its pad", intact.ps.size() - 2, count - 1},
        {"at a packet's end", last, count - 1},
        {"three bytes into a packet", last + 3, count - 1},
        {"the whole file", intact.ps.size(), count},
        {"inside the first packet", PS_PACK_HEADER_SIZE + PS_MAP_SIZE + 40, 0},
    };
    std::remove((ps + "i").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps, std::vector<uint8_t>(intact.ps.begin(), intact.ps.begin() + long(c.size))));
        auto expected = intact.packets;
        expected.resize(c.whole);
        ExpectScanned(ps, " no index file", expected);
    }
}

// Writers whose packets take their time from the file's creation time plus the DTS, a 33-bit
// count of 90 kHz that wraps every 26.5 hours: read without an index across the wrap, the
// frames keep counting on, 40 ms apart, instead of going back 26.5 hours.
TEST(ForeignRecording, DtsWrapIsCarriedWhenScanning) {
    TempDir dir;
    constexpr uint64_t kWrap = uint64_t(1) << 33;
    const struct Case {
        const char* what;
        uint64_t dtsAtStart;
    } cases[] = {
        {"wrapping 2 s in", kWrap - 2 * 90000},
        {"wrapping at the first packet's end", kWrap - 1},
        {"not wrapping", 5 * 90000},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ps = dir.file("wrap" + std::to_string(++made) + ".ps");
        ASSERT_EQ(MakeRecording(ps, "--video 0:mpeg4:176x144 --video 1:h264:176x144 --duration 4"), 0);
        ASSERT_TRUE(testsupport::RewriteToFileTimeForm(ps, c.dtsAtStart));
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        ASSERT_FALSE(f.IsIndexed());
        for (uint16_t channel : {0, 1}) {
            ASSERT_EQ(f.GetEntryCount(channel), 100u);
            int64_t previous = 0;
            for (uint32_t i = 0; i < 100; ++i) {
                PsFrameInfo info;
                info.channel = channel;
                info.index = i;
                ASSERT_EQ(f.ReadPacket(&info), 0);
                std::tm tm{};
                tm.tm_year = info.year - 1900;
                tm.tm_mon = info.month - 1;
                tm.tm_mday = info.day;
                const int64_t t = int64_t(timegm(&tm)) * 1000 + info.msOfDay;
                if (i > 0) ASSERT_EQ(t - previous, 40) << "channel " << channel << " frame " << i;
                previous = t;
            }
        }
    }
}
