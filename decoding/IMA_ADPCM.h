#pragma once
// IMA/DVI ADPCM, one channel: 4-bit codes, two per byte with the first code in the low nibble.
// These functions are part of the program's exported interface.
#include <cstdint>

#include "decoding/G711.h"  // CLIPORA_EXPORT

class CLIPORA_EXPORT IMA_ADPCM {
public:
    // Starts an encoder at `first` with a step index fitted to the jump to `second`.
    void EncodeInit(short first, short second);
    unsigned Encode(short sample);
    int Decode(unsigned code);

    // Buffer forms; bit offsets are multiples of 4 (bit 2 selects the high nibble).
    // Encode returns the bits written, Decode the bytes of samples written.
    unsigned Encode(unsigned char* dst, int dstBitOffset, short const* src, unsigned srcBytes);
    unsigned Decode(short* dst, unsigned char const* src, int srcBitOffset, unsigned srcBits);

    int16_t predictor = 0;
    uint8_t stepIndex = 0;  // 0 .. 88
};
