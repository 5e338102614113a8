// Fixtures for the decoder-core tests: streams from libavcodec's mpeg4 encoder, the core
// driven through its entry point, and libavcodec's own decode as the oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoding/decore/Decore.h"
#include "support/TestSupport.h"

namespace decoretest {

using Bytes = std::vector<uint8_t>;

// Encodes frames of a moving test picture with libavcodec's mpeg4 encoder (one thread,
// bitexact) into dir/name.m4v; extra holds further encoder options; source names the lavfi
// picture source with any options of its own (cellauto gives texture in every macroblock;
// give it a seed, its default is random). Returns the stream.
Bytes EncodeStream(const testsupport::TempDir& dir, const std::string& name, int width,
                   int height, int frames, const std::string& extra,
                   const std::string& source = "testsrc2");

// Access units: each VOP with the headers in front of it.
std::vector<Bytes> SplitAccessUnits(const Bytes& stream);

// Pictures decoded by libavcodec (one thread, chosen IDCT), in display order, as Y (width x
// height) then Cb and Cr (width / 2 x height / 2 each: the chroma the core writes; of an odd
// size libavcodec has one column or row more).
std::vector<Bytes> FfmpegDecode(const std::string& path, int width, int height);

// The stream without its user data (encoders other than libavcodec's put theirs right after
// the layer header, where the core refuses it).
Bytes StripUserData(const Bytes& stream);

// Coding type (0 I, 1 P, 2 B) of the VOP in an access unit, or -1.
int VopCodingType(const Bytes& au);

double Psnr(const Bytes& a, const Bytes& b);

// The w x h picture of a YV12 output written with the given luma stride (Cr at stride x h,
// Cb at stride x h x 5 / 4, chroma rows of half the stride), in FfmpegDecode's layout.
Bytes ShownPicture(const Bytes& yv12, int stride, int width, int height);

// One decoder core instance with buffers allocated as the front end does.
class DecoreSession {
 public:
  DecoreSession(int width, int height, int keyFrameReference = 0);
  ~DecoreSession();
  int initResult() const { return m_initResult; }
  int SetKey(int flags, int level, const uint8_t key[16]);
  // Decodes one access unit; out receives the shown picture in FfmpegDecode's layout.
  int Decode(const Bytes& au, Bytes* out = nullptr, int render = 1);
  int Status(int* picture, int* macroblock);
  int lastMacroblockError() const { return m_frame.macroblockError; }
  // The output buffer as the core wrote it (stride: the opened width).
  const Bytes& output() const { return m_output; }
  DecoreParams& params() { return m_params; }

 private:
  int m_width, m_height;
  int m_initResult;
  DecoreParams m_params{};
  DecoreFrame m_frame{};
  std::vector<std::vector<uint8_t>> m_blocks;
  Bytes m_output;
};

}  // namespace decoretest
