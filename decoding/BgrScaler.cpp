#include "decoding/BgrScaler.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/common.h>
#include <libswscale/swscale.h>
}

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The library's colour conversion works on samples scaled by 8 (11 bits) in 16-bit lanes,
// multiplying by coefficients in 1/8192ths and keeping the high half of each product.
struct Coefficients {
    int16_t yOffset, y, vr, ub, ug, vg;
};

// Its coefficients, from its own table for the default colourspace, as its set-up rounds them.
Coefficients MakeCoefficients(bool fullRange) {
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    int64_t cy = 1 << 16, oy = 0;
    int64_t crv = table[0], cbu = table[1], cgu = -table[2], cgv = -table[3];
    if (fullRange) {
        crv = crv * 224 / 255;
        cbu = cbu * 224 / 255;
        cgu = cgu * 224 / 255;
        cgv = cgv * 224 / 255;
    } else {
        cy = cy * 255 / 219;
        oy = int64_t(16) << 16;
    }
    auto toInt16 = [](int64_t v) { return int16_t((v * 8192 + 32768) >> 16); };
    return {int16_t((oy * 8 + 32768) >> 16), toInt16(cy), toInt16(crv), toInt16(cbu), toInt16(cgu), toInt16(cgv)};
}

const Coefficients& CoefficientsFor(bool fullRange) {
    static const Coefficients limited = MakeCoefficients(false), full = MakeCoefficients(true);
    return fullRange ? full : limited;
}

inline int MulHigh(int a, int b) { return (a * b) >> 16; }

void ConvertScalar(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr, uint32_t* xrgb, int from,
                   int width, const Coefficients& k, int yRound, int cRound) {
    for (int x = from; x < width; ++x) {
        const int luma = MulHigh((y[x] << 1) + yRound - k.yOffset, k.y);
        const int cb = (u[x >> 1] << 1) + cRound - 1024;
        const int cr = (v[x >> 1] << 1) + cRound - 1024;
        const uint8_t b = uint8_t(av_clip_uint8(luma + MulHigh(cb, k.ub)));
        const uint8_t g = uint8_t(av_clip_uint8(luma + MulHigh(cb, k.ug) + MulHigh(cr, k.vg)));
        const uint8_t r = uint8_t(av_clip_uint8(luma + MulHigh(cr, k.vr)));
        bgr[3 * x] = b;
        bgr[3 * x + 1] = g;
        bgr[3 * x + 2] = r;
        if (xrgb) xrgb[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

#if defined(__x86_64__)
// 32 pixels a step: the same arithmetic in 16-bit lanes, then B, G and R bytes woven into
// packed triples one 16-pixel lane at a time.
__attribute__((target("avx2"))) int ConvertAvx2(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr,
                                                uint32_t* xrgb, int width, const Coefficients& k, int yRound,
                                                int cRound) {
    const __m256i yBias = _mm256_set1_epi16(int16_t(yRound - k.yOffset));
    const __m256i cBias = _mm256_set1_epi16(int16_t(cRound - 1024));
    const __m256i cy = _mm256_set1_epi16(k.y), cvr = _mm256_set1_epi16(k.vr), cub = _mm256_set1_epi16(k.ub);
    const __m256i cug = _mm256_set1_epi16(k.ug), cvg = _mm256_set1_epi16(k.vg);
    const __m256i filler = _mm256_set1_epi8(-1);
    // Output bytes 0-15, 16-31 and 32-47 of 16 pixels, each gathered from the B, G and R
    // bytes (-1: none).
    const __m256i b0 = _mm256_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5, 0, -1, -1, 1, -1,
                                        -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
    const __m256i g0 = _mm256_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1, -1,
                                        1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
    const __m256i r0 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1,
                                        -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m256i b1 = _mm256_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1, -1, -1, 6, -1,
                                        -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
    const __m256i g1 = _mm256_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, 5, -1, -1, 6,
                                        -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
    const __m256i r1 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, -1, 5, -1, -1,
                                        6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
    const __m256i b2 = _mm256_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, 11,
                                        -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    const __m256i g2 = _mm256_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, 11,
                                        -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
    const __m256i r2 = _mm256_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, 10, -1, -1,
                                        11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
    // The last whole step ends at the row's end, overlapping the one before it (the same
    // pixels twice): the plain path is left an odd width's last pixel at most.
    for (int x = 0; x < width;) {
        if (x + 32 > width) {
            if (width < 32)
                return 0;
            x = (width - 32) & ~1;
        }
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x + 16));
        const __m256i cb = _mm256_add_epi16(
            _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2)), 1), cBias);
        const __m256i cr = _mm256_add_epi16(
            _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2)), 1), cBias);
        const __m256i l0 = _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_slli_epi16(y0, 1), yBias), cy);
        const __m256i l1 = _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_slli_epi16(y1, 1), yBias), cy);
        // Chroma terms of pixels 0-7, 8-15 | 16-23, 24-31 need samples 0-3, 4-7 | 8-11, 12-15,
        // each twice: order the 64-bit groups so each lane's low and high halves hold them.
        const __m256i ub = _mm256_permute4x64_epi64(_mm256_mulhi_epi16(cb, cub), 0xD8);
        const __m256i vr = _mm256_permute4x64_epi64(_mm256_mulhi_epi16(cr, cvr), 0xD8);
        const __m256i gt = _mm256_permute4x64_epi64(
            _mm256_add_epi16(_mm256_mulhi_epi16(cb, cug), _mm256_mulhi_epi16(cr, cvg)), 0xD8);
        const __m256i ub0 = _mm256_unpacklo_epi16(ub, ub), ub1 = _mm256_unpackhi_epi16(ub, ub);
        const __m256i vr0 = _mm256_unpacklo_epi16(vr, vr), vr1 = _mm256_unpackhi_epi16(vr, vr);
        const __m256i g0t = _mm256_unpacklo_epi16(gt, gt), g1t = _mm256_unpackhi_epi16(gt, gt);
        // Packing interleaves the lanes (0-7, 16-23 | 8-15, 24-31): put them back in order.
        const __m256i bb = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_add_epi16(l0, ub0), _mm256_add_epi16(l1, ub1)), 0xD8);
        const __m256i gg = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_add_epi16(l0, g0t), _mm256_add_epi16(l1, g1t)), 0xD8);
        const __m256i rr = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_add_epi16(l0, vr0), _mm256_add_epi16(l1, vr1)), 0xD8);
        const __m256i o0 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bb, b0), _mm256_shuffle_epi8(gg, g0)),
                                           _mm256_shuffle_epi8(rr, r0));
        const __m256i o1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bb, b1), _mm256_shuffle_epi8(gg, g1)),
                                           _mm256_shuffle_epi8(rr, r1));
        const __m256i o2 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bb, b2), _mm256_shuffle_epi8(gg, g2)),
                                           _mm256_shuffle_epi8(rr, r2));
        uint8_t* out = bgr + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(o0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(o1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_castsi256_si128(o2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm256_extracti128_si256(o0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64), _mm256_extracti128_si256(o1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 80), _mm256_extracti128_si256(o2, 1));
        if (xrgb) {
            // B,G,R,filler words; the unpacks work within 16-pixel lanes, so each result holds
            // four pixels of either lane and the lane swaps put them back in order.
            const __m256i bgL = _mm256_unpacklo_epi8(bb, gg), bgH = _mm256_unpackhi_epi8(bb, gg);
            const __m256i rfL = _mm256_unpacklo_epi8(rr, filler), rfH = _mm256_unpackhi_epi8(rr, filler);
            const __m256i p0 = _mm256_unpacklo_epi16(bgL, rfL), p1 = _mm256_unpackhi_epi16(bgL, rfL);
            const __m256i p2 = _mm256_unpacklo_epi16(bgH, rfH), p3 = _mm256_unpackhi_epi16(bgH, rfH);
            __m256i* words = reinterpret_cast<__m256i*>(xrgb + x);
            _mm256_storeu_si256(words, _mm256_permute2x128_si256(p0, p1, 0x20));
            _mm256_storeu_si256(words + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
            _mm256_storeu_si256(words + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
            _mm256_storeu_si256(words + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
        }
        x += 32;
        if (x >= (width & ~1))
            return x;
    }
    return width;
}

bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#else
bool HasAvx2() { return false; }
#endif

// The library rounds differently on its two vertical paths: a two-row blend truncates twice; a
// longer filter starts from half a sample and truncates once per tap it multiplies. In eighths
// of a sample, as the conversion adds them.
void RoundingFor(int cropHeight, int outHeight, bool blend, int* yRound, int* cRound) {
    if (!blend && outHeight > cropHeight) {
        *yRound = -1;
        *cRound = -1;
        return;
    }
    auto taps = [&](double sourceRows) {
        return (outHeight < sourceRows ? 2.0 * sourceRows / outHeight : 2.0) + (blend ? 2.0 : 0.0);
    };
    *yRound = int(std::lround(4 - taps(cropHeight) / 2));
    *cRound = int(std::lround(4 - taps((cropHeight + 1) / 2) / 2));
}

void ConvertRow(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr, uint32_t* xrgb, int width,
                const Coefficients& k, int yRound, int cRound, bool vectorised) {
    int x = 0;
#if defined(__x86_64__)
    if (vectorised && HasAvx2()) x = ConvertAvx2(y, u, v, bgr, xrgb, width, k, yRound, cRound);
#else
    (void)vectorised;
#endif
    ConvertScalar(y, u, v, bgr, xrgb, x, width, k, yRound, cRound);
}

}  // namespace

void ConvertYuv422RowToBgr(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr, uint32_t* xrgb,
                           int width, bool fullRange, int yRound, int cRound, bool vectorised) {
    ConvertRow(y, u, v, bgr, xrgb, width, CoefficientsFor(fullRange), yRound, cRound, vectorised);
}

BgrScaler::~BgrScaler() { sws_freeContext(m_sws); }

bool BgrScaler::Serves(int cropWidth, int cropHeight, int outWidth, int outHeight, bool blendFields) {
    // The library interpolates chroma across every pixel of odd-width rows; a picture as tall
    // as its source is converted row by row without a vertical filter, with chroma taken from
    // the nearest rows. Neither is what is reproduced here, nor are reductions beyond 8 to 1.
    return HasAvx2() && cropWidth >= 8 && cropHeight >= 8 && outWidth >= 2 && outWidth % 2 == 0 && outHeight >= 2 &&
           (blendFields || outHeight != cropHeight) && cropHeight <= 8 * int64_t(outHeight);
}

SwsContext* NewBilinearScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat,
                              bool blendFields, bool srcFullRange, bool dstFullRange) {
    // De-interlacing is a vertical (1 2 1) / 4 blend folded into the scaler's own filter, so
    // the conversion stays one pass.
    SwsFilter blend{};
    SwsVector* taps = nullptr;
    if (blendFields) {
        taps = sws_allocVec(3);
        if (!taps) return nullptr;
        taps->coeff[0] = 0.25;
        taps->coeff[1] = 0.5;
        taps->coeff[2] = 0.25;
        blend.lumV = blend.chrV = taps;
    }
    SwsContext* sws = sws_getContext(srcWidth, srcHeight, AVPixelFormat(srcFormat), dstWidth, dstHeight,
                                     AVPixelFormat(dstFormat), SWS_BILINEAR, blendFields ? &blend : nullptr, nullptr,
                                     nullptr);
    sws_freeVec(taps);
    if (!sws) return nullptr;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws, coefficients, srcFullRange, coefficients, dstFullRange, 0, 1 << 16, 1 << 16);
    return sws;
}

bool BgrScaler::Convert(const uint8_t* const planes[3], const int pitches[3], int cropWidth, int cropHeight,
                        bool fullRange, bool blendFields, uint8_t* bgr, int pitch, int outWidth, int outHeight,
                        uint32_t* xrgb, int xrgbPitch) {
    if (!Serves(cropWidth, cropHeight, outWidth, outHeight, blendFields)) return false;
    const int key[6] = {cropWidth, cropHeight, outWidth, outHeight, fullRange, blendFields};
    if (!m_sws || !std::equal(key, key + 6, m_key)) {
        sws_freeContext(m_sws);
        // Samples stay in the source's range; the conversion accounts for it.
        m_sws = NewBilinearScaler(cropWidth, cropHeight, AV_PIX_FMT_YUV420P, outWidth, outHeight,
                                  AV_PIX_FMT_YUV422P10, blendFields, fullRange, fullRange);
        std::fill(m_key, m_key + 6, -1);
        if (!m_sws) return false;
        RoundingFor(cropHeight, outHeight, blendFields, &m_yRound, &m_cRound);
        std::copy(key, key + 6, m_key);
    }
    // The picture goes through the scaler a band of source rows at a time, and each band's rows
    // are converted while they are still in the cache. The scaler's rows of a band all land at
    // the top of one small buffer, used again for every band: whole, the 10-bit planes would
    // go out to memory and back. A band yields the rows whose filter ends in it, plus, at the
    // picture's edges, those whose filter is clamped there: at most (band + 2 chroma filter
    // lengths) rows' worth. The buffer holds twice that, as the library gives no bound itself.
    constexpr int kBand = 32;
    const int taps = 2 * ((cropHeight + outHeight - 1) / outHeight) + 2 + (blendFields ? 2 : 0);
    const int capacity =
        int(std::min<int64_t>(outHeight, 2 * (int64_t(kBand) + 2 * taps) * outHeight / cropHeight + 16));
    // 10-bit samples keep the library's vertical filter close to the precision its packed
    // output works at (8-bit ones cost about 3 dB against it). The scaler writes its rows in
    // whole vector widths: room after every row.
    const int lumaPitch = FFALIGN(outWidth * 2 + 64, 64), chromaPitch = FFALIGN(outWidth + 64, 64);
    const size_t bytes = (size_t(lumaPitch) + 2 * size_t(chromaPitch)) * capacity + 128;
    if (m_planes.size() < bytes) m_planes.resize(bytes);
    uint8_t* const base = m_planes.data() + (-reinterpret_cast<uintptr_t>(m_planes.data()) & 63);
    uint8_t* const ring[3] = {base, base + size_t(lumaPitch) * capacity,
                              base + (size_t(lumaPitch) + chromaPitch) * capacity};
    const int outPitches[4] = {lumaPitch, chromaPitch, chromaPitch, 0};
    const Coefficients& k = CoefficientsFor(fullRange);
    auto samples = [](const uint8_t* row) { return reinterpret_cast<const uint16_t*>(row); };
    int converted = 0;
    for (int top = 0; top < cropHeight; top += kBand) {
        const uint8_t* in[4] = {planes[0] + int64_t(top) * pitches[0], planes[1] + int64_t(top / 2) * pitches[1],
                                planes[2] + int64_t(top / 2) * pitches[2], nullptr};
        const int inPitches[4] = {pitches[0], pitches[1], pitches[2], 0};
        // The scaler addresses its next row, `converted`, from the planes' origin.
        uint8_t* out[4] = {ring[0] - intptr_t(converted) * lumaPitch, ring[1] - intptr_t(converted) * chromaPitch,
                           ring[2] - intptr_t(converted) * chromaPitch, nullptr};
        const int rows = sws_scale(m_sws, in, inPitches, top, std::min(kBand, cropHeight - top), out, outPitches);
        if (rows < 0 || rows > capacity || converted + rows > outHeight) return false;
        for (int i = 0; i < rows; ++i, ++converted)
            ConvertRow(samples(ring[0] + size_t(i) * lumaPitch), samples(ring[1] + size_t(i) * chromaPitch),
                       samples(ring[2] + size_t(i) * chromaPitch), bgr + int64_t(converted) * pitch,
                       xrgb ? reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(xrgb) +
                                                          int64_t(converted) * xrgbPitch)
                            : nullptr,
                       outWidth, k, m_yRound, m_cRound, true);
    }
    return converted == outHeight;
}
