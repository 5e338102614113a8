#pragma once
// Recordings of tools/mkrecording edited after writing, for cases the tool cannot write itself.
#include <cstdio>
#include <functional>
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
// 2's packets before its frame `firstFrame` (a key frame: 36 is at 1440 ms) are taken out of the
// PS, which is left without its index, as a camera that starts later. options are added to the
// tool's; "" on failure.
inline std::string MakeLateCameraRecording(const TempDir& dir, const std::string& options = "", int firstFrame = 36,
                                           const std::string& name = "late.ps") {
    const std::string path = dir.file(name);
    if (RunCommand(ShellQuote(BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " + ShellQuote(path) +
                   " --video 0:mpeg4:176x144 --video 1:mpeg2:176x144 --video 2:h264:176x144 --gop 12 --duration 3 " + options) != 0)
        return "";
    std::vector<uint8_t> psi = ReadFileBytes(path + "i");
    std::vector<uint8_t> ps = ReadFileBytes(path);
    for (int n = firstFrame - 1; n >= 0; --n) {
        size_t length = 0;
        const size_t at = PacketAt(psi, uint32_t(3 * n + 2), &length);
        if (at + length > ps.size()) return "";
        ps.erase(ps.begin() + at, ps.begin() + at + length);
    }
    if (!WriteFileBytes(path, ps) || std::remove((path + "i").c_str()) != 0) return "";
    return path;
}

// Rewrites the recorded date and millisecond of day of every packet of a recording of our
// writer (time form 2), in the PS headers and the PSI entries alike; the channel records and the
// index header take their first and last times from the entries again. edit(channel, date, ms).
inline bool EditPacketTimes(const std::string& path, const std::function<void(int, uint16_t&, uint32_t&)>& edit) {
    std::vector<uint8_t> psi = ReadFileBytes(path + "i");
    std::vector<uint8_t> ps = ReadFileBytes(path);
    if (psi.size() < PSI_HEADER_SIZE) return false;
    const uint32_t count = GetLE32(psi.data() + 20);
    bool seen[PS_MAX_CHANNELS] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = IndexEntryBytes(psi, i);
        size_t length = 0;
        const size_t at = PacketAt(psi, i, &length);
        if (at + PS_PACKET_HEADER_SIZE > ps.size() || e[0] >= PS_MAX_CHANNELS) return false;
        uint8_t* h = ps.data() + at;
        uint16_t date = GetLE16(h + 30);
        const uint64_t dts = PsDecodeTimestamp(h + 14), pts = PsDecodeTimestamp(h + 9);
        uint32_t ms = uint32_t(dts / 90);
        edit(e[0], date, ms);
        PutLE16(h + 30, date);
        PsEncodeTimestamp(h + 14, uint64_t(ms) * 90);
        PsEncodeTimestamp(h + 9, uint64_t(ms) * 90 + (pts - dts));
        PutLE16(e + 6, date);
        PutLE32(e + 8, ms);
        uint8_t* record = psi.data() + PSI_HEADER_SIZE + size_t(e[0]) * PSI_CHANNEL_RECORD_SIZE;
        if (!seen[e[0]]) {
            PutLE16(record + 12, date);
            PutLE32(record + 16, ms);
            seen[e[0]] = true;
        }
        PutLE16(record + 14, date);
        PutLE32(record + 20, ms);
        if (i == 0) {
            PutLE16(psi.data() + 24, date);
            PutLE32(psi.data() + 28, ms);
        }
        PutLE16(psi.data() + 26, date);
        PutLE32(psi.data() + 32, ms);
    }
    return WriteFileBytes(path, ps) && WriteFileBytes(path + "i", psi);
}

}  // namespace testsupport
