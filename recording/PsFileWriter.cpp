// The writing side of PsFile: creating a recording packet by packet.
#include "recording/PsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// WriteData hands pwrite at most this many bytes per call. For example, 150000 bytes go out as
// 65536, 65536 and 18928.
constexpr size_t kWritePiece = 65536;

// Copies a NUL-padded text field of at most 32 characters (nothing for a null text).
void PutText(uint8_t* field, const char* s) {
    // The field must already be zeroed, because nothing after the copied text is written. For
    // example, "Cam" fills 3 bytes and the other 29 keep the zeros BuildStreamMap put there.
    for (size_t n = 0; s && n < PS_NAME_LENGTH && s[n] != '\0'; ++n) field[n] = uint8_t(s[n]);
}

// Lays out the whole stream map in `map`: start code 00 00 01 BC, its length, the file info block,
// then one ES entry per channel for all 32 slots. Every byte no field sets stays zero.
void BuildStreamMap(uint8_t* map, const PsFileInfo* info, const PsChannelInfo* channels) {
    std::memset(map, 0, PS_MAP_SIZE);
    map[0] = 0x00; map[1] = 0x00; map[2] = 0x01; map[3] = 0xBC;
    PutBE16(map + 4, PS_MAP_LENGTH);
    map[6] = 0xE2;
    map[7] = 0xFF;
    PutBE16(map + 8, PS_INFO_LENGTH);
    uint8_t* a = map + PS_INFO_OFFSET;
    // Those of the first eight info bytes that no field below overwrites stay 0xFF.
    std::memset(a, 0xFF, 8);
    a[PS_INFO_TYPE_BITS_SOURCE] = info->typeBitsSource;
    a[PS_INFO_KEY_FRAME_REF] = info->keyFrameRef;
    a[PS_INFO_WM_FLAGS] = info->watermarkFlags;
    a[PS_INFO_WM_VALUE] = info->watermarkValue;
    std::memcpy(a + PS_INFO_WM_KEY, info->watermarkKey, 16);
    PutText(a + PS_INFO_TITLE, info->title);
    a[60] = 2;
    a[PS_INFO_HMAC_KEY_LENGTH] = info->hmacKeyLength;
    uint8_t* es = a + PS_INFO_LENGTH;
    PutBE16(es, PS_ES_MAP_LENGTH);
    es += 2;
    for (int c = 0; c < PS_MAX_CHANNELS; ++c, es += PS_ES_ENTRY_SIZE) {
        const PsChannelInfo& ci = channels[c];
        es[0] = ci.streamType;
        es[1] = ci.streamId;
        PutBE16(es + 2, PS_ES_INFO_LENGTH);
        // A stream id with either 0x30 bit set gets the video layout (size in 16-pixel units, then
        // FF FF). Any other gets the audio layout. For example, sampleRate 0x1F40 with audioFlag
        // set gives es[6] = 0x1F and es[7] = 0x40 | 0x08 = 0x48.
        if (ci.streamId & 0x30) {
            es[4] = ci.width16;
            es[5] = ci.height16;
            es[6] = 0xFF;
            es[7] = 0xFF;
        } else {
            PutBE16(es + 4, ci.audioBufferSize);
            es[6] = uint8_t(ci.sampleRate >> 8);
            es[7] = uint8_t((ci.sampleRate & 0xFF) | (ci.audioFlag ? 0x08 : 0));
        }
        es[8] = ci.watermarkFlags;
        es[9] = ci.watermarkValue;
        std::memcpy(es + 10, ci.watermarkKey, 16);
        PutText(es + 26, ci.name);
    }
}

}  // namespace

// Writes at absolute positions, so the descriptor's file offset is never used or moved. It retries
// on EINTR and loops over short writes. A write that returns 0 or fails otherwise gives
// PS_ERR_WRITE. Unlike WriteData, it neither records m_writeError nor feeds the HMAC.
int PsFile::WriteAll(int fd, int64_t pos, const uint8_t* data, size_t n) {
    if (pos < 0) return PS_ERR_SEEK;
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(fd, data + done, n - done, off_t(pos + int64_t(done)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return PS_ERR_WRITE;
        done += size_t(w);
    }
    return PS_OK;
}

int PsFile::Create(const std::string& path, const PsFileInfo* info, int channelCount,
                   const PsChannelInfo* channels) {
    // Any recording still open (and one being written, which gets finished) is closed before the
    // members are reused.
    Close();
    // Everything is checked before a file is created or truncated.
    if (!info || !channels || channelCount != PS_MAX_CHANNELS) return PS_ERR_INVALID;
    // Checked before anything is opened, so a bad key length leaves no truncated file behind.
    if (info->hmacKeyLength > PS_HMAC_MAX_KEY_LENGTH) return PS_ERR_INVALID;

    // An existing file at this path is emptied; its index file is path + "i".
    m_ps = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_ps < 0) {
        Reset();
        return PS_ERR_OPEN;
    }
    // The "e" in the mode is the glibc flag for close-on-exec, matching O_CLOEXEC on the PS file.
    m_index = std::fopen((path + "i").c_str(), "w+be");
    if (!m_index) {
        ::close(m_ps);
        Reset();
        return PS_ERR_OPEN;
    }
    // Used for every failure once both files are open. It closes both and resets the object, but
    // the created files stay on disk.
    auto fail = [this](int rc) {
        std::fclose(m_index);
        ::close(m_ps);
        Reset();
        return rc;
    };

    // Must be set before WriteIndexHeader, which refuses to run otherwise.
    m_writing = true;
    m_header = PsIndexHeader();
    m_header.version = 1;
    m_header.headerSize = PSI_HEADER_SIZE;
    m_header.channelRecordSize = PSI_CHANNEL_RECORD_SIZE;
    m_header.entrySize = PSI_ENTRY_SIZE;
    m_header.channelRecordCount = PS_MAX_CHANNELS;
    m_header.spanRecordSize = PSI_SPAN_SIZE;
    // Each channel record keeps only input & 0x0F and typeBits & 3, the same masks WriteFrame uses
    // when it builds header byte 28.
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
        m_channels[c] = PsChannelRecord();
        m_channels[c].input = channels[c].input & 0x0F;
        m_channels[c].typeBits = channels[c].typeBits & 3;
    }
    // The header and all 32 records are written now, so entry 0 lands at the fixed offset
    // WriteIndexEntry computes.
    int rc = WriteIndexHeader();
    if (rc) return fail(rc);

    std::memcpy(m_packHeader, kPsPackHeader, PS_PACK_HEADER_SIZE);
    rc = WriteAll(m_ps, 0, m_packHeader, PS_PACK_HEADER_SIZE);
    if (rc) return fail(rc);
    BuildStreamMap(m_map, info, channels);
    m_mapBytes = PS_MAP_SIZE;

    HmacSha256Begin(&m_hmac);
    // From here on, every byte passed to WriteData feeds this HMAC.
    HmacSha256Key(PsHmacKey, info->hmacKeyLength, &m_hmac);

    // Neither the pack header nor the map is hashed: the code is stored inside the map.
    rc = WriteAll(m_ps, PS_PACK_HEADER_SIZE, m_map, PS_MAP_SIZE);
    if (rc) return fail(rc);
    // Index offsets count 32-byte units from this point.
    m_dataStart = int64_t(PS_PACK_HEADER_SIZE + PS_MAP_SIZE);
    m_psEnd = m_dataStart;
    // Kept per channel so WriteFrame can stamp byte 3 of each packet it writes.
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) m_streamIds[c] = channels[c].streamId;
    m_spans.Reset();
    // -1 means no packet yet, so the first packet's previous-length bytes become FF FF FF.
    m_lastWrittenLength = -1;
    return PS_OK;
}

// Entries reach the file as they are indexed, but the header and channel records are only written
// when this runs: at Create, at FinishWriting, or when a caller invokes it. In between, the file's
// counts lag the ones in memory.
int PsFile::WriteIndexHeader() {
    if (!m_writing || !m_index) return PS_ERR_INVALID;
    uint8_t buf[PSI_HEADER_SIZE + PS_MAX_CHANNELS * PSI_CHANNEL_RECORD_SIZE];
    m_header.Encode(buf);
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
        m_channels[c].Encode(buf + PSI_HEADER_SIZE + c * PSI_CHANNEL_RECORD_SIZE);
    }
    if (fseeko(m_index, 0, SEEK_SET) != 0) return PS_ERR_SEEK;
    if (std::fwrite(buf, 1, sizeof buf, m_index) != sizeof buf) return PS_ERR_WRITE;
    if (std::fflush(m_index) != 0) return PS_ERR_WRITE;
    return PS_OK;
}

// Entry i lies after the header and the 32 channel records. It is flushed after each write.
int PsFile::WriteIndexEntry(uint32_t i, const PsIndexEntry& entry) {
    uint8_t buf[PSI_ENTRY_SIZE];
    entry.Encode(buf);
    int64_t pos = int64_t(PSI_HEADER_SIZE) + int64_t(PS_MAX_CHANNELS) * PSI_CHANNEL_RECORD_SIZE +
                  int64_t(i) * PSI_ENTRY_SIZE;
    if (fseeko(m_index, off_t(pos), SEEK_SET) != 0) return PS_ERR_SEEK;
    if (std::fwrite(buf, 1, sizeof buf, m_index) != sizeof buf) return PS_ERR_WRITE;
    if (std::fflush(m_index) != 0) return PS_ERR_WRITE;
    return PS_OK;
}

// The HMAC takes in all `length` bytes before anything is written, even if the write then comes
// short. m_psEnd advances only by bytes actually written, and the first failure is kept in
// m_writeError for FinishWriting to report.
int64_t PsFile::WriteData(const uint8_t* data, size_t length) {
    if (!m_writing) return PS_ERR_INVALID;
    HmacSha256Data(data, length, &m_hmac);
    size_t done = 0;
    while (done < length) {
        size_t piece = length - done < kWritePiece ? length - done : kWritePiece;
        ssize_t w = pwrite(m_ps, data + done, piece, off_t(m_psEnd));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (!m_writeError) m_writeError = PS_ERR_WRITE;
            // With nothing written, the result is -errno for a failed call or 0 for a call that
            // wrote nothing.
            return done ? int64_t(done) : int64_t(w < 0 ? -errno : 0);
        }
        done += size_t(w);
        m_psEnd += w;
        // A short piece ends the write, and the count so far is returned.
        if (size_t(w) < piece) {
            if (!m_writeError) m_writeError = PS_ERR_WRITE;
            return int64_t(done);
        }
    }
    return int64_t(done);
}

// Must run before the packet's bytes are written, because the entry's offset is taken from m_psEnd
// as it is now. It links the new entry behind its channel's last one, then commits the channel
// record and header only after the entry itself is written.
int PsFile::IndexPacket(uint8_t* h, uint32_t length) {
    if (!m_writing || !h) return PS_ERR_INVALID;
    // For example, length 1000 is refused because 1000 % 32 = 8.
    if (length >= PS_MAX_PACKET_SIZE || length % 32 != 0 || length < PS_PACKET_HEADER_SIZE) {
        return PS_ERR_INVALID;
    }
    if (h[0] != 0 || h[1] != 0 || h[2] != 1) return PS_ERR_INVALID;
    uint32_t n = m_header.entryCount;
    // Links are stored as int32, so the entry number must stay below 0x7FFFFFFF.
    if (n >= 0x7FFFFFFFu) return PS_ERR_INVALID;
    // Index offsets are stored in 32-byte units in 32 bits.
    int64_t relative = m_psEnd - m_dataStart;
    // This caps the data after the data start at 32 × 0xFFFFFFFF bytes, about 128 GiB.
    if (relative / 32 > int64_t(0xFFFFFFFFu)) return PS_ERR_INVALID;

    PsIndexEntry e;
    e.channel = uint8_t(PsChannelFromStreamId(h[3]));
    e.frameFlags = h[27];
    e.typeByte = h[28];
    e.length32 = uint16_t(length / 32);
    // The count is 0 on a key frame and otherwise one more than the channel's previous packet. A
    // key frame followed by two others gives 0, 1, 2.
    uint16_t fsk = PsIsKeyFrame(h[27]) ? 0 : uint16_t(m_framesSinceKey[e.channel] + 1);
    e.framesSinceKey = fsk;
    // The timestamp at byte 14 is in 90 kHz ticks. For example, 90000 ticks gives 1000 ms of day.
    e.msOfDay = uint32_t(PsDecodeTimestamp(h + 14) / 90);
    e.packedDate = GetLE16(h + 30);

    // A field that already holds the value keeps its bytes (marker bits included), so a copied
    // packet stays byte for byte what it was.
    if (m_lastWrittenLength < 0) {
        // The first packet has no previous packet, so its previous length is all ones.
        h[21] = h[22] = h[23] = 0xFF;
    } else if (PsDecodeLength22(h + 21) != uint32_t(m_lastWrittenLength)) {
        PsEncodeLength22(h + 21, uint32_t(m_lastWrittenLength));
    }

    // A copy that is stored back only once the new entry is written. A failed write leaves the
    // record as it was, though the previous entry's next link may already point at n.
    PsChannelRecord r = m_channels[e.channel];
    uint8_t f = e.frameFlags & PS_EVENT_MASK;
    // A channel's first entry sets its first position, date and time, and has no predecessor.
    if (r.entryCount == 0) {
        r.firstIndex = n;
        r.firstDate = e.packedDate;
        r.firstMs = e.msOfDay;
        r.eventFlags = f;
        e.prev = -1;
    } else {
        PsIndexEntry last;
        // Reads the channel's current last entry back so its next link can point at the new entry.
        // A failed read is returned without being recorded in m_writeError.
        int rc = ReadIndexEntry(r.lastIndex, &last);
        if (rc) return rc;
        last.next = int32_t(n);
        rc = WriteIndexEntry(r.lastIndex, last);
        if (rc) {
            if (!m_writeError) m_writeError = rc;
            return rc;
        }
        e.prev = int32_t(r.lastIndex);
    }
    r.entryCount++;
    r.lastIndex = n;
    r.lastDate = e.packedDate;
    r.lastMs = e.msOfDay;
    r.eventFlags |= f;
    e.next = -1;
    e.offset32 = uint32_t(relative / 32);

    int rc = WriteIndexEntry(n, e);
    if (rc) {
        if (!m_writeError) m_writeError = rc;
        return rc;
    }
    m_channels[e.channel] = r;
    m_framesSinceKey[e.channel] = fsk;
    m_header.entryCount = n + 1;
    // The header's first date and time come from the first entry of any channel.
    if (n == 0) {
        m_header.firstDate = e.packedDate;
        m_header.firstMs = e.msOfDay;
    }
    m_header.lastDate = e.packedDate;
    m_header.lastMs = e.msOfDay;
    // This length goes into bytes 21-23 of the next packet indexed.
    m_lastWrittenLength = length;
    // Feeds the span tracker, whose spans FinishWriting appends after the entries.
    m_spans.Feed(e.channel, e.frameFlags, e.packedDate, e.msOfDay);
    return PS_OK;
}

// The header is copied because IndexPacket may rewrite bytes 21-23, and the caller's packet is
// left untouched. If a data write comes short, the packet is already indexed.
int PsFile::WritePacket(const uint8_t* packet, uint32_t length) {
    if (!m_writing || !packet || length < PS_PACKET_HEADER_SIZE) return PS_ERR_INVALID;
    uint8_t h[PS_PACKET_HEADER_SIZE];
    std::memcpy(h, packet, sizeof h);
    int rc = IndexPacket(h, length);
    if (rc) return rc;
    if (WriteData(h, sizeof h) != int64_t(sizeof h)) return PS_ERR_WRITE;
    size_t rest = length - PS_PACKET_HEADER_SIZE;
    if (WriteData(packet + PS_PACKET_HEADER_SIZE, rest) != int64_t(rest)) return PS_ERR_WRITE;
    return PS_OK;
}

// Has two modes. With a buffer and size, it copies a packet as ReadPacket returns it. Otherwise it
// builds a packet from the time fields, side data and payload.
int PsFile::WriteFrame(PsFrameInfo* info) {
    if (!m_writing || !info || info->channel >= PS_MAX_CHANNELS) return PS_ERR_INVALID;
    const int c = info->channel;
    // The packet's channel is read back from its stream id; one that names another channel
    // (or an unused slot) would file the packet under the wrong channel.
    if (PsChannelFromStreamId(m_streamIds[c]) != c || m_streamIds[c] == 0) return PS_ERR_INVALID;
    static const uint8_t zeros[32] = {};
    uint8_t h[PS_PACKET_HEADER_SIZE];

    // In copy mode, the stream id is restamped, the caller's event flags are added, and the type
    // byte is rebuilt from the channel record.
    if (info->buffer && info->size != 0) {
        // Copy: the buffer holds a packet as ReadPacket returns it (without its pad bytes).
        uint32_t size = info->size;
        if (size < PS_PACKET_HEADER_SIZE) return PS_ERR_INVALID;
        std::memcpy(h, info->buffer, sizeof h);
        h[3] = m_streamIds[c];
        h[27] |= info->eventFlags & PS_EVENT_MASK;
        h[28] = uint8_t(0xC0 | (m_channels[c].typeBits & 3) << 4 | (m_channels[c].input & 0x0F));
        // The pad bytes dropped on reading are counted from the header and restored as zeros after
        // the packet.
        uint32_t pad = PsPacketPadCount(h);
        if (uint64_t(size) + pad >= PS_MAX_PACKET_SIZE) return PS_ERR_INVALID;
        int rc = IndexPacket(h, size + pad);
        if (rc) return rc;
        if (WriteData(h, sizeof h) != int64_t(sizeof h)) return PS_ERR_WRITE;
        size_t rest = size - PS_PACKET_HEADER_SIZE;
        if (WriteData(info->buffer + PS_PACKET_HEADER_SIZE, rest) != int64_t(rest)) return PS_ERR_WRITE;
        if (WriteData(zeros, pad) != int64_t(pad)) return PS_ERR_WRITE;
        return PS_OK;
    }

    // Build. Side data goes in whole 3-byte groups; anything else would shift the payload.
    if (info->sideDataSize % 3 != 0) return PS_ERR_INVALID;
    if (info->sideDataSize && !info->sideData) return PS_ERR_INVALID;
    if (info->payloadSize && !info->payload) return PS_ERR_INVALID;
    // Each 3 side-data bytes become 4. For example, sideDataSize 6 gives s = 8.
    uint64_t s = uint64_t(info->sideDataSize) / 3 * 4;
    // 11 + s has to fit the low 7 bits of byte 20, so s can be at most 116, which means at most 87
    // side-data bytes.
    if (11 + s > 127) return PS_ERR_INVALID;
    uint64_t body = s + info->payloadSize;
    // Pads the body to a multiple of 32. For example, s = 8 with a 100-byte payload gives body 108
    // and pad 20.
    uint64_t pad = (32 - body % 32) % 32;
    uint64_t length = PS_PACKET_HEADER_SIZE + body + pad;
    if (length >= PS_MAX_PACKET_SIZE) return PS_ERR_INVALID;

    // Nothing here checks the ranges. For example, 01:02:03.004 gives (62 × 60 + 3) × 1000 + 4 =
    // 3723004.
    uint32_t ms = ((info->hour * 60 + info->minute) * 60 + info->second) * 1000 + info->millisecond;
    uint16_t date = PsPackDate(info->year, info->month, info->day);
    uint8_t source = m_map[PS_INFO_OFFSET + PS_INFO_TYPE_BITS_SOURCE];
    // If bit 7 of the file's type-bits source is set, the type bits come from the frame; otherwise
    // they are the file's fixed low 2 bits.
    uint8_t typeBits = (source & 0x80) ? (info->typeBits & 3) : (source & 3);

    std::memset(h, 0, sizeof h);
    h[2] = 0x01;
    h[3] = m_streamIds[c];
    // Counts the bytes after the first 6, keeping only the low 16 bits.
    PutBE16(h + 4, uint32_t((length - 6) & 0xFFFF));
    h[6] = 0x80;
    h[7] = 0xC1;
    h[8] = uint8_t(23 + s);
    // The first timestamp adds presentationOffset, while the one at byte 14 is the plain time,
    // which IndexPacket turns back into msOfDay.
    PsEncodeTimestamp(h + 9, (uint64_t(ms) + info->presentationOffset) * 90);
    PsEncodeTimestamp(h + 14, uint64_t(ms) * 90);
    h[19] = 0x0F;
    h[20] = uint8_t(0x80 | (11 + s));
    PsEncodeLength22(h + 24, uint32_t(length));
    h[27] = uint8_t((info->frameType & 3) | 0x1C | (info->eventFlags & PS_EVENT_MASK));
    h[28] = uint8_t(0xC0 | typeBits << 4 | (m_channels[c].input & 0x0F));
    h[29] = uint8_t(0xC0 | pad);
    PutLE16(h + 30, date);

    uint8_t side[PS_MAX_SIDE_DATA_ENCODED];
    for (uint32_t g = 0; g < info->sideDataSize / 3; ++g) {
        PsEncodeSideDataGroup(info->sideData + 3 * g, side + 4 * g);
    }
    // Indexed before any byte is written, because the entry's offset is taken from m_psEnd.
    int rc = IndexPacket(h, uint32_t(length));
    if (rc) return rc;
    if (WriteData(h, sizeof h) != int64_t(sizeof h)) return PS_ERR_WRITE;
    if (WriteData(side, size_t(s)) != int64_t(s)) return PS_ERR_WRITE;
    if (WriteData(info->payload, info->payloadSize) != int64_t(info->payloadSize)) return PS_ERR_WRITE;
    if (WriteData(zeros, size_t(pad)) != int64_t(pad)) return PS_ERR_WRITE;
    return PS_OK;
}

// While writing, this returns the sizes the files will have when finished: PS end, header,
// entries, and one span record per closed or still-open span. Otherwise it sums the two open
// files' sizes from fstat.
int64_t PsFile::GetWrittenSize() const {
    if (m_writing) {
        int64_t index = int64_t(PSI_HEADER_SIZE) + int64_t(PS_MAX_CHANNELS) * PSI_CHANNEL_RECORD_SIZE +
                        int64_t(m_header.entryCount) * PSI_ENTRY_SIZE;
        int64_t spans = int64_t(m_spans.Spans().size() + m_spans.OpenCount()) * PSI_SPAN_SIZE;
        return m_psEnd + index + spans;
    }
    int64_t total = 0;
    struct stat st {};
    if (m_ps >= 0 && fstat(m_ps, &st) == 0) total += st.st_size;
    if (m_index && fstat(fileno(m_index), &st) == 0) total += st.st_size;
    return total;
}

// Closes the open spans and appends them after the entries, then rewrites the header with the
// count of span records written and closes the index. Last, it stores the HMAC code in the map and
// closes the PS. It returns the first failure, counting an earlier write failure.
int PsFile::FinishWriting() {
    int first = m_writeError;
    auto note = [&first](int rc) {
        if (rc && !first) first = rc;
    };

    m_spans.CloseAll();
    const auto& spans = m_spans.Spans();
    int64_t pos = int64_t(PSI_HEADER_SIZE) + int64_t(PS_MAX_CHANNELS) * PSI_CHANNEL_RECORD_SIZE +
                  int64_t(m_header.entryCount) * PSI_ENTRY_SIZE;
    uint32_t written = 0;
    if (!spans.empty()) {
        if (fseeko(m_index, off_t(pos), SEEK_SET) != 0) {
            note(PS_ERR_SEEK);
        } else {
            for (const auto& s : spans) {
                uint8_t buf[PSI_SPAN_SIZE];
                s.Encode(buf);
                if (std::fwrite(buf, 1, sizeof buf, m_index) != sizeof buf) {
                    note(PS_ERR_WRITE);
                    break;
                }
                ++written;
            }
            if (std::fflush(m_index) != 0) {
                // Nothing is known to have reached the file.
                note(PS_ERR_WRITE);
                written = 0;
            }
        }
    }
    // Only records known to have reached the file are counted.
    m_header.spanCount = written;
    note(WriteIndexHeader());
    if (std::fclose(m_index) != 0) note(PS_ERR_WRITE);
    m_index = nullptr;

    uint8_t code[PS_HMAC_CODE_SIZE];
    HmacSha256End(code, sizeof code, &m_hmac);
    // The code goes inside the map, which was never hashed, so storing it does not change the
    // hashed data.
    note(WriteAll(m_ps, PS_HMAC_CODE_OFFSET, code, sizeof code));
    if (::close(m_ps) != 0) note(PS_ERR_WRITE);
    m_ps = -1;
    m_writing = false;
    return first;
}
