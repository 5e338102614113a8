/*
 * Encodes and decodes PS packet-header fields and PSI index records byte by byte, and works out
 * each packet's date and millisecond of day. The packet helpers pack lengths, 33-bit timestamps
 * and side-data groups into fixed bit layouts. PsPacketTime reads a header's DTS and bytes 28-31,
 * and can pass the DTS through a PsDtsCarry whose state spans one scan's packets. Each record's
 * Encode zeroes the whole record before writing its fields, and Decode reads the same offsets
 * back. PsEventSpanTracker keeps one open span per channel and appends spans to its list in the
 * order they close.
 */
#include "recording/PsFormat.h"

#include <cstring>
#include <ctime>

const uint8_t kPsPackHeader[PS_PACK_HEADER_SIZE] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                                                    0x04, 0x01, 0x00, 0x00, 0x03, 0xFA, 0xFF, 0xFF};

const char* PsStreamTypeText(int streamType) {
    switch (streamType) {
    case PS_STREAM_JPEG: return "JPEG";
    case PS_STREAM_MPEG1: return "MPEG1";
    case PS_STREAM_MPEG2: return "MPEG2";
    case PS_STREAM_H263: return "H263";
    case PS_STREAM_MPEG4: return "MPEG4";
    case PS_STREAM_H264: return "H264";
    case PS_STREAM_PCM: return "PCM";
    case PS_STREAM_ADPCM: return "ADPCM";
    case PS_STREAM_MP2: return "MP2";
    case PS_STREAM_MP3: return "MP3";
    case PS_STREAM_AAC: return "AAC";
    case PS_STREAM_G726: return "G726";
    default: return "unknown";
    }
}

std::string PsFieldText(const char* field) {
    if (!field) return std::string();
    size_t n = 0;
    while (n < PS_NAME_LENGTH && field[n] != '\0') ++n;
    return std::string(field, n);
}

void PsEncodeLength22(uint8_t* p, uint32_t value) {
    // Bits 15-21 go to p[0] under a set top bit, bits 11-14 to the high nibble of p[1] with marker
    // bit 3, bits 8-10 to its low bits, and bits 0-7 to p[2]. Bits above 21 are dropped. For 74565
    // (0x12345) this gives 82 4B 45, and PsDecodeLength22 returns 65536 + 8192 + 768 + 69.
    p[0] = uint8_t(0x80 | ((value >> 15) & 0x7F));
    p[1] = uint8_t(((value >> 11) & 0x0F) << 4 | 0x08 | ((value >> 8) & 0x07));
    p[2] = uint8_t(value);
}

uint32_t PsDecodeLength22(const uint8_t* p) {
    // Masking skips the markers, so the marker bits need not be set for decoding.
    return uint32_t(p[0] & 0x7F) << 15 | uint32_t(p[1] >> 4) << 11 | uint32_t(p[1] & 0x07) << 8 | p[2];
}

void PsEncodeTimestamp(uint8_t* p, uint64_t v) {
    // Only 33 bits are kept. Bits 30-32 sit in bits 1-3 of p[0] under the 0x30 prefix, and p[2]
    // and p[4] each carry 7 bits above a marker bit. For 90000 (one second at 90 kHz), p[2..4] are
    // 05 BF 21, which decode to 65536 + 24448 + 16.
    v &= 0x1FFFFFFFFull;
    p[0] = uint8_t(0x30 | ((v >> 29) & 0x0E) | 0x01);
    p[1] = uint8_t(v >> 22);
    p[2] = uint8_t(((v >> 14) & 0xFE) | 0x01);
    p[3] = uint8_t(v >> 7);
    p[4] = uint8_t(((v << 1) & 0xFE) | 0x01);
}

uint64_t PsDecodeTimestamp(const uint8_t* p) {
    return uint64_t((p[0] >> 1) & 0x07) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
           uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
}

int PsPacketPayloadOffset(const uint8_t* packet, uint32_t length, bool padIncluded) {
    // Returns -1 for a null pointer or a buffer shorter than a header, before any header byte is
    // read.
    if (!packet || length < PS_PACKET_HEADER_SIZE) return -1;
    if (packet[0] != 0 || packet[1] != 0 || packet[2] != 1) return -1;
    uint32_t end = length;
    if (padIncluded) {
        uint32_t pad = PsPacketPadCount(packet);
        // Because length is at least 32, end - 32 cannot underflow. A pad count that would eat
        // into the header is rejected.
        if (pad > end - PS_PACKET_HEADER_SIZE) return -1;
        end -= pad;
    }
    // With byte 8 below 23 the offset falls inside the header and is rejected. The largest
    // possible offset is 264.
    uint32_t offset = 9u + packet[8];
    if (offset < PS_PACKET_HEADER_SIZE || offset > end) return -1;
    return int(offset);
}

void PsEncodeSideDataGroup(const uint8_t* p, uint8_t* g) {
    // p[1]'s bit 0 moves into the top of g[2] and p[2] shifts down one bit, so p[2]'s bit 0 is
    // lost. For AA 55 FF, the group is AA 55 FF 01, and it decodes to AA 55 FE.
    g[0] = p[0];
    g[1] = uint8_t(p[1] | 0x01);
    g[2] = uint8_t((p[2] >> 1) | (p[1] << 7));
    g[3] = 0x01;
}

void PsDecodeSideDataGroup(const uint8_t* g, uint8_t* p) {
    p[0] = g[0];
    p[1] = uint8_t((g[1] & 0xFE) | (g[2] >> 7));
    p[2] = uint8_t(g[2] << 1);
}

namespace {

// Date and millisecond of day from seconds since 1970 (forms 1 and 3); both stay 0 when the
// time cannot be broken down.
void FromEpoch(int64_t seconds, uint32_t extraMs, uint16_t* date, uint32_t* ms) {
    *date = 0;
    *ms = 0;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // If gmtime_r fails, date and ms keep the zeros set above.
    if (!gmtime_r(&t, &tm)) return;
    // The double modulo keeps the year field in 0-127 for years before 2000. For example, 1999
    // gives -1 % 128 = -1, then +128 gives 127.
    int year = tm.tm_year + 1900;
    *date = uint16_t((((year - 2000) % 128 + 128) % 128) << 9 | ((tm.tm_mon + 1) & 0x0F) << 5 | (tm.tm_mday & 0x1F));
    *ms = uint32_t(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000) + extraMs;
}

}  // namespace

uint64_t PsDtsCarry::Extend(uint64_t dts) {
    constexpr uint64_t kWrap = uint64_t(1) << 33;
    // Keeps m_last's bits above the 33-bit field and takes the low 33 from dts. The result is then
    // moved one wrap toward m_last when it lies more than half a wrap (2^32 ticks) from it. For
    // example, with m_last = 2^33 - 100 and dts = 50, the value becomes 2^33 + 50. The first call
    // only records its value.
    uint64_t value = (m_last & ~(kWrap - 1)) | (dts & (kWrap - 1));
    if (m_seen) {
        if (value + kWrap / 2 < m_last)
            value += kWrap;
        else if (value > m_last + kWrap / 2 && value >= kWrap)
            value -= kWrap;
    }
    m_seen = true;
    m_last = value;
    return value;
}

void PsPacketTime(const uint8_t* h, int64_t fileTime, uint16_t* packedDate, uint32_t* msOfDay, PsDtsCarry* carry) {
    // The DTS comes from bytes 14-18. In form 3, bytes 28-31 give the whole seconds and the DTS
    // supplies only the milliseconds within the second.
    uint64_t dts = PsDecodeTimestamp(h + 14);
    const bool fromFileTime = h[28] == 0xFF && h[29] == 0xFF && h[30] == 0xFF && h[31] == 0xFF;
    // The date of form 2 counts the days: its DTS starts again each midnight.
    if (carry && (fromFileTime || !(h[28] & 0x80))) dts = carry->Extend(dts);
    if (fromFileTime) {
        // Form 1 adds whole DTS seconds to the file time, and the remainder becomes milliseconds.
        // For example, a DTS of 135000 gives fileTime + 1 s and 500 ms.
        FromEpoch(fileTime + int64_t(dts / 90000), uint32_t((dts / 90) % 1000), packedDate, msOfDay);
    } else if (h[28] & 0x80) {
        *packedDate = GetLE16(h + 30);
        *msOfDay = uint32_t(dts / 90);
    } else {
        FromEpoch(int64_t(GetLE32(h + 28)), uint32_t((dts / 90) % 1000), packedDate, msOfDay);
    }
}

// ---------------------------------------------------------------------------------------------

void PsIndexHeader::Encode(uint8_t* p) const {
    // Zeroing first leaves bytes 44-63, which no field covers, at 0.
    std::memset(p, 0, PSI_HEADER_SIZE);
    PutLE32(p + 0, version);
    PutLE32(p + 4, headerSize);
    PutLE32(p + 8, channelRecordSize);
    PutLE32(p + 12, entrySize);
    PutLE32(p + 16, channelRecordCount);
    PutLE32(p + 20, entryCount);
    PutLE16(p + 24, firstDate);
    PutLE16(p + 26, lastDate);
    PutLE32(p + 28, firstMs);
    PutLE32(p + 32, lastMs);
    PutLE32(p + 36, spanRecordSize);
    PutLE32(p + 40, spanCount);
}

// Nothing is checked here, so call IsValid on the result before trusting the sizes.
PsIndexHeader PsIndexHeader::Decode(const uint8_t* p) {
    PsIndexHeader h;
    h.version = GetLE32(p + 0);
    h.headerSize = GetLE32(p + 4);
    h.channelRecordSize = GetLE32(p + 8);
    h.entrySize = GetLE32(p + 12);
    h.channelRecordCount = GetLE32(p + 16);
    h.entryCount = GetLE32(p + 20);
    h.firstDate = GetLE16(p + 24);
    h.lastDate = GetLE16(p + 26);
    h.firstMs = GetLE32(p + 28);
    h.lastMs = GetLE32(p + 32);
    h.spanRecordSize = GetLE32(p + 36);
    h.spanCount = GetLE32(p + 40);
    return h;
}

bool PsIndexHeader::IsValid() const {
    // spanRecordSize and spanCount are not checked.
    return version != 0 && headerSize == PSI_HEADER_SIZE && channelRecordSize == PSI_CHANNEL_RECORD_SIZE &&
           entrySize == channelRecordSize && channelRecordCount <= PS_MAX_CHANNELS;
}

void PsChannelRecord::Encode(uint8_t* p) const {
    std::memset(p, 0, PSI_CHANNEL_RECORD_SIZE);
    PutLE32(p + 0, entryCount);
    PutLE32(p + 4, firstIndex);
    PutLE32(p + 8, lastIndex);
    PutLE16(p + 12, firstDate);
    PutLE16(p + 14, lastDate);
    PutLE32(p + 16, firstMs);
    PutLE32(p + 20, lastMs);
    p[24] = input;
    p[25] = eventFlags;
    p[26] = typeBits;
}

PsChannelRecord PsChannelRecord::Decode(const uint8_t* p) {
    PsChannelRecord r;
    r.entryCount = GetLE32(p + 0);
    r.firstIndex = GetLE32(p + 4);
    r.lastIndex = GetLE32(p + 8);
    r.firstDate = GetLE16(p + 12);
    r.lastDate = GetLE16(p + 14);
    r.firstMs = GetLE32(p + 16);
    r.lastMs = GetLE32(p + 20);
    r.input = p[24];
    r.eventFlags = p[25];
    r.typeBits = p[26];
    return r;
}

void PsIndexEntry::Encode(uint8_t* p) const {
    // Byte 1 and bytes 26-31 stay 0. offsetRest is not written, so Decode always returns it as 0.
    std::memset(p, 0, PSI_ENTRY_SIZE);
    p[0] = channel;
    p[2] = frameFlags;
    p[3] = typeByte;
    PutLE16(p + 4, length32);
    PutLE16(p + 6, packedDate);
    PutLE32(p + 8, msOfDay);
    PutLE32(p + 12, offset32);
    // The links are stored as two's complement, so -1 is written as FF FF FF FF and the int32_t
    // cast in Decode restores it.
    PutLE32(p + 16, uint32_t(prev));
    PutLE32(p + 20, uint32_t(next));
    PutLE16(p + 24, framesSinceKey);
}

PsIndexEntry PsIndexEntry::Decode(const uint8_t* p) {
    PsIndexEntry e;
    e.channel = p[0];
    e.frameFlags = p[2];
    e.typeByte = p[3];
    e.length32 = GetLE16(p + 4);
    e.packedDate = GetLE16(p + 6);
    e.msOfDay = GetLE32(p + 8);
    e.offset32 = GetLE32(p + 12);
    e.prev = int32_t(GetLE32(p + 16));
    e.next = int32_t(GetLE32(p + 20));
    e.framesSinceKey = GetLE16(p + 24);
    return e;
}

void PsEventSpan::Encode(uint8_t* p) const {
    std::memset(p, 0, PSI_SPAN_SIZE);
    p[0] = channel;
    p[1] = eventFlags;
    PutLE16(p + 2, reserved);
    PutLE16(p + 4, firstDate);
    PutLE16(p + 6, lastDate);
    PutLE32(p + 8, firstMs);
    PutLE32(p + 12, lastMs);
}

PsEventSpan PsEventSpan::Decode(const uint8_t* p) {
    PsEventSpan s;
    s.channel = p[0];
    s.eventFlags = p[1];
    s.reserved = GetLE16(p + 2);
    s.firstDate = GetLE16(p + 4);
    s.lastDate = GetLE16(p + 6);
    s.firstMs = GetLE32(p + 8);
    s.lastMs = GetLE32(p + 12);
    return s;
}

// ---------------------------------------------------------------------------------------------

void PsEventSpanTracker::Reset() {
    for (auto& s : m_open) s = PsEventSpan();
    m_spans.clear();
}

void PsEventSpanTracker::Feed(uint8_t channel, uint8_t frameFlags, uint16_t date, uint32_t ms) {
    if (channel >= PS_MAX_CHANNELS) return;
    PsEventSpan& s = m_open[channel];
    // Bits outside the three event flags are dropped, so they never split a span.
    uint8_t f = frameFlags & PS_EVENT_MASK;
    // A span is open while its start date is non-zero (a date of 0 never opens one for good).
    bool open = s.firstDate != 0;
    // The unsigned difference also closes the span when ms goes backwards. With lastMs 5000, an ms
    // of 5800 gives 800 and the span continues, while an ms of 4000 wraps to a huge value and
    // closes it.
    if (open && (f != s.eventFlags || date != s.lastDate || uint32_t(ms - s.lastMs) > 1000)) {
        m_spans.push_back(s);
        s = PsEventSpan();
        open = false;
    }
    // A continued span already has flags equal to f, and a fresh span starts at 0, so the OR here
    // just sets them to f.
    s.eventFlags |= f;
    s.lastDate = date;
    s.lastMs = ms;
    if (!open) {
        s.channel = channel;
        s.firstDate = date;
        s.firstMs = ms;
    }
}

void PsEventSpanTracker::CloseAll() {
    for (auto& s : m_open) {
        // Spans that were never opened (start date 0) are not appended, but every slot is reset.
        if (s.firstDate != 0) m_spans.push_back(s);
        s = PsEventSpan();
    }
}

size_t PsEventSpanTracker::OpenCount() const {
    size_t n = 0;
    for (const auto& s : m_open) n += s.firstDate != 0;
    return n;
}
