// wmembed IN.m4v OUT.m4v WIDTHxHEIGHT KEYHEX32 LEVEL [parity|level PICTURE MACROBLOCK]...
// Writes the watermark into a libavcodec MPEG-4 elementary stream; the optional triples
// tamper with it afterwards. For tests only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/wmembed/WatermarkEmbedder.h"

int main(int argc, char** argv) {
  // Five fixed arguments, then whole triples only: argc 9 is one tamper triple, while argc 8 is
  // rejected.
  if (argc < 6 || (argc - 6) % 3 != 0) {
    std::fprintf(stderr, "usage: %s IN OUT WxH KEYHEX32 LEVEL [parity|level PIC MB]...\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty vector, which yields no
  // access units and so an empty result that fails below.
  std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int w = 0, h = 0;
  if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2 || std::strlen(argv[4]) != 32) {
    std::fprintf(stderr, "bad size or key\n");
    return 2;
  }
  int32_t key[16];
  // Each pair of hex digits becomes one key value from 0 to 255, e.g. "a0" gives 160; strtol
  // yields 0 for a pair that starts with no hex digit.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<int32_t>(std::strtol(std::string(argv[4] + 2 * i, 2).c_str(), nullptr, 16));
  std::vector<wmembed::Tamper> tampers;
  for (int i = 6; i + 2 < argc; i += 3) {
    // Any word other than "parity" selects the level change.
    wmembed::TamperKind kind = std::strcmp(argv[i], "parity") == 0 ? wmembed::TamperKind::FlipMarkedParity
                                                                   : wmembed::TamperKind::ChangeUnmarkedLevel;
    tampers.push_back({std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), kind});
  }
  // LEVEL is passed as given; the embedder uses it plus one as the level index.
  wmembed::EmbedResult r = wmembed::EmbedWatermark(stream, w, h, key, std::atoi(argv[5]), tampers);
  if (r.stream.empty()) {
    std::fprintf(stderr, "wmembed: %s\n", r.error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(r.stream.data()), static_cast<std::streamsize>(r.stream.size()));
  std::printf("pictures %d toggled %d tampered %zu\n", r.pictures, r.toggled, r.applied.size());
  for (const auto& a : r.applied)
    std::printf("tamper picture %d macroblock %d block %d position %d level %d -> %d\n", a.tamper.picture,
                a.macroblock, a.block, a.position, a.oldLevel, a.newLevel);
  // The exit status reports whether writing the output succeeded.
  return out ? 0 : 1;
}
