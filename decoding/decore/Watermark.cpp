#include "decoding/decore/Watermark.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoding/decore/Md5.h"
#include "decoding/decore/WatermarkTables.h"

namespace dcore {

namespace {
WatermarkGroupState MakeInitialState() {
  WatermarkGroupState st{};
  // The first comparison after start-up finds nothing collected.
  st.bits[0] = kWatermarkBitUnset;
  return st;
}
}  // namespace

WatermarkGroupState g_watermark = MakeInitialState();

bool WatermarkLevelUsable(int levelIndex) {
  if (levelIndex < 1 || levelIndex >= static_cast<int>(sizeof(kWatermarkLumaCounts))) return false;
  if (levelIndex >= static_cast<int>(sizeof(kWatermarkChromaCounts))) return false;
  return kWatermarkLumaCounts[levelIndex] <= sizeof(kWatermarkLumaPositions) &&
         kWatermarkChromaCounts[levelIndex] <= sizeof(kWatermarkChromaPositions);
}

int WatermarkMarkBlock(int k, int levelIndex, const int16_t* levels, int16_t* work, uint8_t* marks,
                       uint8_t* positions, int* positionCount) {
  if (positionCount) *positionCount = 0;
  std::memcpy(work, levels, 64 * sizeof(int16_t));
  if (!WatermarkLevelUsable(levelIndex)) return 0;
  const bool luma = k < 4;
  const uint8_t* list = luma ? kWatermarkLumaPositions : kWatermarkChromaPositions;
  int count = luma ? kWatermarkLumaCounts[levelIndex] : kWatermarkChromaCounts[levelIndex];
  int limit = luma ? kWatermarkLumaMarks : kWatermarkChromaMarks;
  int marked = 0;
  for (int i = 0; i < count && marked < limit; ++i) {
    int p = list[i];
    int v = levels[p];
    if (v == 0 || v == 1 || v == -1) {
      marks[p] = 0;
      continue;
    }
    if (positions && !marks[p]) positions[(*positionCount)++] = static_cast<uint8_t>(p);
    marks[p] = 1;
    work[p] = static_cast<int16_t>(v > 0 ? (v & ~1) : -((-v) & ~1));
    ++marked;
  }
  return marked;
}

namespace {
void Mismatch(WatermarkGroupState& st, int macroblockIndex, WatermarkReport* report);
struct PendingComparison;
}  // namespace

const uint8_t* WatermarkExpectedBits(WatermarkGroupState& st) {
  if (st.macPending) {
    uint8_t digest[16];
    WatermarkHmacMd5(st.macKey, st.byteBuffers[st.currentBuffer ^ 1], st.macLength, digest);
    for (int i = 0; i < 128; ++i) st.expected[i] = (digest[i >> 3] >> (7 - (i & 7))) & 1;
    st.expected[128] = st.expected[129] = st.expected[0];
    st.macPending = 0;
  }
  return st.expected;
}

int CompareWatermarkBits(const WatermarkGroupState& st) {
  for (int i = 0; i < kWatermarkBitListSize; ++i)
    if (st.bits[i] != kWatermarkBitUnset && st.bits[i] != st.expected[i]) return 1;
  return 0;
}

namespace {

// The low byte of each of 64 levels.
inline void StoreLowBytes(const int16_t* levels, uint8_t* dst) {
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi16(0xFF);
  for (int j = 0; j < 64; j += 16) {
    __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + j)), mask);
    __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + j + 8)), mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(a, b));
  }
#else
  for (int j = 0; j < 64; ++j) dst[j] = static_cast<uint8_t>(levels[j]);
#endif
}

struct ExtractionRank {
  uint8_t rank[64];
  constexpr ExtractionRank() : rank() {
    for (int e = 0; e < 64; ++e) rank[kWatermarkExtractionScan[e]] = static_cast<uint8_t>(e);
  }
};
constexpr ExtractionRank kRank;

// Comparisons wait here until a picture ends (or the queue fills) so that their MACs can be
// computed several at a time; they are then evaluated in order, as if done at once.
struct PendingComparison {
  int32_t macroblockIndex;
  uint8_t bits[kWatermarkBitListSize];
  uint8_t bytes[kWatermarkByteBufferSize];
  int32_t length;
  WatermarkReport* report;
};
constexpr int kPendingMax = 8;
PendingComparison g_pending[kPendingMax];
int g_pendingCount;
int32_t g_pendingKey[16];

// Those after the picture's first macroblock check its own marks.
void Compared(int macroblockIndex, WatermarkReport* report) {
  if (macroblockIndex > 0) report->comparisons++;
}

void Mismatch(WatermarkGroupState& st, int macroblockIndex, WatermarkReport* report) {
  st.latch = 1;
  report->macroblockIndex = macroblockIndex;
  report->tamperFlag = 1;
}

void GroupBoundary(WatermarkGroupState& st, const int32_t key[16], int crossPicture,
                   int macroblockIndex, WatermarkReport* report) {
  if (macroblockIndex == 0) {
    WatermarkFlush();
    st.latch = 0;
  }
  // Bits fill the list from its first entry, so an unset first entry means nothing was
  // collected and no comparison can mismatch.
  bool collected = st.bits[0] != kWatermarkBitUnset;
  // The first group of a stream carries the MAC of a group that came before it in the recorder,
  // which this decoder never saw (a recording that starts at a later group of pictures), and so
  // does the first after a picture cut short: that one comparison can only mismatch, and would
  // latch out the rest of its picture.
  if ((crossPicture != 0 || macroblockIndex > 5) && st.busyHistory == 0 && collected &&
      st.macOfAGroup && st.latch == 0) {
    if (!st.macPending) {
      WatermarkFlush();
      if (!st.latch) {
        Compared(macroblockIndex, report);
        if (CompareWatermarkBits(st)) Mismatch(st, macroblockIndex, report);
      }
    } else {
      if (g_pendingCount && std::memcmp(g_pendingKey, st.macKey, sizeof(g_pendingKey)) != 0) WatermarkFlush();
      PendingComparison& p = g_pending[g_pendingCount++];
      p.macroblockIndex = macroblockIndex;
      std::memcpy(p.bits, st.bits, sizeof(p.bits));
      p.length = st.macLength;
      std::memcpy(p.bytes, st.byteBuffers[st.currentBuffer ^ 1], static_cast<size_t>(st.macLength));
      p.report = report;
      std::memcpy(g_pendingKey, st.macKey, sizeof(g_pendingKey));
      if (g_pendingCount == kPendingMax) WatermarkFlush();
    }
  }
  // The MAC over this group's bytes becomes the expected value of the next group's bits.
  st.macOfAGroup = st.byteCount > 0 && !st.groupCut;
  st.groupCut = 0;
  st.currentBuffer ^= 1;
  st.macLength = st.byteCount;
  std::memcpy(st.macKey, key, sizeof(st.macKey));
  st.macPending = 1;
  st.byteCount = 0;
  std::memset(st.bits, kWatermarkBitUnset, sizeof(st.bits));
}

}  // namespace

void CheckMacroblockWatermark(int levelIndex, const int32_t key[16], int crossPicture,
                              int macroblockIndex, int nextColumn, const int16_t (*copies)[64],
                              const int16_t* codedSizes, WatermarkReport* report,
                              const uint8_t* levelsPresent) {
  WatermarkGroupState& st = g_watermark;
  const bool groupStart = WatermarkGroupStart(nextColumn);
  for (int k = 0; k < 6; ++k) {
    if (groupStart && k == 0) st.bitCount = 0;
    const int16_t* levels = copies[k];
    // Blocks without coefficients are the common case: nothing to mark, 64 zero bytes.
    uint64_t any = 0;
    if (levelsPresent) {
      any = levelsPresent[k];
    } else {
      for (int j = 0; j < 64; j += 4) {
        uint64_t w;
        std::memcpy(&w, levels + j, sizeof(w));
        any |= w;
      }
    }
    uint8_t positions[64];
    int positionCount = 0;
    st.markedCount = any ? static_cast<uint8_t>(WatermarkMarkBlock(k, levelIndex, levels, st.work, st.marks,
                                                                   positions, &positionCount))
                         : 0;
    if (groupStart && k == 0) GroupBoundary(st, key, crossPicture, macroblockIndex, report);
    // A group longer than five macroblocks keeps only what five produce.
    int room = kWatermarkByteBufferSize - st.byteCount;
    int n = room < 64 ? room : 64;
    uint8_t* dst = WatermarkGroupBytes(st) + st.byteCount;
    if (any && n == 64) {
      StoreLowBytes(st.work, dst);
    } else if (any) {
      for (int j = 0; j < n; ++j) dst[j] = static_cast<uint8_t>(st.work[j]);
    } else {
      std::memset(dst, 0, static_cast<size_t>(n));
    }
    st.byteCount += n;
    if (positionCount) {
      // Marked positions give up their bits in extraction-scan order.
      for (int i = 1; i < positionCount; ++i) {
        uint8_t p = positions[i];
        int j = i;
        for (; j > 0 && kRank.rank[positions[j - 1]] > kRank.rank[p]; --j) positions[j] = positions[j - 1];
        positions[j] = p;
      }
      for (int i = 0; i < positionCount && st.bitCount < kWatermarkBitListSize; ++i) {
        int v = levels[positions[i]];
        st.bits[st.bitCount++] = static_cast<uint8_t>((v < 0 ? -v : v) & 1);
      }
      for (int i = 0; i < positionCount; ++i) st.marks[positions[i]] = 0;
    }
  }
  int busy = 0;
  for (int k = 0; k < 6; ++k)
    if (codedSizes[k] > (k < 4 ? 100 : 60)) busy = 1;
  st.busyHistory = ((st.busyHistory << 1) | busy) & 0x3FF;
}

void WatermarkStartChain() {
  // Every picture's end evaluates its comparisons, so any still waiting belong to a stream
  // left in mid-picture; they are dropped with it.
  g_pendingCount = 0;
  g_watermark = MakeInitialState();
}

void WatermarkCutGroup() { g_watermark.groupCut = 1; }

void WatermarkFlush() {
  WatermarkGroupState& st = g_watermark;
  if (!g_pendingCount) return;
  const uint8_t* data[kPendingMax];
  int32_t length[kPendingMax];
  for (int i = 0; i < g_pendingCount; ++i) {
    data[i] = g_pending[i].bytes;
    length[i] = g_pending[i].length;
  }
  uint8_t digest[kPendingMax][16];
  WatermarkHmacMd5Lanes(g_pendingKey, data, length, g_pendingCount, digest);
  for (int i = 0; i < g_pendingCount; ++i) {
    const PendingComparison& p = g_pending[i];
    if (st.latch) break;
    Compared(p.macroblockIndex, p.report);
    for (int b = 0; b < kWatermarkBitListSize; ++b) {
      if (p.bits[b] == kWatermarkBitUnset) continue;
      int bit = b < 128 ? b : 0;
      if (p.bits[b] != ((digest[i][bit >> 3] >> (7 - (bit & 7))) & 1)) {
        Mismatch(st, p.macroblockIndex, p.report);
        break;
      }
    }
  }
  g_pendingCount = 0;
}

}  // namespace dcore
