#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "RecordingBuilder.h"
#include "support/EditedRecording.h"
#include "support/TestSupport.h"

using namespace rectest;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr size_t kDataStart = 1978;
constexpr size_t kPsiEntries = 64 + 32 * 32;

struct Packet {
    PsFrameInfo info;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> side;
};

// Reads one packet with a full-size buffer.
int Read(PsFile& f, uint16_t channel, uint32_t index, Packet* out) {
    out->bytes.assign(PS_MAX_PACKET_SIZE, 0);
    out->side.assign(PS_MAX_SIDE_DATA, 0);
    out->info = PsFrameInfo();
    out->info.channel = channel;
    out->info.index = index;
    out->info.buffer = out->bytes.data();
    out->info.size = uint32_t(out->bytes.size());
    out->info.sideData = out->side.data();
    out->info.sideDataSize = uint32_t(out->side.size());
    int rc = f.ReadPacket(&out->info);
    if (rc == 0) {
        out->bytes.resize(out->info.size);
        out->side.resize(out->info.sideDataSize);
    }
    return rc;
}

std::vector<Packet> ReadChannel(PsFile& f, uint16_t channel) {
    std::vector<Packet> all;
    for (uint32_t i = 0; i < f.GetEntryCount(channel); ++i) {
        Packet p;
        EXPECT_EQ(Read(f, channel, i, &p), 0) << channel << ":" << i;
        all.push_back(p);
    }
    return all;
}

void ExpectSamePacket(const Packet& a, const Packet& b) {
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.side, b.side);
    EXPECT_EQ(a.info.channel, b.info.channel);
    EXPECT_EQ(a.info.frameType, b.info.frameType);
    EXPECT_EQ(a.info.framesSinceKey, b.info.framesSinceKey);
    EXPECT_EQ(a.info.msOfDay, b.info.msOfDay);
    EXPECT_EQ(a.info.packedDate, b.info.packedDate);
    EXPECT_EQ(a.info.eventFlags, b.info.eventFlags);
    EXPECT_EQ(a.info.size, b.info.size);
}

void Patch(const std::string& path, size_t offset, std::vector<uint8_t> bytes) {
    auto all = ReadFileBytes(path);
    ASSERT_LE(offset + bytes.size(), all.size());
    std::copy(bytes.begin(), bytes.end(), all.begin() + long(offset));
    ASSERT_TRUE(WriteFileBytes(path, all));
}

// The same, leaving the file's size and modification time as they were: damage that nothing
// about the file tells (a reader takes a file that changed as no longer its own).
void PatchUnnoticed(const std::string& path, size_t offset, std::vector<uint8_t> bytes) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    Patch(path, offset, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

size_t EntryPos(uint32_t i) { return kPsiEntries + i * 32; }

// Opens with what the reader prints captured; it must not capture a failed assertion's output.
int OpenCapturing(PsFile& r, const std::string& ps, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    const int rc = r.OpenStandalone(ps);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer: byte layout

TEST(PsWriter, EmptyRecordingHasFixedSizesAndOpensWithNoPackets) {
    TempDir dir;
    std::string ps = dir.file("empty.ps");
    Write(ps, {});
    auto psBytes = ReadFileBytes(ps), psi = ReadFileBytes(ps + "i");
    ASSERT_EQ(psBytes.size(), 1978u);
    ASSERT_EQ(psi.size(), 1088u);
    EXPECT_EQ(0, std::memcmp(psBytes.data(), kPsPackHeader, 16));
    EXPECT_EQ(GetLE32(psi.data() + 20), 0u);  // entry count
    EXPECT_EQ(GetLE32(psi.data() + 40), 0u);  // span count
    EXPECT_EQ(GetLE32(psi.data() + 36), 16u);

    PsFile r;
    testing::internal::CaptureStdout();
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psfile: " + ps + " found 0 entries\n");
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 0u);
    PsFrameInfo a, b;
    EXPECT_EQ(r.GetTimeSpan(0, &a, &b), -1);
    EXPECT_EQ(r.GetTimeSpan(PS_CHANNEL_ALL, &a, &b), -1);
    Packet p;
    EXPECT_EQ(Read(r, PS_CHANNEL_ALL, 0, &p), -1);
    uint16_t set[] = {0};
    p.info = PsFrameInfo();
    EXPECT_EQ(r.ReadPacketInSet(&p.info, 1, set), -1);
}

TEST(PsWriter, PacketHeaderFieldsAndPadding) {
    TempDir dir;
    std::string ps = dir.file("a.ps");
    Frame f1, f2;
    f1.payloadSize = 100;
    f2.payloadSize = 96;
    f2.type = PS_FRAME_P;
    f2.msOfDay = 36000040;
    f2.events = PS_EVENT_ALARM;
    Frame f3 = f2;
    f3.payloadSize = 138432 - 32;
    Write(ps, {f1, f2, f3});
    auto b = ReadFileBytes(ps);
    ASSERT_EQ(b.size(), kDataStart + 160 + 128 + 138432);
    const uint8_t* big = b.data() + kDataStart + 288;
    EXPECT_EQ(GetBE16(big + 4), 7354);
    EXPECT_EQ(big[24], 0x84);
    EXPECT_EQ(big[25], 0x3C);
    EXPECT_EQ(big[26], 0xC0);
    const uint8_t* p = b.data() + kDataStart;
    EXPECT_EQ(GetBE16(p + 4), 154);
    EXPECT_EQ(p[3], 0xE0);
    EXPECT_EQ(p[6], 0x80);
    EXPECT_EQ(p[7], 0xC1);
    EXPECT_EQ(p[8], 23);
    EXPECT_EQ(p[19], 0x0F);
    EXPECT_EQ(p[20], 0x8B);
    EXPECT_EQ(p[21], 0xFF);
    EXPECT_EQ(p[22], 0xFF);
    EXPECT_EQ(p[23], 0xFF);
    EXPECT_EQ(PsDecodeLength22(p + 24), 160u);
    EXPECT_EQ(p[27], PS_FRAME_I | 0x1C);
    EXPECT_EQ(p[28], 0xC0);  // type bits 0, input 0
    EXPECT_EQ(p[29], 0xC0 | 28);
    EXPECT_EQ(GetLE16(p + 30), PsPackDate(2013, 7, 11));
    EXPECT_EQ(PsDecodeTimestamp(p + 14), 36000000ull * 90);
    EXPECT_EQ(PsPacketPayloadOffset(p, 160, true), 32);
    for (int i = 132; i < 160; ++i) EXPECT_EQ(p[i], 0) << i;

    const uint8_t* q = p + 160;
    EXPECT_EQ(PsDecodeLength22(q + 21), 160u);  // previous packet's length
    EXPECT_EQ(PsDecodeLength22(q + 24), 128u);
    EXPECT_EQ(q[29], 0xC0);
    EXPECT_EQ(q[27], PS_FRAME_P | 0x1C | PS_EVENT_ALARM);
}

TEST(PsWriter, IndexLinksChainEachChannelInFileOrder) {
    TempDir dir;
    std::string ps = dir.file("a.ps");
    Write(ps, Sequence({0, 1, 0}));
    auto psi = ReadFileBytes(ps + "i");
    ASSERT_EQ(psi.size(), kPsiEntries + 3 * 32 + 2 * 16);
    struct { int32_t prev, next; uint8_t channel; } expect[] = {{-1, 2, 0}, {-1, -1, 1}, {0, -1, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* e = psi.data() + EntryPos(i);
        EXPECT_EQ(e[0], expect[i].channel);
        EXPECT_EQ(int32_t(GetLE32(e + 16)), expect[i].prev) << i;
        EXPECT_EQ(int32_t(GetLE32(e + 20)), expect[i].next) << i;
    }
    EXPECT_EQ(GetLE32(psi.data() + 20), 3u);
    EXPECT_EQ(GetLE32(psi.data() + 40), 2u);
    // Channel 0's record: 2 entries, first 0, last 2.
    const uint8_t* r0 = psi.data() + 64;
    EXPECT_EQ(GetLE32(r0), 2u);
    EXPECT_EQ(GetLE32(r0 + 4), 0u);
    EXPECT_EQ(GetLE32(r0 + 8), 2u);
    EXPECT_EQ(r0[24], 0);  // input
    const uint8_t* r1 = psi.data() + 64 + 32;
    EXPECT_EQ(r1[24], 1);
}

TEST(PsWriter, SideDataLimitsAndRefusals) {
    TempDir dir;
    PsFile w;
    PsFileInfo fi = DefaultFileInfo();
    auto ch = DefaultChannels();
    std::string ps = dir.file("s.ps");
    ch[5].streamId = 0xE4;
    ASSERT_EQ(w.Create(ps, &fi, 32, ch.data()), 0);
    std::vector<uint8_t> side(120, 0x5A), payload(10, 1);
    PsFrameInfo info;
    info.year = 2013; info.month = 7; info.day = 11;
    info.payload = payload.data();
    info.payloadSize = 10;
    info.sideData = side.data();
    struct { uint32_t size; int expect; } cases[] = {{120, -1}, {90, -1}, {4, -1}, {1, -1}, {87, 0}, {3, 0}, {0, 0}};
    for (auto c : cases) {
        info.sideDataSize = c.size;
        EXPECT_EQ(w.WriteFrame(&info), c.expect) << c.size;
    }
    info.sideDataSize = 0;
    for (uint16_t bad : {32, 5}) {  // out of range; a channel whose stream id names channel 4
        info.channel = bad;
        EXPECT_EQ(w.WriteFrame(&info), -1) << bad;
    }
    ASSERT_EQ(w.Close(), 0);

    // Refused frames left no trace: three packets, each readable at its offset.
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    ASSERT_EQ(r.GetEntryCount(0), 3u);
    Packet p;
    ASSERT_EQ(Read(r, 0, 0, &p), 0);
    ASSERT_EQ(p.side.size(), 87u);
    EXPECT_EQ(p.bytes[8], 23 + 116);
    EXPECT_EQ(p.bytes[20], 0x80 | 127);
    for (size_t i = 0; i < 87; ++i) EXPECT_EQ(p.side[i], i % 3 == 2 ? 0x5A & 0xFE : 0x5A) << i;
    EXPECT_EQ(PsPacketPayloadOffset(p.bytes.data(), p.info.size), 32 + 116);
    ASSERT_EQ(Read(r, 0, 1, &p), 0);
    EXPECT_EQ(p.side.size(), 3u);
    ASSERT_EQ(Read(r, 0, 2, &p), 0);
    EXPECT_EQ(p.side.size(), 0u);

    // The caller's capacity bounds the groups decoded.
    p.bytes.assign(4096, 0);
    p.side.assign(10, 0);
    p.info = PsFrameInfo();
    p.info.buffer = p.bytes.data();
    p.info.size = 4096;
    p.info.sideData = p.side.data();
    p.info.sideDataSize = 10;
    ASSERT_EQ(r.ReadPacket(&p.info), 0);
    EXPECT_EQ(p.info.sideDataSize, 9u);
}

TEST(PsWriter, CreateChecksEverythingBeforeTouchingFiles) {
    TempDir dir;
    std::string ps = dir.file("keep.ps");
    ASSERT_TRUE(WriteFileBytes(ps, {1, 2, 3}));
    ASSERT_TRUE(WriteFileBytes(ps + "i", {4, 5}));
    PsFile w;
    PsFileInfo fi = DefaultFileInfo();
    auto ch = DefaultChannels();
    EXPECT_EQ(w.Create(ps, &fi, 31, ch.data()), -1);
    fi.hmacKeyLength = 65;
    EXPECT_EQ(w.Create(ps, &fi, 32, ch.data()), -1);
    EXPECT_EQ(w.Create(ps, nullptr, 32, ch.data()), -1);
    EXPECT_EQ(ReadFileBytes(ps), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(ps + "i"), std::vector<uint8_t>({4, 5}));
    EXPECT_EQ(w.Create(dir.file("no/such/dir.ps"), &fi, 32, ch.data()), -1);
    fi.hmacKeyLength = 64;
    EXPECT_EQ(w.Create(dir.file("no/such/dir.ps"), &fi, 32, ch.data()), -2);
    EXPECT_FALSE(w.IsOpen());
}

// A recording's copy through ReadPacket and WriteFrame is the same file, packet for packet.
TEST(PsWriter, CopyOfEveryPacketReproducesTheRecording) {
    TempDir dir;
    std::string src = dir.file("src.ps"), dst = dir.file("dst.ps");
    auto frames = Sequence({0, 16, 1, 0, 16, 1, 0, 2, 0});
    frames[3].side = {1, 2, 3, 4, 5, 6};
    frames[4].events = PS_EVENT_MOTION;
    Write(src, frames);

    PsFile r, w;
    ASSERT_EQ(r.OpenStandalone(src), 0);
    PsFileInfo fi;
    ASSERT_EQ(r.GetFileInfo(&fi), 0);
    std::vector<PsChannelInfo> ch(32);
    for (uint32_t c = 0; c < 32; ++c) ASSERT_EQ(r.GetChannelInfo(c, &ch[c]), 0);
    ASSERT_EQ(w.Create(dst, &fi, 32, ch.data()), 0);
    for (uint32_t i = 0; i < r.GetEntryCount(PS_CHANNEL_ALL); ++i) {
        Packet p;
        ASSERT_EQ(Read(r, PS_CHANNEL_ALL, i, &p), 0);
        p.info.sideData = nullptr;
        p.info.sideDataSize = 0;
        ASSERT_EQ(w.WriteFrame(&p.info), 0);
    }
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(ReadFileBytes(src), ReadFileBytes(dst));
    EXPECT_EQ(ReadFileBytes(src + "i"), ReadFileBytes(dst + "i"));
}

// Finishing reports the first failed write; the span count covers only spans on disk.
TEST(PsWriter, CloseReportsFailedSpanWrite) {
    TempDir dir;
    std::string ps = dir.file("full.ps");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        PsFile w;
        PsFileInfo fi = DefaultFileInfo();
        auto ch = DefaultChannels();
        if (w.Create(ps, &fi, 32, ch.data()) != 0) _exit(10);
        auto frames = Sequence({0, 1, 0, 1});
        for (auto& f : frames) {
            std::vector<uint8_t> payload(f.payloadSize, 3);
            PsFrameInfo info;
            info.channel = uint16_t(f.channel);
            info.year = 2013; info.month = 7; info.day = 11;
            info.payload = payload.data();
            info.payloadSize = f.payloadSize;
            if (w.WriteFrame(&info) != 0) _exit(11);
        }
        // Room for the entries but not for the spans behind them.
        rlimit lim{rlim_t(kPsiEntries + 4 * 32 + 8), RLIM_INFINITY};
        lim.rlim_max = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(12);
        _exit(w.Close() == -5 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto psi = ReadFileBytes(ps + "i");
    EXPECT_EQ(GetLE32(psi.data() + 20), 4u);
    EXPECT_EQ(GetLE32(psi.data() + 40), 0u);
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    PsEventSpanInfo s;
    EXPECT_EQ(r.ReadEventSpan(0, &s), -1);
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 4u);
}

// A packet that did not reach the disk is reported by the frame and again by Close.
TEST(PsWriter, CloseReportsFailedFrameWrite) {
    TempDir dir;
    std::string ps = dir.file("short.ps");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        PsFile w;
        PsFileInfo fi = DefaultFileInfo();
        auto ch = DefaultChannels();
        if (w.Create(ps, &fi, 32, ch.data()) != 0) _exit(10);
        // The PS's first packet (160 bytes behind the map) no longer fits; the PSI still does.
        rlimit lim{rlim_t(kDataStart + 100), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(12);
        std::vector<uint8_t> payload(100, 3);
        PsFrameInfo info;
        info.year = 2013; info.month = 7; info.day = 11;
        info.payload = payload.data();
        info.payloadSize = 100;
        if (w.WriteFrame(&info) != -5) _exit(11);
        _exit(w.Close() == -5 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(PsReader, ChannelAndFileInfoFromTheStreamMap) {
    TempDir dir;
    std::string ps = dir.file("i.ps");
    Write(ps, Sequence({0, 2, 17}));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    PsFileInfo fi;
    ASSERT_EQ(r.GetFileInfo(&fi), 0);
    EXPECT_EQ(PsFieldText(fi.title), "Test title");
    EXPECT_EQ(fi.hmacKeyLength, 32);
    EXPECT_EQ(fi.keyFrameRef, 1);
    PsChannelInfo ci;
    ASSERT_EQ(r.GetChannelInfo(2, &ci), 0);
    EXPECT_EQ(ci.streamType, PS_STREAM_MPEG4);
    EXPECT_EQ(ci.streamId, 0xE2);
    EXPECT_EQ(ci.width16, 22);
    EXPECT_EQ(ci.height16, 18);
    EXPECT_EQ(ci.input, 2);
    EXPECT_EQ(PsFieldText(ci.name), "Garage");
    ASSERT_EQ(r.GetChannelInfo(17, &ci), 0);
    EXPECT_EQ(ci.streamId, 0xC1);
    EXPECT_EQ(ci.sampleRate, 8000);
    EXPECT_EQ(ci.audioFlag, 1);
    EXPECT_EQ(ci.audioBufferSize, 1024);
    EXPECT_EQ(r.GetChannelInfo(40, &ci), -1);
    EXPECT_EQ(r.GetChannelInfo(32, &ci), -1);

    // Audio rate bytes 00 00 and FF FF both mean 8000 Hz without the flag.
    size_t e17 = 16 + 106 + 17 * 58;
    for (uint8_t v : {0x00, 0xFF}) {
        Patch(ps, e17 + 6, {v, v});
        ASSERT_EQ(r.OpenStandalone(ps), 0);
        ASSERT_EQ(r.GetChannelInfo(17, &ci), 0);
        EXPECT_EQ(ci.sampleRate, 8000);
        EXPECT_EQ(ci.audioFlag, 0);
    }
}

TEST(PsReader, SequentialAndRandomAccessPerChannelBothWays) {
    TempDir dir;
    std::string ps = dir.file("w.ps");
    std::vector<int> order;
    for (int i = 0; i < 30; ++i) order.push_back(i % 3 == 0 ? 1 : 0);
    Write(ps, Sequence(order, 5));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    ASSERT_EQ(r.GetEntryCount(0), 20u);
    ASSERT_EQ(r.GetEntryCount(1), 10u);
    auto fwd = ReadChannel(r, 0);
    // Backwards, then a jump to the end and back to the start.
    for (int i = 19; i >= 0; --i) {
        Packet p;
        ASSERT_EQ(Read(r, 0, uint32_t(i), &p), 0);
        ExpectSamePacket(p, fwd[size_t(i)]);
    }
    for (uint32_t i : {19u, 0u, 10u, 3u}) {
        Packet p;
        ASSERT_EQ(Read(r, 0, i, &p), 0);
        ExpectSamePacket(p, fwd[i]);
        EXPECT_EQ(p.info.framesSinceKey, i % 5);
        EXPECT_EQ(p.info.frameType, i % 5 == 0 ? PS_FRAME_I : PS_FRAME_P);
    }
    Packet p;
    EXPECT_EQ(Read(r, 0, 20, &p), -1);
    EXPECT_EQ(Read(r, 3, 0, &p), -1);
    EXPECT_EQ(Read(r, 40, 0, &p), -1);
    EXPECT_EQ(r.GetEntryCount(40), 0u);

    PsFrameInfo first, last;
    ASSERT_EQ(r.GetTimeSpan(1, &first, &last), 0);
    EXPECT_EQ(first.msOfDay, 36000000u);
    EXPECT_EQ(last.msOfDay, 36000000u + 27 * 40);
    EXPECT_EQ(first.year, 2013);
    EXPECT_EQ(first.channel, 1);
    ASSERT_EQ(r.GetTimeSpan(PS_CHANNEL_ALL, &first, &last), 0);
    EXPECT_EQ(last.msOfDay, 36000000u + 29 * 40);
    EXPECT_EQ(r.GetTimeSpan(5, &first, &last), -1);
}

TEST(PsReader, SmallBufferReportsTheSizeNeeded) {
    TempDir dir;
    std::string ps = dir.file("b.ps");
    Frame f;
    f.payloadSize = 4096 - 32;
    Write(ps, {f});
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    std::vector<uint8_t> buf(1000);
    PsFrameInfo info;
    info.buffer = buf.data();
    info.size = 1000;
    EXPECT_EQ(r.ReadPacket(&info), -1);
    EXPECT_EQ(info.size, 4096u);
    info = PsFrameInfo();  // without a buffer only the entry is reported
    EXPECT_EQ(r.ReadPacket(&info), 0);
    EXPECT_EQ(info.size, 4096u);
}

TEST(PsReader, ChannelSetWalkInFileOrderAndBack) {
    TempDir dir;
    std::string ps = dir.file("set.ps");
    Write(ps, Sequence({0, 1, 2, 1, 0}));
    for (bool indexed : {true, false}) {
        if (!indexed) std::rename((ps + "i").c_str(), (ps + "x").c_str());
        PsFile r;
        ASSERT_EQ(OpenCapturing(r, ps), 0);
        ASSERT_EQ(r.IsIndexed(), indexed);
        const uint16_t set[] = {0, 2};
        EXPECT_EQ(r.GetEntryCountInSet(2, set), 3u);
        struct { uint32_t pos; uint16_t channel; uint32_t index; uint32_t ms; } walk[] = {
            {0, 0, 0, 36000000}, {1, 2, 0, 36000080}, {2, 0, 1, 36000160}, {0, 0, 0, 36000000},
            {2, 0, 1, 36000160}, {1, 2, 0, 36000080}};
        for (auto w : walk) {
            PsFrameInfo info;
            info.index = w.pos;
            ASSERT_EQ(r.ReadPacketInSet(&info, 2, set), 0) << w.pos;
            EXPECT_EQ(info.channel, w.channel) << w.pos;
            EXPECT_EQ(info.index, w.index) << w.pos;
            EXPECT_EQ(info.msOfDay, w.ms) << w.pos;
        }
        PsFrameInfo info;
        info.index = 3;
        EXPECT_EQ(r.ReadPacketInSet(&info, 2, set), -1);
        // A change of set walks from wherever the cursor is.
        const uint16_t ones[] = {1, PS_CHANNEL_ALL, 1, 40};
        EXPECT_EQ(r.GetEntryCountInSet(4, ones), 2u);
        info = PsFrameInfo();
        info.index = 1;
        ASSERT_EQ(r.ReadPacketInSet(&info, 4, ones), 0);
        EXPECT_EQ(info.channel, 1);
        EXPECT_EQ(info.msOfDay, 36000120u);
        std::vector<uint16_t> many(32, 0);
        EXPECT_EQ(r.GetEntryCountInSet(32, many.data()), 0u);
        info.index = 0;
        EXPECT_EQ(r.ReadPacketInSet(&info, 32, many.data()), -1);
        // The whole file in order through a set of every channel.
        std::vector<uint16_t> all(31);
        for (int c = 0; c < 31; ++c) all[size_t(c)] = uint16_t(c);
        for (uint32_t i = 0; i < 5; ++i) {
            info = PsFrameInfo();
            info.index = i;
            ASSERT_EQ(r.ReadPacketInSet(&info, 31, all.data()), 0);
            EXPECT_EQ(info.msOfDay, 36000000u + 40 * i);
        }
    }
}

// Without its PSI the recording is scanned and gives the same packets, times and counts.
TEST(PsReader, ScanWithoutIndexMatchesTheIndex) {
    TempDir dir;
    std::string ps = dir.file("scan.ps");
    auto frames = Sequence({0, 16, 1, 0, 16, 1, 0, 2, 0, 0, 0, 0, 0}, 3);
    frames[2].side = {9, 8, 7};
    frames[5].events = PS_EVENT_MOTION;
    Write(ps, frames);
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    std::vector<std::vector<Packet>> indexed;
    for (uint16_t c : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(16), PS_CHANNEL_ALL}) {
        indexed.push_back(ReadChannel(r, c));
    }
    PsFrameInfo f1, l1;
    ASSERT_EQ(r.GetTimeSpan(0, &f1, &l1), 0);
    r.Close();

    ASSERT_EQ(std::remove((ps + "i").c_str()), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psfile: " + ps + " no index file\n");
    EXPECT_FALSE(r.IsIndexed());
    size_t k = 0;
    for (uint16_t c : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(16), PS_CHANNEL_ALL}) {
        auto scanned = ReadChannel(r, c);
        ASSERT_EQ(scanned.size(), indexed[k].size()) << c;
        for (size_t i = 0; i < scanned.size(); ++i) ExpectSamePacket(scanned[i], indexed[k][i]);
        ++k;
    }
    PsFrameInfo f2, l2;
    ASSERT_EQ(r.GetTimeSpan(0, &f2, &l2), 0);
    EXPECT_EQ(f2.msOfDay, f1.msOfDay);
    EXPECT_EQ(l2.msOfDay, l1.msOfDay);
    EXPECT_EQ(l2.packedDate, l1.packedDate);
    PsChannelInfo ci;
    ASSERT_EQ(r.GetChannelInfo(1, &ci), 0);
    EXPECT_EQ(ci.input, 0);
    EXPECT_EQ(ci.streamId, 0xE1);
    PsEventSpanInfo s;
    EXPECT_EQ(r.ReadEventSpan(0, &s), -1);
}

// A damaged packet header is passed over: the scan goes on at the next packet.
TEST(PsReader, ScanPassesOverDamagedPackets) {
    TempDir dir;
    std::string ps = dir.file("d.ps");
    Write(ps, Sequence({0, 0, 0, 0}));
    PsFile ref;
    ASSERT_EQ(ref.OpenStandalone(ps), 0);
    const auto packets = ReadChannel(ref, 0);
    ASSERT_EQ(packets.size(), 4u);
    ref.Close();
    ASSERT_EQ(std::remove((ps + "i").c_str()), 0);
    auto good = ReadFileBytes(ps);
    size_t second = kDataStart + PsDecodeLength22(good.data() + kDataStart + 24);
    struct { size_t at; std::vector<uint8_t> bytes; } damage[] = {
        {second + 24, {0x80, 0x08, 0x00}},   // length 0
        {second + 24, {0x80, 0x08, 0x10}},   // length 16: below a header
        {second + 24, {0xC0, 0x08, 0x00}},   // 0x200000: too long
        {second + 24, {0x80, 0x48, 0x00}},   // 0x4000: past the end of the file
        {second + 24, {0x80, 0x08, 0xA0}},   // 160: into the next packet
        {second + 2, {0x02}},                // no start code
    };
    for (auto& d : damage) {
        ASSERT_TRUE(WriteFileBytes(ps, good));
        Patch(ps, d.at, d.bytes);
        PsFile r;
        ASSERT_EQ(OpenCapturing(r, ps), 0);
        const auto found = ReadChannel(r, 0);
        ASSERT_EQ(found.size(), 3u) << d.at;
        for (size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            // The frames-since-key count is the scan's own.
            Packet want = packets[i == 0 ? 0 : i + 1];
            want.info.framesSinceKey = found[i].info.framesSinceKey;
            ExpectSamePacket(found[i], want);
        }
    }
    // Cut in the middle of the second packet: only the first is whole.
    good.resize(second + 64);
    ASSERT_TRUE(WriteFileBytes(ps, good));
    PsFile r;
    ASSERT_EQ(OpenCapturing(r, ps), 0);
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 1u);
    Packet p;
    EXPECT_EQ(Read(r, 0, 0, &p), 0);
    EXPECT_EQ(Read(r, 0, 1, &p), -1);
}

TEST(PsReader, FileWithoutStreamMapStartsAtByteZero) {
    TempDir dir;
    std::string ps = dir.file("m.ps");
    Write(ps, Sequence({0, 1, 0}));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    auto before = ReadChannel(r, PS_CHANNEL_ALL);
    r.Close();
    auto b = ReadFileBytes(ps);
    b.erase(b.begin(), b.begin() + long(kDataStart));
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);  // the PSI's offsets count from the data start
    EXPECT_EQ(r.GetDataStart(), 0);
    auto after = ReadChannel(r, PS_CHANNEL_ALL);
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i) ExpectSamePacket(after[i], before[i]);
    PsFileInfo fi;
    PsChannelInfo ci;
    EXPECT_EQ(r.GetFileInfo(&fi), -1);
    EXPECT_EQ(r.GetChannelInfo(0, &ci), -1);
}

TEST(PsReader, EventSpansWrittenAndRebuilt) {
    TempDir dir;
    std::string ps = dir.file("e.ps");
    auto frames = Sequence({0, 1, 0, 1, 0, 1});
    frames[2].events = PS_EVENT_MOTION;
    Write(ps, frames);
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    std::vector<PsEventSpanInfo> spans;
    for (uint32_t i = 0;; ++i) {
        PsEventSpanInfo s;
        if (r.ReadEventSpan(i, &s) != 0) break;
        spans.push_back(s);
    }
    // Channel 0 breaks twice around the motion packet; the open runs close in channel order.
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].channel, 0);
    EXPECT_EQ(spans[0].eventFlags, 0);
    EXPECT_EQ(spans[1].eventFlags, PS_EVENT_MOTION);
    EXPECT_EQ(spans[1].start.tm_sec, 0);
    EXPECT_EQ(spans[1].start.tm_hour, 10);
    EXPECT_EQ(spans[1].start.tm_mon, 6);
    EXPECT_EQ(spans[1].start.tm_year, 113);
    EXPECT_EQ(spans[1].start.tm_wday, -1);
    EXPECT_EQ(spans[2].channel, 0);
    EXPECT_EQ(spans[3].channel, 1);
    EXPECT_EQ(spans[3].end.tm_mday, 11);
    r.Close();

    // A finished index whose header claims 0 entries is counted again, up to the spans that
    // trail the entries: same counts, times and spans.
    Patch(ps + "i", 20, Le32(0));
    testing::internal::CaptureStdout();
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psfile: " + ps + " found 6 entries\n");
    EXPECT_EQ(r.GetEntryCount(0), 3u);
    EXPECT_EQ(r.GetEntryCount(1), 3u);
    for (size_t i = 0; i < spans.size(); ++i) {
        PsEventSpanInfo s;
        ASSERT_EQ(r.ReadEventSpan(uint32_t(i), &s), 0);
        EXPECT_EQ(s.channel, spans[i].channel);
        EXPECT_EQ(s.eventFlags, spans[i].eventFlags);
        EXPECT_EQ(std::memcmp(&s.start, &spans[i].start, sizeof s.start), 0);
    }
}

// An index left by a writer that never finished: entry count 0, channel table still empty.
TEST(PsReader, UnfinishedIndexIsRebuiltToTheFinishedResult) {
    TempDir dir;
    std::string done = dir.file("done.ps"), cut = dir.file("cut.ps");
    auto frames = Sequence({0, 1, 0, 2, 0, 1}, 2);
    Write(done, frames);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        PsFile w;
        PsFileInfo fi = DefaultFileInfo();
        auto ch = DefaultChannels();
        if (w.Create(cut, &fi, 32, ch.data()) != 0) _exit(1);
        for (size_t n = 0; n < frames.size(); ++n) {
            auto payload = Payload(frames[n], n);
            PsFrameInfo info;
            info.channel = uint16_t(frames[n].channel);
            info.frameType = uint16_t(frames[n].type);
            info.year = 2013; info.month = 7; info.day = 11;
            info.hour = 10;
            info.millisecond = uint32_t(n * 40);
            info.payload = payload.data();
            info.payloadSize = uint32_t(payload.size());
            if (w.WriteFrame(&info) != 0) _exit(2);
        }
        _exit(0);  // no Close
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(GetLE32(ReadFileBytes(cut + "i").data() + 20), 0u);

    PsFile a, b;
    ASSERT_EQ(a.OpenStandalone(done), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(b.OpenStandalone(cut), 0);
    testing::internal::GetCapturedStdout();
    for (uint16_t c : {uint16_t(0), uint16_t(1), uint16_t(2), PS_CHANNEL_ALL}) {
        EXPECT_EQ(a.GetEntryCount(c), b.GetEntryCount(c));
        PsFrameInfo af, al, bf, bl;
        ASSERT_EQ(a.GetTimeSpan(c, &af, &al), 0);
        ASSERT_EQ(b.GetTimeSpan(c, &bf, &bl), 0);
        EXPECT_EQ(af.msOfDay, bf.msOfDay);
        EXPECT_EQ(al.msOfDay, bl.msOfDay);
        auto pa = ReadChannel(a, c), pb = ReadChannel(b, c);
        ASSERT_EQ(pa.size(), pb.size());
        for (size_t i = 0; i < pa.size(); ++i) ExpectSamePacket(pa[i], pb[i]);
    }
    PsChannelInfo ci;
    ASSERT_EQ(b.GetChannelInfo(2, &ci), 0);
    EXPECT_EQ(ci.input, 2);
    // The unfinished PS has no code: it does not authenticate.
    EXPECT_NE(b.Authenticate(), 0);
    EXPECT_EQ(a.Authenticate(), 0);
}

// A file larger than 4 GiB (sparse) opens and reads at the far offset.
TEST(PsReader, PacketBeyondFourGigabytes) {
    TempDir dir;
    std::string ps = dir.file("big.ps");
    Write(ps, Sequence({0, 0}));
    auto b = ReadFileBytes(ps);
    size_t firstLen = PsDecodeLength22(b.data() + kDataStart + 24);
    std::vector<uint8_t> second(b.begin() + long(kDataStart + firstLen), b.end());
    const uint64_t far = 5ull << 30;
    int fd = open(ps.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, second.data(), second.size(), off_t(kDataStart + far)), ssize_t(second.size()));
    close(fd);
    Patch(ps + "i", EntryPos(1) + 12, Le32(uint32_t(far / 32)));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    Packet p;
    ASSERT_EQ(Read(r, 0, 1, &p), 0);
    EXPECT_EQ(std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + 32),
              std::vector<uint8_t>(second.begin(), second.begin() + 32));
}

// ---------------------------------------------------------------------------------------------
// Damaged files

// A stream map longer than the map buffer keeps what fits; packets start after the whole map.
TEST(PsReaderDamage, OverlongStreamMap) {
    TempDir dir;
    std::string ps = dir.file("long.ps");
    Write(ps, Sequence({0, 1}));
    auto b = ReadFileBytes(ps);
    b.insert(b.begin() + long(kDataStart), 3000, 0xEE);
    PutBE16(b.data() + 20, 1956 + 3000);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.GetDataStart(), int64_t(kDataStart + 3000));
    Packet p;
    ASSERT_EQ(Read(r, 1, 0, &p), 0);
    EXPECT_EQ(p.bytes[3], 0xE1);
    PsChannelInfo ci;
    ASSERT_EQ(r.GetChannelInfo(31, &ci), 0);
    EXPECT_EQ(ci.streamId, 0xCF);
    // The map's claimed bytes must exist.
    b.resize(kDataStart + 100);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    EXPECT_EQ(r.OpenStandalone(ps), -4);
    EXPECT_FALSE(r.IsOpen());
}

// Lengths and strides come from the file; fields beyond the bytes read are absent.
TEST(PsReaderDamage, MapFieldsBoundedByWhatWasRead) {
    TempDir dir;
    std::string ps = dir.file("f.ps");
    Write(ps, Sequence({0}));
    auto good = ReadFileBytes(ps);
    PsFile r;
    PsFileInfo fi;
    PsChannelInfo ci;

    // Short map: only 20 bytes follow the length field.
    auto b = good;
    PutBE16(b.data() + 20, 20);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.GetFileInfo(&fi), -1);
    ASSERT_EQ(r.GetChannelInfo(0, &ci), 0);
    EXPECT_EQ(ci.streamType, 0);
    EXPECT_EQ(ci.name, nullptr);

    // Info length 60: no title, no key length.
    b = good;
    PutBE16(b.data() + 24, 60);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    ASSERT_EQ(r.GetFileInfo(&fi), 0);
    EXPECT_EQ(fi.title, nullptr);
    EXPECT_EQ(fi.hmacKeyLength, 0);
    // Info length 65535: the area is cut to the map read; every entry lies outside it.
    b = good;
    PutBE16(b.data() + 24, 65535);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    ASSERT_EQ(r.GetFileInfo(&fi), 0);
    EXPECT_EQ(PsFieldText(fi.title), "Test title");
    for (uint32_t c = 0; c < 32; ++c) {
        ASSERT_EQ(r.GetChannelInfo(c, &ci), 0);
        EXPECT_EQ(ci.streamType, 0);
        EXPECT_EQ(ci.name, nullptr);
    }
    // Info length 20: too short for any file information.
    b = good;
    PutBE16(b.data() + 24, 20);
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.GetFileInfo(&fi), -1);

    // Stride 30: watermark fields but no name; a huge stride puts later entries outside.
    for (uint16_t infoLen : {26, 65000}) {
        b = good;
        PutBE16(b.data() + 16 + 106 + 2, infoLen);
        ASSERT_TRUE(WriteFileBytes(ps, b));
        ASSERT_EQ(r.OpenStandalone(ps), 0);
        ASSERT_EQ(r.GetChannelInfo(0, &ci), 0);
        EXPECT_EQ(ci.streamType, PS_STREAM_MPEG4);
        EXPECT_EQ(ci.name == nullptr, infoLen == 26);
        EXPECT_EQ(PsFieldText(ci.name), infoLen == 26 ? "" : "Front door");
        ASSERT_EQ(r.GetChannelInfo(31, &ci), 0);
        if (infoLen == 65000) {
            EXPECT_EQ(ci.streamType, 0);
        }
    }
}

TEST(PsReaderDamage, BadPacketsGiveMinusOne) {
    TempDir dir;
    std::string ps = dir.file("p.ps");
    Frame f;
    f.payloadSize = 0;  // a bare 32-byte packet
    Write(ps, {f, f});
    auto good = ReadFileBytes(ps), goodPsi = ReadFileBytes(ps + "i");
    struct { const char* what; bool psi; size_t at; std::vector<uint8_t> bytes; int expect; } cases[] = {
        {"pad above packet", false, kDataStart + 29, {0xC0 | 1}, -1},
        {"pad 0 ok", false, kDataStart + 29, {0x00}, 0},
        {"no start code", false, kDataStart + 0, {0x01}, -1},
        {"other stream id", false, kDataStart + 3, {0xE1}, -1},
        {"side data beyond packet", false, kDataStart + 20, {0xFF}, 0},
        // An index with such an entry is noticed when the recording opens: the packet is read
        // from a scan.
        {"entry length 0", true, EntryPos(0) + 4, {0, 0}, 0},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(ps, good));
        ASSERT_TRUE(WriteFileBytes(ps + "i", goodPsi));
        Patch(c.psi ? ps + "i" : ps, c.at, c.bytes);
        PsFile r;
        ASSERT_EQ(OpenCapturing(r, ps), 0) << c.what;
        Packet p;
        EXPECT_EQ(Read(r, 0, 0, &p), c.expect) << c.what;
        if (c.expect == 0) {
            EXPECT_EQ(p.side.size(), 0u) << c.what;
        }
        // The other packet is unaffected.
        EXPECT_EQ(Read(r, PS_CHANNEL_ALL, 1, &p), 0) << c.what;
    }
}

// Links that leave the index or the channel: an index holding one is noticed when the recording
// opens, and the recording is scanned. One damaged after the open (by a writer still at work) is
// not followed, and the cursor stays usable.
TEST(PsReaderDamage, BadLinksAndCursorsAfterFailure) {
    TempDir dir;
    std::string ps = dir.file("l.ps");
    // Channel 2's packets behind make the index longer than the 64 KiB blocks it is read in: the
    // damaged entries are read from the file again after the open.
    std::vector<int> order = {0, 1, 0, 1, 0, 0};
    order.resize(order.size() + 2100, 2);
    Write(ps, Sequence(order));
    auto good = ReadFileBytes(ps + "i");
    ASSERT_GT(good.size(), 64 * 1024u);
    PsFile ref;
    ASSERT_EQ(ref.OpenStandalone(ps), 0);
    auto packets = ReadChannel(ref, 0);
    ref.Close();

    struct { const char* what; size_t at; std::vector<uint8_t> bytes; } cases[] = {
        {"next out of range", EntryPos(2) + 20, Le32(99999)},
        {"next negative", EntryPos(2) + 20, Le32(uint32_t(-5))},
        {"next to other channel", EntryPos(2) + 20, Le32(3)},
        {"next to invalid entry", EntryPos(4), {40}},
        {"next back to an earlier entry of the channel", EntryPos(4) + 20, Le32(2)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps + "i", good));
        Patch(ps + "i", c.at, c.bytes);
        {
            PsFile r;
            std::string out;
            ASSERT_EQ(OpenCapturing(r, ps, &out), 0);
            EXPECT_EQ(out, "psfile: " + ps + " index does not match\n");
            EXPECT_FALSE(r.IsIndexed());
            const auto scanned = ReadChannel(r, 0);
            ASSERT_EQ(scanned.size(), packets.size());
            for (size_t i = 0; i < packets.size(); ++i) ExpectSamePacket(scanned[i], packets[i]);
        }
        ASSERT_TRUE(WriteFileBytes(ps + "i", good));
        PsFile r;
        ASSERT_EQ(r.OpenStandalone(ps), 0);
        ASSERT_TRUE(r.IsIndexed());
        PatchUnnoticed(ps + "i", c.at, c.bytes);
        Packet p;
        ASSERT_EQ(Read(r, 0, 1, &p), 0);
        EXPECT_EQ(Read(r, 0, 3, &p), -1);
        // The failed walk left the cursor where it was: neighbours still read right.
        ASSERT_EQ(Read(r, 0, 0, &p), 0);
        ExpectSamePacket(p, packets[0]);
        ASSERT_EQ(Read(r, 0, 1, &p), 0);
        ExpectSamePacket(p, packets[1]);
    }
}

TEST(PsReaderDamage, FailedSetStepKeepsTheMergedCursor) {
    TempDir dir;
    std::string ps = dir.file("c.ps");
    Write(ps, Sequence({0, 1, 0, 1, 0, 1}));
    // The PS cut inside packet 5's payload: its entry is there, its packet is not.
    auto bytes = ReadFileBytes(ps);
    bytes.resize(bytes.size() - 40);
    ASSERT_TRUE(WriteFileBytes(ps, bytes));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    ASSERT_TRUE(r.IsIndexed());
    const uint16_t set[] = {0, 1};
    PsFrameInfo info;
    info.index = 2;
    ASSERT_EQ(r.ReadPacketInSet(&info, 2, set), 0);
    std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
    info = PsFrameInfo();
    info.index = 5;
    info.buffer = buf.data();
    info.size = uint32_t(buf.size());
    EXPECT_EQ(r.ReadPacketInSet(&info, 2, set), -4);
    EXPECT_EQ(info.index, 5u);
    for (uint32_t pos : {3u, 1u, 0u}) {
        info = PsFrameInfo();
        info.index = pos;
        ASSERT_EQ(r.ReadPacketInSet(&info, 2, set), 0) << pos;
        EXPECT_EQ(info.msOfDay, 36000000u + 40 * pos);
    }
    // A small buffer fails the read but keeps the caller's position for the retry.
    buf.resize(40);
    info = PsFrameInfo();
    info.index = 3;
    info.buffer = buf.data();
    info.size = 40;
    EXPECT_EQ(r.ReadPacketInSet(&info, 2, set), -1);
    EXPECT_EQ(info.index, 3u);
    buf.resize(info.size);
    info.size = uint32_t(buf.size());
    info.buffer = buf.data();
    ASSERT_EQ(r.ReadPacketInSet(&info, 2, set), 0);
    EXPECT_EQ(info.channel, 1);
    EXPECT_EQ(info.index, 1u);
}

// A channel list that skips one of its packets must not make a set position hand out the
// packet after it: such an index is noticed when the recording opens, and the packets are found
// by a scan.
TEST(PsReaderDamage, SetPositionAndChannelListMustAgree) {
    TempDir dir;
    std::string ps = dir.file("s.ps");
    Write(ps, Sequence({0, 1, 0, 1, 0, 1}));
    Patch(ps + "i", EntryPos(0) + 20, Le32(4));  // channel 0: entry 0 -> 4, skipping entry 2
    PsFile r;
    ASSERT_EQ(OpenCapturing(r, ps), 0);
    const uint16_t set[] = {0};
    Packet p;
    for (uint32_t position : {1u, 0u, 2u}) {
        p.bytes.assign(PS_MAX_PACKET_SIZE, 0);
        p.info = PsFrameInfo();
        p.info.index = position;
        p.info.buffer = p.bytes.data();
        p.info.size = uint32_t(p.bytes.size());
        ASSERT_EQ(r.ReadPacketInSet(&p.info, 1, set), 0) << position;
        EXPECT_EQ(p.info.msOfDay, 36000000u + 80 * position) << position;
    }
}

// An index whose header or channel table cannot be taken, or that holds no entries, is left as
// a missing one would be: the recording is scanned.
TEST(PsReaderDamage, IndexWithDamagedHeaderOrTableIsLeftForAScan) {
    TempDir dir;
    std::string ps = dir.file("h.ps");
    Write(ps, Sequence({0, 1, 0, 1, 0}));
    const auto good = ReadFileBytes(ps + "i");
    PsFile ref;
    ASSERT_EQ(ref.OpenStandalone(ps), 0);
    const auto all = ReadChannel(ref, PS_CHANNEL_ALL);
    ref.Close();
    auto patched = [&](size_t at, uint32_t value) {
        auto b = good;
        PutLE32(b.data() + at, value);
        return b;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
    const size_t ch0 = 64, ch1 = 64 + 32;
    struct { const char* what; std::vector<uint8_t> index; } cases[] = {
        {"version 0", patched(0, 0)},
        {"header size 32", patched(4, 32)},
        {"entry size 16", patched(12, 16)},
        {"33 channel records", patched(16, 33)},
        {"empty file", {}},
        {"cut in the header", cut(40)},
        {"cut in the channel table", cut(100)},
        {"cut right after the channel table", cut(kPsiEntries)},
        {"cut after the table, counting nothing", [&] { auto b = cut(kPsiEntries); PutLE32(b.data() + 20, 0); return b; }()},
        {"first index at another channel's entry", patched(ch0 + 4, 1)},
        {"first index past the entries", patched(ch0 + 4, 1000)},
        {"first index at a later entry of the channel", patched(ch0 + 4, 2)},
        {"a channel's entries without a record", patched(ch1, 0)},
        {"a channel counting fewer entries", patched(ch0, 1)},
        {"a channel's last time", patched(ch0 + 20, 0)},
        {"the recording's first time", patched(28, 12345)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ps + "i", c.index));
        PsFile r;
        std::string out;
        ASSERT_EQ(OpenCapturing(r, ps, &out), 0);
        // An unfinished writer's count of 0 is counted first.
        EXPECT_NE(out.find("psfile: " + ps + " index does not match\n"), std::string::npos) << out;
        EXPECT_FALSE(r.IsIndexed());
        EXPECT_EQ(r.GetEntryCount(0), 3u);
        EXPECT_EQ(r.GetEntryCount(1), 2u);
        const auto scanned = ReadChannel(r, PS_CHANNEL_ALL);
        ASSERT_EQ(scanned.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i) ExpectSamePacket(scanned[i], all[i]);
    }
    PsFile r;
    EXPECT_EQ(r.OpenStandalone(dir.file("missing.ps")), -2);
}

// An index inside a larger file is counted only up to its own end.
TEST(PsReaderDamage, IndexCountStopsAtGivenSize) {
    TempDir dir;
    std::string ps = dir.file("r.ps"), bundle = dir.file("bundle.bin");
    Write(ps, Sequence({0, 1, 0}));
    auto psi = ReadFileBytes(ps + "i");
    auto psBytes = ReadFileBytes(ps);
    psi.resize(kPsiEntries + 3 * 32);  // no spans
    PutLE32(psi.data() + 20, 0);
    PutLE32(psi.data() + 40, 0);
    std::vector<uint8_t> all(1000, 0x77);
    const size_t psiAt = all.size();
    all.insert(all.end(), psi.begin(), psi.end());
    // Behind the PSI: bytes that read as valid entries of channel 0.
    PsIndexEntry fake;
    fake.length32 = 1;
    fake.prev = 5;
    fake.next = 6;
    for (int i = 0; i < 4; ++i) {
        uint8_t e[32];
        fake.Encode(e);
        all.insert(all.end(), e, e + 32);
    }
    const size_t psAt = all.size();
    all.insert(all.end(), psBytes.begin(), psBytes.end());
    ASSERT_TRUE(WriteFileBytes(bundle, all));

    PsFile r;
    testing::internal::CaptureStdout();
    ASSERT_EQ(r.Open(bundle, int64_t(psAt), int64_t(psiAt), int64_t(psi.size())), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 3u);
    EXPECT_EQ(r.GetEntryCount(0), 2u);
    EXPECT_EQ(r.GetDataStart(), int64_t(psAt + kDataStart));
    Packet p;
    ASSERT_EQ(Read(r, 1, 0, &p), 0);
    EXPECT_EQ(p.info.msOfDay, 36000040u);
    EXPECT_EQ(r.Authenticate(), 0);
}

// Counts the index cannot hold are brought down to what it links, so callers that iterate
// them are not sent through billions of failing reads.
TEST(PsReaderDamage, CountsBoundedByWhatTheIndexHolds) {
    TempDir dir;
    std::string ps = dir.file("n.ps");
    auto frames = Sequence({0, 1, 0, 1, 0});
    frames[2].events = PS_EVENT_MOTION;  // spans behind the entries
    Write(ps, frames);
    auto good = ReadFileBytes(ps + "i");
    PsFile ref;
    ASSERT_EQ(ref.OpenStandalone(ps), 0);
    auto channel0 = ReadChannel(ref, 0);
    PsEventSpanInfo lastSpan;
    ASSERT_EQ(ref.ReadEventSpan(3, &lastSpan), 0);
    ref.Close();

    const size_t ch0 = 64, ch1 = 64 + 32;
    const uint32_t huge = 0xFFFFFFF0u;
    struct Patched { size_t at; uint32_t value; };
    struct Case {
        const char* what;
        std::vector<Patched> patches;
        uint32_t all, c0, c1, set;
        bool indexed;  // else the index is noticed as damaged and the PS scanned
    };
    const Case cases[] = {
        {"channel count", {{ch0, huge}}, 5, 3, 2, 5, true},
        // The two span records' bytes behind the entries count too (the index may have been cut
        // short), and read as entries they are not.
        {"file count", {{20, huge}}, 5, 3, 2, 5, false},
        {"file and channel counts", {{20, huge}, {ch1, huge}}, 5, 3, 2, 5, false},
        {"channel count and last index", {{ch0, huge}, {ch0 + 8, 0xFFFFFFFFu}}, 5, 3, 2, 5, true},
        {"channel count, chain cut after two", {{ch0, huge}, {EntryPos(2) + 20, 0xFFFFFFFFu}}, 5, 3, 2, 5, false},
        // Within what the first and last entries span: the entries counted say otherwise.
        {"counts that overlap", {{ch0, 5}, {ch1, 3}}, 5, 3, 2, 5, false},
    };
    const uint16_t set[] = {0, 1};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(ps + "i", good));
        for (const Patched& p : c.patches) Patch(ps + "i", p.at, Le32(p.value));
        PsFile r;
        ASSERT_EQ(OpenCapturing(r, ps), 0) << c.what;
        EXPECT_EQ(r.IsIndexed(), c.indexed) << c.what;
        EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), c.all) << c.what;
        EXPECT_EQ(r.GetEntryCount(0), c.c0) << c.what;
        EXPECT_EQ(r.GetEntryCount(1), c.c1) << c.what;
        EXPECT_EQ(r.GetEntryCountInSet(2, set), c.set) << c.what;
        // Every counted packet reads, except those a count within the bounds invents.
        Packet p;
        for (uint32_t i = 0; i < std::min<uint32_t>(c.c0, 3); ++i) {
            ASSERT_EQ(Read(r, 0, i, &p), 0) << c.what << " " << i;
            ExpectSamePacket(p, channel0[i]);
        }
        EXPECT_EQ(Read(r, 0, c.c0, &p), -1) << c.what;
        if (!c.indexed) continue;  // a scan finds no spans
        // The spans are still found right behind the entries.
        PsEventSpanInfo s;
        ASSERT_EQ(r.ReadEventSpan(3, &s), 0) << c.what;
        EXPECT_EQ(s.channel, lastSpan.channel) << c.what;
        EXPECT_EQ(std::memcmp(&s.end, &lastSpan.end, sizeof s.end), 0) << c.what;
    }

    // A file count beyond a truncated index stops at the entries still there (the PS cut with
    // it: one that goes on past them is scanned).
    auto cut = good;
    cut.resize(EntryPos(4) + 10);
    ASSERT_TRUE(WriteFileBytes(ps + "i", cut));
    auto packets = ReadFileBytes(ps);
    size_t length = 0;
    packets.resize(testsupport::PacketAt(good, 3, &length) + length);
    ASSERT_TRUE(WriteFileBytes(ps, packets));
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 4u);
    EXPECT_EQ(r.GetEntryCount(1), 2u);
    // Channel 0's record still counts its third frame, which the index lost: it ends as a
    // recording of the entries there are.
    EXPECT_EQ(r.GetEntryCount(0), 2u);
    Packet p;
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(Read(r, 0, i, &p), 0) << i;
        ExpectSamePacket(p, channel0[i]);
    }
    // Both end with the last entry there is: entry 2 of the file is channel 0's, entry 3 the file's.
    for (uint32_t channel : {0u, uint32_t(PS_CHANNEL_ALL)}) {
        PsFrameInfo first, last, entry;
        ASSERT_EQ(r.GetTimeSpan(channel, &first, &last), 0);
        entry.channel = PS_CHANNEL_ALL;
        entry.index = channel == 0 ? 2 : 3;
        ASSERT_EQ(r.ReadPacket(&entry), 0);
        EXPECT_EQ(last.msOfDay, entry.msOfDay) << channel;
    }
    // So does an index size that reaches past the file's end.
    ASSERT_EQ(r.Open(ps, 0, 0, int64_t(1) << 40), 0);
    EXPECT_EQ(r.GetEntryCount(PS_CHANNEL_ALL), 4u);
}

// ---------------------------------------------------------------------------------------------
// Authentication

TEST(PsAuthenticate, DetectsChangedPacketsButNotMapOrPackHeader) {
    TempDir dir;
    std::string ps = dir.file("auth.ps");
    Write(ps, Sequence({0, 16, 0, 1}));
    auto good = ReadFileBytes(ps);
    PsFile r;
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.Authenticate(), 0);
    r.Close();
    EXPECT_EQ(r.Authenticate(), -3);

    struct { const char* what; size_t at; int changed; } cases[] = {
        {"last packet byte", good.size() - 1, 1},
        {"first packet byte", kDataStart + 40, 1},
        {"pack header", 4, 0},
        {"title", 16 + 10 + 28, 0},
        {"channel name", 16 + 106 + 26, 0},
    };
    for (auto& c : cases) {
        auto b = good;
        b[c.at] ^= 0x40;
        ASSERT_TRUE(WriteFileBytes(ps, b));
        ASSERT_EQ(r.OpenStandalone(ps), 0);
        int rc = r.Authenticate();
        if (c.changed) {
            EXPECT_TRUE(rc == 1 || rc == -1) << c.what << " " << rc;
        } else {
            EXPECT_EQ(rc, 0) << c.what;
        }
    }
    // Key lengths beyond the key block are refused instead of read past it.
    auto b = good;
    b[16 + 10 + 61] = 65;
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_EQ(r.Authenticate(), -1);
    // Without a stream map the key length is 0 and the stored code zeros: the check fails.
    b.assign(good.begin() + long(kDataStart), good.end());
    ASSERT_TRUE(WriteFileBytes(ps, b));
    ASSERT_EQ(r.OpenStandalone(ps), 0);
    EXPECT_NE(r.Authenticate(), 0);
}

TEST(PsAuthenticate, StoredCodeEqualsOpensslOverTheDataArea) {
    TempDir dir;
    for (uint8_t keyLength : {uint8_t(0), uint8_t(17), uint8_t(64)}) {
        std::string ps = dir.file("o.ps");
        Write(ps, Sequence({0, 16, 1, 0, 0}), keyLength);
        auto b = ReadFileBytes(ps);
        ASSERT_TRUE(WriteFileBytes(dir.file("data"), std::vector<uint8_t>(b.begin() + long(kDataStart), b.end())));
        std::string hexKey;
        char h[3];
        for (size_t i = 0; i < keyLength; ++i) {
            std::snprintf(h, sizeof h, "%02x", PsHmacKey[i]);
            hexKey += h;
        }
        std::string out;
        // openssl refuses an empty hex key; an all-zero 64-byte key is the same HMAC key.
        std::string key = keyLength ? "hexkey:" + hexKey : "hexkey:00";
        ASSERT_EQ(testsupport::RunCommand("openssl dgst -sha256 -mac HMAC -macopt " + key + " -r " +
                                              dir.file("data"), &out), 0);
        std::string stored;
        for (size_t i = 0; i < 32; ++i) {
            std::snprintf(h, sizeof h, "%02x", b[88 + i]);
            stored += h;
        }
        EXPECT_EQ(stored, out.substr(0, 64)) << int(keyLength);
        PsFile w;
        PsFileInfo fi = DefaultFileInfo();
        auto ch = DefaultChannels();
        ASSERT_EQ(w.Create(dir.file("x.ps"), &fi, 32, ch.data()), 0);
        EXPECT_EQ(w.Authenticate(), -1);
    }
}

// Complete packets go in unchanged but for the previous-length field; the written size counts
// PS, PSI and the spans still to come.
TEST(PsWriter, WritePacketAndWrittenSize) {
    TempDir dir;
    std::string src = dir.file("src.ps"), dst = dir.file("dst.ps");
    rectest::Write(src, Sequence({0, 1, 0}));
    PsFile r, w;
    ASSERT_EQ(r.OpenStandalone(src), 0);
    PsFileInfo fi = DefaultFileInfo();
    auto ch = DefaultChannels();
    ASSERT_EQ(w.Create(dst, &fi, 32, ch.data()), 0);
    EXPECT_EQ(w.GetWrittenSize(), int64_t(1978 + 1088));
    int64_t expect = 1978 + 1088;
    for (uint32_t i = 0; i < 3; ++i) {
        Packet p;
        ASSERT_EQ(Read(r, PS_CHANNEL_ALL, i, &p), 0);
        uint32_t full = p.info.size + PsPacketPadCount(p.bytes.data());
        p.bytes.resize(full, 0);
        ASSERT_EQ(w.WritePacket(p.bytes.data(), full), 0);
        expect += full + 32;
        // One span per channel stays open until the close.
        EXPECT_EQ(w.GetWrittenSize(), expect + (i == 0 ? 16 : 32)) << i;
    }
    EXPECT_EQ(w.WritePacket(nullptr, 64), -1);
    std::vector<uint8_t> odd(40, 0);
    odd[2] = 1;
    EXPECT_EQ(w.WritePacket(odd.data(), 40), -1);  // not a multiple of 32
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(ReadFileBytes(src), ReadFileBytes(dst));
    EXPECT_EQ(ReadFileBytes(src + "i"), ReadFileBytes(dst + "i"));
    EXPECT_EQ(w.WriteIndexHeader(), -1);
    EXPECT_EQ(w.WriteData(odd.data(), 1), -1);
    ASSERT_EQ(r.OpenStandalone(dst), 0);
    EXPECT_EQ(r.GetWrittenSize(), int64_t(ReadFileBytes(dst).size() + ReadFileBytes(dst + "i").size()));
}

// Type bits come from the file's source byte (bit 7: each packet's own), the camera input from
// the channel; both reach the reader's frame and channel descriptions.
// A previous-length field that already holds the right value is left as it is, markers and all.
TEST(PsWriter, PreviousLengthFieldRewrittenOnlyWhenWrong) {
    TempDir dir;
    std::string ps = dir.file("p.ps");
    PsFile w;
    PsFileInfo fi = DefaultFileInfo();
    auto ch = DefaultChannels();
    ASSERT_EQ(w.Create(ps, &fi, 32, ch.data()), 0);
    std::vector<uint8_t> packet(64, 0);
    packet[2] = 1;
    packet[3] = 0xE0;
    packet[8] = 23;
    packet[20] = 0x8B;
    PsEncodeLength22(packet.data() + 24, 64);
    packet[28] = 0xC0;
    packet[29] = 0xC0;
    // bytes 21-23: {first packet: anything -> FF FF FF}, {64 without markers: kept},
    // {64 with markers but a wrong value: rewritten}
    const std::vector<std::vector<uint8_t>> given = {{0, 0, 0}, {0x00, 0x00, 0x40}, {0x80, 0x08, 0x41}};
    const std::vector<std::vector<uint8_t>> stored = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x40}, {0x80, 0x08, 0x40}};
    for (const auto& g : given) {
        std::copy(g.begin(), g.end(), packet.begin() + 21);
        ASSERT_EQ(w.WritePacket(packet.data(), 64), 0);
    }
    ASSERT_EQ(w.Close(), 0);
    auto bytes = ReadFileBytes(ps);
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(kDataStart + 64 * i + 21),
                                       bytes.begin() + long(kDataStart + 64 * i + 24)),
                  stored[i])
            << i;
    }
}

TEST(PsWriter, TypeBitsAndInputReachTheReader) {
    TempDir dir;
    for (uint8_t source : {uint8_t(0x02), uint8_t(0x80)}) {
        std::string ps = dir.file("t.ps");
        PsFile w;
        PsFileInfo fi = DefaultFileInfo();
        fi.typeBitsSource = source;
        auto ch = DefaultChannels();
        ch[1].input = 9;
        ch[1].typeBits = 3;
        ASSERT_EQ(w.Create(ps, &fi, 32, ch.data()), 0);
        std::vector<uint8_t> payload(10, 1);
        for (uint8_t bits : {uint8_t(1), uint8_t(3)}) {
            PsFrameInfo info;
            info.channel = 1;
            info.year = 2013; info.month = 7; info.day = 11;
            info.typeBits = bits;
            info.payload = payload.data();
            info.payloadSize = 10;
            ASSERT_EQ(w.WriteFrame(&info), 0);
        }
        ASSERT_EQ(w.Close(), 0);
        PsFile r;
        ASSERT_EQ(r.OpenStandalone(ps), 0);
        PsFileInfo rf;
        ASSERT_EQ(r.GetFileInfo(&rf), 0);
        EXPECT_EQ(rf.typeBitsSource, source);
        for (uint32_t i = 0; i < 2; ++i) {
            Packet p;
            ASSERT_EQ(Read(r, 1, i, &p), 0);
            EXPECT_EQ(p.info.input, 9);
            EXPECT_EQ(p.info.typeBits, source == 0x80 ? (i == 0 ? 1 : 3) : 2) << int(source);
            EXPECT_EQ(p.bytes[28], 0xC0 | p.info.typeBits << 4 | 9);
        }
        PsChannelInfo ci;
        ASSERT_EQ(r.GetChannelInfo(1, &ci), 0);
        EXPECT_EQ(ci.input, 9);
        EXPECT_EQ(ci.typeBits, 3);  // as created; a rebuilt table takes the first packet's
    }
}
