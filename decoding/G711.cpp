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

// The code-to-code conversions of G.711: each code goes to the other law's nearest output level,
// the two laws' scales meeting at their overload points (4096 A-law units at +3.14 dBm0, 8159
// u-law units at +3.17 dBm0). Re-quantising the 16-bit level as the encoders do picks another
// code for 68 of the 512.
namespace {

// A u-law unit per A-law unit: 8159 / 4096 * 10^(-0.03 / 20).
constexpr double kULawUnitsPerALawUnit = 1.985075;

// Output level of magnitude index i (0..127, the code without its sign and inversion) in the
// law's own units: A-law 1..4032, u-law 0..8031.
int ALawLevel(int i) { return (i >> 4) == 0 ? 2 * (i & 15) + 1 : (2 * (i & 15) + 33) << ((i >> 4) - 1); }
int ULawLevel(int i) { return ((2 * (i & 15) + 33) << (i >> 4)) - 33; }

// The index whose level is nearest to x; levels rise with the index.
int NearestIndex(double x, int (*level)(int)) {
    int lo = 0, hi = 127;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (level(mid) < x) lo = mid + 1; else hi = mid;
    }
    return lo > 0 && x - level(lo - 1) < level(lo) - x ? lo - 1 : lo;
}

}  // namespace

unsigned char G711::ALawToULaw(unsigned char code) {
    const int u = NearestIndex(ALawLevel((code ^ 0x55) & 0x7F) * kULawUnitsPerALawUnit, ULawLevel);
    return static_cast<unsigned char>((code & 0x80) | (~u & 0x7F));
}

unsigned char G711::ULawToALaw(unsigned char code) {
    const int a = NearestIndex(ULawLevel(~code & 0x7F) / kULawUnitsPerALawUnit, ALawLevel);
    return static_cast<unsigned char>((code & 0x80) | ((a ^ 0x55) & 0x7F));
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
