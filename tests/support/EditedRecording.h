#pragma once
// Recordings of tools/mkrecording edited after writing, for cases the tool cannot write itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recording/PsFile.h"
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

// The packets of a recording of our writer rewritten to take their time from the PS file's
// creation time plus the DTS (time form 1), the DTS counting on from `dtsAtStart` in its 33 bits
// (wrapping as the field does); the index is removed, as such writers write none.
inline bool RewriteToFileTimeForm(const std::string& path, uint64_t dtsAtStart) {
    std::vector<uint8_t> psi = ReadFileBytes(path + "i");
    std::vector<uint8_t> ps = ReadFileBytes(path);
    if (psi.size() < PSI_HEADER_SIZE) return false;
    constexpr uint64_t kMask = (uint64_t(1) << 33) - 1;
    uint64_t first = 0;
    for (uint32_t i = 0; i < GetLE32(psi.data() + 20); ++i) {
        size_t length = 0;
        const size_t at = PacketAt(psi, i, &length);
        if (at + PS_PACKET_HEADER_SIZE > ps.size()) return false;
        uint8_t* h = ps.data() + at;
        const uint64_t dts = PsDecodeTimestamp(h + 14), pts = PsDecodeTimestamp(h + 9);
        const uint64_t ms90 = GetLE16(h + 30) * uint64_t(86400000) * 90 + dts;  // across midnights too
        if (i == 0) first = ms90;
        const uint64_t written = (dtsAtStart + ms90 - first) & kMask;
        PsEncodeTimestamp(h + 14, written);
        PsEncodeTimestamp(h + 9, (written + pts - dts) & kMask);
        std::memset(h + 28, 0xFF, 4);
    }
    return WriteFileBytes(path, ps) && std::remove((path + "i").c_str()) == 0;
}

// One packet of a recording as RewriteRecording hands it to the edit.
struct RewrittenPacket {
    int channel = 0;
    uint32_t index = 0;       // within its channel
    uint32_t position = 0;    // in the file as read
    int64_t ms = 0;           // its time, milliseconds after the recording's first packet
    int frameType = 0;        // PsFrameType; the edit may change it (the index follows)
    bool keep = true;         // false: left out
    double writeAt = 0;       // packets are written in the order of this value (ties as read)
    std::vector<uint8_t> bytes;
    // When the edit fills it: payloads written as packets of their own in its place, each with
    // its time and frame type.
    std::vector<std::vector<uint8_t>> pieces;
};

// Writes a recording again with our writer, each packet as it was, in the order and with the
// frame types the edit gives (an index entry is made from each packet as written); the index
// is left out unless `index`. false on failure.
inline bool RewriteRecording(const std::string& path, const std::function<void(RewrittenPacket&)>& edit,
                             bool index = true) {
    std::vector<RewrittenPacket> packets;
    std::vector<PsChannelInfo> channels(PS_MAX_CHANNELS);
    PsFileInfo fileInfo;
    std::string title;
    {
        PsFile reader;
        if (reader.OpenStandalone(path) != 0 || reader.GetFileInfo(&fileInfo) != 0) return false;
        if (fileInfo.title) title.assign(fileInfo.title, strnlen(fileInfo.title, 32));
        fileInfo.title = title.c_str();
        std::vector<std::string> names(PS_MAX_CHANNELS);
        for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
            reader.GetChannelInfo(uint32_t(c), &channels[size_t(c)]);
            if (channels[size_t(c)].name) names[size_t(c)].assign(channels[size_t(c)].name, strnlen(channels[size_t(c)].name, 32));
        }
        uint32_t count[PS_MAX_CHANNELS] = {};
        int64_t first = -1;
        std::vector<uint8_t> buffer(PS_MAX_PACKET_SIZE);
        for (uint32_t i = 0; i < reader.GetEntryCount(PS_CHANNEL_ALL); ++i) {
            PsFrameInfo info;
            info.channel = PS_CHANNEL_ALL;
            info.index = i;
            info.buffer = buffer.data();
            info.size = uint32_t(buffer.size());
            if (reader.ReadPacket(&info) != 0) return false;
            RewrittenPacket p;
            p.channel = info.channel;
            p.index = count[info.channel]++;
            p.position = i;
            const int64_t t = int64_t(info.packedDate) * 86400000 + info.msOfDay;
            if (first < 0) first = t;
            p.ms = t - first;
            p.frameType = info.frameType;
            p.writeAt = i;
            p.bytes.assign(buffer.begin(), buffer.begin() + info.size);
            packets.push_back(std::move(p));
        }
        for (auto& p : packets) edit(p);
        std::stable_sort(packets.begin(), packets.end(),
                         [](const RewrittenPacket& a, const RewrittenPacket& b) { return a.writeAt < b.writeAt; });
        // The names point into the reader's stream map: written while it is open.
        for (int c = 0; c < PS_MAX_CHANNELS; ++c) channels[size_t(c)].name = names[size_t(c)].c_str();
        const std::string out = path + ".new";
        PsFile writer;
        if (writer.Create(out, &fileInfo, PS_MAX_CHANNELS, channels.data()) != 0) return false;
        for (RewrittenPacket& p : packets) {
            if (!p.keep) continue;
            p.bytes[27] = uint8_t((p.bytes[27] & ~3) | (p.frameType & 3));
            PsFrameInfo info;
            info.channel = uint16_t(p.channel);
            if (p.pieces.empty()) {
                info.buffer = p.bytes.data();
                info.size = uint32_t(p.bytes.size());
                if (writer.WriteFrame(&info) != 0) return false;
                continue;
            }
            UnpackPsDateTime(&info, GetLE16(p.bytes.data() + 30), uint32_t(PsDecodeTimestamp(p.bytes.data() + 14) / 90));
            info.frameType = uint16_t(p.frameType);
            info.eventFlags = p.bytes[27] & PS_EVENT_MASK;
            for (std::vector<uint8_t>& piece : p.pieces) {
                info.payload = piece.data();
                info.payloadSize = uint32_t(piece.size());
                if (writer.WriteFrame(&info) != 0) return false;
            }
        }
        if (writer.Close() != 0) return false;
        if (std::rename(out.c_str(), path.c_str()) != 0 || std::rename((out + "i").c_str(), (path + "i").c_str()) != 0)
            return false;
    }
    return index || std::remove((path + "i").c_str()) == 0;
}

}  // namespace testsupport
