#pragma once
// Recordings of tools/mkrecording edited after writing, for cases the tool cannot write itself.
#include <cstdio>
#include <string>
#include <vector>

#include "recording/PsFormat.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// The bytes of index entry i in a PSI.
inline uint8_t* IndexEntryBytes(std::vector<uint8_t>& psi, uint32_t i) {
    return psi.data() + PSI_HEADER_SIZE + PS_MAX_CHANNELS * PSI_CHANNEL_RECORD_SIZE + size_t(i) * PSI_ENTRY_SIZE;
}

// Where the packet of index entry i starts in a PS of our writer, and its length.
inline size_t PacketAt(std::vector<uint8_t>& psi, uint32_t i, size_t* length) {
    const uint8_t* e = IndexEntryBytes(psi, i);
    *length = size_t(GetLE16(e + 4)) * 32;
    return PS_PACK_HEADER_SIZE + PS_MAP_SIZE + size_t(GetLE32(e + 12)) * 32;
}

// Three seconds of channels 0, 1, 2 (176x144, 25 frames a second, key frame every 12); channel
// 2's packets before its key frame 36 (1440 ms) are taken out of the PS, which is left without
// its index, as a camera that starts later. options are added to the tool's; "" on failure.
inline std::string MakeLateCameraRecording(const TempDir& dir, const std::string& options = "") {
    const std::string path = dir.file("late.ps");
    if (RunCommand(ShellQuote(BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " + ShellQuote(path) +
                   " --video 0:mpeg4:176x144 --video 1:mpeg2:176x144 --video 2:h264:176x144 --gop 12 --duration 3 " + options) != 0)
        return "";
    std::vector<uint8_t> psi = ReadFileBytes(path + "i");
    std::vector<uint8_t> ps = ReadFileBytes(path);
    for (int n = 35; n >= 0; --n) {
        size_t length = 0;
        const size_t at = PacketAt(psi, uint32_t(3 * n + 2), &length);
        if (at + length > ps.size()) return "";
        ps.erase(ps.begin() + at, ps.begin() + at + length);
    }
    if (!WriteFileBytes(path, ps) || std::remove((path + "i").c_str()) != 0) return "";
    return path;
}

}  // namespace testsupport
