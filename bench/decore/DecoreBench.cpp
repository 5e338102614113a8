// bench_decore STREAM.m4v WIDTH HEIGHT REPEATS
// Decodes the stream with the core (watermark check off), a watermarked copy of it with the
// check on, and the watermarked copy with ffmpeg's single-thread decoder (its -benchmark CPU
// time, start-up included), REPEATS rounds; prints frames per second and ratios of the
// fastest passes.
#include <ctime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoding/decore/Decore.h"
#include "tools/wmembed/WatermarkEmbedder.h"

namespace {


// CPU time of this process, comparable with ffmpeg's utime + stime.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The key given both to the embedder and to decore, so the check on the marked copy runs with the
// key it was marked with.
const int32_t kKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                          0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01};

// CPU time of the fastest of `repeats` passes over every access unit; *tampered is reset to 0 on
// entry and then counts the pictures whose status read tampered over all passes of this call.
double DecodeSeconds(const std::vector<std::vector<uint8_t>>& aus, int w, int h, bool check,
                     int repeats, int* tampered) {
  DecoreParams p{};
  p.streamType = DECORE_STREAM_MPEG4;
  p.width = w;
  p.height = h;
  p.outputFormat = DECORE_OUTPUT_YV12;
  DecoreMemorySizes m{};
  // decore reports the sizes of the seven memory blocks it needs for this stream type and size;
  // they are allocated once and reused by every pass.
  decore(1, DECORE_GET_MEMORY_SIZES, &p, &m);
  int32_t sizes[7] = {m.pictureBuffer[0], m.pictureBuffer[1], m.pictureBuffer[2], m.scratchBuffer,
                      m.state, m.tables, m.bitReader};
  std::vector<std::vector<uint8_t>> blocks;
  for (int32_t s : sizes) blocks.emplace_back(static_cast<size_t>(s), 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
  double best = 1e30;
  *tampered = 0;
  for (int r = 0; r < repeats; ++r) {
    // Zeroing every block before DECORE_INIT gives each pass the same starting state.
    for (auto& b : blocks) std::fill(b.begin(), b.end(), 0);
    for (int i = 0; i < 3; ++i) p.pictureBuffer[i] = blocks[i].data();
    p.scratchBuffer = blocks[3].data();
    p.state = blocks[4].data();
    p.tables = blocks[5].data();
    p.bitReader = blocks[6].data();
    int32_t kfr = 0;
    decore(1, DECORE_INIT, &p, &kfr);
    WatermarkKeyBlock k{};
    // Flags 0 leaves the check off for the unmarked pass; level 4 matches the level main embeds
    // with.
    k.flags = check ? 3 : 0;
    k.level = 4;
    for (int i = 0; i < 16; ++i) k.key[i] = kKey[i];
    decore(1, DECORE_SET_WATERMARK_KEY, &p, &k);
    // The clock starts after set-up, so only decoding the access units is timed.
    double t0 = CpuSeconds();
    for (const auto& au : aus) {
      DecoreFrame f{};
      f.outputBuffer = out.data();
      f.bitstream = au.data();
      f.length = static_cast<int32_t>(au.size());
      f.renderFlag = 1;
      f.outputStride = w;
      decore(1, DECORE_DECODE, &f, &p);
      int32_t pic, mb;
      // The status is read only with the check on, so the check-off pass pays nothing for it.
      if (check && decore(1, DECORE_GET_WATERMARK_STATUS, &pic, &mb) == DECORE_WATERMARK_TAMPERED) ++*tampered;
    }
    best = std::min(best, CpuSeconds() - t0);
    // Released after each pass; the next pass initialises again from zeroed blocks.
    decore(1, DECORE_RELEASE, nullptr, nullptr);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s STREAM.m4v WIDTH HEIGHT REPEATS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int w = std::atoi(argv[2]), h = std::atoi(argv[3]), repeats = std::atoi(argv[4]);
  // Marks the whole stream with the same key and level that DecodeSeconds uses; an empty result
  // means embedding failed, and error says why.
  wmembed::EmbedResult marked = wmembed::EmbedWatermark(stream, w, h, kKey, 4);
  if (marked.stream.empty()) {
    std::fprintf(stderr, "embedding failed: %s\n", marked.error.c_str());
    return 1;
  }
  // The marked copy is written beside the input for ffmpeg to read.
  std::string markedPath = std::string(argv[1]) + ".marked.m4v";
  std::ofstream(markedPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(marked.stream.data()), static_cast<std::streamsize>(marked.stream.size()));
  auto plainAus = wmembed::SplitAccessUnits(stream);
  auto markedAus = wmembed::SplitAccessUnits(marked.stream);
  // Other work on the machine varies while the bench runs: the three decoders take turns,
  // and the fastest pass of each counts.
  int frames = static_cast<int>(plainAus.size());
  // Each DecodeSeconds call resets it, so the printed count is that of the last check-on pass.
  int tampered = 0;
  double off = 1e30, on = 1e30, ff = 1e30;
  // -threads 1 and -c:v mpeg4 before -i select libavcodec's MPEG-4 decoder on one thread for that
  // input; 2>&1 brings -benchmark's stderr line into the pipe.
  std::string cmd = "ffmpeg -nostdin -loglevel info -benchmark -threads 1 -c:v mpeg4 -i '" +
                    markedPath + "' -f null - 2>&1";
  for (int r = 0; r < repeats; ++r) {
    off = std::min(off, DecodeSeconds(plainAus, w, h, false, 1, &tampered));
    on = std::min(on, DecodeSeconds(markedAus, w, h, true, 1, &tampered));
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return 1;
    char line[512];
    // utime stays -1 unless a line carries it, which marks a run that gave no time; stime defaults
    // to 0.
    double utime = -1, stime = 0;
    while (std::fgets(line, sizeof(line), pipe)) {
      const char* u = std::strstr(line, "utime=");
      const char* st = std::strstr(line, "stime=");
      if (u) utime = std::atof(u + 6);
      if (st) stime = std::atof(st + 6);
    }
    if (pclose(pipe) != 0 || utime < 0) {
      std::fprintf(stderr, "ffmpeg -benchmark gave no time\n");
      return 1;
    }
    // ffmpeg's user plus system time, comparable with clock() above.
    ff = std::min(ff, utime + stime);
  }
  std::printf("frames %d (%dx%d), pictures reported tampered with the check on: %d\n", frames, w, h, tampered);
  std::printf("core, check off: %8.1f fps\n", frames / off);
  std::printf("core, check on:  %8.1f fps\n", frames / on);
  std::printf("libavcodec:      %8.1f fps\n", frames / ff);
  // All three rates divide the same frame count, so the ratio of frames per second reduces to ff /
  // off; for example, ff 2.0 s and off 1.0 s prints 2.00, the core being twice as fast.
  std::printf("ratio core(check off)/libavcodec: %.2f\n", ff / off);
  std::printf("ratio core(check on)/libavcodec:  %.2f\n", ff / on);
  return 0;
}
