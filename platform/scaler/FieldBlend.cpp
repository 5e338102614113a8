/*
 * Blends each row of a plane with the rows above and below it in (1 2 1) / 4 weights. At the top
 * and bottom edges the row itself stands in for the missing neighbour. Each row goes to a row
 * blender that runs 32-byte AVX2 steps where the processor has them, then 16-byte SSE2 steps on
 * x86-64, and finishes the leftover bytes with the plain integer formula. Every width is therefore
 * covered, and each path gives the same bytes.
 */
#include "platform/scaler/FieldBlend.h"

#include "platform/scaler/Cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// (above + 2 x row + below + 2) >> 2 is the rounded average of the row with the floored average
// of its neighbours, which byte averages give without widening: the rounded average of the
// neighbours less one where their sum is odd.
#if defined(__x86_64__)
__attribute__((target("avx2"))) int BlendRowAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                                 uint8_t* out, int width)
{
    const __m256i one = _mm256_set1_epi8(1);
    int x = 0;
    // For example, above 10, row 20, below 13: avg(10, 13) = 12, less (10 xor 13) & 1 = 1 gives
    // 11, and avg(11, 20) = 16, which is (10 + 40 + 13 + 2) >> 2.
    for (; x + 32 <= width; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + x));
        const __m256i outer =
            _mm256_sub_epi8(_mm256_avg_epu8(a, c), _mm256_and_si256(_mm256_xor_si256(a, c), one));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_avg_epu8(outer, b));
    }
    // Returns the first byte not yet blended, so the caller's narrower loops carry on from there.
    return x;
}
#endif

void BlendRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, int width)
{
    int x = 0;
#if defined(__x86_64__)
    if (HasAvx2())
        x = BlendRowAvx2(above, row, below, out, width);
    // SSE2 is part of every x86-64 processor, so this loop needs no check; it takes the 16-byte
    // blocks that the AVX2 loop left over.
    const __m128i one = _mm_set1_epi8(1);
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        const __m128i outer = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(outer, b));
    }
#endif
    for (; x < width; ++x)
        out[x] = uint8_t((above[x] + 2 * row[x] + below[x] + 2) >> 2);
}

}  // namespace

void BlendFields(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                 int height)
{
    for (int y = 0; y < height; ++y) {
        // The offset is computed in 64 bits so that a large pitch times a late row cannot overflow
        // an int.
        const uint8_t* row = source + int64_t(y) * sourcePitch;
        const uint8_t* above = y > 0 ? row - sourcePitch : row;
        // With a height of 1, all three pointers name the same row, so (a + 2a + a + 2) >> 2
        // returns each byte unchanged.
        const uint8_t* below = y + 1 < height ? row + sourcePitch : row;
        BlendRow(above, row, below, destination + int64_t(y) * destinationPitch, width);
    }
}
