#pragma once
// G.711 A-law and u-law companding of 16-bit linear samples and the code-to-code conversions.
// These functions are part of the program's exported interface.
#include <cstdint>

#define CLIPORA_EXPORT __attribute__((visibility("default")))

class CLIPORA_EXPORT G711 {
public:
    static unsigned char ALawEncode(short sample);
    static int ALawDecode(unsigned char code);
    static unsigned char ULawEncode(short sample);
    static int ULawDecode(unsigned char code);
    static unsigned char ALawToULaw(unsigned char code);
    static unsigned char ULawToALaw(unsigned char code);

    // Buffer forms: encoders take a byte count of 16-bit samples and return the codes written;
    // decoders return the bytes written; conversions return the count.
    static unsigned ALawEncode(unsigned char* dst, short* src, unsigned srcBytes);
    static unsigned ALawDecode(short* dst, unsigned char const* src, unsigned count);
    static unsigned ULawEncode(unsigned char* dst, short* src, unsigned srcBytes);
    static unsigned ULawDecode(short* dst, unsigned char const* src, unsigned count);
    static unsigned ALawToULaw(unsigned char* dst, unsigned char const* src, unsigned count);
    static unsigned ULawToALaw(unsigned char* dst, unsigned char const* src, unsigned count);
};
