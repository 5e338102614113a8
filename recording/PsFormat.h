#pragma once
// Byte layouts of the recording files (PS container and PSI index) and the helpers that encode
// and decode their fields. Every multi-byte field is assembled byte by byte in its own byte
// order; nothing here copies a whole struct to or from a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Channels, stream types, frame types, event flags

constexpr int PS_MAX_CHANNELS = 32;
constexpr int PS_VIDEO_CHANNELS = 16;
constexpr uint16_t PS_CHANNEL_ALL = 0xFFFF;

enum PsStreamType : uint8_t {
    PS_STREAM_JPEG = 128,
    PS_STREAM_MPEG1 = 129,
    PS_STREAM_MPEG2 = 130,
    PS_STREAM_H263 = 131,
    PS_STREAM_MPEG4 = 132,
    PS_STREAM_H264 = 133,
    PS_STREAM_PCM = 144,  // G.711 u-law
    PS_STREAM_ADPCM = 145,
    PS_STREAM_MP2 = 146,
    PS_STREAM_MP3 = 147,
    PS_STREAM_AAC = 148,
    PS_STREAM_G726 = 149,
};

// "JPEG", "MPEG1", ... ; "unknown" for any other value.
const char* PsStreamTypeText(int streamType);

enum PsFrameType : uint8_t {
    PS_FRAME_A = 0,
    PS_FRAME_I = 1,
    PS_FRAME_P = 2,
    PS_FRAME_B = 3,
};
inline bool PsIsKeyFrame(int frameType) { return (frameType & 3) <= PS_FRAME_I; }

enum PsEventFlags : uint8_t {
    PS_EVENT_MOTION = 0x80,
    PS_EVENT_ALARM = 0x40,
    PS_EVENT_OTHER = 0x20,
};
constexpr uint8_t PS_EVENT_MASK = 0xE0;

// Channel of a packet or map entry from its stream id: video ids (bits 4-5 not both 0) give
// id & 0x0F, the others 16 + (id & 0x0F).
inline int PsChannelFromStreamId(uint8_t id) { return (id & 0x30) ? (id & 0x0F) : 16 + (id & 0x0F); }
// Stream id the writer gives a channel: 0xE0 + k for video, 0xC0 + (k - 16) for audio.
inline uint8_t PsStreamIdForChannel(int channel) {
    return channel < PS_VIDEO_CHANNELS ? uint8_t(0xE0 + channel) : uint8_t(0xC0 + (channel - 16));
}

// ---------------------------------------------------------------------------------------------
// Sizes and fixed bytes of the PS file

constexpr size_t PS_PACK_HEADER_SIZE = 16;
constexpr size_t PS_MAP_LENGTH = 1956;                  // bytes after the map's length field
constexpr size_t PS_MAP_SIZE = 6 + PS_MAP_LENGTH;       // 1962: also the reader's map buffer
constexpr size_t PS_INFO_LENGTH = 94;                   // file-information area
constexpr size_t PS_INFO_OFFSET = 10;                   // area start within the map
constexpr size_t PS_ES_MAP_LENGTH = 1856;
constexpr size_t PS_ES_INFO_LENGTH = 54;
constexpr size_t PS_ES_ENTRY_SIZE = 58;
constexpr size_t PS_HMAC_CODE_OFFSET = 88;              // file offset of the stored code
constexpr size_t PS_HMAC_CODE_SIZE = 32;
constexpr int PS_HMAC_MAX_KEY_LENGTH = 64;
constexpr size_t PS_PACKET_HEADER_SIZE = 32;
constexpr uint32_t PS_MAX_PACKET_SIZE = 0x200000;       // packet lengths stay below this
constexpr size_t PS_MAX_SIDE_DATA_ENCODED = 116;        // 11 + S fits the 7-bit field
constexpr size_t PS_MAX_SIDE_DATA = PS_MAX_SIDE_DATA_ENCODED / 4 * 3;  // 87 bytes
constexpr uint32_t PS_MS_PER_DAY = 86400000u;

extern const uint8_t kPsPackHeader[PS_PACK_HEADER_SIZE];

// File-information area offsets (within the area)
constexpr size_t PS_INFO_TYPE_BITS_SOURCE = 8;
constexpr size_t PS_INFO_KEY_FRAME_REF = 9;
constexpr size_t PS_INFO_WM_FLAGS = 10;
constexpr size_t PS_INFO_WM_VALUE = 11;
constexpr size_t PS_INFO_WM_KEY = 12;
constexpr size_t PS_INFO_TITLE = 28;
constexpr size_t PS_INFO_HMAC_KEY_LENGTH = 61;
constexpr size_t PS_INFO_HMAC_CODE = 62;
constexpr size_t PS_NAME_LENGTH = 32;  // title and camera names, NUL-padded, maybe unterminated

// ---------------------------------------------------------------------------------------------
// Byte order helpers

inline uint16_t GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutBE16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutLE16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// A NUL-padded 32-byte text field (title, camera name) as a string; stops at the first NUL or
// after 32 bytes. nullptr gives "".
std::string PsFieldText(const char* field);

// ---------------------------------------------------------------------------------------------
// Packet header fields

// 22-bit length form of bytes 21-23 and 24-26 (markers set on write, ignored on read).
void PsEncodeLength22(uint8_t* p, uint32_t value);
uint32_t PsDecodeLength22(const uint8_t* p);

// 33-bit PTS/DTS five-byte coding with the 4-bit prefix 3 and marker bits.
void PsEncodeTimestamp(uint8_t* p, uint64_t value90k);
uint64_t PsDecodeTimestamp(const uint8_t* p);

// Packed date: bits 0-4 day, 5-8 month, 9-15 year - 2000.
inline uint16_t PsPackDate(int year, int month, int day) {
    return uint16_t(((year - 2000) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}
inline int PsDateYear(uint16_t d) { return 2000 + (d >> 9); }
inline int PsDateMonth(uint16_t d) { return (d >> 5) & 0x0F; }
inline int PsDateDay(uint16_t d) { return d & 0x1F; }

// Pad count P of a packet header: byte 29 & 0x1F when byte 29 & 0xE0 is 0xC0, else 0.
inline uint32_t PsPacketPadCount(const uint8_t* header) {
    return (header[29] & 0xE0) == 0xC0 ? uint32_t(header[29] & 0x1F) : 0u;
}

// Offset of a packet's payload (9 + byte 8) checked against the packet: returns -1 unless the
// packet is at least a header long, starts 00 00 01, and the payload offset lies at or after the
// header and at or before the packet's end less its pad bytes. `length` is the number of packet
// bytes the caller holds (with or without the pad bytes: the pad count is checked against it
// only when `length` still includes them, see `padIncluded`).
// The payload is then packet[offset .. length - (padIncluded ? pad : 0)).
int PsPacketPayloadOffset(const uint8_t* packet, uint32_t length, bool padIncluded = false);

// Number of side-data groups that byte 20 announces (0 when the field is below 11).
inline uint32_t PsSideDataGroups(const uint8_t* header) {
    uint32_t ext = header[20] & 0x7F;
    return ext < 11 ? 0 : (ext - 11) / 4;
}
// One 3-byte group to its 4 stored bytes and back (bit 0 of p[2] is not stored).
void PsEncodeSideDataGroup(const uint8_t* p, uint8_t* g);
void PsDecodeSideDataGroup(const uint8_t* g, uint8_t* p);

// The 33-bit DTS of a scan's packets carried past its wrap (every 26.5 hours): each is taken as
// the value nearest the one before it.
class PsDtsCarry {
public:
    uint64_t Extend(uint64_t dts);

private:
    bool m_seen = false;
    uint64_t m_last = 0;
};

// Time of a packet from bytes 28-31 and the DTS (the three time forms). `fileTime` is the PS
// file's creation time, seconds since 1970, for form 1. With `carry`, the DTS of the forms that
// count it from the file's time or a second (1 and 3) is carried past its wrap.
void PsPacketTime(const uint8_t* header, int64_t fileTime, uint16_t* packedDate, uint32_t* msOfDay,
                  PsDtsCarry* carry = nullptr);

// ---------------------------------------------------------------------------------------------
// PSI index records (all little-endian)

constexpr uint32_t PSI_HEADER_SIZE = 64;
constexpr uint32_t PSI_CHANNEL_RECORD_SIZE = 32;
constexpr uint32_t PSI_ENTRY_SIZE = 32;
constexpr uint32_t PSI_SPAN_SIZE = 16;

struct PsIndexHeader {
    uint32_t version = 0;
    uint32_t headerSize = 0;
    uint32_t channelRecordSize = 0;
    uint32_t entrySize = 0;
    uint32_t channelRecordCount = 0;
    uint32_t entryCount = 0;
    uint16_t firstDate = 0;
    uint16_t lastDate = 0;
    uint32_t firstMs = 0;
    uint32_t lastMs = 0;
    uint32_t spanRecordSize = 0;
    uint32_t spanCount = 0;

    void Encode(uint8_t* p) const;          // 64 bytes
    static PsIndexHeader Decode(const uint8_t* p);
    // Version not 0, header 64, channel record 32, entry size = channel record size, <= 32 records.
    bool IsValid() const;
};

struct PsChannelRecord {
    uint32_t entryCount = 0;
    uint32_t firstIndex = 0;
    uint32_t lastIndex = 0;
    uint16_t firstDate = 0;
    uint16_t lastDate = 0;
    uint32_t firstMs = 0;
    uint32_t lastMs = 0;
    uint8_t input = 0;
    uint8_t eventFlags = 0;
    uint8_t typeBits = 0;

    void Encode(uint8_t* p) const;          // 32 bytes
    static PsChannelRecord Decode(const uint8_t* p);
};

struct PsIndexEntry {
    uint8_t channel = 0;
    uint8_t frameFlags = 0;
    uint8_t typeByte = 0;
    uint16_t length32 = 0;     // packet length / 32
    uint16_t packedDate = 0;
    uint32_t msOfDay = 0;
    uint32_t offset32 = 0;     // offset from the data start / 32
    // Not stored: bytes past offset32 * 32, for packets a scan finds off the 32-byte grid
    // (after damage of another length).
    uint8_t offsetRest = 0;
    int32_t prev = -1;
    int32_t next = -1;
    uint16_t framesSinceKey = 0;

    void Encode(uint8_t* p) const;          // 32 bytes
    static PsIndexEntry Decode(const uint8_t* p);
    // Channel below 32 and the links not both 0.
    bool IsValid() const { return channel < PS_MAX_CHANNELS && !(prev == 0 && next == 0); }
};

struct PsEventSpan {
    uint8_t channel = 0;
    uint8_t eventFlags = 0;
    uint16_t reserved = 0;     // bytes 2-3, zero as written
    uint16_t firstDate = 0;
    uint16_t lastDate = 0;
    uint32_t firstMs = 0;
    uint32_t lastMs = 0;

    void Encode(uint8_t* p) const;          // 16 bytes
    static PsEventSpan Decode(const uint8_t* p);
};

// Groups packets into runs of one channel with the same event flags, date and at most a second
// between neighbours. One open span per channel; closed spans are appended to `Spans()`.
class PsEventSpanTracker {
public:
    void Reset();
    void Feed(uint8_t channel, uint8_t frameFlags, uint16_t packedDate, uint32_t msOfDay);
    // Appends every open span, channels 0 to 31, and clears them.
    void CloseAll();
    const std::vector<PsEventSpan>& Spans() const { return m_spans; }
    // Open spans not yet in Spans().
    size_t OpenCount() const;

private:
    PsEventSpan m_open[PS_MAX_CHANNELS] = {};
    std::vector<PsEventSpan> m_spans;
};
