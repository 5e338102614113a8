// The group, marking, MAC chain and suppression rules of the per-macroblock check.
#include <gtest/gtest.h>

#include <cstring>

#include "decoding/decore/Md5.h"
#include "decoding/decore/Watermark.h"
#include "decoding/decore/WatermarkTables.h"

using namespace dcore;

namespace {

const int32_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int kLevelIndex = 5;

struct Mb {
  int16_t copies[6][64] = {};
  int16_t sizes[6] = {};
};

// Each test starts a chain of its own: comparisons an earlier test left waiting would report
// into a report that no longer exists.
class WatermarkCheck : public ::testing::Test {
 protected:
  void SetUp() override { WatermarkStartChain(); }
};

// Runs the check over one picture of identical macroblocks; returns the report.
WatermarkReport RunPicture(int cols, int rows, const Mb& mb, int cross, WatermarkReport report = {}) {
  for (int i = 0; i < cols * rows; ++i) {
    int next = (i % cols) + 1 == cols ? 0 : (i % cols) + 1;
    if (i == 0) report.tamperFlag = report.comparisons = 0;  // as the macroblock layer does
    CheckMacroblockWatermark(kLevelIndex, kKey, cross, i, next, mb.copies, mb.sizes, &report);
  }
  WatermarkFlush();
  return report;
}

TEST_F(WatermarkCheck, MarkingClearsTheCarryingParity) {
  int16_t levels[64] = {};
  int p0 = kWatermarkLumaPositions[0], p1 = kWatermarkLumaPositions[1], p2 = kWatermarkLumaPositions[2];
  levels[p0] = -3;
  levels[p1] = 4;
  levels[p2] = -1;
  int16_t work[64];
  uint8_t marks[64] = {};
  EXPECT_EQ(WatermarkMarkBlock(0, kLevelIndex, levels, work, marks), 2);
  EXPECT_EQ(work[p0], -2);
  EXPECT_EQ(work[p1], 4);
  EXPECT_EQ(work[p2], -1);
  EXPECT_EQ(marks[p0], 1);
  EXPECT_EQ(marks[p1], 1);
  EXPECT_EQ(marks[p2], 0);

  // The extracted bits are the parities: 1 for -3, 0 for 4, in extraction-scan order.
  Mb mb;
  std::memcpy(mb.copies[0], levels, sizeof(levels));
  WatermarkReport r{};
  CheckMacroblockWatermark(kLevelIndex, kKey, 1, 0, 1, mb.copies, mb.sizes, &r);
  ASSERT_EQ(g_watermark.bitCount, 2);
  int first = -1;
  for (int e = 0; e < 64 && first < 0; ++e)
    if (kWatermarkExtractionScan[e] == p0 || kWatermarkExtractionScan[e] == p1) first = kWatermarkExtractionScan[e];
  EXPECT_EQ(g_watermark.bits[0], first == p0 ? 1 : 0);
  EXPECT_EQ(g_watermark.bits[1], first == p0 ? 0 : 1);
}

TEST_F(WatermarkCheck, MarksStopAtTheBlockLimits) {
  int16_t levels[64] = {};
  for (int p : kWatermarkLumaPositions) levels[p] = 6;
  int16_t work[64];
  uint8_t marks[64] = {};
  EXPECT_EQ(WatermarkMarkBlock(0, 7, levels, work, marks), kWatermarkLumaMarks);
  std::memset(marks, 0, sizeof(marks));
  for (int p : kWatermarkChromaPositions) levels[p] = 6;
  EXPECT_EQ(WatermarkMarkBlock(4, 7, levels, work, marks), kWatermarkChromaMarks);
  for (int bad : {0, 8, -1}) EXPECT_FALSE(WatermarkLevelUsable(bad)) << bad;
  for (int good = 1; good <= 7; ++good) EXPECT_TRUE(WatermarkLevelUsable(good)) << good;
}

TEST_F(WatermarkCheck, MacroblockWithoutLargeLevelsAddsBytesButNoBits) {
  Mb mb;
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 64; ++j) mb.copies[k][j] = static_cast<int16_t>((j % 3) - 1);
  WatermarkReport r{};
  CheckMacroblockWatermark(kLevelIndex, kKey, 1, 0, 1, mb.copies, mb.sizes, &r);
  EXPECT_EQ(g_watermark.byteCount, 384);
  EXPECT_EQ(g_watermark.bitCount, 0);
  EXPECT_EQ(WatermarkGroupBytes(g_watermark)[0], 0xFF);  // -1 as a byte
  EXPECT_EQ(WatermarkGroupBytes(g_watermark)[2], 1);
}

TEST_F(WatermarkCheck, ElevenColumnsCapTheJoinedGroup) {
  Mb mb;
  for (int k = 0; k < 6; ++k)
    for (int p = 0; p < 64; ++p) mb.copies[k][p] = 3;
  WatermarkReport r{};
  for (int i = 0; i < 11; ++i) {
    int next = i + 1 == 11 ? 0 : i + 1;
    CheckMacroblockWatermark(kLevelIndex, kKey, 1, i, next, mb.copies, mb.sizes, &r);
  }
  // Columns 5-10 form one group of six: only five macroblocks' bytes and bits are kept.
  EXPECT_EQ(g_watermark.byteCount, kWatermarkByteBufferSize);
  EXPECT_EQ(g_watermark.bitCount, kWatermarkBitListSize);
}

TEST_F(WatermarkCheck, ShortLastGroupOfTwentyTwoColumnsHashesItsBytes) {
  Mb mb;
  mb.copies[0][0] = 77;  // DC position: hashed, never marked
  WatermarkReport r{};
  for (int i = 0; i < 23; ++i) {
    int next = (i % 22) + 1 == 22 ? 0 : (i % 22) + 1;
    CheckMacroblockWatermark(kLevelIndex, kKey, 1, i, next, mb.copies, mb.sizes, &r);
  }
  // Macroblock 22 (next row) started a group; its boundary hashed columns 20 and 21.
  std::vector<uint8_t> bytes(768, 0);
  bytes[0] = 77;
  bytes[384] = 77;
  uint8_t mac[16];
  WatermarkHmacMd5(kKey, bytes.data(), 768, mac);
  const uint8_t* expected = WatermarkExpectedBits(g_watermark);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(expected[i], (mac[i / 8] >> (7 - i % 8)) & 1) << i;
  EXPECT_EQ(expected[128], expected[0]);
  EXPECT_EQ(expected[129], expected[0]);
}

// Macroblocks whose marked parities are all 0 cannot carry a MAC: every later group with
// bits mismatches, which shows where comparisons happen.
TEST_F(WatermarkCheck, ComparisonsAreSkippedWhereTheRulesSaySo) {
  Mb marked;
  for (int k = 0; k < 6; ++k) marked.copies[k][kWatermarkLumaPositions[0]] = 2;
  marked.copies[4][kWatermarkChromaPositions[0]] = 2;
  {
    SCOPED_TRACE("first mismatch of the picture only");
    WatermarkReport r = RunPicture(11, 2, marked, 0);
    EXPECT_EQ(r.tamperFlag, 1);
    EXPECT_EQ(r.macroblockIndex, 11);  // first group start above index 5
    EXPECT_EQ(r.comparisons, 1);       // the latch stops the one at 16
    r = RunPicture(11, 2, marked, 1, r);
    EXPECT_EQ(r.macroblockIndex, 0);  // cross-picture comparison at index 0
    EXPECT_EQ(r.comparisons, 0);      // which checks the picture before
  }
  {
    // The first group of a chain carries the MAC of a group never seen here: that comparison
    // is not made, so it neither reports nor keeps the picture's later groups from comparing.
    SCOPED_TRACE("nothing before the first group");
    WatermarkStartChain();
    WatermarkReport r = RunPicture(11, 2, marked, 1);
    EXPECT_EQ(r.tamperFlag, 1);
    EXPECT_EQ(r.macroblockIndex, 11);
  }
  {
    SCOPED_TRACE("busy macroblocks suppress comparisons");
    Mb busy = marked;
    busy.sizes[1] = 101;
    WatermarkReport r = RunPicture(11, 2, busy, 0);
    EXPECT_EQ(r.tamperFlag, 0);
    EXPECT_EQ(r.comparisons, 0);  // intact, but nothing was compared
    Mb chromaBusy = marked;
    chromaBusy.sizes[5] = 61;
    r = RunPicture(11, 2, chromaBusy, 0);
    EXPECT_EQ(r.tamperFlag, 0);
    Mb notBusy = marked;
    notBusy.sizes[1] = 100;
    notBusy.sizes[5] = 60;
    r = RunPicture(11, 2, notBusy, 0);
    EXPECT_EQ(r.tamperFlag, 1);
    EXPECT_EQ(r.macroblockIndex, 11);
  }
}

}  // namespace
