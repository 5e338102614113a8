/*
 * Implements G.726 ADPCM on one predictor state shared by both directions. Each sample or code
 * runs the same chain: zero and pole predictions, step size, quantisation or table lookup,
 * reconstruction, then Update. Encoder and decoder therefore stay in step only when they see the
 * same code sequence from the same Reset state. Encode turns a G.711 code or 16-bit sample into a
 * code, and Decode turns a code back into a 16-bit sample or into a G.711 code fitted by
 * TandemAdjust. The buffer forms pack codes least significant bit first and call the per-sample
 * forms in order.
 */
#include "decoding/G726Codec.h"

#include <cstdlib>

#include "decoding/G711.h"

namespace {

// Quantiser decision levels, log-magnitude reconstruction levels, scale-factor multipliers
// W(I) (in 1/512) and rate-change values F(I) of ITU-T G.726 per code size.
struct RateTables {
    // Ascending log-domain decision levels; decisionCount of them split a magnitude into
    // decisionCount + 1 classes, so TableCount gives an index 0..decisionCount.
    const int* decision;
    int decisionCount;
    // Indexed by the whole code (1 << bits entries) and symmetric, so codes c and (1 << bits) - 1
    // - c share a level. An entry of -2048 reconstructs to zero whenever y >> 2 is below 2048;
    // with y = 5120 the log sum is -2048 + 1280 = -768.
    const int* reconstruct;
    // Update moves the fast scale factor by (w - y) >> 5, so entries above the current y raise the
    // step size and entries below it lower it.
    const int* w;
    const int* f;
};

// At 2 bits there is one decision level: codes 0 and 3 are the inner positive and negative levels,
// and codes 1 and 2 are the outer ones.
const int kQ2[] = {261};
const int kR2[] = {116, 365, 365, 116};
const int kW2[] = {-704, 14048, 14048, -704};
const int kF2[] = {0, 0xE00, 0xE00, 0};

const int kQ3[] = {8, 218, 331};
const int kR3[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int kW3[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int kF3[] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

const int kQ4[] = {-124, 80, 178, 246, 300, 349, 400};
const int kR4[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int kW4[] = {-384, 576,  1312, 2048, 3584, 6336, 11360, 35904,
                   35904, 11360, 6336, 3584, 2048, 1312, 576, -384};
const int kF4[] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00,
                   0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

const int kQ5[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
const int kR5[] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                   566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
const int kW5[] = {448,   448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728,  7008,
                   8960,  11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960,  7008,
                   5728,  4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
const int kF5[] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                   0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                   0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

// Returns function-local statics, so the reference stays valid for later calls. Any size other
// than 2, 3 or 5 gets the 4-bit set, the same fallback as EffectiveBits.
const RateTables& TablesFor(int bits) {
    static const RateTables t2{kQ2, 1, kR2, kW2, kF2};
    static const RateTables t3{kQ3, 3, kR3, kW3, kF3};
    static const RateTables t4{kQ4, 7, kR4, kW4, kF4};
    static const RateTables t5{kQ5, 15, kR5, kW5, kF5};
    switch (bits) {
        case 2: return t2;
        case 3: return t3;
        case 5: return t5;
        default: return t4;
    }
}

// Code sizes outside 2..5 are coded as 4 bits (only 2..5 are meaningful).
inline int EffectiveBits(int bits) { return (bits >= 2 && bits <= 5) ? bits : 4; }

// Number of powers of two (1, 2, 4, ... 0x4000) not above val.
inline int PowerCount(int val) {
    // Acts as a bit length capped at 15: PowerCount(0) is 0, PowerCount(1) is 1, and PowerCount(5)
    // is 3.
    int i = 0;
    while (i < 15 && val >= (1 << i)) ++i;
    return i;
}

// Number of table entries not above val.
inline int TableCount(int val, const int* table, int size) {
    int i = 0;
    while (i < size && val >= table[i]) ++i;
    return i;
}

// Product of a predictor coefficient and a value in the 4-bit exponent, 6-bit mantissa
// floating form (sign carried as a negative value).
int FloatMultiply(int an, int srn) {
    int anmag = (an > 0) ? an : ((-an) & 0x1FFF);
    int anexp = PowerCount(anmag) - 6;
    // Normalises the magnitude to a 6-bit mantissa in 32..63. A zero magnitude uses 32 with
    // exponent -6.
    int anmant = (anmag == 0) ? 32 : (anexp >= 0 ? anmag >> anexp : anmag << -anexp);
    // srn holds its exponent in bits 6..9 and its mantissa in bits 0..5. A negative srn, stored as
    // v - 0x400, keeps the low ten bits of v, so these fields read the same for either sign.
    int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    // Adding 0x30 before dropping four bits rounds the product of the two 6-bit mantissas.
    int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
    int retval = (wanexp >= 0) ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
    return ((an ^ srn) < 0) ? -retval : retval;
}

// Quantised difference from its log magnitude and the scale factor; negative results carry
// the sign as value - 0x8000.
int Reconstruct(bool negative, int dqln, int y) {
    int dql = dqln + (y >> 2);
    if (dql < 0) return negative ? -0x8000 : 0;
    int dex = (dql >> 7) & 15;
    int dqt = 128 + (dql & 127);
    // Antilog: dex is the integer part and dqt a 1.7 mantissa. Example: dql 0 gives 16384 >> 14 =
    // 1, and dql 1024 gives dex 8 and 16384 >> 6 = 256.
    int dq = (dqt << 7) >> (14 - dex);
    return negative ? dq - 0x8000 : dq;
}

// Magnitude in the floating form, with the sign as a negative value.
int ToFloat(int mag, bool negative) {
    // Example: mag 5 gives exp 3 and mantissa 320 >> 3 = 40, so v = 192 + 40 = 232. Positive v
    // stays below 0x400, so subtracting 0x400 makes it negative while keeping its low ten bits.
    int exp = PowerCount(mag);
    int v = (exp << 6) + ((mag << 6) >> exp);
    return negative ? v - 0x400 : v;
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void G726Codec::Reset() {
    m_a[0] = m_a[1] = 0;
    m_ap = 0;
    for (int& b : m_b) b = 0;
    m_dms = m_dml = 0;
    // 32 is the floating form of a zero magnitude (exponent 0, mantissa 32).
    for (int& d : m_dq) d = 32;
    m_pk[0] = m_pk[1] = 0;
    m_sr[0] = m_sr[1] = 32;
    m_td = 0;
    // 34816 is 544 << 6, so m_yl >> 6 starts at the lower bound of m_yu.
    m_yl = 34816;
    m_yu = 544;
}

int G726Codec::PredictorZero() const {
    int sezi = 0;
    for (int i = 0; i < 6; ++i) sezi += FloatMultiply(m_b[i] >> 2, m_dq[i]);
    return sezi;
}

int G726Codec::PredictorPole() const {
    return FloatMultiply(m_a[1] >> 2, m_sr[1]) + FloatMultiply(m_a[0] >> 2, m_sr[0]);
}

// At m_ap 256 or more the fast factor is used alone; otherwise the slow factor moves toward it by
// m_ap / 4 in 64ths, with negative steps rounded toward zero. Example: m_yu 1000, m_yl >> 6 = 600
// and m_ap 128 give y = 600 + (400 * 32 >> 6) = 800.
int G726Codec::StepSize() const {
    if (m_ap >= 256) return m_yu;
    int y = m_yl >> 6;
    int dif = m_yu - y;
    int al = m_ap >> 2;
    if (dif > 0)
        y += (dif * al) >> 6;
    else if (dif < 0)
        y += (dif * al + 0x3F) >> 6;
    return y;
}

// Takes a base-2 log of |d| in 1/128 units and subtracts the log step size. Example: d = 100 gives
// exp = PowerCount(50) = 6, mant = (12800 >> 6) & 0x7F = 72, and dl = 840.
int G726Codec::Quantize(int d, int y) const {
    const RateTables& t = TablesFor(EffectiveBits(m_bits));
    int size = t.decisionCount;
    int dqm = std::abs(d);
    int exp = PowerCount(dqm >> 1);
    int mant = ((dqm << 7) >> exp) & 0x7F;
    int dl = (exp << 7) + mant;
    int dln = dl - (y >> 2);
    int i = TableCount(dln, t.decision, size);
    // Negative differences count down from the top: at 4 bits, index 7 becomes code 8 and index 0
    // becomes code 15.
    if (d < 0) return (size << 1) + 1 - i;
    // At 2 bits code 0 is the small positive level; the wider rates never send 0 for d >= 0.
    if (i == 0 && size > 1) return (size << 1) + 1;
    return i;
}

// Call this once per code, after that code's predictions and step size are taken, because it
// advances every piece of state they read.
void G726Codec::Update(int y, int wi, int fi, int dq, int sr, int dqsez) {
    int pk0 = (dqsez < 0) ? 1 : 0;
    int mag = dq & 0x7FFF;

    // Transition detection
    int ylint = m_yl >> 15;
    // The threshold comes from the integer and fraction parts of the slow factor and is capped at
    // 31 << 10 once the integer part passes 9. dqthr is three quarters of it, and a transition is
    // flagged only while a tone is marked.
    int ylfrac = (m_yl >> 10) & 0x1F;
    int thr1 = (32 + ylfrac) << ylint;
    int thr2 = (ylint > 9) ? 31 << 10 : thr1;
    int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    int tr = (m_td != 0 && mag > dqthr) ? 1 : 0;

    // Scale factors
    m_yu = Clamp(y + ((wi - y) >> 5), 544, 5120);
    // m_yu moves 1/32 of the way toward wi, and m_yl moves 1/64 of the way toward 64 * m_yu. That
    // is why StepSize reads m_yl >> 6.
    m_yl += m_yu + ((-m_yl) >> 6);

    int a2p = 0;
    if (tr) {
        m_a[0] = m_a[1] = 0;
        for (int& b : m_b) b = 0;
    } else {
        int pks1 = pk0 ^ m_pk[0];
        // a2 leaks by 1/128. When dqsez is nonzero, it also takes an a1 term limited to
        // -0x100..0xFF, then gains 0x80 if the sign two steps back agrees or loses 0x80 if it does
        // not, saturating at ±12288.
        a2p = m_a[1] - (m_a[1] >> 7);
        if (dqsez != 0) {
            int fa1 = pks1 ? m_a[0] : -m_a[0];
            if (fa1 < -8191)
                a2p -= 0x100;
            else if (fa1 > 8191)
                a2p += 0xFF;
            else
                a2p += fa1 >> 5;
            if (pk0 ^ m_pk[1]) {
                if (a2p <= -12160)
                    a2p = -12288;
                else if (a2p >= 12416)
                    a2p = 12288;
                else
                    a2p -= 0x80;
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        m_a[1] = a2p;

        // a1 leaks by 1/256, moves 192 toward agreement with the previous sign, and is held within
        // ±(15360 - a2). For a2 = 12288 that limit is 3072.
        m_a[0] -= m_a[0] >> 8;
        if (dqsez != 0) m_a[0] += pks1 ? -192 : 192;
        int a1ul = 15360 - a2p;
        m_a[0] = Clamp(m_a[0], -a1ul, a1ul);

        for (int i = 0; i < 6; ++i) {
            // Both dq and the stored values carry their sign in the int sign bit, so the XOR test
            // compares signs across the two forms.
            m_b[i] -= m_b[i] >> (EffectiveBits(m_bits) == 5 ? 9 : 8);
            if (mag) m_b[i] += ((dq ^ m_dq[i]) >= 0) ? 128 : -128;
        }
    }

    for (int i = 5; i > 0; --i) m_dq[i] = m_dq[i - 1];
    // A zero magnitude is stored as 0x20 with its sign, because ToFloat(0) would give 0.
    m_dq[0] = (mag == 0) ? (dq >= 0 ? 0x20 : 0x20 - 0x400) : ToFloat(mag, dq < 0);

    m_sr[1] = m_sr[0];
    if (sr == 0)
        m_sr[0] = 0x20;
    else if (sr > 0)
        m_sr[0] = ToFloat(sr, false);
    else if (sr > -32768)
        m_sr[0] = ToFloat(-sr, true);
    else
        m_sr[0] = 0x20 - 0x400;

    m_pk[1] = m_pk[0];
    m_pk[0] = pk0;

    // Tone detection
    if (tr)
        m_td = 0;
    else
        m_td = (a2p < -11776) ? 1 : 0;

    // Adaptation speed control
    m_dms += (fi - m_dms) >> 5;
    m_dml += (fi * 4 - m_dml) >> 7;
    // m_ap rises toward 0x200 for small steps, tones, or a gap between the two averages, and
    // decays toward 0 otherwise. A transition sets it to 256, so the next StepSize uses m_yu
    // alone.
    if (tr)
        m_ap = 256;
    else if (y < 1536 || m_td == 1 || std::abs(m_dms * 4 - m_dml) >= (m_dml >> 3))
        m_ap += (0x200 - m_ap) >> 4;
    else
        m_ap += (-m_ap) >> 4;
}

// Synchronous coding adjustment: nudges the G.711 output code one step so that re-encoding it
// yields the same ADPCM code, which keeps tandem coding from accumulating error.
int G726Codec::TandemAdjust(int sr, int se, int y, int code) const {
    // Flipping the sign bit orders codes by signal value: at 4 bits, code 8 becomes 0, code 15
    // becomes 7 and code 7 becomes 15.
    int sign = 1 << (EffectiveBits(m_bits) - 1);
    if (sr <= -32768) sr = -1;
    // sr is 14-bit here; values at or below -32768 become -1 before being scaled by 4 back to a
    // 16-bit sample.
    int lin = Clamp(sr * 4, -32768, 32767);
    bool ulaw = m_law == 0;
    int sp = ulaw ? G711::ULawEncode(static_cast<short>(lin))
                  : G711::ALawEncode(static_cast<short>(lin));
    int dx = ((ulaw ? G711::ULawDecode(static_cast<unsigned char>(sp))
                    : G711::ALawDecode(static_cast<unsigned char>(sp))) >> 2) - se;
    int id = Quantize(dx, y);
    if (id == code) return sp;
    int im = code ^ sign;
    int imx = id ^ sign;
    int sd;
    if (ulaw) {
        // If the re-quantised code is too high, the u-law code steps to the next lower level; if
        // too low, to the next higher one. 0x00 and 0x80 stay as they are, and 0xFF and 0x7F step
        // across the sign.
        if (imx > im) {  // next lower value
            if (sp & 0x80)
                sd = (sp == 0xFF) ? 0x7E : sp + 1;
            else
                sd = (sp == 0) ? 0 : sp - 1;
        } else {  // next higher value
            if (sp & 0x80)
                sd = (sp == 0x80) ? 0x80 : sp - 1;
            else
                sd = (sp == 0x7F) ? 0xFE : sp + 1;
        }
    } else {
        // The A-law code is XORed with 0x55 so that adding or subtracting one moves a single
        // level. 0xD5 and 0x55 step across the sign, and 0x2A and 0xAA stay as they are.
        if (imx > im) {
            if (sp & 0x80)
                sd = (sp == 0xD5) ? 0x55 : ((sp ^ 0x55) - 1) ^ 0x55;
            else
                sd = (sp == 0x2A) ? 0x2A : ((sp ^ 0x55) + 1) ^ 0x55;
        } else {
            if (sp & 0x80)
                sd = (sp == 0xAA) ? 0xAA : ((sp ^ 0x55) + 1) ^ 0x55;
            else
                sd = (sp == 0x55) ? 0xD5 : ((sp ^ 0x55) - 1) ^ 0x55;
        }
    }
    return sd & 0xFF;
}

int G726Codec::Encode(int input) {
    int bits = EffectiveBits(m_bits);
    const RateTables& t = TablesFor(bits);
    int sl;
    if (m_law == 0)
        sl = G711::ULawDecode(static_cast<unsigned char>(input)) >> 2;
    else if (m_law == 1)
        sl = G711::ALawDecode(static_cast<unsigned char>(input)) >> 2;
    else
        sl = static_cast<int16_t>(input) >> 2;

    int sezi = PredictorZero();
    int sez = sezi >> 1;
    // sez keeps the zero-predictor part alone, so dqsez = dq + sez leaves out the pole prediction.
    int se = (sezi + PredictorPole()) >> 1;
    int y = StepSize();
    int code = Quantize(sl - se, y);
    int dq = Reconstruct((code & (1 << (bits - 1))) != 0, t.reconstruct[code], y);
    int sr = (dq < 0) ? se - (dq & 0x7FFF) : se + dq;
    int dqsez = sr - se + sez;
    Update(y, t.w[code], t.f[code], dq, sr, dqsez);
    return code;
}

int G726Codec::Decode(int code) {
    int bits = EffectiveBits(m_bits);
    const RateTables& t = TablesFor(bits);
    code &= (1 << bits) - 1;
    int sezi = PredictorZero();
    int sez = sezi >> 1;
    int se = (sezi + PredictorPole()) >> 1;
    int y = StepSize();
    int dq = Reconstruct((code & (1 << (bits - 1))) != 0, t.reconstruct[code], y);
    int sr = (dq < 0) ? se - (dq & 0x7FFF) : se + dq;
    int dqsez = sr - se + sez;
    Update(y, t.w[code], t.f[code], dq, sr, dqsez);
    // Clamps to 14 bits and scales to 16, so 8191 becomes 32764.
    if (m_law == 2) return Clamp(sr, -8192, 8191) * 4;
    return TandemAdjust(sr, se, y, code);
}

unsigned G726Codec::Encode(uint8_t* codes, int bitOffset, const uint8_t* input,
                           unsigned inputBytes) {
    int bits = EffectiveBits(m_bits);
    unsigned count = (m_law == 2) ? inputBytes / 2 : inputBytes;
    uint8_t* out = codes + bitOffset / 8;
    // Bits are set or cleared one at a time, so bits outside the written range keep their values.
    // Example: bitOffset 13 starts at bit 5 of byte 1, and a 4-bit code fills bits 5..7 there and
    // bit 0 of byte 2.
    int bit = bitOffset & 7;
    for (unsigned i = 0; i < count; ++i) {
        int value = (m_law == 2) ? int16_t(input[2 * i] | (input[2 * i + 1] << 8)) : input[i];
        unsigned code = static_cast<unsigned>(Encode(value));
        for (int k = 0; k < bits; ++k) {
            uint8_t mask = static_cast<uint8_t>(1u << bit);
            if (code & (1u << k))
                *out |= mask;
            else
                *out &= static_cast<uint8_t>(~mask);
            if (++bit == 8) {
                bit = 0;
                ++out;
            }
        }
    }
    return count * unsigned(bits);
}

unsigned G726Codec::Decode(void* output, const uint8_t* codes, int bitOffset, unsigned bits) {
    int size = EffectiveBits(m_bits);
    unsigned count = bits / unsigned(size);
    const uint8_t* in = codes + bitOffset / 8;
    unsigned bit = unsigned(bitOffset & 7);
    uint8_t* out = static_cast<uint8_t*>(output);
    for (unsigned i = 0; i < count; ++i) {
        // Up to 5 bits starting at `bit` span at most two bytes.
        unsigned window = in[0];
        // The second byte is read only when the code crosses into it; bit 6 with 4-bit codes needs
        // bits 6..9.
        if (bit + unsigned(size) > 8) window |= unsigned(in[1]) << 8;
        int code = int((window >> bit) & ((1u << size) - 1));
        bit += unsigned(size);
        in += bit / 8;
        bit &= 7;
        int value = Decode(code);
        if (m_law == 2) {
            int16_t s = static_cast<int16_t>(value);
            out[2 * i] = static_cast<uint8_t>(s & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        } else {
            out[i] = static_cast<uint8_t>(value);
        }
    }
    return (m_law == 2) ? 2 * count : count;
}
