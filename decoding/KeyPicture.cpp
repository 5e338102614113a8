#include "decoding/KeyPicture.h"

#include "recording/PsFormat.h"

namespace {

// Offset of the byte after the first 00 00 01 <code> at or after `from`, or -1.
int FindStartCode(const uint8_t* d, int n, int from, int code) {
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

bool H264Key(const uint8_t* d, int n) {
    for (int at = FindStartCode(d, n, 0, -1) - 1; at >= 0 && at < n;) {
        int type = d[at] & 0x1F;
        if (type == 5) return true;
        if (type == 1) {
            // Slice header: first_mb_in_slice, slice_type (2 and 7 are I slices).
            BitReader r(d + at + 1, n - at - 1);
            unsigned firstMb, sliceType;
            if (!r.Golomb(&firstMb) || !r.Golomb(&sliceType)) return false;
            return sliceType % 5 == 2;
        }
        int next = FindStartCode(d, n, at, -1);
        if (next < 0) break;
        at = next - 1;
    }
    return false;
}

bool H263Key(const uint8_t* d, int n) {
    // Picture start code: 22 bits 0000 0000 0000 0000 1000 00.
    for (int i = 0; i + 5 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || (d[i + 2] & 0xFC) != 0x80) continue;
        BitReader r(d + i, n - i);
        unsigned skip, format, type;
        if (!r.Bits(22 + 8 + 5, &skip) || !r.Bits(3, &format)) return false;
        if (format != 7) return r.Bits(1, &type) && type == 0;
        // Extended type: UFEP, the optional part when UFEP is 1, then the picture type.
        unsigned ufep;
        if (!r.Bits(3, &ufep)) return false;
        if (ufep == 1 && !r.Bits(18, &skip)) return false;
        return r.Bits(3, &type) && type == 0;
    }
    return false;
}

}  // namespace

bool IsKeyPicture(int streamType, const uint8_t* data, int length) {
    if (!data || length <= 0) return false;
    switch (streamType) {
        case PS_STREAM_JPEG:
            return true;
        case PS_STREAM_MPEG1:
        case PS_STREAM_MPEG2: {
            int at = FindStartCode(data, length, 0, 0x00);
            return at >= 0 && at + 1 < length && ((data[at + 1] >> 3) & 7) == 1;
        }
        case PS_STREAM_H263:
            return H263Key(data, length);
        case PS_STREAM_MPEG4: {
            int at = FindStartCode(data, length, 0, 0xB6);
            return at >= 0 && at < length && (data[at] >> 6) == 0;
        }
        case PS_STREAM_H264:
            return H264Key(data, length);
        default:
            return false;
    }
}
