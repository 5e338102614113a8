/*
 * Inspects the start of a video packet to guess its stream type, whether it begins a picture, and
 * how that picture is coded, for JPEG, MPEG-1/2, MPEG-4 part 2, H.263 and H.264. The checks scan
 * for 00 00 01 start codes and read a few header fields with an MSB-first bit reader, keeping no
 * state between calls. KindOfPicture and IsKeyPicture are thin layers over CodingOfPicture. A
 * coding parse that runs out of bytes yields UNKNOWN.
 */
#include "decoding/KeyPicture.h"

#include "recording/PsFormat.h"

namespace {

// Offset of the byte after the first 00 00 01 <code> at or after `from`, or -1.
int FindStartCode(const uint8_t* d, int n, int from, int code) {
    // Stopping at i + 3 < n keeps the code byte inside the buffer. Since the result is i + 4,
    // d[result - 1] is that code byte.
    for (int i = from; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (code < 0 || d[i + 3] == code))
            return i + 4;
    }
    return -1;
}

class BitReader {
public:
    BitReader(const uint8_t* d, int n) : m_d(d), m_n(n) {}
    bool Bit(unsigned* out) {
        if (m_pos >= m_n * 8) return false;
        *out = (m_d[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
        ++m_pos;
        return true;
    }
    bool Bits(int count, unsigned* out) {
        unsigned v = 0, b;
        for (int i = 0; i < count; ++i) {
            if (!Bit(&b)) return false;
            v = (v << 1) | b;
        }
        *out = v;
        return true;
    }
    // Reads an unsigned Exp-Golomb value: bits 001 then 11 give zeros 2, rest 3, and 3 + 3 = 6.
    // More than 31 leading zeros counts as failure, which keeps the shift below 32.
    bool Golomb(unsigned* out) {
        int zeros = 0;
        unsigned b;
        while (true) {
            if (!Bit(&b)) return false;
            if (b) break;
            if (++zeros > 31) return false;
        }
        unsigned rest;
        if (!Bits(zeros, &rest)) return false;
        *out = ((1u << zeros) - 1) + rest;
        return true;
    }

private:
    const uint8_t* m_d;
    int m_n;
    int m_pos = 0;
};

PictureCoding H264Coding(const uint8_t* d, int n) {
    // at indexes the NAL header byte just after each start code; a failed search makes at -2,
    // which ends the loop.
    for (int at = FindStartCode(d, n, 0, -1) - 1; at >= 0 && at < n;) {
        int type = d[at] & 0x1F;
        if (type == 5) return PictureCoding::INTRA;
        if (type == 1 || type == 2) {
            // Slice header (or partition A's): first_mb_in_slice, slice_type (2 and 7 are I
            // slices, 4 and 9 SI slices, 1 and 6 B slices).
            BitReader r(d + at + 1, n - at - 1);
            unsigned firstMb, sliceType;
            if (!r.Golomb(&firstMb) || !r.Golomb(&sliceType)) return PictureCoding::UNKNOWN;
            // slice_type modulo 5 folds values 5..9 onto 0..4.
            if (sliceType % 5 == 2 || sliceType % 5 == 4) return PictureCoding::INTRA;
            return sliceType % 5 == 1 ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
        }
        int next = FindStartCode(d, n, at, -1);
        if (next < 0) break;
        at = next - 1;
    }
    return PictureCoding::UNKNOWN;
}

PictureCoding H263Coding(const uint8_t* d, int n) {
    // Picture start code: 22 bits 0000 0000 0000 0000 1000 00.
    for (int i = 0; i + 5 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || (d[i + 2] & 0xFC) != 0x80) continue;
        BitReader r(d + i, n - i);
        unsigned skip, format, type;
        // Skips the 22-bit start code, 8 bits and 5 bits, then reads a 3-bit format; format 7
        // signals the extended type.
        if (!r.Bits(22 + 8 + 5, &skip) || !r.Bits(3, &format)) return PictureCoding::UNKNOWN;
        if (format != 7) {
            if (!r.Bits(1, &type)) return PictureCoding::UNKNOWN;
            return type == 0 ? PictureCoding::INTRA : PictureCoding::PREDICTED;
        }
        // Extended type: UFEP, the optional part when UFEP is 1, then the picture type (3: B).
        unsigned ufep;
        if (!r.Bits(3, &ufep)) return PictureCoding::UNKNOWN;
        if (ufep == 1 && !r.Bits(18, &skip)) return PictureCoding::UNKNOWN;
        if (!r.Bits(3, &type)) return PictureCoding::UNKNOWN;
        return type == 0 ? PictureCoding::INTRA : type == 3 ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
    }
    return PictureCoding::UNKNOWN;
}

}  // namespace

namespace {

PacketRole H264Role(const uint8_t* d, int n) {
    bool any = false;
    for (int at = FindStartCode(d, n, 0, -1) - 1; at >= 0 && at < n;) {
        // Any NAL seen without a picture start or a slice makes the packet HEADERS.
        any = true;
        const int type = d[at] & 0x1F;
        if (type == 9) return PacketRole::PICTURE_START;  // an access unit delimiter
        if (type == 1 || type == 2 || type == 5) {
            BitReader r(d + at + 1, n - at - 1);
            unsigned firstMb;
            if (!r.Golomb(&firstMb)) return PacketRole::UNKNOWN;
            return firstMb == 0 ? PacketRole::PICTURE_START : PacketRole::CONTINUATION;
        }
        const int next = FindStartCode(d, n, at, -1);
        if (next < 0) break;
        at = next - 1;
    }
    return any ? PacketRole::HEADERS : PacketRole::UNKNOWN;
}

// MPEG-1, -2 and -4 part 2: the first start code that is no stream header tells.
PacketRole StartCodeRole(const uint8_t* d, int n, bool mpeg4) {
    bool headers = false;
    // Header codes are skipped with continue; the first other code decides, and an unrecognised
    // one gives UNKNOWN. For MPEG-1/2, a slice after headers also gives UNKNOWN.
    for (int at = FindStartCode(d, n, 0, -1); at > 0; at = FindStartCode(d, n, at, -1)) {
        const int code = d[at - 1];
        if (mpeg4) {
            if (code == 0xB6) return PacketRole::PICTURE_START;
            // Visual object sequence, object, layer, group of VOPs, user data.
            if (code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5) {
                headers = true;
                continue;
            }
        } else {
            if (code == 0x00) return PacketRole::PICTURE_START;
            if (code >= 0x01 && code <= 0xAF) return headers ? PacketRole::UNKNOWN : PacketRole::CONTINUATION;
            if (code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB8) {
                headers = true;
                continue;
            }
        }
        return PacketRole::UNKNOWN;
    }
    // A part of a VOP after a resync marker has no start code of its own.
    return headers ? PacketRole::HEADERS : mpeg4 ? PacketRole::CONTINUATION : PacketRole::UNKNOWN;
}

}  // namespace

uint8_t VideoStreamTypeOfPacket(const uint8_t* d, int n) {
    if (!d || n < 4) return 0;
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return PS_STREAM_JPEG;
    if (d[0] == 0 && d[1] == 0 && (d[2] & 0xFC) == 0x80 && H263Coding(d, n) != PictureCoding::UNKNOWN) return PS_STREAM_H263;
    // The codes of the first start codes, in order.
    int codes[16], count = 0;
    // Stores up to 16 code bytes, each the byte after a 00 00 01.
    for (int at = FindStartCode(d, n, 0, -1); at > 0 && count < 16; at = FindStartCode(d, n, at, -1)) codes[count++] = d[at - 1];
    bool mpeg4 = false, mpeg2 = false, h264 = false, picture = false;
    for (int i = 0; i < count; ++i) {
        const int c = codes[i];
        // A VOP, a visual object sequence, or an object followed by its layer.
        if (c == 0xB6 || c == 0xB0 || (c <= 0x1F && i + 1 < count && codes[i + 1] >= 0x20 && codes[i + 1] <= 0x2F))
            mpeg4 = true;
        else if (c == 0xB3 || c == 0xB8)
            mpeg2 = true;
        // Parameter sets and slices of H.264 with their reference flag set.
        else if (c == 0x67 || c == 0x47 || c == 0x68 || c == 0x48 || c == 0x65 || c == 0x45 || c == 0x41 || c == 0x61)
            h264 = true;
        else if (c == 0x00)
            picture = true;
    }
    // MPEG-4 wins over MPEG-2, which wins over H.264; a packet with only picture start codes
    // counts as MPEG-2.
    if (mpeg4) return PS_STREAM_MPEG4;
    if (mpeg2) return PS_STREAM_MPEG2;
    if (h264) return PS_STREAM_H264;
    return picture ? PS_STREAM_MPEG2 : 0;
}

PacketRole RoleOfPacket(int streamType, const uint8_t* data, int length) {
    if (!data || length <= 0) return PacketRole::UNKNOWN;
    switch (streamType) {
        case PS_STREAM_JPEG:
            // A JPEG packet starts a picture only when it begins with the FF D8 marker.
            return length >= 2 && data[0] == 0xFF && data[1] == 0xD8 ? PacketRole::PICTURE_START : PacketRole::CONTINUATION;
        case PS_STREAM_MPEG1:
        case PS_STREAM_MPEG2:
            return StartCodeRole(data, length, false);
        case PS_STREAM_MPEG4:
            return StartCodeRole(data, length, true);
        case PS_STREAM_H263:
            return H263Coding(data, length) != PictureCoding::UNKNOWN ? PacketRole::PICTURE_START : PacketRole::CONTINUATION;
        case PS_STREAM_H264:
            return H264Role(data, length);
        default:
            return PacketRole::UNKNOWN;
    }
}

PictureCoding CodingOfPicture(int streamType, const uint8_t* data, int length) {
    if (!data || length <= 0) return PictureCoding::UNKNOWN;
    switch (streamType) {
        case PS_STREAM_JPEG:
            return PictureCoding::INTRA;
        case PS_STREAM_MPEG1:
        case PS_STREAM_MPEG2: {
            // picture_coding_type: 1 I, 2 P, 3 B.
            int at = FindStartCode(data, length, 0, 0x00);
            if (at < 0 || at + 1 >= length) return PictureCoding::UNKNOWN;
            // The 10-bit temporal reference fills the first byte and two bits of the next, so the
            // coding type is bits 3..5 of data[at + 1]. Any type other than 1 or 3 counts as
            // PREDICTED.
            const int type = (data[at + 1] >> 3) & 7;
            return type == 1 ? PictureCoding::INTRA : type == 3 ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
        }
        case PS_STREAM_H263:
            return H263Coding(data, length);
        case PS_STREAM_MPEG4: {
            // vop_coding_type: 0 I, 1 P, 2 B, 3 S.
            int at = FindStartCode(data, length, 0, 0xB6);
            if (at < 0 || at >= length) return PictureCoding::UNKNOWN;
            // The top two bits of the byte after the VOP code; sprite type 3 also counts as
            // PREDICTED.
            const int type = data[at] >> 6;
            return type == 0 ? PictureCoding::INTRA : type == 2 ? PictureCoding::BIDIRECTIONAL : PictureCoding::PREDICTED;
        }
        case PS_STREAM_H264:
            return H264Coding(data, length);
        default:
            return PictureCoding::UNKNOWN;
    }
}

PictureKind KindOfPicture(int streamType, const uint8_t* data, int length) {
    // Only INTRA is KEY; PREDICTED and BIDIRECTIONAL both become NOT_KEY.
    switch (CodingOfPicture(streamType, data, length)) {
        case PictureCoding::INTRA:
            return PictureKind::KEY;
        case PictureCoding::UNKNOWN:
            return PictureKind::UNKNOWN;
        default:
            return PictureKind::NOT_KEY;
    }
}

bool IsKeyPicture(int streamType, const uint8_t* data, int length) {
    return KindOfPicture(streamType, data, length) == PictureKind::KEY;
}
