#pragma once
// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s (2 to 5 bits per code). The other side is
// u-law (law 0), A-law (law 1) or 16-bit linear (law 2).
#include <cstdint>

class G726Codec {
public:
    G726Codec() { Reset(); }

    void Reset();
    void SetLaw(int law) { m_law = law; }
    void SetBits(int bits) { m_bits = bits; }
    int GetLaw() const { return m_law; }
    int GetBits() const { return m_bits; }

    int Encode(int input);
    int Decode(int code);

    // Codes are packed least significant bit first from bitOffset. Encode takes 16-bit samples
    // (law 2) or G.711 codes and returns the bits written; Decode writes 16-bit samples (law 2)
    // or G.711 code bytes and returns the bytes written.
    unsigned Encode(uint8_t* codes, int bitOffset, const uint8_t* input, unsigned inputBytes);
    unsigned Decode(void* output, const uint8_t* codes, int bitOffset, unsigned bits);

private:
    int PredictorZero() const;
    int PredictorPole() const;
    int StepSize() const;
    int Quantize(int d, int y) const;
    void Update(int y, int wi, int fi, int dq, int sr, int dqsez);
    int TandemAdjust(int sr, int se, int y, int code) const;

    int32_t m_law = 2;
    int32_t m_bits = 4;
    int32_t m_a[2];
    int32_t m_ap;
    int32_t m_b[6];
    int32_t m_dms, m_dml;
    int32_t m_dq[6];
    int32_t m_pk[2];
    int32_t m_sr[2];
    int32_t m_td;
    int32_t m_yl;
    int32_t m_yu;
};
