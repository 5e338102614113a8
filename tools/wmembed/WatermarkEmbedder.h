// Test-only watermark embedder: rewrites the parities of the coefficients the check reads
// so that every group of macroblocks carries the MAC of the group before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmembed {

enum class TamperKind {
  FlipMarkedParity,    // toggles the parity of one marked coefficient
  ChangeUnmarkedLevel  // adds one to the magnitude of a coefficient no list position covers
};

struct Tamper {
  int picture;      // decoder picture counter (every decoded picture counts)
  int macroblock;   // index in the picture: the first macroblock from here on that has a
                    // suitable coefficient is changed
  TamperKind kind;
};

struct Applied {
  Tamper tamper;
  int macroblock, block, position;
  int oldLevel, newLevel;  // as watermarked, as tampered
};

struct EmbedResult {
  std::vector<uint8_t> stream;
  std::vector<Applied> applied;   // tampers actually made
  int pictures = 0;
  int toggled = 0;                // coefficients rewritten for the watermark
  std::string error;
};

// key: the 16 key values; level: the WatermarkKeyBlock level. An empty result stream with
// an error text means the input could not be handled. stuffing: see SetMacroblockStuffing.
EmbedResult EmbedWatermark(const std::vector<uint8_t>& m4v, int width, int height,
                           const int32_t key[16], int level,
                           const std::vector<Tamper>& tampers = {}, bool stuffing = false);

// The same, one access unit at a time, for writers that produce packets as they go. Keeps
// the chain across calls; several instances may be used side by side.
class StreamEmbedder {
 public:
  StreamEmbedder(int width, int height, const int32_t key[16], int level);
  ~StreamEmbedder();
  StreamEmbedder(const StreamEmbedder&) = delete;
  StreamEmbedder& operator=(const StreamEmbedder&) = delete;
  const std::string& error() const;
  // Writes macroblock stuffing, as some encoders do: the stuffing code before every seventh
  // macroblock (from the fourth) of I and P pictures and after the last one of every picture
  // and video packet.
  void SetMacroblockStuffing(bool on);
  // Appends the rewritten access unit to out; false (with error()) when it does not decode.
  bool Process(const std::vector<uint8_t>& au, std::vector<uint8_t>* out,
               const std::vector<Tamper>& tampers = {}, std::vector<Applied>* applied = nullptr,
               int* toggled = nullptr);

 private:
  struct Impl;
  Impl* m_impl;
};

// Access units of an elementary stream: each VOP with the headers in front of it.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

}  // namespace wmembed
