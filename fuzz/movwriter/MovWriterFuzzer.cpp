// Fuzzes the movie writer over recording packets: the H.264 NAL walk and parameter-set
// extraction, the MPEG-4 configuration split and the tables built at the end. The written file
// must stay self-consistent: the media data size and the movie atom account for every byte.
//
// Input: byte 0 picks the video code (bits 0-1) and the sound type (bits 2-3); the rest is cut
// into samples at every 0xA5 0x5A pair; a sample's first byte picks video, key video, sound or
// text (low two bits).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/QuickTimeFile.h"
#include "fuzz/FuzzFiles.h"

namespace {

uint64_t Be(const std::vector<uint8_t>& f, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | f[at + size_t(i)];
    return v;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t kCodes[4] = {VIDEO_CODE_DIVX, VIDEO_CODE_H264, VIDEO_CODE_MJPG, VIDEO_CODE_H264};
    static const uint8_t kSound[4] = {0, 144, 145, 148};
    const uint32_t code = kCodes[data[0] & 3];
    const uint8_t sound = kSound[(data[0] >> 2) & 3];
    const std::string path = fuzzfiles::Dir("movwriter") + "/movie.mov";

    QuickTimeFile movie;
    if (movie.Open(path) != 0) std::abort();
    quicktime::NoTextOverlayStyle noText;
    struct Text : quicktime::NoTextOverlayStyle {
        bool IsEnabled() const override { return true; }
    } text;
    if (sound) movie.InitAudio(sound, 320, 8000, 2, noText);
    movie.InitVideo(code, 176, 144, 2, 50, text);

    size_t begin = 1;
    for (size_t i = 1; i <= size; ++i) {
        const bool cut = i == size || (i + 1 < size && data[i] == 0xA5 && data[i + 1] == 0x5A);
        if (!cut) continue;
        if (i > begin) {
            const uint8_t* s = data + begin + 1;
            const uint32_t n = uint32_t(i - begin - 1);
            switch (data[begin] & 3) {
            case 0: movie.WriteSample(s, n, 0, false); break;
            case 1: movie.WriteSample(s, n, 0x10, false); break;
            case 2: movie.WriteSample(s, n, 0, true); break;
            default: movie.WriteTextSample(reinterpret_cast<const char*>(s), uint16_t(n)); break;
            }
        }
        begin = i + 2;
        ++i;
    }
    if (movie.Finish() != 0) std::abort();

    const std::vector<uint8_t> f = ReadAll(path);
    if (f.size() < 24 || Be(f, 0, 4) != 1) std::abort();
    const uint64_t mdat = Be(f, 8, 8);
    if (mdat + 8 > f.size()) std::abort();
    const uint64_t moov = Be(f, size_t(mdat), 4);
    if (Be(f, size_t(mdat) + 4, 4) != 0x6D6F6F76 || mdat + moov != f.size()) std::abort();
    return 0;
}
