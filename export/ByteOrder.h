#pragma once
// Small helpers shared by the exports: stream-type names for messages, G.726 code repacking for
// the AVI export, and the byte-order conversions, 1904-epoch time and raw descriptor writes of
// the QuickTime writer.
#include <cstddef>
#include <cstdint>
#include <string>

// Name of a stream type (only its low byte counts), "unknown" for anything else.
const char* GetStreamTypeName(uint32_t streamType);

// G.726 packing code for a bit rate: 16000 -> 1, 24000 -> 2, 40000 -> 3, anything else -> 0
// (4-bit codes, 32 kbit/s). Packings: 0 two 4-bit codes a byte, 1 four 2-bit codes a byte,
// 2 eight 3-bit codes in 3 bytes, 3 eight 5-bit codes in 5 bytes.
int G726PackingForBitRate(uint16_t bitRate);

// Repacks G.726 codes in place from most-significant-first to least-significant-first. For
// packings 2 and 3 a final incomplete group is converted as a whole group, so the buffer must
// reach to the end of that group. Nothing happens for a null buffer or a packing above 3.
void ReorderG726Codes(uint8_t* buffer, size_t length, int packing);

inline uint16_t ByteSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t ByteSwap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline uint64_t ByteSwap64(uint64_t v) {
    return (uint64_t(ByteSwap32(uint32_t(v))) << 32) | ByteSwap32(uint32_t(v >> 32));
}

// Seconds since 1970-01-01 UTC to seconds since 1904-01-01 UTC.
inline uint64_t UnixToMacTime(int64_t unixSeconds) {
    return uint64_t(unixSeconds + 2082844800LL);
}

// Raw writes of values as they lie in memory (callers swap first for big-endian output).
// Each returns true only when every byte reached the descriptor; nothing is written to -1.
// Interrupted and partial writes are continued.
bool WriteUInt32(int fd, uint32_t value);
bool WriteUInt16(int fd, uint16_t value);
bool WriteFloat(int fd, uint32_t rawFourBytes);
bool WriteUInt64(int fd, uint64_t value);
bool WriteBytes(int fd, const void* data, size_t length);
bool WriteByteString(int fd, const std::string& text);

// Big-endian stores into a byte block, for the fixed field blocks of the atoms.
inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, uint32_t(v >> 32));
    PutBe32(p + 4, uint32_t(v));
}
inline uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
