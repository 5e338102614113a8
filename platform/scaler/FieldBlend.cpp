#include "platform/scaler/FieldBlend.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

void BlendRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, int width)
{
    int x = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto half = [&](__m128i a, __m128i b, __m128i c) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_add_epi16(b, b), two)), 2);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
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
        const uint8_t* row = source + int64_t(y) * sourcePitch;
        const uint8_t* above = y > 0 ? row - sourcePitch : row;
        const uint8_t* below = y + 1 < height ? row + sourcePitch : row;
        BlendRow(above, row, below, destination + int64_t(y) * destinationPitch, width);
    }
}
