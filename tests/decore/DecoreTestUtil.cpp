/*
 * Test helpers that build MPEG-4 streams with the ffmpeg command line, split and inspect them, and
 * compare the decoder core's pictures with libavcodec's by PSNR. DecoreSession asks the core for
 * its buffer sizes, allocates one block per buffer, and then initialises the core with those
 * blocks. Decode hands one access unit to the core and can return the shown picture in the same Y,
 * Cb, Cr layout that FfmpegDecode produces, so the two can go straight into Psnr. Every call
 * reaches the core through its single decore entry point.
 */
#include "DecoreTestUtil.h"

#include "tools/wmembed/WatermarkEmbedder.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace decoretest {

using testsupport::RunCommand;
using testsupport::ShellQuote;

Bytes EncodeStream(const testsupport::TempDir& dir, const std::string& name, int width,
                   int height, int frames, const std::string& extra, const std::string& source) {
  // The source and its own options are joined to the size option with ':' if the source already
  // holds an '=', else with '='. For example, "cellauto=seed=1" becomes
  // "cellauto=seed=1:size=176x144".
  std::string path = dir.file(name + ".m4v");
  // The source may bring options of its own (a fixed seed).
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + source +
                    (source.find('=') == std::string::npos ? "=" : ":") + "size=" +
                    std::to_string(width) + "x" + std::to_string(height) +
                    ":rate=25 -frames:v " + std::to_string(frames) +
                    " -threads 1 -c:v mpeg4 -flags +bitexact -fflags +bitexact " + extra +
                    " -f m4v " + ShellQuote(path);
  // Any nonzero exit from ffmpeg throws with the full command, so a test never reads a missing or
  // stale file.
  if (RunCommand(cmd) != 0) throw std::runtime_error("ffmpeg encode failed: " + cmd);
  return testsupport::ReadFileBytes(path);
}

std::vector<Bytes> SplitAccessUnits(const Bytes& s) { return wmembed::SplitAccessUnits(s); }

std::vector<Bytes> FfmpegDecode(const std::string& path, int width, int height) {
  std::string out = path + ".yuv";
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -threads 1 -flags +bitexact -idct simple -i " +
                    ShellQuote(path) + " -f rawvideo -pix_fmt yuv420p " + ShellQuote(out);
  if (RunCommand(cmd) != 0) throw std::runtime_error("ffmpeg decode failed");
  Bytes all = testsupport::ReadFileBytes(out);
  // Worked example for 176x144: luma is 25344, cw is 88 and ch is 72, so each raw frame is 25344 +
  // 2 * 6336 = 38016 bytes.
  const size_t luma = size_t(width) * height;
  const size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t frame = luma + 2 * cw * ch;
  std::vector<Bytes> frames;
  // A trailing partial frame is dropped, because the loop only takes frames that fit entirely.
  for (size_t off = 0; off + frame <= all.size(); off += frame) {
    Bytes pic(all.begin() + off, all.begin() + off + luma);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < height / 2; ++y) {
        // Rows are read at libavcodec's chroma stride cw but cut to width / 2, and only height / 2
        // rows are taken. For an odd width such as 177, this copies 88 of the 89 columns.
        auto row = all.begin() + off + luma + p * cw * ch + y * cw;
        pic.insert(pic.end(), row, row + width / 2);
      }
    frames.push_back(std::move(pic));
  }
  return frames;
}

Bytes StripUserData(const Bytes& s) {
  Bytes out;
  for (size_t i = 0; i < s.size();) {
    // Start code 00 00 01 B2 begins user data. The loop skips it up to the next 00 00 01 prefix,
    // and that prefix is kept.
    if (i + 3 < s.size() && !s[i] && !s[i + 1] && s[i + 2] == 1 && s[i + 3] == 0xB2) {
      i += 4;
      while (i + 2 < s.size() && !(!s[i] && !s[i + 1] && s[i + 2] == 1)) ++i;
      // If no later start code exists, everything after the user data start code is dropped.
      if (i + 2 >= s.size()) i = s.size();
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

int VopCodingType(const Bytes& au) {
  for (size_t i = 0; i + 4 < au.size(); ++i)
    if (!au[i] && !au[i + 1] && au[i + 2] == 1 && au[i + 3] == 0xB6) return au[i + 4] >> 6;
  return -1;
}

double Psnr(const Bytes& a, const Bytes& b) {
  // Sizes that differ, or empty input, give 0 instead of a value.
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // Identical pictures would divide by zero, so they are capped at 99 dB.
  if (se == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

DecoreSession::DecoreSession(int width, int height, int keyFrameReference)
    : m_width(width), m_height(height) {
  m_params.streamType = DECORE_STREAM_MPEG4;
  m_params.width = width;
  m_params.height = height;
  m_params.outputFormat = DECORE_OUTPUT_YV12;
  DecoreMemorySizes sizes{};
  decore(1, DECORE_GET_MEMORY_SIZES, &m_params, &sizes);
  int32_t all[7] = {sizes.pictureBuffer[0], sizes.pictureBuffer[1], sizes.pictureBuffer[2],
                    sizes.scratchBuffer,    sizes.state,            sizes.tables,
                    sizes.bitReader};
  // A requested size of zero or less still gets a one-byte block, so each pointer handed to the
  // core is non-null. Blocks 0 to 6 follow the order of the all array.
  for (int i = 0; i < 7; ++i) m_blocks.emplace_back(size_t(all[i] > 0 ? all[i] : 1), 0);
  for (int i = 0; i < 3; ++i) m_params.pictureBuffer[i] = m_blocks[i].data();
  m_params.scratchBuffer = m_blocks[3].data();
  m_params.state = m_blocks[4].data();
  m_params.tables = m_blocks[5].data();
  m_params.bitReader = m_blocks[6].data();
  int32_t kfr = keyFrameReference;
  // The result is kept rather than checked, so tests can assert on initResult.
  m_initResult = decore(1, DECORE_INIT, &m_params, &kfr);
  // The output buffer holds YV12 at stride width: width * height luma plus two quarter-size chroma
  // planes.
  m_output.assign(size_t(width) * height * 3 / 2, 0);
}

DecoreSession::~DecoreSession() { decore(1, DECORE_RELEASE, nullptr, nullptr); }

int DecoreSession::SetKey(int flags, int level, const uint8_t key[16]) {
  WatermarkKeyBlock k{};
  k.flags = flags;
  k.level = level;
  for (int i = 0; i < 16; ++i) k.key[i] = key[i];
  return decore(1, DECORE_SET_WATERMARK_KEY, &m_params, &k);
}

int DecoreSession::Decode(const Bytes& au, Bytes* out, int render) {
  m_frame.outputBuffer = m_output.data();
  m_frame.bitstream = au.data();
  m_frame.length = static_cast<int32_t>(au.size());
  m_frame.renderFlag = render;
  // The output stride equals the opened width, which is why ShownPicture below is called with the
  // stride equal to the width.
  m_frame.outputStride = m_width;
  int rc = decore(1, DECORE_DECODE, &m_frame, &m_params);
  if (out) *out = ShownPicture(m_output, m_width, m_width, m_height);
  return rc;
}

Bytes ShownPicture(const Bytes& yv12, int stride, int width, int height) {
  Bytes pic;
  for (int y = 0; y < height; ++y) pic.insert(pic.end(), yv12.begin() + size_t(y) * stride, yv12.begin() + size_t(y) * stride + width);
  const size_t luma = size_t(stride) * height;
  // Cb sits at luma * 5 / 4 and Cr at luma, so visiting them in this order yields Y, Cb, Cr. For
  // 176x144 that means Cb at 31680, with chroma rows 88 bytes apart.
  for (size_t plane : {luma * 5 / 4, luma})
    for (int y = 0; y < height / 2; ++y) {
      auto row = yv12.begin() + plane + size_t(y) * (stride / 2);
      pic.insert(pic.end(), row, row + width / 2);
    }
  return pic;
}

int DecoreSession::Status(int* picture, int* macroblock) {
  int32_t p = 0, m = 0;
  // The core writes int32 values, which are copied out only to the pointers that are non-null.
  int rc = decore(1, DECORE_GET_WATERMARK_STATUS, &p, &m);
  if (picture) *picture = p;
  if (macroblock) *macroblock = m;
  return rc;
}

}  // namespace decoretest
