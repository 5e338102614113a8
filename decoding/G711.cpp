#include "decoding/G711.h"

namespace {

// Index of the highest set bit (v > 0).
inline int HighBit(unsigned v) { return 31 - __builtin_clz(v); }

// Magnitude of a sample as the encoders see it: negatives use the one's complement, so -1 and
// 0 share a code.
inline int Magnitude(short sample, bool* negative) {
    *negative = sample < 0;
    return *negative ? ~int(sample) : int(sample);
}

unsigned char ALawFromMagnitude(int mag, bool negative) {
    int code;
    if (mag < 512) {
        code = mag >> 4;
    } else {
        int seg = HighBit(unsigned(mag)) - 7;  // 2 .. 7 for 512 .. 32767
        code = (seg << 4) | ((mag >> (seg + 3)) & 0x0F);
    }
    if (!negative) code |= 0x80;
    return static_cast<unsigned char>(code ^ 0x55);
}

unsigned char ULawFromMagnitude(int mag, bool negative) {
    mag += 132;
    if (mag > 0x7F00) mag = 0x7F00;
    int seg = HighBit(unsigned(mag >> 7));  // mag >= 132, so mag >> 7 >= 1
    int code = ~((seg << 4) | ((mag >> (seg + 3)) & 0x0F)) & 0x7F;
    if (!negative) code |= 0x80;
    return static_cast<unsigned char>(code);
}

}  // namespace

unsigned char G711::ALawEncode(short sample) {
    bool negative;
    int mag = Magnitude(sample, &negative);
    return ALawFromMagnitude(mag, negative);
}

int G711::ALawDecode(unsigned char code) {
    int a = code ^ 0x55;
    int t = ((a & 0x0F) << 4) + 8;
    int seg = (a & 0x70) >> 4;
    if (seg >= 1) t = (t + 0x100) << (seg - 1);
    return (a & 0x80) ? t : -t;
}

unsigned char G711::ULawEncode(short sample) {
    bool negative;
    int mag = Magnitude(sample, &negative);
    return ULawFromMagnitude(mag, negative);
}

int G711::ULawDecode(unsigned char code) {
    int u = ~code;
    int t = (((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
    t -= 132;
    return (code & 0x80) ? t : -t;
}

// The conversions re-quantise the magnitude in the other law and keep the sign bit, so a
// negative code never drifts by the one's-complement step of the sample encoders.
unsigned char G711::ALawToULaw(unsigned char code) {
    int v = ALawDecode(code);
    return ULawFromMagnitude(v < 0 ? -v : v, (code & 0x80) == 0);
}

unsigned char G711::ULawToALaw(unsigned char code) {
    int v = ULawDecode(code);
    return ALawFromMagnitude(v < 0 ? -v : v, (code & 0x80) == 0);
}

unsigned G711::ALawEncode(unsigned char* dst, short* src, unsigned srcBytes) {
    unsigned n = srcBytes / 2;
    for (unsigned i = 0; i < n; ++i) dst[i] = ALawEncode(src[i]);
    return n;
}

unsigned G711::ALawDecode(short* dst, unsigned char const* src, unsigned count) {
    for (unsigned i = 0; i < count; ++i) dst[i] = static_cast<short>(ALawDecode(src[i]));
    return 2 * count;
}

unsigned G711::ULawEncode(unsigned char* dst, short* src, unsigned srcBytes) {
    unsigned n = srcBytes / 2;
    for (unsigned i = 0; i < n; ++i) dst[i] = ULawEncode(src[i]);
    return n;
}

unsigned G711::ULawDecode(short* dst, unsigned char const* src, unsigned count) {
    for (unsigned i = 0; i < count; ++i) dst[i] = static_cast<short>(ULawDecode(src[i]));
    return 2 * count;
}

unsigned G711::ALawToULaw(unsigned char* dst, unsigned char const* src, unsigned count) {
    for (unsigned i = 0; i < count; ++i) dst[i] = ALawToULaw(src[i]);
    return count;
}

unsigned G711::ULawToALaw(unsigned char* dst, unsigned char const* src, unsigned count) {
    for (unsigned i = 0; i < count; ++i) dst[i] = ULawToALaw(src[i]);
    return count;
}
