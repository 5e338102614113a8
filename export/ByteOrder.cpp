/*
 * Implements the export helpers declared alongside: a lookup of stream-type names, an in-place
 * reversal of G.726 code order within each packing group, and descriptor writes that keep retrying
 * interrupted and partial writes until every byte is taken or an error stops them.
 */
#include "export/ByteOrder.h"

#include <cerrno>
#include <unistd.h>

const char* GetStreamTypeName(uint32_t streamType) {
    switch (streamType & 0xFF) {
    case 128: return "JPEG";
    case 129: return "MPEG1";
    case 130: return "MPEG2";
    case 131: return "H263";
    case 132: return "MPEG4";
    case 133: return "H264";
    case 144: return "PCM";
    case 145: return "ADPCM";
    case 146: return "MP2";
    case 147: return "MP3";
    case 148: return "AAC";
    case 149: return "G726";
    default: return "unknown";
    }
}

int G726PackingForBitRate(uint16_t bitRate) {
    switch (bitRate) {
    case 16000: return 1;
    case 24000: return 2;
    case 40000: return 3;
    default: return 0;
    }
}

void ReorderG726Codes(uint8_t* buffer, size_t length, int packing) {
    static const struct { unsigned width, codes, bytes; } kGroups[4] = {
        {4, 2, 1}, {2, 4, 1}, {3, 8, 3}, {5, 8, 5}};
    if (!buffer || packing < 0 || packing > 3) return;
    const auto& g = kGroups[packing];
    // Only the low width bits are set; for example, width 3 gives 7.
    const uint64_t mask = (1u << g.width) - 1;
    for (size_t at = 0; at < length; at += g.bytes) {
        uint64_t v = 0;
        // Reads the group big-endian, so the first code sits in the top bits, and then moves code
        // i to bit width*i. For packing 0 and byte 0xAB, the codes are 0xA then 0xB, giving u =
        // 0xBA.
        for (unsigned b = 0; b < g.bytes; ++b) v = (v << 8) | buffer[at + b];
        uint64_t u = 0;
        for (unsigned i = 0; i < g.codes; ++i) {
            uint64_t code = (v >> (g.width * (g.codes - 1 - i))) & mask;
            u |= code << (g.width * i);
        }
        // Stored little-endian, so the first code ends up in the lowest bits of the group's first
        // byte.
        for (unsigned b = 0; b < g.bytes; ++b) buffer[at + b] = uint8_t(u >> (8 * b));
    }
}

bool WriteBytes(int fd, const void* data, size_t length) {
    if (fd == -1) return false;
    // A null source counts as success only when nothing was asked to be written.
    if (!data) return length == 0;
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;  // nothing taken without an error: a full device
            return false;
        }
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool WriteUInt32(int fd, uint32_t value) { return WriteBytes(fd, &value, sizeof value); }
bool WriteUInt16(int fd, uint16_t value) { return WriteBytes(fd, &value, sizeof value); }
bool WriteFloat(int fd, uint32_t rawFourBytes) { return WriteBytes(fd, &rawFourBytes, 4); }
bool WriteUInt64(int fd, uint64_t value) { return WriteBytes(fd, &value, sizeof value); }
bool WriteByteString(int fd, const std::string& text) {
    // An empty string writes nothing and succeeds for any descriptor other than -1.
    return text.empty() ? fd != -1 : WriteBytes(fd, text.data(), text.size());
}
