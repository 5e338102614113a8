/*
 * Codes one channel of IMA ADPCM. Each 4-bit code holds a sign bit (8) and three magnitude bits
 * scaled by the current step, and both directions update predictor and stepIndex the same way. A
 * decoder reproduces the encoder's samples only if it starts from the same predictor and
 * stepIndex. The buffer forms walk nibbles low then high.
 */
#include "decoding/IMA_ADPCM.h"

namespace {

const int kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Magnitudes 0..3 lower the step index by one; magnitudes 4..7 raise it by 2 to 8.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void IMA_ADPCM::EncodeInit(short first, short second) {
    predictor = first;
    int d = int(second) - int(first);
    if (d < 0) d = -d;
    if (d > 32767) d = 32767;
    int index = 0;
    // Picks the first step not below the jump: a jump of 100 gives step 107 at index 28, while
    // jumps under 8 keep index 0.
    if (d >= 8) {
        while (index < 88 && kStepSizes[index] < d) ++index;
    }
    stepIndex = static_cast<uint8_t>(index);
}

unsigned IMA_ADPCM::Encode(short sample) {
    int step = kStepSizes[stepIndex];
    int diff = int(sample) - predictor;
    unsigned code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // Starting delta at step / 8 reconstructs between levels. Example: step 16 and diff 13 give
    // code 3 and delta 2 + 8 + 4 = 14.
    int delta = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    if (diff >= step / 2) {
        code |= 2;
        diff -= step / 2;
        delta += step / 2;
    }
    if (diff >= step / 4) {
        code |= 1;
        delta += step / 4;
    }
    int p = (code & 8) ? predictor - delta : predictor + delta;
    predictor = static_cast<int16_t>(Clamp(p, -32768, 32767));
    stepIndex = static_cast<uint8_t>(Clamp(stepIndex + kIndexAdjust[code & 7], 0, 88));
    return code;
}

int IMA_ADPCM::Decode(unsigned code) {
    // Clamps before the table lookup, since stepIndex is a public field.
    int index = stepIndex > 88 ? 88 : stepIndex;
    int step = kStepSizes[index];
    stepIndex = static_cast<uint8_t>(Clamp(index + kIndexAdjust[code & 7], 0, 88));
    int delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step / 2;
    if (code & 1) delta += step / 4;
    int p = (code & 8) ? predictor - delta : predictor + delta;
    predictor = static_cast<int16_t>(Clamp(p, -32768, 32767));
    return predictor;
}

unsigned IMA_ADPCM::Encode(unsigned char* dst, int dstBitOffset, short const* src,
                           unsigned srcBytes) {
    unsigned samples = srcBytes / 2;
    unsigned char* out = dst + dstBitOffset / 8;
    bool high = (dstBitOffset & 4) != 0;
    for (unsigned i = 0; i < samples; ++i) {
        unsigned code = Encode(src[i]);
        if (high) {
            *out = static_cast<unsigned char>((*out & 0x0F) | (code << 4));
            ++out;
        } else {
            *out = static_cast<unsigned char>(code);
        }
        high = !high;
    }
    return 4 * samples;
}

unsigned IMA_ADPCM::Decode(short* dst, unsigned char const* src, int srcBitOffset,
                           unsigned srcBits) {
    unsigned codes = srcBits / 4;
    const unsigned char* in = src + srcBitOffset / 8;
    bool high = (srcBitOffset & 4) != 0;
    for (unsigned i = 0; i < codes; ++i) {
        unsigned code = high ? (*in++ >> 4) : (*in & 0x0F);
        dst[i] = static_cast<short>(Decode(code));
        high = !high;
    }
    return 2 * codes;
}
