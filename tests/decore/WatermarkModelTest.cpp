// The check as the rules read, step by step, against the core's deferred and vectorised one:
// random pictures, most groups carrying the right MAC, a few parities or levels disturbed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoding/decore/Md5.h"
#include "decoding/decore/Watermark.h"
#include "decoding/decore/WatermarkTables.h"

using namespace dcore;

namespace {

const int32_t kKey[16] = {0x5a, 3, 0xfe, 9, 0x11, 0x80, 7, 0x42, 0x99, 1, 0x7f, 0xc3, 0, 0x2e, 0x65, 0xd0};

class PlainCheck {
 public:
  PlainCheck() { bits_[0] = 'X'; }

  // The bits the next macroblock's marked levels are compared with, and in *first the entry
  // its first bit lands in.
  std::vector<uint8_t> Wanted(int next, int* first) const {
    // A macroblock starts a group when it is in column 0, 5, 10 and so on, unless it is the row's
    // last. With 11 columns, columns 0 and 5 start groups and column 10 joins the group from 5. At
    // a start, the boundary hashes the bytes gathered so far, so the bits wanted are that MAC from
    // entry 0; otherwise they continue the current expected bits.
    if (!(next != 0 && (next - 1) % 5 == 0)) {
      *first = bitCount_;
      return std::vector<uint8_t>(expected_, expected_ + 130);
    }
    *first = 0;
    uint8_t d[16];
    WatermarkHmacMd5(kKey, bytes_, byteCount_, d);
    std::vector<uint8_t> w(130);
    // MAC bits are taken most significant first. Entries 128 and 129 repeat bit 0, filling the 130
    // bit slots.
    for (int i = 0; i < 128; ++i) w[i] = (d[i / 8] >> (7 - i % 8)) & 1;
    w[128] = w[129] = w[0];
    return w;
  }

  // Each of the six blocks is marked, then its marked-cleared copy is added to the group's bytes.
  // Its parities are then read in extraction-scan order. Last, the busy history shifts in this
  // macroblock.
  void Macroblock(int level, int cross, int index, int next, const int16_t (*copies)[64],
                  const int16_t* sizes, WatermarkReport* report) {
    const bool start = next != 0 && (next - 1) % 5 == 0;
    for (int k = 0; k < 6; ++k) {
      int16_t work[64];
      uint8_t marks[64] = {};
      std::memcpy(work, copies[k], sizeof(work));
      // The bit list restarts at a group's first block, before any of its parities are read.
      if (start && k == 0) bitCount_ = 0;
      Mark(k, level, copies[k], work, marks);
      for (int j = 0; j < 64; ++j) {
        // The boundary runs before this macroblock's first byte, so the hashed group excludes the
        // macroblock that starts the next one.
        if (start && k == 0 && j == 0) Boundary(cross, index, report);
        // Bytes cap at 1920, five macroblocks of 384, so a joined sixth macroblock adds none; bits
        // cap at 130 the same way.
        if (byteCount_ < 1920) bytes_[byteCount_++] = static_cast<uint8_t>(work[j]);
      }
      for (int e = 0; e < 64; ++e) {
        int p = kWatermarkExtractionScan[e];
        if (marks[p] && bitCount_ < 130) {
          int v = copies[k][p];
          bits_[bitCount_++] = static_cast<uint8_t>((v < 0 ? -v : v) % 2);
        }
      }
    }
    int busy = 0;
    // A luma block over 100 or a chroma block over 60 makes the macroblock busy. A busy macroblock
    // among the last ten suppresses comparisons.
    for (int k = 0; k < 6; ++k) busy |= sizes[k] > (k < 4 ? 100 : 60);
    history_ = (history_ * 2 + busy) & 0x3FF;
  }

  // Walks the level's count of positions and marks up to 5 luma or 3 chroma levels of magnitude 2
  // or more. The work copy gets the parity cleared toward zero: 3 becomes 2, -3 becomes -2, and 4
  // stays 4.
  static int Mark(int k, int level, const int16_t* v, int16_t* work, uint8_t* marks) {
    const bool luma = k < 4;
    int count = luma ? kWatermarkLumaCounts[level] : kWatermarkChromaCounts[level];
    int marked = 0;
    for (int i = 0; i < count && marked < (luma ? 5 : 3); ++i) {
      int p = luma ? kWatermarkLumaPositions[i] : kWatermarkChromaPositions[i];
      if (v[p] == 0 || v[p] == 1 || v[p] == -1) {
        marks[p] = 0;
        continue;
      }
      marks[p] = 1;
      work[p] = static_cast<int16_t>(v[p] > 0 ? v[p] & ~1 : (v[p] % 2 ? v[p] + 1 : v[p]));
      ++marked;
    }
    return marked;
  }

 private:
  void Boundary(int cross, int index, WatermarkReport* report) {
    // The latch is reset at each picture's first macroblock, so only a picture's first mismatch is
    // reported.
    if (index == 0) latch_ = 0;
    // A comparison needs collected bits and a MAC over a group this check saw.
    if ((cross != 0 || index > 5) && history_ == 0 && collected() && macOfAGroup_ && latch_ == 0) {
      // A comparison at index 0 checks the previous picture, so it is not counted in this
      // picture's report.
      if (index > 0) ++report->comparisons;
      if (Compare()) {
        latch_ = 1;
        report->macroblockIndex = index;
        report->tamperFlag = 1;
      }
    }
    // After a fresh chain no bytes have been gathered, so the first MAC covers no group and is not
    // compared against.
    macOfAGroup_ = byteCount_ > 0;
    uint8_t d[16];
    WatermarkHmacMd5(kKey, bytes_, byteCount_, d);
    for (int i = 0; i < 128; ++i) expected_[i] = (d[i / 8] >> (7 - i % 8)) & 1;
    expected_[128] = expected_[129] = expected_[0];
    byteCount_ = 0;
    std::memset(bytes_, 0, sizeof(bytes_));
    std::memset(bits_, 'X', sizeof(bits_));
  }
  bool collected() const { return bits_[0] != 'X'; }
  int Compare() const {
    for (int i = 0; i < 130; ++i)
      if (bits_[i] != 'X' && bits_[i] != expected_[i]) return 1;
    return 0;
  }

  uint8_t bytes_[1920] = {};
  int byteCount_ = 0;
  uint8_t bits_[130] = {};
  int bitCount_ = 0;
  uint8_t expected_[130] = {};
  int history_ = 0, latch_ = 0;
  bool macOfAGroup_ = false;
};

struct Outcome {
  int flag, index;
};

TEST(WatermarkModel, CoreCheckAgreesWithThePlainRules) {
  std::mt19937 rng(20261212);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  WatermarkFlush();
  WatermarkStartChain();
  // The core's global group state is cleared along with the chain, so both checks start empty.
  g_watermark = WatermarkGroupState{};
  // The bits are set unset, as 'X' is in the model, so nothing counts as collected.
  g_watermark.bits[0] = kWatermarkBitUnset;
  PlainCheck plain;
  WatermarkReport coreReport{}, plainReport{};
  const int kColumns[] = {1, 5, 6, 11, 22, 45};
  int tamperedPictures = 0, intactPictures = 0;
  for (int picture = 0; picture < 240; ++picture) {
    SCOPED_TRACE(picture);
    int cols = kColumns[pick(6)], rows = 1 + pick(3);
    int level = 1 + pick(7), cross = pick(2) ? 0 : 1 + pick(3);
    int dense = pick(3) == 0;  // groups full of marks: all 130 bits collected
    int disturb = pick(3) == 0;  // about one picture in three carries a wrong bit or level
    for (int i = 0; i < cols * rows; ++i) {
      int16_t copies[6][64] = {};
      int16_t sizes[6] = {};
      for (int k = 0; k < 6; ++k) {
        int density = dense ? 8 : pick(4);
        for (int j = 0; j < 64; ++j)
          if (density && pick(8) < density) copies[k][j] = static_cast<int16_t>(pick(15) - 7 + (dense ? 16 : 0));
        if (pick(6) == 0) copies[k][kWatermarkLumaPositions[pick(6)]] = static_cast<int16_t>(pick(4001) - 2000);
        // About one block in 150 gets a size of 95 to 104, so busy suppression sometimes fires.
        sizes[k] = static_cast<int16_t>(pick(150) == 0 ? 95 + pick(10) : pick(60));
      }
      // Carry the MAC: marked levels take the parity they are checked against, in block
      // and extraction order (marking does not depend on parity).
      int next = (i % cols) + 1 == cols ? 0 : (i % cols) + 1;
      int bit = 0;
      std::vector<uint8_t> wanted = plain.Wanted(next, &bit);
      for (int k = 0; k < 6; ++k) {
        int16_t work[64];
        uint8_t marks[64] = {};
        PlainCheck::Mark(k, level, copies[k], work, marks);
        for (int e = 0; e < 64; ++e) {
          int p = kWatermarkExtractionScan[e];
          if (!marks[p]) continue;
          int v = copies[k][p];
          // Only the magnitude's low bit is set, keeping the sign. Bits past 130 get 0, as they
          // are never compared.
          int mag = ((v < 0 ? -v : v) & ~1) | (bit < 130 ? wanted[bit] : 0);
          ++bit;
          copies[k][p] = static_cast<int16_t>(v < 0 ? -mag : mag);
        }
      }
      if (disturb && pick(4) == 0) copies[pick(6)][kWatermarkLumaPositions[0]] ^= 1;
      // The tamper flag and comparison counts are cleared at each picture's start, as the
      // macroblock layer does.
      if (i == 0) coreReport.tamperFlag = plainReport.tamperFlag = coreReport.comparisons = plainReport.comparisons = 0;
      CheckMacroblockWatermark(level, kKey, cross, i, next, copies, sizes, &coreReport);
      plain.Macroblock(level, cross, i, next, copies, sizes, &plainReport);
    }
    // Comparisons the core defers must run before its report is read.
    WatermarkFlush();
    ASSERT_EQ(coreReport.tamperFlag, plainReport.tamperFlag);
    if (plainReport.tamperFlag) ASSERT_EQ(coreReport.macroblockIndex, plainReport.macroblockIndex);
    ASSERT_EQ(coreReport.comparisons, plainReport.comparisons);
    (plainReport.tamperFlag ? tamperedPictures : intactPictures)++;
  }
  // Both outcomes occur often enough for the comparison to mean something.
  EXPECT_GT(tamperedPictures, 20);
  EXPECT_GT(intactPictures, 20);
}

}  // namespace
