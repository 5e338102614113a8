// Drives the decoder core with mutated MPEG-4 streams: the first byte picks the picture
// size (bits 0, 1 and 3), the reference mode and the watermark settings; the rest is split into
// access units at VOP start codes and decoded one by one with the check on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoding/decore/Decore.h"

namespace {

// The last four have partial macroblocks.
const int kSizes[8][2] = {{176, 144}, {352, 288}, {720, 576}, {128, 96},
                          {184, 136}, {8, 8}, {714, 570}, {26, 46}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  ++data;
  --size;
  DecoreParams p{};
  p.streamType = DECORE_STREAM_MPEG4;
  const int sizeIndex = (control & 3) | ((control >> 1) & 4);
  p.width = kSizes[sizeIndex][0];
  p.height = kSizes[sizeIndex][1];
  p.outputFormat = DECORE_OUTPUT_YV12;
  DecoreMemorySizes m{};
  if (decore(1, DECORE_GET_MEMORY_SIZES, &p, &m) != DECORE_OK) return 0;
  const int32_t sizes[7] = {m.pictureBuffer[0], m.pictureBuffer[1], m.pictureBuffer[2],
                            m.scratchBuffer, m.state, m.tables, m.bitReader};
  std::vector<std::vector<uint8_t>> blocks;
  for (int32_t s : sizes) blocks.emplace_back(static_cast<size_t>(s), 0);
  for (int i = 0; i < 3; ++i) p.pictureBuffer[i] = blocks[i].data();
  p.scratchBuffer = blocks[3].data();
  p.state = blocks[4].data();
  p.tables = blocks[5].data();
  p.bitReader = blocks[6].data();
  int32_t keyFrameReference = (control >> 2) & 1;
  if (decore(1, DECORE_INIT, &p, &keyFrameReference) != DECORE_OK) return 0;
  WatermarkKeyBlock key{};
  key.flags = 1 | ((control >> 3) & 2);
  key.level = (control >> 5) & 7;  // 7 is refused, which leaves the check off
  for (int i = 0; i < 16; ++i) key.key[i] = i * 17;
  decore(1, DECORE_SET_WATERMARK_KEY, &p, &key);

  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 3 / 2);
  size_t start = 0;
  bool afterVop = false;
  for (size_t i = 0; i <= size; ++i) {
    bool boundary = i == size;
    if (!boundary && i + 3 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (afterVop && i > start) boundary = true;
      afterVop = data[i + 3] == 0xB6;
    }
    if (!boundary) continue;
    // Each access unit gets its own exact-size copy so reads past it are caught.
    std::vector<uint8_t> au(data + start, data + i);
    DecoreFrame f{};
    f.outputBuffer = out.data();
    f.bitstream = au.data();
    f.length = static_cast<int32_t>(au.size());
    f.renderFlag = 1;
    f.outputStride = p.width;
    decore(1, DECORE_DECODE, &f, &p);
    int32_t pic, mb;
    decore(1, DECORE_GET_WATERMARK_STATUS, &pic, &mb);
    start = i;
    if (i < size) afterVop = data[i + 3] == 0xB6;
  }
  decore(1, DECORE_RELEASE, nullptr, nullptr);
  return 0;
}
