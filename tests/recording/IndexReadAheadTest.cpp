// The reader serves index entries from blocks it reads ahead. Entries read forwards, backwards
// and in random order, from a standalone index and from one embedded at offsets that make
// entries straddle the blocks, must be the entries the index holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>
#include <vector>

#include "GeneratedRecording.h"
#include "recording/PsFile.h"
#include "support/EditedRecording.h"
#include "support/TestSupport.h"

namespace {

using Entry = std::tuple<uint16_t, uint16_t, uint32_t, uint32_t, uint16_t, uint8_t>;

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Read(PsFile& f, uint32_t i, Entry* out) {
    PsFrameInfo info;
    info.channel = PS_CHANNEL_ALL;
    info.index = i;
    if (f.ReadPacket(&info) != 0) return false;
    *out = Entry(info.channel, info.frameType, info.size, info.msOfDay, info.framesSinceKey, info.eventFlags);
    return true;
}

}  // namespace

TEST(IndexReadAhead, EntriesReadInAnyOrderAndAtAnyOffsetAreTheIndexs) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("rec.ps");
    // 3,000 entries: the index spans two read-ahead blocks.
    ASSERT_EQ(rectest::MakeRecording(ps, "--video 0:mjpeg:32x32 --video 1:mjpeg:32x32 --duration 60 --gop 10 "
                                         "--event 1:10:20:motion"),
              0);
    std::vector<Entry> expected;
    {
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        const uint32_t total = f.GetEntryCount(PS_CHANNEL_ALL);
        ASSERT_EQ(total, 3000u);
        for (uint32_t i = 0; i < total; ++i) {
            Entry e;
            ASSERT_TRUE(Read(f, i, &e)) << i;
            expected.push_back(e);
        }
        // One fresh reader per entry: each read fills its block at that entry.
        for (uint32_t i = 0; i < total; i += 97) {
            PsFile one;
            ASSERT_EQ(one.OpenStandalone(ps), 0);
            Entry e;
            ASSERT_TRUE(Read(one, i, &e));
            EXPECT_EQ(e, expected[i]) << i;
        }
    }

    // The index inside a larger file, as in a self-contained player: before it a run of bytes
    // that puts a block edge inside an entry, behind it the PS.
    const std::vector<uint8_t> index = Bytes(ps + "i"), stream = Bytes(ps);
    for (size_t lead : {size_t(0), size_t(13), size_t(65536 - 7)}) {
        SCOPED_TRACE(lead);
        const std::string bundle = dir.file("bundle" + std::to_string(lead));
        {
            std::ofstream out(bundle, std::ios::binary);
            std::vector<uint8_t> pad(lead, 0x5A);
            out.write(reinterpret_cast<const char*>(pad.data()), std::streamsize(pad.size()));
            out.write(reinterpret_cast<const char*>(index.data()), std::streamsize(index.size()));
            out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        }
        std::vector<uint32_t> order(expected.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::vector<std::vector<uint32_t>> orders = {order, std::vector<uint32_t>(order.rbegin(), order.rend()), order};
        std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
        for (const std::vector<uint32_t>& o : orders) {
            PsFile f;
            if (lead == 0)
                ASSERT_EQ(f.OpenStandalone(ps), 0);
            else
                ASSERT_EQ(f.Open(bundle, int64_t(lead + index.size()), int64_t(lead), int64_t(index.size())), 0);
            ASSERT_EQ(f.GetEntryCount(PS_CHANNEL_ALL), expected.size());
            for (uint32_t i : o) {
                Entry e;
                ASSERT_TRUE(Read(f, i, &e)) << i;
                ASSERT_EQ(e, expected[i]) << i;
            }
        }
    }
}

// An index cut inside an entry: the entries before the cut read, the cut one does not.
TEST(IndexReadAhead, AnIndexCutInsideAnEntryEndsBeforeIt) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("rec.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, "--video 0:mjpeg:32x32 --duration 100 --gop 10"), 0);
    std::vector<uint8_t> index = Bytes(ps + "i");
    const size_t entriesStart = 64 + 32 * 32;
    const size_t keep = 2100;  // past the first block's end
    // The PS cut with it: an index that stops before the packets do is left for a scan.
    size_t length = 0;
    const size_t end = testsupport::PacketAt(index, uint32_t(keep - 1), &length) + length;
    std::vector<uint8_t> packets = Bytes(ps);
    ASSERT_LT(end, packets.size());
    packets.resize(end);
    ASSERT_TRUE(testsupport::WriteFileBytes(ps, packets));
    index.resize(entriesStart + keep * 32 + 17);
    std::ofstream(ps + "i", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(index.data()), std::streamsize(index.size()));
    PsFile f;
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    Entry e;
    EXPECT_TRUE(Read(f, uint32_t(keep - 1), &e));
    EXPECT_FALSE(Read(f, uint32_t(keep), &e));
    EXPECT_TRUE(Read(f, 0, &e));
}

// An index file cut short or written over while it is open no longer describes the PS it was
// checked against: no entry of it is read from then on, also none kept from before, and the
// reader says why.
TEST(IndexReadAhead, AnIndexChangedWhileOpenIsNotReadAgain) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("rec.ps"), other = dir.file("other.ps");
    const std::string options = "--video 0:mjpeg:32x32 --video 1:mjpeg:32x32 --duration 60 --gop 10";
    ASSERT_EQ(rectest::MakeRecording(ps, options), 0);
    ASSERT_EQ(rectest::MakeRecording(other, options + " --start '2014-01-01 00:00:00'"), 0);
    const std::vector<uint8_t> index = Bytes(ps + "i"), foreign = Bytes(other + "i");
    ASSERT_EQ(index.size(), foreign.size());
    for (const auto& replacement : {std::vector<uint8_t>(), std::vector<uint8_t>(index.begin(), index.begin() + 100),
                                    foreign}) {
        SCOPED_TRACE(replacement.size());
        ASSERT_TRUE(testsupport::WriteFileBytes(ps + "i", index));
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        ASSERT_TRUE(f.IsIndexed());
        Entry first, late;
        ASSERT_TRUE(Read(f, 2900, &late));  // the block of the index's end is the one kept
        ASSERT_TRUE(testsupport::WriteFileBytes(ps + "i", replacement));
        EXPECT_FALSE(f.IndexChanged());
        PsFrameInfo info;
        info.channel = PS_CHANNEL_ALL;
        info.index = 10;
        EXPECT_EQ(f.ReadPacket(&info), PS_ERR_READ);
        EXPECT_TRUE(f.IndexChanged());
        EXPECT_FALSE(Read(f, 2900, &late));
        info.channel = 1;
        info.index = 3;
        EXPECT_EQ(f.ReadPacket(&info), PS_ERR_READ);
        EXPECT_FALSE(Read(f, 0, &first));
    }
}
