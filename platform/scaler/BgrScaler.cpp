#include "platform/scaler/BgrScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/scaler/Cpu.h"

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
        if (bgr) {
            bgr[3 * x] = b;
            bgr[3 * x + 1] = g;
            bgr[3 * x + 2] = r;
        }
        if (xrgb) xrgb[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

#if defined(__x86_64__)
// The conversion's constants in vector form.
struct PixelConstants {
    __m256i cy, cvr, cub, cug, cvg, filler;
    __m256i b0, g0, r0, b1, g1, r1, b2, g2, r2;
};

__attribute__((target("avx2"), always_inline)) inline PixelConstants MakePixelConstants(const Coefficients& k) {
    PixelConstants c;
    c.cy = _mm256_set1_epi16(k.y);
    c.cvr = _mm256_set1_epi16(k.vr);
    c.cub = _mm256_set1_epi16(k.ub);
    c.cug = _mm256_set1_epi16(k.ug);
    c.cvg = _mm256_set1_epi16(k.vg);
    c.filler = _mm256_set1_epi8(-1);
    // Output bytes 0-15, 16-31 and 32-47 of 16 pixels, each gathered from the B, G and R
    // bytes (-1: none).
    c.b0 = _mm256_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5, 0, -1, -1, 1, -1, -1, 2, -1, -1,
                            3, -1, -1, 4, -1, -1, 5);
    c.g0 = _mm256_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1, -1, 1, -1, -1, 2,
                            -1, -1, 3, -1, -1, 4, -1, -1);
    c.r0 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1, -1, 1, -1, -1,
                            2, -1, -1, 3, -1, -1, 4, -1);
    c.b1 = _mm256_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1, -1, -1, 6, -1, -1, 7, -1, -1,
                            8, -1, -1, 9, -1, -1, 10, -1);
    c.g1 = _mm256_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, 5, -1, -1, 6, -1, -1, 7, -1,
                            -1, 8, -1, -1, 9, -1, -1, 10);
    c.r1 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, -1, 5, -1, -1, 6, -1, -1, 7,
                            -1, -1, 8, -1, -1, 9, -1, -1);
    c.b2 = _mm256_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, 11, -1, -1, 12, -1,
                            -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    c.g2 = _mm256_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, 11, -1, -1, 12,
                            -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
    c.r2 = _mm256_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, 10, -1, -1, 11, -1, -1,
                            12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
    return c;
}

// 32 pixels from their luma (two vectors of 16) and their 16 chroma pairs, all at 11 bits
// with the offsets already taken off: the conversion's arithmetic in 16-bit lanes, then B, G
// and R bytes woven into packed triples one 16-pixel lane at a time.
__attribute__((target("avx2"), always_inline)) inline void PutPixels(__m256i y0, __m256i y1, __m256i cb, __m256i cr,
                                                                     const PixelConstants& c, uint8_t* out,
                                                                     uint32_t* words) {
    const __m256i l0 = _mm256_mulhi_epi16(y0, c.cy);
    const __m256i l1 = _mm256_mulhi_epi16(y1, c.cy);
    // Chroma terms of pixels 0-7, 8-15 | 16-23, 24-31 need samples 0-3, 4-7 | 8-11, 12-15,
    // each twice: order the 64-bit groups so each lane's low and high halves hold them.
    const __m256i ub = _mm256_permute4x64_epi64(_mm256_mulhi_epi16(cb, c.cub), 0xD8);
    const __m256i vr = _mm256_permute4x64_epi64(_mm256_mulhi_epi16(cr, c.cvr), 0xD8);
    const __m256i gt =
        _mm256_permute4x64_epi64(_mm256_add_epi16(_mm256_mulhi_epi16(cb, c.cug), _mm256_mulhi_epi16(cr, c.cvg)), 0xD8);
    const __m256i ub0 = _mm256_unpacklo_epi16(ub, ub), ub1 = _mm256_unpackhi_epi16(ub, ub);
    const __m256i vr0 = _mm256_unpacklo_epi16(vr, vr), vr1 = _mm256_unpackhi_epi16(vr, vr);
    const __m256i g0t = _mm256_unpacklo_epi16(gt, gt), g1t = _mm256_unpackhi_epi16(gt, gt);
    // Packing interleaves the lanes: pixels 0-7, 16-23 | 8-15, 24-31.
    const __m256i pb = _mm256_packus_epi16(_mm256_add_epi16(l0, ub0), _mm256_add_epi16(l1, ub1));
    const __m256i pg = _mm256_packus_epi16(_mm256_add_epi16(l0, g0t), _mm256_add_epi16(l1, g1t));
    const __m256i pr = _mm256_packus_epi16(_mm256_add_epi16(l0, vr0), _mm256_add_epi16(l1, vr1));
    if (out) {
        // Triples are woven within lanes of 16 pixels in order.
        const __m256i bb = _mm256_permute4x64_epi64(pb, 0xD8);
        const __m256i gg = _mm256_permute4x64_epi64(pg, 0xD8);
        const __m256i rr = _mm256_permute4x64_epi64(pr, 0xD8);
        const __m256i o0 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(bb, c.b0), _mm256_shuffle_epi8(gg, c.g0)), _mm256_shuffle_epi8(rr, c.r0));
        const __m256i o1 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(bb, c.b1), _mm256_shuffle_epi8(gg, c.g1)), _mm256_shuffle_epi8(rr, c.r1));
        const __m256i o2 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(bb, c.b2), _mm256_shuffle_epi8(gg, c.g2)), _mm256_shuffle_epi8(rr, c.r2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(o0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(o1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_castsi256_si128(o2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm256_extracti128_si256(o0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64), _mm256_extracti128_si256(o1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 80), _mm256_extracti128_si256(o2, 1));
    }
    if (words) {
        // B,G,R,filler words straight from the packed order: the byte unpacks give pixels
        // 0-7 | 8-15 and 16-23 | 24-31, the word unpacks four of them a lane, and each half goes
        // to its place by itself (a store, where a lane swap would take the shuffle unit the
        // rest of the conversion is waiting on).
        const __m256i bgL = _mm256_unpacklo_epi8(pb, pg), bgH = _mm256_unpackhi_epi8(pb, pg);
        const __m256i rfL = _mm256_unpacklo_epi8(pr, c.filler), rfH = _mm256_unpackhi_epi8(pr, c.filler);
        const __m256i q[4] = {_mm256_unpacklo_epi16(bgL, rfL), _mm256_unpackhi_epi16(bgL, rfL),
                              _mm256_unpacklo_epi16(bgH, rfH), _mm256_unpackhi_epi16(bgH, rfH)};
        // q[0], q[1]: pixels 0-3, 4-7 | 8-11, 12-15; q[2], q[3]: the same 16 further on.
        for (int k = 0; k < 4; ++k) {
            uint32_t* at = words + (k < 2 ? 4 * k : 16 + 4 * (k - 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(q[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 8), _mm256_extracti128_si256(q[k], 1));
        }
    }
}

__attribute__((target("avx2"), always_inline)) inline __m256i Widen(const uint16_t* p, __m256i bias) {
    return _mm256_add_epi16(_mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 1), bias);
}

// 32 pixels a step from 10-bit rows. The last whole step ends at the row's end, overlapping
// the one before it (the same pixels twice): the plain path is left an odd width's last pixel
// at most.
__attribute__((target("avx2"))) int ConvertAvx2(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr,
                                                uint32_t* xrgb, int width, const Coefficients& k, int yRound,
                                                int cRound) {
    const PixelConstants c = MakePixelConstants(k);
    const __m256i yBias = _mm256_set1_epi16(int16_t(yRound - k.yOffset));
    const __m256i cBias = _mm256_set1_epi16(int16_t(cRound - 1024));
    for (int x = 0; x < width;) {
        if (x + 32 > width) {
            if (width < 32)
                return 0;
            x = (width - 32) & ~1;
        }
        PutPixels(Widen(y + x, yBias), Widen(y + x + 16, yBias), Widen(u + x / 2, cBias), Widen(v + x / 2, cBias), c,
                  bgr ? bgr + 3 * x : nullptr, xrgb ? xrgb + x : nullptr);
        x += 32;
        if (x >= (width & ~1))
            return x;
    }
    return width;
}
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

// ---- The one-pass scaler ----
//
// Where every output sample of a row takes at most eight neighbouring source samples (the
// picture is widened, or narrowed to no less than about a third), libswscale's two passes and
// the colour conversion are done here in one: each source row is scaled across once, into a
// ring of rows that stays in the cache, and each output row is filtered down from those rows
// and converted in the same loop. The filters are built as the library builds its bilinear
// ones, and the rows are filtered with the arithmetic of its packed output (15-bit horizontal
// samples, vertical taps multiplied and truncated one by one, or its two-row blend), so the
// pixels are the library's.

// A filter: per output sample the first source sample and `taps` coefficients in 1/one
// steps. libraryTaps: the length the library gives it, which picks its vertical code path.
struct ScaleFilter {
    int taps = 0, libraryTaps = 0;
    std::vector<int> first;
    std::vector<int16_t> coef;
};

int FloorLog2(int v) {
    int n = 0;
    while (v > 1) v >>= 1, ++n;
    return n;
}

int64_t RoundedDiv(int64_t a, int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

// Samples sit at their centres, the triangle widens with a reduction, the (1 2 1) / 4 blend
// is convolved in, nearly empty ends are trimmed, taps past the edges fold onto the edge
// sample, and the rounding error of each coefficient is carried into the next.
bool BuildBilinearFilter(int srcSize, int dstSize, bool blend, int one, int align, ScaleFilter* out) {
    if (srcSize < 2 || dstSize < 1) return false;
    const int64_t inc = ((int64_t(srcSize) << 16) + (dstSize >> 1)) / dstSize;
    const int64_t fone = int64_t(1) << (54 - std::min(FloorLog2(srcSize / dstSize), 8));
    std::vector<int> first(dstSize);
    std::vector<int64_t> f;
    int size;
    if (std::llabs(inc - 0x10000) < 10) {
        size = 1;
        f.assign(dstSize, fone);
        for (int i = 0; i < dstSize; ++i) first[i] = i;
    } else {
        size = inc <= 0x10000 ? 3 : 1 + (2 * srcSize + dstSize - 1) / dstSize;
        size = std::max(1, std::min(size, srcSize - 2));
        f.assign(size_t(dstSize) * size, 0);
        // Output centres in source samples, in units of 2^-17.
        int64_t at = inc - 0x10000;
        for (int i = 0; i < dstSize; ++i, at += 2 * inc) {
            int64_t xx = (at - (size - 2) * int64_t(0x10000)) / 0x20000;
            first[i] = int(xx);
            for (int j = 0; j < size; ++j, ++xx) {
                int64_t d = std::llabs(xx * 0x20000 - at) << 13;
                if (inc > 0x10000) d = d * dstSize / srcSize;
                f[size_t(i) * size + j] = std::max<int64_t>(0, (int64_t(1) << 30) - d) * (fone >> 30);
            }
        }
    }
    const int size2 = size + (blend ? 2 : 0);
    std::vector<int64_t> f2(size_t(dstSize) * size2, 0);
    static const double kBlend[3] = {0.25, 0.5, 0.25};
    for (int i = 0; i < dstSize; ++i) {
        int64_t* row = &f2[size_t(i) * size2];
        for (int j = 0; j < size; ++j) {
            if (blend) {
                for (int k = 0; k < 3; ++k)
                    row[k + j] = int64_t(double(row[k + j]) + kBlend[k] * double(f[size_t(i) * size + j]));
            } else {
                row[j] = f[size_t(i) * size + j];
            }
        }
        first[i] += (size - 1) / 2 - (size2 - 1) / 2;
    }
    // Trim: leading taps while they add up to almost nothing (keeping the starts in order),
    // and the trailing ones of the output that needs the most.
    const double cutOff = 0.002 * double(fone);
    int minSize = 0;
    for (int i = dstSize - 1; i >= 0; --i) {
        int64_t* row = &f2[size_t(i) * size2];
        int64_t sum = 0;
        for (int j = 0; j < size2; ++j) {
            sum += std::llabs(row[0]);
            if (double(sum) > cutOff) break;
            if (i < dstSize - 1 && first[i] >= first[i + 1]) break;
            std::copy(row + 1, row + size2, row);
            row[size2 - 1] = 0;
            ++first[i];
        }
        int kept = size2;
        sum = 0;
        for (int j = size2 - 1; j > 0; --j) {
            sum += std::llabs(row[j]);
            if (double(sum) > cutOff) break;
            --kept;
        }
        minSize = std::max(minSize, kept);
    }
    if (minSize == 1 && align == 2) align = 1;
    const int size3 = (minSize + align - 1) & ~(align - 1);
    std::vector<int64_t> f3(size_t(dstSize) * size3, 0);
    for (int i = 0; i < dstSize; ++i) {
        int64_t* row = &f3[size_t(i) * size3];
        for (int j = 0; j < size3 && j < size2; ++j) row[j] = f2[size_t(i) * size2 + j];
        if (first[i] < 0) {
            for (int j = 1; j < size3; ++j) {
                const int left = std::max(j + first[i], 0);
                row[left] += row[j];
                row[j] = 0;
            }
            first[i] = 0;
        }
        if (first[i] + size3 > srcSize) {
            const int shift = first[i] + std::min(size3 - srcSize, 0);
            int64_t past = 0;
            for (int j = size3 - 1; j >= 0; --j)
                if (first[i] + j >= srcSize) past += row[j], row[j] = 0;
            for (int j = size3 - 1; j >= 0; --j) row[j] = j < shift ? 0 : row[j - shift];
            first[i] -= shift;
            const int edge = srcSize - 1 - first[i];
            if (edge < 0 || edge >= size3) return false;
            row[edge] += past;
        }
        if (first[i] < 0 || first[i] >= srcSize) return false;
    }
    // Normalise each output to `one`, then keep only the span of non-zero taps (a two-tap
    // filter keeps the library's own layout: its two-row path rounds by position).
    std::vector<int> coef(f3.size());
    int taps = 1;
    std::vector<int> lead(dstSize, 0);
    for (int i = 0; i < dstSize; ++i) {
        const int64_t* row = &f3[size_t(i) * size3];
        int64_t sum = 0;
        for (int j = 0; j < size3; ++j) sum += row[j];
        sum = (sum + one / 2) / one;
        if (!sum) sum = 1;
        int64_t error = 0;
        int lo = size3, hi = -1;
        for (int j = 0; j < size3; ++j) {
            const int64_t v = row[j] + error;
            const int64_t c = RoundedDiv(v, sum);
            if (c < INT16_MIN || c > INT16_MAX) return false;
            coef[size_t(i) * size3 + j] = int(c);
            error = v - c * sum;
            if (c) lo = std::min(lo, j), hi = j;
        }
        if (hi < 0 || size3 <= 2) lo = 0, hi = size3 - 1;
        lead[i] = lo;
        taps = std::max(taps, hi - lo + 1);
    }
    out->taps = taps;
    out->libraryTaps = size3;
    out->first.assign(dstSize, 0);
    out->coef.assign(size_t(dstSize) * taps, 0);
    for (int i = 0; i < dstSize; ++i) {
        const int start = std::min(first[i] + lead[i], srcSize - taps);
        if (start < 0) return false;
        out->first[i] = start;
        for (int j = 0; j < size3; ++j) {
            const int c = coef[size_t(i) * size3 + j];
            if (!c) continue;
            const int at = first[i] + j - start;
            if (at < 0 || at >= taps) return false;
            out->coef[size_t(i) * taps + at] = int16_t(c);
        }
    }
    // Each output's span starts no earlier than the one before: rows are made once, in order.
    for (int i = 1; i < dstSize; ++i)
        if (out->first[i] < out->first[i - 1]) return false;
    return true;
}

#if defined(__x86_64__)
// One 8-bit row scaled across into 15-bit samples, as the library's horizontal pass makes
// them.
struct AcrossPlan {
    ScaleFilter filter;
    int srcSize = 0, dstSize = 0;
    int passes = 1;  // pairs of taps: one for a widened row, up to four for a narrowed one
    // Steps of 16 outputs, in four groups of four whose samples lie within 16 bytes of the
    // group's first, or, shared, all within 16 bytes of the step's first (one load serves the
    // step): the first `vectorSteps` read nothing past the row.
    bool shared = false;
    int vectorSteps = 0;
    std::vector<int32_t> base;    // 4 per step
    std::vector<uint8_t> ctrl;    // 64 per step and pass: the byte shuffles of groups 0, 2 | 1, 3
    std::vector<int16_t> pairs;   // 32 per step and pass: the coefficients, in the same order
};

// Lays the filter out in steps; false where a group's samples (or, shared, a step's) do not lie
// within 16 bytes.
bool LayOutAcrossPlan(bool shared, AcrossPlan* p) {
    p->shared = shared;
    const int srcSize = p->srcSize, dstSize = p->dstSize;
    const ScaleFilter& f = p->filter;
    p->passes = (f.taps + 1) / 2;
    const int steps = (dstSize + 15) / 16;
    p->base.assign(size_t(steps) * 4, 0);
    p->ctrl.assign(size_t(steps) * p->passes * 64, 0x80);
    p->pairs.assign(size_t(steps) * p->passes * 32, 0);
    p->vectorSteps = 0;
    bool inside = true;
    for (int s = 0; s < steps; ++s) {
        for (int g = 0; g < 4; ++g) {
            const int base = f.first[std::min(16 * s + (shared ? 0 : 4 * g), dstSize - 1)];
            p->base[size_t(s) * 4 + g] = base;
            inside = inside && base + 16 <= srcSize;
            for (int pass = 0; pass < p->passes; ++pass) {
                // Groups 0 and 2 go into one register's lanes, 1 and 3 into the other's, so
                // that packing the two gives the 16 outputs in order.
                const size_t at = (size_t(s) * p->passes + pass) * 64 + (g & 1) * 32 + (g >> 1) * 16;
                for (int t = 0; t < 4; ++t) {
                    const int o = std::min(16 * s + 4 * g + t, dstSize - 1);
                    for (int half = 0; half < 2; ++half) {
                        const int tap = 2 * pass + half;
                        if (tap >= f.taps) continue;
                        const int rel = f.first[o] + tap - base;
                        if (rel < 0 || rel > 15) return false;
                        p->ctrl[at + 4 * t + 2 * half] = uint8_t(rel);
                        p->pairs[at / 2 + 2 * t + half] = f.coef[size_t(o) * f.taps + tap];
                    }
                }
            }
        }
        if (inside) p->vectorSteps = s + 1;
    }
    return true;
}

// False where an output takes more than eight samples, or a group's more than 16 bytes (a row
// narrowed to less than about a third): that is left to the library.
bool BuildAcrossPlan(int srcSize, int dstSize, AcrossPlan* p) {
    if (!BuildBilinearFilter(srcSize, dstSize, false, 1 << 14, 4, &p->filter) || p->filter.taps > 8) return false;
    p->srcSize = srcSize;
    p->dstSize = dstSize;
    return LayOutAcrossPlan(true, p) || LayOutAcrossPlan(false, p);
}

void AcrossScalar(const uint8_t* src, const ScaleFilter& f, int from, int to, int16_t* out) {
    for (int o = from; o < to; ++o) {
        const uint8_t* s = src + f.first[o];
        const int16_t* c = &f.coef[size_t(o) * f.taps];
        int acc = 0;
        for (int t = 0; t < f.taps; ++t) acc += s[t] * c[t];
        out[o] = int16_t(std::max(-32768, std::min(32767, acc >> 7)));
    }
}

template <int kPasses, bool kShared>
__attribute__((target("avx2"))) void AcrossSteps(const uint8_t* src, const AcrossPlan& p, int16_t* out) {
    for (int s = 0; s < p.vectorSteps; ++s) {
        const int32_t* base = &p.base[size_t(s) * 4];
        const __m256i* ctrl = reinterpret_cast<const __m256i*>(&p.ctrl[size_t(s) * kPasses * 64]);
        const __m256i* pairs = reinterpret_cast<const __m256i*>(&p.pairs[size_t(s) * kPasses * 32]);
        auto bytes = [src](int at) { return reinterpret_cast<const __m128i*>(src + at); };
        __m256i a, b;
        if (kShared) {
            a = b = _mm256_broadcastsi128_si256(_mm_loadu_si128(bytes(base[0])));
        } else {
            a = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(bytes(base[0]))),
                                        _mm_loadu_si128(bytes(base[2])), 1);
            b = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(bytes(base[1]))),
                                        _mm_loadu_si128(bytes(base[3])), 1);
        }
        __m256i sa = _mm256_madd_epi16(_mm256_shuffle_epi8(a, _mm256_loadu_si256(ctrl)), _mm256_loadu_si256(pairs));
        __m256i sb =
            _mm256_madd_epi16(_mm256_shuffle_epi8(b, _mm256_loadu_si256(ctrl + 1)), _mm256_loadu_si256(pairs + 1));
        for (int pass = 1; pass < kPasses; ++pass) {
            sa = _mm256_add_epi32(sa, _mm256_madd_epi16(_mm256_shuffle_epi8(a, _mm256_loadu_si256(ctrl + 2 * pass)),
                                                        _mm256_loadu_si256(pairs + 2 * pass)));
            sb = _mm256_add_epi32(sb, _mm256_madd_epi16(_mm256_shuffle_epi8(b, _mm256_loadu_si256(ctrl + 2 * pass + 1)),
                                                        _mm256_loadu_si256(pairs + 2 * pass + 1)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * s),
                            _mm256_packs_epi32(_mm256_srai_epi32(sa, 7), _mm256_srai_epi32(sb, 7)));
    }
}

void AcrossAvx2(const uint8_t* src, const AcrossPlan& p, int16_t* out) {
    switch (p.passes * 2 + p.shared) {
    case 2: AcrossSteps<1, false>(src, p, out); break;
    case 3: AcrossSteps<1, true>(src, p, out); break;
    case 4: AcrossSteps<2, false>(src, p, out); break;
    case 5: AcrossSteps<2, true>(src, p, out); break;
    case 6: AcrossSteps<3, false>(src, p, out); break;
    case 7: AcrossSteps<3, true>(src, p, out); break;
    case 8: AcrossSteps<4, false>(src, p, out); break;
    default: AcrossSteps<4, true>(src, p, out); break;
    }
    AcrossScalar(src, p.filter, std::min(16 * p.vectorSteps, p.dstSize), p.dstSize, out);
}

constexpr int kMaxDownTaps = 24;

// The library's two-row vertical filter: the second row truncated to 11 bits, plus the
// difference of the rows times the first one's weight, truncated again.
__attribute__((target("avx2"), always_inline)) inline __m256i TwoRows(const int16_t* first, const int16_t* second,
                                                                      __m256i weight, __m256i start) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second));
    return _mm256_add_epi16(start, _mm256_add_epi16(_mm256_srai_epi16(b, 4),
                                                    _mm256_mulhi_epi16(_mm256_sub_epi16(a, b), weight)));
}

// One output row: the vertical filter over the scaled rows, each tap multiplied and truncated
// as the library's packed output does, starting from `yStart` / `cStart` (its rounding, less
// the offsets the conversion takes off), or, twoRows (two taps each), its two-row path; then
// the conversion. width: even, 32 or more.
__attribute__((target("avx2"))) void DownAvx2(const int16_t* const* yRows, const int16_t* yCoef, int yTaps,
                                              const int16_t* const* uRows, const int16_t* const* vRows,
                                              const int16_t* cCoef, int cTaps, bool twoRows, int yStart, int cStart,
                                              uint8_t* bgr, uint32_t* xrgb, int width, const Coefficients& k) {
    const PixelConstants c = MakePixelConstants(k);
    __m256i yc[kMaxDownTaps], cc[kMaxDownTaps];
    for (int t = 0; t < yTaps; ++t) yc[t] = _mm256_set1_epi16(yCoef[t]);
    for (int t = 0; t < cTaps; ++t) cc[t] = _mm256_set1_epi16(cCoef[t]);
    const __m256i ys = _mm256_set1_epi16(int16_t(yStart)), cs = _mm256_set1_epi16(int16_t(cStart));
    auto at = [](const int16_t* p) { return reinterpret_cast<const __m256i*>(p); };
    for (int x = 0;;) {
        __m256i y0 = ys, y1 = ys, cb = cs, cr = cs;
        if (twoRows) {
            y0 = TwoRows(yRows[0] + x, yRows[1] + x, yc[0], ys);
            y1 = TwoRows(yRows[0] + x + 16, yRows[1] + x + 16, yc[0], ys);
            cb = TwoRows(uRows[0] + x / 2, uRows[1] + x / 2, cc[0], cs);
            cr = TwoRows(vRows[0] + x / 2, vRows[1] + x / 2, cc[0], cs);
        } else {
            for (int t = 0; t < yTaps; ++t) {
                y0 = _mm256_add_epi16(y0, _mm256_mulhi_epi16(_mm256_loadu_si256(at(yRows[t] + x)), yc[t]));
                y1 = _mm256_add_epi16(y1, _mm256_mulhi_epi16(_mm256_loadu_si256(at(yRows[t] + x + 16)), yc[t]));
            }
            for (int t = 0; t < cTaps; ++t) {
                cb = _mm256_add_epi16(cb, _mm256_mulhi_epi16(_mm256_loadu_si256(at(uRows[t] + x / 2)), cc[t]));
                cr = _mm256_add_epi16(cr, _mm256_mulhi_epi16(_mm256_loadu_si256(at(vRows[t] + x / 2)), cc[t]));
            }
        }
        PutPixels(y0, y1, cb, cr, c, bgr ? bgr + 3 * x : nullptr, xrgb ? xrgb + x : nullptr);
        if (x + 32 >= width) break;
        // The last step ends at the row's end, overlapping the one before it.
        x = std::min(x + 32, width - 32);
    }
}

// One 8-bit output row of a plane, as the library's vector output for planar pictures makes it:
// from `start`, each tap multiplied and truncated, then three bits off. width: 16 or more.
__attribute__((target("avx2"))) void DownPlaneAvx2(const int16_t* const* rows, const int16_t* coef, int taps,
                                                   int start, uint8_t* out, int width) {
    __m256i cc[kMaxDownTaps];
    for (int t = 0; t < taps; ++t) cc[t] = _mm256_set1_epi16(coef[t]);
    const __m256i s = _mm256_set1_epi16(int16_t(start));
    for (int x = 0;;) {
        __m256i v = s;
        for (int t = 0; t < taps; ++t)
            v = _mm256_add_epi16(
                v, _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x)), cc[t]));
        v = _mm256_srai_epi16(v, 3);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
        if (x + 16 >= width) break;
        x = std::min(x + 16, width - 16);
    }
}
#endif

// The same row as the library's plain output makes it, which it uses for a picture's last two
// rows: every product kept whole, rounded once.
void DownPlaneExact(const int16_t* const* rows, const int16_t* coef, int taps, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        int v = 1 << 18;
        for (int t = 0; t < taps; ++t) v += rows[t][x] * coef[t];
        out[x] = uint8_t(av_clip_uint8(v >> 19));
    }
}

}  // namespace

void ConvertYuv422RowToBgr(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr, uint32_t* xrgb,
                           int width, bool fullRange, int yRound, int cRound, bool vectorised) {
    ConvertRow(y, u, v, bgr, xrgb, width, CoefficientsFor(fullRange), yRound, cRound, vectorised);
}

// The sizes' filters and the ring of scaled rows.
struct BgrScaler::OnePass {
#if defined(__x86_64__)
    AcrossPlan lumaAcross, chromaAcross;
#endif
    ScaleFilter lumaDown, chromaDown;
    int lumaSlots = 0, chromaSlots = 0;    // rows in each ring, a power of two
    int lumaStride = 0, chromaStride = 0;  // samples per ring row
    bool twoRowPath = false;
    std::vector<int16_t> rows;

    // Null where not served. planar: 4:2:0 output, whose chroma has half the rows.
    static std::unique_ptr<OnePass> Make(int cropWidth, int cropHeight, int outWidth, int outHeight, bool blend,
                                         bool planar = false) {
#if defined(__x86_64__)
        if (!HasAvx2() || outWidth < 32 || outWidth % 2 || cropWidth < 16 || cropHeight < 8 || outHeight < 2 ||
            (planar && outHeight < 4))
            return nullptr;
        auto p = std::make_unique<OnePass>();
        const int chromaWidth = (cropWidth + 1) / 2, chromaHeight = (cropHeight + 1) / 2;
        if (!BuildAcrossPlan(cropWidth, outWidth, &p->lumaAcross) ||
            !BuildAcrossPlan(chromaWidth, outWidth / 2, &p->chromaAcross) ||
            !BuildBilinearFilter(cropHeight, outHeight, blend, 1 << 12, 2, &p->lumaDown) ||
            !BuildBilinearFilter(chromaHeight, planar ? (outHeight + 1) / 2 : outHeight, blend, 1 << 12, 2,
                                 &p->chromaDown) ||
            p->lumaDown.taps > kMaxDownTaps || p->chromaDown.taps > kMaxDownTaps)
            return nullptr;
        // Two-row vertical filters take the library's other path, which rounds its own way.
        p->twoRowPath = p->lumaDown.libraryTaps == 2 && p->chromaDown.libraryTaps == 2;
        auto slots = [](int taps) {
            int n = 1;
            while (n < taps) n *= 2;
            return n;
        };
        p->lumaSlots = slots(p->lumaDown.taps);
        p->chromaSlots = slots(p->chromaDown.taps);
        // Whole vector steps of 16 are written, and a row is read 16 samples at a time.
        p->lumaStride = (outWidth + 15) / 16 * 16 + 16;
        p->chromaStride = (outWidth / 2 + 15) / 16 * 16 + 16;
        p->rows.assign(size_t(p->lumaSlots) * p->lumaStride + 2 * size_t(p->chromaSlots) * p->chromaStride, 0);
        return p;
#else
        (void)cropWidth, (void)cropHeight, (void)outWidth, (void)outHeight, (void)blend, (void)planar;
        return nullptr;
#endif
    }
};

BgrScaler::BgrScaler() = default;

BgrScaler::~BgrScaler() { sws_freeContext(m_sws); }

bool BgrScaler::ServesInOnePass(int cropWidth, int cropHeight, int outWidth, int outHeight, bool blendFields) {
    return Serves(cropWidth, cropHeight, outWidth, outHeight, blendFields) &&
           OnePass::Make(cropWidth, cropHeight, outWidth, outHeight, blendFields) != nullptr;
}

#if defined(__x86_64__)
// Source rows scaled across once each, when the first output row needs them, into the rings.
struct BgrScaler::Rings {
    explicit Rings(OnePass& p)
        : pass(p), luma(p.rows.data()), u(luma + size_t(p.lumaSlots) * p.lumaStride),
          v(u + size_t(p.chromaSlots) * p.chromaStride) {}
    // The rows of output luma row r and chroma row rc, scaled across where not yet.
    void Take(const uint8_t* const planes[3], const int pitches[3], int r, int rc) {
        const int fy = pass.lumaDown.first[r], fc = pass.chromaDown.first[rc];
        const int yTaps = pass.lumaDown.taps, cTaps = pass.chromaDown.taps;
        for (; nextLuma < fy + yTaps; ++nextLuma)
            AcrossAvx2(planes[0] + int64_t(nextLuma) * pitches[0], pass.lumaAcross,
                       luma + size_t(nextLuma & (pass.lumaSlots - 1)) * pass.lumaStride);
        for (; nextChroma < fc + cTaps; ++nextChroma) {
            const size_t slot = size_t(nextChroma & (pass.chromaSlots - 1)) * pass.chromaStride;
            AcrossAvx2(planes[1] + int64_t(nextChroma) * pitches[1], pass.chromaAcross, u + slot);
            AcrossAvx2(planes[2] + int64_t(nextChroma) * pitches[2], pass.chromaAcross, v + slot);
        }
        for (int t = 0; t < yTaps; ++t) yRows[t] = luma + size_t((fy + t) & (pass.lumaSlots - 1)) * pass.lumaStride;
        for (int t = 0; t < cTaps; ++t) {
            const size_t slot = size_t((fc + t) & (pass.chromaSlots - 1)) * pass.chromaStride;
            uRows[t] = u + slot;
            vRows[t] = v + slot;
        }
    }
    OnePass& pass;
    int16_t* const luma;
    int16_t* const u;
    int16_t* const v;
    int nextLuma = 0, nextChroma = 0;
    const int16_t* yRows[kMaxDownTaps];
    const int16_t* uRows[kMaxDownTaps];
    const int16_t* vRows[kMaxDownTaps];
};
#endif

bool BgrScaler::ConvertInOnePass(const uint8_t* const planes[3], const int pitches[3], uint8_t* bgr, int pitch,
                                 int outWidth, int outHeight, uint32_t* xrgb, int xrgbPitch, bool fullRange) {
#if defined(__x86_64__)
    OnePass& p = *m_onePass;
    const Coefficients& k = CoefficientsFor(fullRange);
    // The library's multi-row filter starts from half an 8-bit step, its two-row one from
    // nothing.
    const int start = p.twoRowPath ? 0 : 4;
    Rings rings(p);
    const int yTaps = p.lumaDown.taps, cTaps = p.chromaDown.taps;
    for (int r = 0; r < outHeight; ++r) {
        rings.Take(planes, pitches, r, r);
        DownAvx2(rings.yRows, &p.lumaDown.coef[size_t(r) * yTaps], yTaps, rings.uRows, rings.vRows,
                 &p.chromaDown.coef[size_t(r) * cTaps], cTaps, p.twoRowPath, start - k.yOffset, start - 1024,
                 bgr ? bgr + int64_t(r) * pitch : nullptr,
                 xrgb ? reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(xrgb) + int64_t(r) * xrgbPitch)
                      : nullptr,
                 outWidth, k);
    }
    return true;
#else
    (void)planes, (void)pitches, (void)bgr, (void)pitch, (void)outWidth, (void)outHeight, (void)xrgb,
        (void)xrgbPitch, (void)fullRange;
    return false;
#endif
}

bool BgrScaler::Rekey(const int key[kKeySize]) {
    if (std::equal(key, key + kKeySize, m_key)) return false;
    std::fill(m_key, m_key + kKeySize, -1);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_onePass.reset();
    return true;
}

bool BgrScaler::Scale420(const uint8_t* const planes[3], const int pitches[3], int cropWidth, int cropHeight,
                         bool blendFields, uint8_t* const out[3], const int outPitches[3], int outWidth,
                         int outHeight) {
#if defined(__x86_64__)
    if (!Serves(cropWidth, cropHeight, outWidth, outHeight, blendFields)) return false;
    const int key[kKeySize] = {cropWidth, cropHeight, outWidth, outHeight, 0, blendFields, 1};
    if (Rekey(key)) {
        m_onePass = OnePass::Make(cropWidth, cropHeight, outWidth, outHeight, blendFields, true);
        if (!m_onePass) return false;
        std::copy(key, key + kKeySize, m_key);
    }
    OnePass& p = *m_onePass;
    Rings rings(p);
    const int chromaWidth = outWidth / 2, chromaHeight = (outHeight + 1) / 2;
    const int yTaps = p.lumaDown.taps, cTaps = p.chromaDown.taps;
    // The library's vector output starts from its flat dither plus half a step for each tap but
    // one, at its 11-bit scale; it makes a picture's last two rows with its plain output.
    auto startOf = [](const ScaleFilter& f) { return (64 + 8 * (f.libraryTaps - 1)) >> 4; };
    const int lumaStart = startOf(p.lumaDown), chromaStart = startOf(p.chromaDown);
    for (int r = 0; r < outHeight; ++r) {
        // A chroma row goes out with the first luma row of its pair.
        const bool chromaRow = r % 2 == 0;
        const int rc = r / 2;
        rings.Take(planes, pitches, r, rc);
        const bool exact = r >= outHeight - 2;
        const int16_t* yCoef = &p.lumaDown.coef[size_t(r) * yTaps];
        uint8_t* yOut = out[0] + int64_t(r) * outPitches[0];
        if (exact)
            DownPlaneExact(rings.yRows, yCoef, yTaps, yOut, outWidth);
        else
            DownPlaneAvx2(rings.yRows, yCoef, yTaps, lumaStart, yOut, outWidth);
        if (!chromaRow || rc >= chromaHeight) continue;
        const int16_t* cCoef = &p.chromaDown.coef[size_t(rc) * cTaps];
        uint8_t* uOut = out[1] + int64_t(rc) * outPitches[1];
        uint8_t* vOut = out[2] + int64_t(rc) * outPitches[2];
        if (exact || chromaWidth < 16) {
            DownPlaneExact(rings.uRows, cCoef, cTaps, uOut, chromaWidth);
            DownPlaneExact(rings.vRows, cCoef, cTaps, vOut, chromaWidth);
        } else {
            DownPlaneAvx2(rings.uRows, cCoef, cTaps, chromaStart, uOut, chromaWidth);
            DownPlaneAvx2(rings.vRows, cCoef, cTaps, chromaStart, vOut, chromaWidth);
        }
    }
    return true;
#else
    (void)planes, (void)pitches, (void)cropWidth, (void)cropHeight, (void)blendFields, (void)out, (void)outPitches,
        (void)outWidth, (void)outHeight;
    return false;
#endif
}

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
    // The ranges are set before the scaler is made: made first, a scaler of one size and format
    // copies the picture unchanged, and a range changed later is never applied.
    SwsContext* sws = sws_alloc_context();
    bool made = sws && av_opt_set_int(sws, "srcw", srcWidth, 0) >= 0 && av_opt_set_int(sws, "srch", srcHeight, 0) >= 0 &&
                av_opt_set_int(sws, "src_format", srcFormat, 0) >= 0 && av_opt_set_int(sws, "dstw", dstWidth, 0) >= 0 &&
                av_opt_set_int(sws, "dsth", dstHeight, 0) >= 0 && av_opt_set_int(sws, "dst_format", dstFormat, 0) >= 0 &&
                av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                av_opt_set_int(sws, "src_range", srcFullRange, 0) >= 0 &&
                av_opt_set_int(sws, "dst_range", dstFullRange, 0) >= 0 &&
                sws_init_context(sws, blendFields ? &blend : nullptr, nullptr) >= 0;
    sws_freeVec(taps);
    if (!made) {
        sws_freeContext(sws);
        return nullptr;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws, coefficients, srcFullRange, coefficients, dstFullRange, 0, 1 << 16, 1 << 16);
    return sws;
}

bool BgrScaler::Convert(const uint8_t* const planes[3], const int pitches[3], int cropWidth, int cropHeight,
                        bool fullRange, bool blendFields, uint8_t* bgr, int pitch, int outWidth, int outHeight,
                        uint32_t* xrgb, int xrgbPitch) {
    if (!Serves(cropWidth, cropHeight, outWidth, outHeight, blendFields)) return false;
    const int key[kKeySize] = {cropWidth, cropHeight, outWidth, outHeight, fullRange, blendFields, 0};
    if (Rekey(key)) {
        m_onePass = OnePass::Make(cropWidth, cropHeight, outWidth, outHeight, blendFields);
        if (m_onePass) {
            std::copy(key, key + kKeySize, m_key);
            return ConvertInOnePass(planes, pitches, bgr, pitch, outWidth, outHeight, xrgb, xrgbPitch, fullRange);
        }
        // Samples stay in the source's range; the conversion accounts for it.
        m_sws = NewBilinearScaler(cropWidth, cropHeight, AV_PIX_FMT_YUV420P, outWidth, outHeight,
                                  AV_PIX_FMT_YUV422P10, blendFields, fullRange, fullRange);
        if (!m_sws) return false;
        RoundingFor(cropHeight, outHeight, blendFields, &m_yRound, &m_cRound);
        std::copy(key, key + kKeySize, m_key);
    } else if (m_onePass) {
        return ConvertInOnePass(planes, pitches, bgr, pitch, outWidth, outHeight, xrgb, xrgbPitch, fullRange);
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
                       samples(ring[2] + size_t(i) * chromaPitch), bgr ? bgr + int64_t(converted) * pitch : nullptr,
                       xrgb ? reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(xrgb) +
                                                          int64_t(converted) * xrgbPitch)
                            : nullptr,
                       outWidth, k, m_yRound, m_cRound, true);
    }
    return converted == outHeight;
}
