// The own MPEG-4 part 2 decoder core with its per-macroblock watermark check.
// One procedural entry point; the caller allocates every buffer from the sizes the core
// reports and zero-fills the state, table and bit-reader records. The core keeps its
// current buffers and the watermark report in process-wide variables: one instance at a
// time, one thread at a time.
#pragma once

#include <cstdint>

enum DecoreOption : int32_t {
  DECORE_DECODE = 0,
  DECORE_GET_MEMORY_SIZES = 0x4000,
  DECORE_INIT = 0x8000,
  DECORE_RELEASE = 0x10000,
  DECORE_SET_POSTPROCESSING = 0x20000,
  DECORE_SET_OUTPUT_FORMAT = 0x40000,
  DECORE_PROBE_HEADER = 0x80000,  // reserved; returns DECORE_BAD_ARGUMENT here
  DECORE_GET_WATERMARK_STATUS = 0x100000,
  DECORE_SET_WATERMARK_KEY = 0x200000,
  // param1: int32 out, the comparisons of its own marks the reported picture made.
  DECORE_GET_WATERMARK_COMPARISONS = 0x400000,
};

enum DecoreResult : int32_t {
  DECORE_OK = 0,
  DECORE_BAD_ARGUMENT = 2,
  DECORE_DECODE_ERROR = 3,
  DECORE_WATERMARK_INTACT = 4,
  DECORE_WATERMARK_TAMPERED = 5,
};

enum DecoreStreamType : int32_t { DECORE_STREAM_MPEG4 = 4 };
enum DecoreOutputFormat : int32_t { DECORE_OUTPUT_YV12 = 3 };

// Largest picture the per-macroblock stores hold.
constexpr int32_t DECORE_MAX_MB_COLS = 45;
constexpr int32_t DECORE_MAX_MB_ROWS = 36;

struct DecoreParams {
  int32_t streamType;    // DecoreStreamType
  int32_t width;
  int32_t height;
  int32_t outputFormat;  // DecoreOutputFormat
  int32_t reserved;
  void* pictureBuffer[3];
  void* scratchBuffer;
  void* state;      // DecoreState
  void* tables;     // DecoreTables
  void* bitReader;  // DecoreBitReader
};

struct DecoreMemorySizes {
  int32_t pictureBuffer[3];
  int32_t scratchBuffer;
  int32_t state;
  int32_t tables;
  int32_t bitReader;
};

struct DecoreFrame {
  void* outputBuffer;     // YV12: Y, then Cr, then Cb
  const uint8_t* bitstream;
  int32_t length;
  int32_t renderFlag;     // 1: write the displayed picture into outputBuffer
  int32_t outputStride;   // bytes per luma row; chroma rows use half
  int32_t macroblockError;  // out
};

struct WatermarkKeyBlock {
  int32_t flags;  // bit 0 enables the check; flags >> 1 != 0 enables cross-picture comparisons
  int32_t level;  // the core stores level + 1 as index into its count tables
  int32_t key[16];  // one key byte in the low 8 bits of each element
};

// handle 0 is refused for every option; any other value is accepted.
int32_t decore(uintptr_t handle, int32_t option, void* param1, void* param2);
