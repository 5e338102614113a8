/*
 * Decodes each access unit with the library decoder while hooks report every run-level event's bit
 * span, each macroblock's coefficient copies, packet headers and the picture end. A Planner
 * replays the check's grouping, chaining an HMAC-MD5 over each group's coefficient bytes, and
 * picks which coded coefficients need their parity flipped; tamper requests then alter one more
 * coefficient. Rewrite copies the original bits and re-encodes only changed events, re-stuffing
 * before resync markers and at the picture end. StreamEmbedder keeps the decoder state and planner
 * across Process calls, so units are fed in stream order.
 */
#include "tools/wmembed/WatermarkEmbedder.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "decoding/decore/Decore.h"
#include "decoding/decore/DecoreInternal.h"
#include "decoding/decore/Md5.h"
#include "decoding/decore/Watermark.h"
#include "decoding/decore/WatermarkTables.h"

namespace wmembed {

namespace {

using dcore::RunLevelTable;
using dcore::VlcCode;

// One coded run-level event whose code spans bits [bitStart, bitEnd) of the access unit; mb is -1
// until OnMacroblock assigns the macroblock index.
struct Event {
  uint32_t bitStart, bitEnd;
  int intra, last, run, level, position, block, mb;
  int newLevel;  // == level when unchanged
};

// Writes bits most significant first; m_bit is the next bit's index in the last byte, and 0 means
// a fresh byte must be appended.
class BitWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((v >> i) & 1);
  }
  void PutBit(int b) {
    if (m_bit == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
    m_bit = (m_bit + 1) & 7;
  }
  void CopyBits(const std::vector<uint8_t>& src, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) PutBit((src[i >> 3] >> (7 - (i & 7))) & 1);
  }
  // A 0 then 1s to the byte boundary; when already aligned it writes a whole byte 0x7F, so
  // stuffing is never empty.
  void Stuff() {
    PutBit(0);
    while (m_bit) PutBit(1);
  }
  std::vector<uint8_t> bytes;

 private:
  int m_bit = 0;
};

// Codes are stored in last, run, then level order from level 1, so i tracks the flat index; a
// magnitude of 0 or one beyond the table is not found.
bool FindCode(const RunLevelTable& t, int last, int run, int level, VlcCode* code) {
  int i = 0;
  for (int l = 0; l < 2; ++l)
    for (int r = 0; r < t.runs[l]; ++r)
      for (int v = 1; v <= t.levelsPerRun[l][r]; ++v, ++i)
        if (l == last && r == run && v == level) {
          *code = t.codes[i];
          return true;
        }
  return false;
}

// Writes one run-level event with the shortest coding the escapes allow, in the order an
// encoder tries them.
void WriteEvent(BitWriter& w, bool intra, int last, int run, int level) {
  const RunLevelTable& t = intra ? dcore::kIntraTcoef : dcore::kInterTcoef;
  int mag = level < 0 ? -level : level;
  int sign = level < 0;
  VlcCode c;
  if (FindCode(t, last, run, mag, &c)) {
    w.Put(c.code, c.length);
    w.PutBit(sign);
    return;
  }
  // Escape 1 (escape, 0): codes the level minus the largest table level for this last and run,
  // e.g. level 14 with largest 12 is coded as level 2.
  int lmax = dcore::MaxLevel(t, last, run);
  if (lmax > 0 && FindCode(t, last, run, mag - lmax, &c)) {
    w.Put(dcore::kTcoefEscape.code, dcore::kTcoefEscape.length);
    w.PutBit(0);
    w.Put(c.code, c.length);
    w.PutBit(sign);
    return;
  }
  // Escape 2 (escape, 10): codes the run minus one more than the largest run that has this level.
  int rmax = dcore::MaxRun(t, last, mag);
  if (rmax >= 0 && run - (rmax + 1) >= 0 && FindCode(t, last, run - (rmax + 1), mag, &c)) {
    w.Put(dcore::kTcoefEscape.code, dcore::kTcoefEscape.length);
    w.Put(2, 2);
    w.Put(c.code, c.length);
    w.PutBit(sign);
    return;
  }
  // Escape 3 (escape, 11): fixed length last, 6-bit run, marker, 12-bit two's complement level,
  // marker; level -3 goes out as 0xFFD.
  w.Put(dcore::kTcoefEscape.code, dcore::kTcoefEscape.length);
  w.Put(3, 2);
  w.PutBit(last);
  w.Put(static_cast<uint32_t>(run), 6);
  w.PutBit(1);
  w.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
  w.PutBit(1);
}

// Flips the lowest bit of the magnitude and keeps the sign: 5 becomes 4, -2 becomes -3.
inline int ToggleParity(int v) {
  int mag = (v < 0 ? -v : v) ^ 1;
  return v < 0 ? -mag : mag;
}

// True when position p appears in the luma or the chroma watermark position list.
bool InAnyList(int p) {
  for (uint8_t q : dcore::kWatermarkLumaPositions)
    if (q == p) return true;
  for (uint8_t q : dcore::kWatermarkChromaPositions)
    if (q == p) return true;
  return false;
}

// Mirrors the check's grouping to decide which parities each group must carry.
struct Planner {
  int32_t key[16];
  int levelIndex;
  // Low bytes of each block's work coefficients, collected over the current group and hashed when
  // the next group starts; the buffer size caps how many are kept.
  uint8_t bytes[dcore::kWatermarkByteBufferSize] = {};
  int byteCount = 0;
  // Parity bits the current group must carry, taken from the previous group's digest; bitCount
  // indexes the next one to match.
  uint8_t expected[dcore::kWatermarkBitListSize] = {};
  int bitCount = 0;

  // Returns the (block, position) pairs of this macroblock whose parity must toggle, and
  // the marked ones in extraction order.
  void Plan(int nextColumn, const int16_t (*copies)[64], std::vector<std::pair<int, int>>* toggles,
            std::vector<std::pair<int, int>>* marked) {
    // The digest is taken before block 0's bytes are appended, so it covers exactly the previous
    // group and the new group begins with this macroblock.
    bool groupStart = dcore::WatermarkGroupStart(nextColumn);
    for (int k = 0; k < 6; ++k) {
      int16_t work[64];
      uint8_t marks[64] = {};
      dcore::WatermarkMarkBlock(k, levelIndex, copies[k], work, marks);
      if (groupStart && k == 0) {
        bitCount = 0;
        uint8_t digest[16];
        dcore::WatermarkHmacMd5(key, bytes, byteCount, digest);
        for (int i = 0; i < 128; ++i) expected[i] = (digest[i >> 3] >> (7 - (i & 7))) & 1;
        // The 128 digest bits are taken most significant first; entries 128 and 129 repeat bit 0.
        expected[128] = expected[129] = expected[0];
        byteCount = 0;
      }
      for (int j = 0; j < 64 && byteCount < dcore::kWatermarkByteBufferSize; ++j)
        bytes[byteCount++] = static_cast<uint8_t>(work[j] & 0xFF);
      for (int e = 0; e < 64; ++e) {
        int p = dcore::kWatermarkExtractionScan[e];
        if (!marks[p]) continue;
        marked->push_back({k, p});
        // Marked positions past the bit list are still reported for tampering but carry no
        // expected parity.
        if (bitCount >= dcore::kWatermarkBitListSize) continue;
        int v = copies[k][p];
        int parity = (v < 0 ? -v : v) & 1;
        // Parity is of the magnitude in the copy, so 3 and -3 both read as 1.
        if (parity != expected[bitCount]) toggles->push_back({k, p});
        ++bitCount;
      }
    }
  }
};

struct Context {
  Planner planner;
  std::vector<Event> events;   // of the current picture
  std::vector<Event> pending;  // of the current macroblock
  // Video packet headers of the current picture: where the stuffing in front of each
  // resync marker begins, and where the marker begins (byte-aligned).
  std::vector<std::pair<uint32_t, uint32_t>> packets;
  uint32_t pictureEnd = 0;
  int codingType = 0;
  // Where macroblock stuffing goes in, when it is asked for.
  bool stuffing = false;
  // Bit positions in the access unit where the stuffing code is inserted, gathered unsorted from
  // several hooks.
  std::vector<uint32_t> stuffingAt;
  int pictureCounter = 0;
  const std::vector<Tamper>* tampers = nullptr;
  // Per tamper, whether it was applied during this call; each applies at most once per call.
  std::vector<bool> done;
  EmbedResult* result = nullptr;
};

// Scans only from index from, i.e. the current macroblock's events, and returns the first with
// this block and position.
Event* FindEvent(Context& c, size_t from, int block, int position) {
  for (size_t i = from; i < c.events.size(); ++i)
    if (c.events[i].block == block && c.events[i].position == position) return &c.events[i];
  return nullptr;
}

void OnCoefficient(void* user, uint32_t bitStart, uint32_t bitEnd, int intra, int last, int run,
                   int level, int position, int block) {
  auto* c = static_cast<Context*>(user);
  // Events wait in pending until OnMacroblock learns the macroblock index; newLevel starts equal
  // to level, which marks the event unchanged.
  c->pending.push_back({bitStart, bitEnd, intra, last, run, level, position, block, -1, level});
}

void OnMacroblock(void* user, int index, int nextColumn, const int16_t (*copies)[64], const int16_t*) {
  auto* c = static_cast<Context*>(user);
  size_t first = c->events.size();
  for (Event& e : c->pending) {
    e.mb = index;
    c->events.push_back(e);
  }
  c->pending.clear();
  std::vector<std::pair<int, int>> toggles, marked;
  c->planner.Plan(nextColumn, copies, &toggles, &marked);
  // A required toggle at a position with no coded event is dropped and not counted.
  for (const auto& t : toggles) {
    Event* e = FindEvent(*c, first, t.first, t.second);
    if (e) {
      e->newLevel = ToggleParity(e->newLevel);
      c->result->toggled++;
    }
  }
  // Tampers run after the watermark toggles, so they alter the watermarked value; each hits the
  // first macroblock at or after its index that has a suitable event in the current picture.
  for (size_t ti = 0; ti < c->tampers->size(); ++ti) {
    const Tamper& t = (*c->tampers)[ti];
    if (t.picture != c->pictureCounter || index < t.macroblock || c->done[ti]) continue;
    Event* e = nullptr;
    int before = 0;
    if (t.kind == TamperKind::FlipMarkedParity) {
      for (const auto& m : marked)
        if ((e = FindEvent(*c, first, m.first, m.second))) break;
      if (e) {
        before = e->newLevel;
        e->newLevel = ToggleParity(e->newLevel);
      }
    } else {
      // Picks the first event of this macroblock at a position outside both lists whose decoded
      // level is nonzero.
      for (size_t i = first; i < c->events.size() && !e; ++i)
        if (!InAnyList(c->events[i].position) && c->events[i].level != 0) e = &c->events[i];
      if (e) {
        before = e->newLevel;
        // Grows the magnitude by one: 2 becomes 3, -1 becomes -2.
        e->newLevel += e->newLevel > 0 ? 1 : -1;
      }
    }
    if (e) {
      c->done[ti] = true;
      c->result->applied.push_back({t, index, e->block, e->position, before, e->newLevel});
    }
  }
}

void OnPictureEnd(void* user, int codingType, uint32_t bitPos) {
  auto* c = static_cast<Context*>(user);
  c->pictureEnd = bitPos;
  c->codingType = codingType;
  // B pictures have no macroblock stuffing; the others get it after their last macroblock too.
  if (codingType == 2) c->stuffingAt.clear();
  else if (c->stuffing) c->stuffingAt.push_back(bitPos);
}

void OnPacketStart(void* user, uint32_t stuffingStart, uint32_t markerStart) {
  auto* c = static_cast<Context*>(user);
  c->packets.push_back({stuffingStart, markerStart});
  // After the last macroblock of the packet before.
  if (c->stuffing) c->stuffingAt.push_back(stuffingStart);
}

void OnMacroblockStart(void* user, int index, uint32_t bitPos) {
  auto* c = static_cast<Context*>(user);
  // With stuffing on, inserts before macroblocks 3, 10, 17 and so on.
  if (c->stuffing && index % 7 == 3) c->stuffingAt.push_back(bitPos);
}

// The macroblock stuffing code: MCBPC stuffing, in P pictures after a not_coded bit of 0.
void WriteMacroblockStuffing(BitWriter& w, int codingType) {
  // codingType 1 is a P picture, whose stuffing needs the not_coded bit 0 first; the stuffing code
  // itself is eight 0s and a 1.
  if (codingType == 1) w.PutBit(0);
  w.Put(1, 9);
}

// A changed code changes the length of what follows, so every resync marker gets the
// stuffing that aligns it again.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& au, const Context& c) {
  BitWriter w;
  // cursor is the next bit of au not yet copied; packet and insert index the next packet header
  // and stuffing point to handle.
  uint32_t cursor = 0;
  size_t packet = 0, insert = 0;
  std::vector<uint32_t> inserts = c.stuffingAt;
  std::sort(inserts.begin(), inserts.end());
  auto insertUpTo = [&](uint32_t bit) {
    // cursor stays at the insertion point, so the stuffing code goes in between original bits
    // without replacing any.
    for (; insert < inserts.size() && inserts[insert] <= bit; ++insert) {
      w.CopyBits(au, cursor, inserts[insert]);
      cursor = inserts[insert];
      WriteMacroblockStuffing(w, c.codingType);
    }
  };
  auto restuffUpTo = [&](uint32_t bit) {
    // Each header before bit gets fresh stuffing for the new alignment, and the original stuffing
    // is skipped by jumping the cursor to the marker start.
    for (; packet < c.packets.size() && c.packets[packet].first < bit; ++packet) {
      insertUpTo(c.packets[packet].first);
      w.CopyBits(au, cursor, c.packets[packet].first);
      w.Stuff();
      cursor = c.packets[packet].second;
    }
  };
  for (const Event& e : c.events) {
    // Unchanged events are copied verbatim along with the bits around them.
    if (e.newLevel == e.level) continue;
    // Headers and stuffing points before the event are handled first, so the output keeps the
    // input order.
    restuffUpTo(e.bitStart);
    insertUpTo(e.bitStart);
    w.CopyBits(au, cursor, e.bitStart);
    WriteEvent(w, e.intra != 0, e.last, e.run, e.newLevel);
    cursor = e.bitEnd;
  }
  restuffUpTo(c.pictureEnd);
  insertUpTo(c.pictureEnd);
  w.CopyBits(au, cursor, c.pictureEnd);
  w.Stuff();
  // The original stuffing ends at the next byte boundary (a whole byte when aligned).
  size_t rest = (c.pictureEnd % 8 == 0) ? c.pictureEnd / 8 + 1 : (c.pictureEnd + 7) / 8;
  // Whatever follows the picture in the unit is copied unchanged.
  if (rest < au.size()) w.bytes.insert(w.bytes.end(), au.begin() + rest, au.end());
  return w.bytes;
}

}  // namespace

// A unit starts at the first start code and at each start code that follows a VOP start code
// (0xB6), so headers before a VOP join its unit; bytes before the first start code are dropped.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  bool prevVop = true;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
    if (prevVop) starts.push_back(i);
    prevVop = s[i + 3] == 0xB6;
    i += 3;
  }
  std::vector<std::vector<uint8_t>> aus;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    aus.emplace_back(s.begin() + starts[k], s.begin() + end);
  }
  return aus;
}

struct StreamEmbedder::Impl {
  DecoreParams params{};
  // The seven memory areas the decoder asks for: three picture buffers, scratch, state, tables and
  // bit reader.
  std::vector<uint8_t> blocks[7];
  Context ctx;
  EmbedResult counters;  // toggled and applied of the current call
  std::string error;
  bool ready = false;
};

StreamEmbedder::StreamEmbedder(int width, int height, const int32_t key[16], int level)
    : m_impl(new Impl) {
  Impl& m = *m_impl;
  if (!dcore::WatermarkLevelUsable(level + 1)) {
    m.error = "unusable watermark level";
    return;
  }
  m.params.streamType = DECORE_STREAM_MPEG4;
  m.params.width = width;
  m.params.height = height;
  m.params.outputFormat = DECORE_OUTPUT_YV12;
  DecoreMemorySizes sizes{};
  decore(1, DECORE_GET_MEMORY_SIZES, &m.params, &sizes);
  const int32_t all[7] = {sizes.pictureBuffer[0], sizes.pictureBuffer[1], sizes.pictureBuffer[2],
                          sizes.scratchBuffer, sizes.state, sizes.tables, sizes.bitReader};
  // A reported size of zero or less still gets one byte, so each area has a valid data pointer.
  for (int i = 0; i < 7; ++i) m.blocks[i].assign(static_cast<size_t>(all[i] > 0 ? all[i] : 1), 0);
  for (int i = 0; i < 3; ++i) m.params.pictureBuffer[i] = m.blocks[i].data();
  m.params.scratchBuffer = m.blocks[3].data();
  m.params.state = m.blocks[4].data();
  m.params.tables = m.blocks[5].data();
  m.params.bitReader = m.blocks[6].data();
  // On failure ready stays false, and every Process call returns false with this error.
  if (decore(1, DECORE_INIT, &m.params, nullptr) != DECORE_OK) {
    m.error = "picture size not supported";
    return;
  }
  std::memcpy(m.ctx.planner.key, key, sizeof(m.ctx.planner.key));
  m.ctx.planner.levelIndex = level + 1;
  m.ready = true;
}

StreamEmbedder::~StreamEmbedder() { delete m_impl; }

const std::string& StreamEmbedder::error() const { return m_impl->error; }

bool StreamEmbedder::Process(const std::vector<uint8_t>& au, std::vector<uint8_t>* out,
                             const std::vector<Tamper>& tampers, std::vector<Applied>* applied,
                             int* toggled) {
  Impl& m = *m_impl;
  if (!m.ready) return false;
  Context& ctx = m.ctx;
  // Per-call state is reset but the planner is not, so the MAC chain runs on from the previous
  // unit.
  m.counters = EmbedResult();
  ctx.tampers = &tampers;
  ctx.done.assign(tampers.size(), false);
  ctx.result = &m.counters;
  ctx.events.clear();
  ctx.pending.clear();
  ctx.packets.clear();
  ctx.pictureEnd = 0;
  ctx.stuffingAt.clear();
  // Read before this unit decodes; Tamper::picture is compared with this value.
  ctx.pictureCounter = static_cast<dcore::DecoreState*>(m.params.state)->pictureCounter;
  // The hooks are a global the decoder calls into; they point at this instance's context only for
  // the length of this decode.
  dcore::g_hooks = {OnCoefficient, OnMacroblock, OnPictureEnd, &ctx, OnPacketStart, OnMacroblockStart};
  DecoreFrame f{};
  f.bitstream = au.data();
  f.length = static_cast<int32_t>(au.size());
  int rc = decore(1, DECORE_DECODE, &f, &m.params);
  dcore::g_hooks = {};
  if (rc != DECORE_OK || f.macroblockError) {
    m.error = "access unit did not decode";
    return false;
  }
  // A unit with no stuffing points and no changed level is appended byte for byte.
  bool edited = !ctx.stuffingAt.empty() || std::any_of(ctx.events.begin(), ctx.events.end(),
                                                        [](const Event& e) { return e.newLevel != e.level; });
  std::vector<uint8_t> rewritten = edited ? Rewrite(au, ctx) : au;
  out->insert(out->end(), rewritten.begin(), rewritten.end());
  if (applied) applied->insert(applied->end(), m.counters.applied.begin(), m.counters.applied.end());
  if (toggled) *toggled += m.counters.toggled;
  return true;
}

void StreamEmbedder::SetMacroblockStuffing(bool on) { m_impl->ctx.stuffing = on; }

EmbedResult EmbedWatermark(const std::vector<uint8_t>& m4v, int width, int height,
                           const int32_t key[16], int level, const std::vector<Tamper>& tampers,
                           bool stuffing) {
  EmbedResult result;
  StreamEmbedder embedder(width, height, key, level);
  embedder.SetMacroblockStuffing(stuffing);
  for (const auto& au : SplitAccessUnits(m4v)) {
    if (!embedder.Process(au, &result.stream, tampers, &result.applied, &result.toggled)) {
      // The number is the zero-based index of the failing unit, and partial output is discarded; a
      // constructor failure surfaces here at unit 0.
      result.error = embedder.error() + " (access unit " + std::to_string(result.pictures) + ")";
      result.stream.clear();
      return result;
    }
    result.pictures++;
  }
  return result;
}

}  // namespace wmembed
