/*
 * Computes HMAC-MD5 digests of watermark data under a 16-word key, with a scalar MD5 and, when
 * SSE2 is available, a four-lane MD5 that hashes four messages at once. Md5Init, Md5Update and
 * Md5Final form the usual streaming API over an Md5Context. Md5Transform compresses one 64-byte
 * block, and Md5TransformLanes does the same for four independent states. The key's inner and
 * outer pad states are hashed once and cached in a file-level PadStates. Each digest then starts
 * from copies of those cached states.
 */
#include "decoding/decore/Md5.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoding/decore/WatermarkTables.h"

namespace dcore {

namespace {

// The 64 per-step additive constants of MD5; step k of both transforms adds kT[k].
const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Only called with shift counts from 4 to 23, so 32 - n never reaches 32 and neither shift is
// undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Loads the four MD5 initial chaining words and clears the 64-bit bit counter; it must run before
// the first Md5Update.
void Md5Init(Md5Context* ctx) {
  ctx->bitCount[0] = ctx->bitCount[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

// Steps written out: the watermark hashes every byte of every picture, so this is the
// check's hot loop.
#define MD5_STEP(f, a, b, c, d, xk, t, s) \
  a += f(b, c, d) + (xk) + (t);           \
  a = Rotl(a, s) + b;
// Bitwise select: takes y where x is 1 and z where x is 0, written with one fewer operation than
// the and/or form.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
// The `|` with `~z` is why the SIMD version needs an all-ones constant.
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Compresses one 64-byte block into ctx->state; it leaves bitCount and buffer untouched, so
// callers keep the count themselves.
void Md5Transform(Md5Context* ctx, const uint8_t* block) {
  uint32_t x[16];
  // Words are assembled from bytes as little-endian, so the result does not depend on host byte
  // order.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
           (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
  // Working copies; after the 64 steps they are added back into state (feed-forward), not stored
  // over it.
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  MD5_STEP(MD5_F, a, b, c, d, x[0], kT[0], 7)
  MD5_STEP(MD5_F, d, a, b, c, x[1], kT[1], 12)
  MD5_STEP(MD5_F, c, d, a, b, x[2], kT[2], 17)
  MD5_STEP(MD5_F, b, c, d, a, x[3], kT[3], 22)
  MD5_STEP(MD5_F, a, b, c, d, x[4], kT[4], 7)
  MD5_STEP(MD5_F, d, a, b, c, x[5], kT[5], 12)
  MD5_STEP(MD5_F, c, d, a, b, x[6], kT[6], 17)
  MD5_STEP(MD5_F, b, c, d, a, x[7], kT[7], 22)
  MD5_STEP(MD5_F, a, b, c, d, x[8], kT[8], 7)
  MD5_STEP(MD5_F, d, a, b, c, x[9], kT[9], 12)
  MD5_STEP(MD5_F, c, d, a, b, x[10], kT[10], 17)
  MD5_STEP(MD5_F, b, c, d, a, x[11], kT[11], 22)
  MD5_STEP(MD5_F, a, b, c, d, x[12], kT[12], 7)
  MD5_STEP(MD5_F, d, a, b, c, x[13], kT[13], 12)
  MD5_STEP(MD5_F, c, d, a, b, x[14], kT[14], 17)
  MD5_STEP(MD5_F, b, c, d, a, x[15], kT[15], 22)
  MD5_STEP(MD5_G, a, b, c, d, x[1], kT[16], 5)
  MD5_STEP(MD5_G, d, a, b, c, x[6], kT[17], 9)
  MD5_STEP(MD5_G, c, d, a, b, x[11], kT[18], 14)
  MD5_STEP(MD5_G, b, c, d, a, x[0], kT[19], 20)
  MD5_STEP(MD5_G, a, b, c, d, x[5], kT[20], 5)
  MD5_STEP(MD5_G, d, a, b, c, x[10], kT[21], 9)
  MD5_STEP(MD5_G, c, d, a, b, x[15], kT[22], 14)
  MD5_STEP(MD5_G, b, c, d, a, x[4], kT[23], 20)
  MD5_STEP(MD5_G, a, b, c, d, x[9], kT[24], 5)
  MD5_STEP(MD5_G, d, a, b, c, x[14], kT[25], 9)
  MD5_STEP(MD5_G, c, d, a, b, x[3], kT[26], 14)
  MD5_STEP(MD5_G, b, c, d, a, x[8], kT[27], 20)
  MD5_STEP(MD5_G, a, b, c, d, x[13], kT[28], 5)
  MD5_STEP(MD5_G, d, a, b, c, x[2], kT[29], 9)
  MD5_STEP(MD5_G, c, d, a, b, x[7], kT[30], 14)
  MD5_STEP(MD5_G, b, c, d, a, x[12], kT[31], 20)
  MD5_STEP(MD5_H, a, b, c, d, x[5], kT[32], 4)
  MD5_STEP(MD5_H, d, a, b, c, x[8], kT[33], 11)
  MD5_STEP(MD5_H, c, d, a, b, x[11], kT[34], 16)
  MD5_STEP(MD5_H, b, c, d, a, x[14], kT[35], 23)
  MD5_STEP(MD5_H, a, b, c, d, x[1], kT[36], 4)
  MD5_STEP(MD5_H, d, a, b, c, x[4], kT[37], 11)
  MD5_STEP(MD5_H, c, d, a, b, x[7], kT[38], 16)
  MD5_STEP(MD5_H, b, c, d, a, x[10], kT[39], 23)
  MD5_STEP(MD5_H, a, b, c, d, x[13], kT[40], 4)
  MD5_STEP(MD5_H, d, a, b, c, x[0], kT[41], 11)
  MD5_STEP(MD5_H, c, d, a, b, x[3], kT[42], 16)
  MD5_STEP(MD5_H, b, c, d, a, x[6], kT[43], 23)
  MD5_STEP(MD5_H, a, b, c, d, x[9], kT[44], 4)
  MD5_STEP(MD5_H, d, a, b, c, x[12], kT[45], 11)
  MD5_STEP(MD5_H, c, d, a, b, x[15], kT[46], 16)
  MD5_STEP(MD5_H, b, c, d, a, x[2], kT[47], 23)
  MD5_STEP(MD5_I, a, b, c, d, x[0], kT[48], 6)
  MD5_STEP(MD5_I, d, a, b, c, x[7], kT[49], 10)
  MD5_STEP(MD5_I, c, d, a, b, x[14], kT[50], 15)
  MD5_STEP(MD5_I, b, c, d, a, x[5], kT[51], 21)
  MD5_STEP(MD5_I, a, b, c, d, x[12], kT[52], 6)
  MD5_STEP(MD5_I, d, a, b, c, x[3], kT[53], 10)
  MD5_STEP(MD5_I, c, d, a, b, x[10], kT[54], 15)
  MD5_STEP(MD5_I, b, c, d, a, x[1], kT[55], 21)
  MD5_STEP(MD5_I, a, b, c, d, x[8], kT[56], 6)
  MD5_STEP(MD5_I, d, a, b, c, x[15], kT[57], 10)
  MD5_STEP(MD5_I, c, d, a, b, x[6], kT[58], 15)
  MD5_STEP(MD5_I, b, c, d, a, x[13], kT[59], 21)
  MD5_STEP(MD5_I, a, b, c, d, x[4], kT[60], 6)
  MD5_STEP(MD5_I, d, a, b, c, x[11], kT[61], 10)
  MD5_STEP(MD5_I, c, d, a, b, x[2], kT[62], 15)
  MD5_STEP(MD5_I, b, c, d, a, x[9], kT[63], 21)
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}


#if defined(__SSE2__)
namespace {
// Four independent compression functions, one per 32-bit lane.
#define V_ROTL(x, s) _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - (s)))
#define V_F(x, y, z) _mm_xor_si128(z, _mm_and_si128(x, _mm_xor_si128(y, z)))
#define V_G(x, y, z) _mm_xor_si128(y, _mm_and_si128(z, _mm_xor_si128(x, y)))
#define V_H(x, y, z) _mm_xor_si128(_mm_xor_si128(x, y), z)
// SSE2 has no bitwise NOT, so ~z is computed as z XOR all-ones.
#define V_I(x, y, z) _mm_xor_si128(y, _mm_or_si128(x, _mm_xor_si128(z, ones)))
#define V_STEP(f, a, b, c, d, xk, t, s)                                                        \
  a = _mm_add_epi32(a, _mm_add_epi32(f(b, c, d), _mm_add_epi32(xk, _mm_set1_epi32(int(t))))); \
  a = _mm_add_epi32(V_ROTL(a, s), b);

// state[l][j] is word j of lane l, and block[l] is that lane's 64-byte block. Lanes share nothing,
// so each lane's result equals what Md5Transform would give on it alone.
void Md5TransformLanes(uint32_t state[4][4], const uint8_t* const block[4]) {
  const __m128i ones = _mm_set1_epi32(-1);
  __m128i x[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Words are little-endian in memory: load four words per lane and transpose.
  for (int q = 0; q < 4; ++q) {
    // Each load reads words 4q to 4q+3 of one lane. The unpacks then transpose the 4x4 word matrix
    // so that x[4q+j] holds word 4q+j of lanes 0 to 3 in elements 0 to 3.
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block[0] + 16 * q));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block[1] + 16 * q));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block[2] + 16 * q));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block[3] + 16 * q));
    __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    x[4 * q] = _mm_unpacklo_epi64(t0, t1);
    x[4 * q + 1] = _mm_unpackhi_epi64(t0, t1);
    x[4 * q + 2] = _mm_unpacklo_epi64(t2, t3);
    x[4 * q + 3] = _mm_unpackhi_epi64(t2, t3);
  }
#else
  // Portable path: builds each lane's word from bytes, the same way as Md5Transform.
  for (int k = 0; k < 16; ++k) {
    uint32_t w[4];
    for (int l = 0; l < 4; ++l) {
      const uint8_t* p = block[l] + 4 * k;
      w[l] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    x[k] = _mm_set_epi32(int(w[3]), int(w[2]), int(w[1]), int(w[0]));
  }
#endif
  // Each vector holds one state word across all four lanes. _mm_set_epi32 takes its arguments from
  // the highest element down, so lane 0 lands in element 0.
  __m128i a = _mm_set_epi32(int(state[3][0]), int(state[2][0]), int(state[1][0]), int(state[0][0]));
  __m128i b = _mm_set_epi32(int(state[3][1]), int(state[2][1]), int(state[1][1]), int(state[0][1]));
  __m128i c = _mm_set_epi32(int(state[3][2]), int(state[2][2]), int(state[1][2]), int(state[0][2]));
  __m128i d = _mm_set_epi32(int(state[3][3]), int(state[2][3]), int(state[1][3]), int(state[0][3]));
  // Saved inputs for the feed-forward additions after the last step.
  const __m128i a0 = a, b0 = b, c0 = c, d0 = d;
  V_STEP(V_F, a, b, c, d, x[0], kT[0], 7)
  V_STEP(V_F, d, a, b, c, x[1], kT[1], 12)
  V_STEP(V_F, c, d, a, b, x[2], kT[2], 17)
  V_STEP(V_F, b, c, d, a, x[3], kT[3], 22)
  V_STEP(V_F, a, b, c, d, x[4], kT[4], 7)
  V_STEP(V_F, d, a, b, c, x[5], kT[5], 12)
  V_STEP(V_F, c, d, a, b, x[6], kT[6], 17)
  V_STEP(V_F, b, c, d, a, x[7], kT[7], 22)
  V_STEP(V_F, a, b, c, d, x[8], kT[8], 7)
  V_STEP(V_F, d, a, b, c, x[9], kT[9], 12)
  V_STEP(V_F, c, d, a, b, x[10], kT[10], 17)
  V_STEP(V_F, b, c, d, a, x[11], kT[11], 22)
  V_STEP(V_F, a, b, c, d, x[12], kT[12], 7)
  V_STEP(V_F, d, a, b, c, x[13], kT[13], 12)
  V_STEP(V_F, c, d, a, b, x[14], kT[14], 17)
  V_STEP(V_F, b, c, d, a, x[15], kT[15], 22)
  V_STEP(V_G, a, b, c, d, x[1], kT[16], 5)
  V_STEP(V_G, d, a, b, c, x[6], kT[17], 9)
  V_STEP(V_G, c, d, a, b, x[11], kT[18], 14)
  V_STEP(V_G, b, c, d, a, x[0], kT[19], 20)
  V_STEP(V_G, a, b, c, d, x[5], kT[20], 5)
  V_STEP(V_G, d, a, b, c, x[10], kT[21], 9)
  V_STEP(V_G, c, d, a, b, x[15], kT[22], 14)
  V_STEP(V_G, b, c, d, a, x[4], kT[23], 20)
  V_STEP(V_G, a, b, c, d, x[9], kT[24], 5)
  V_STEP(V_G, d, a, b, c, x[14], kT[25], 9)
  V_STEP(V_G, c, d, a, b, x[3], kT[26], 14)
  V_STEP(V_G, b, c, d, a, x[8], kT[27], 20)
  V_STEP(V_G, a, b, c, d, x[13], kT[28], 5)
  V_STEP(V_G, d, a, b, c, x[2], kT[29], 9)
  V_STEP(V_G, c, d, a, b, x[7], kT[30], 14)
  V_STEP(V_G, b, c, d, a, x[12], kT[31], 20)
  V_STEP(V_H, a, b, c, d, x[5], kT[32], 4)
  V_STEP(V_H, d, a, b, c, x[8], kT[33], 11)
  V_STEP(V_H, c, d, a, b, x[11], kT[34], 16)
  V_STEP(V_H, b, c, d, a, x[14], kT[35], 23)
  V_STEP(V_H, a, b, c, d, x[1], kT[36], 4)
  V_STEP(V_H, d, a, b, c, x[4], kT[37], 11)
  V_STEP(V_H, c, d, a, b, x[7], kT[38], 16)
  V_STEP(V_H, b, c, d, a, x[10], kT[39], 23)
  V_STEP(V_H, a, b, c, d, x[13], kT[40], 4)
  V_STEP(V_H, d, a, b, c, x[0], kT[41], 11)
  V_STEP(V_H, c, d, a, b, x[3], kT[42], 16)
  V_STEP(V_H, b, c, d, a, x[6], kT[43], 23)
  V_STEP(V_H, a, b, c, d, x[9], kT[44], 4)
  V_STEP(V_H, d, a, b, c, x[12], kT[45], 11)
  V_STEP(V_H, c, d, a, b, x[15], kT[46], 16)
  V_STEP(V_H, b, c, d, a, x[2], kT[47], 23)
  V_STEP(V_I, a, b, c, d, x[0], kT[48], 6)
  V_STEP(V_I, d, a, b, c, x[7], kT[49], 10)
  V_STEP(V_I, c, d, a, b, x[14], kT[50], 15)
  V_STEP(V_I, b, c, d, a, x[5], kT[51], 21)
  V_STEP(V_I, a, b, c, d, x[12], kT[52], 6)
  V_STEP(V_I, d, a, b, c, x[3], kT[53], 10)
  V_STEP(V_I, c, d, a, b, x[10], kT[54], 15)
  V_STEP(V_I, b, c, d, a, x[1], kT[55], 21)
  V_STEP(V_I, a, b, c, d, x[8], kT[56], 6)
  V_STEP(V_I, d, a, b, c, x[15], kT[57], 10)
  V_STEP(V_I, c, d, a, b, x[6], kT[58], 15)
  V_STEP(V_I, b, c, d, a, x[13], kT[59], 21)
  V_STEP(V_I, a, b, c, d, x[4], kT[60], 6)
  V_STEP(V_I, d, a, b, c, x[11], kT[61], 10)
  V_STEP(V_I, c, d, a, b, x[2], kT[62], 15)
  V_STEP(V_I, b, c, d, a, x[9], kT[63], 21)
  a = _mm_add_epi32(a, a0);
  b = _mm_add_epi32(b, b0);
  c = _mm_add_epi32(c, c0);
  d = _mm_add_epi32(d, d0);
  // The stores give out[j][l] as word j of lane l, and the loop transposes that back into
  // state[l][j].
  uint32_t out[4][4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1]), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2]), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3]), d);
  for (int l = 0; l < 4; ++l)
    for (int j = 0; j < 4; ++j) state[l][j] = out[j][l];
}
}  // namespace
#endif

// Appends data to the stream. It compresses each full 64-byte block at once and keeps up to 63
// leftover bytes in ctx->buffer for the next call or for Md5Final. Lengths of zero or below are
// ignored.
void Md5Update(Md5Context* ctx, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  // Bytes already waiting in the buffer, taken from the bit count before this call's bytes are
  // added.
  uint32_t have = (ctx->bitCount[0] >> 3) & 63;
  uint32_t add = static_cast<uint32_t>(length) << 3;
  ctx->bitCount[0] += add;
  // If the 32-bit low word wrapped, carry into the high word.
  if (ctx->bitCount[0] < add) ctx->bitCount[1]++;
  // Bits of length << 3 that do not fit in 32 bits go to the high word.
  ctx->bitCount[1] += static_cast<uint32_t>(length) >> 29;
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t i = 0;
  // Example with have = 40: a call with 10 bytes only appends them. A call with 100 bytes fills 24
  // bytes, compresses the buffer, then compresses data[24..87] directly and buffers the last 12.
  if (have) {
    uint32_t need = 64 - have;
    if (n < need) {
      std::memcpy(ctx->buffer + have, data, n);
      return;
    }
    std::memcpy(ctx->buffer + have, data, need);
    Md5Transform(ctx, ctx->buffer);
    i = need;
  }
  for (; i + 64 <= n; i += 64) Md5Transform(ctx, data + i);
  std::memcpy(ctx->buffer, data + i, n - i);
}

// Pads the message and writes the 16-byte digest. The context is not reset, so it must be
// initialised again before reuse.
void Md5Final(Md5Context* ctx, uint8_t digest[16]) {
  // The length is captured before padding, because the Md5Update calls below also add to bitCount.
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(ctx->bitCount[0] >> (8 * i));
    bits[4 + i] = static_cast<uint8_t>(ctx->bitCount[1] >> (8 * i));
  }
  uint32_t have = (ctx->bitCount[0] >> 3) & 63;
  uint8_t pad[64] = {0x80};
  // Pads to 56 bytes mod 64 with 0x80 and then zeros. For example, have = 20 gives 36 pad bytes
  // and have = 60 gives 60, so with the 8 length bytes the total ends on a block boundary.
  Md5Update(ctx, pad, static_cast<int32_t>(have < 56 ? 56 - have : 120 - have));
  Md5Update(ctx, bits, 8);
  // Each state word is output least significant byte first.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
}

// Builds the 64-byte HMAC key block: all zeros except the low byte of each key word, placed at
// positions given by kWatermarkKeyPositions and kWatermarkKeyOrder. If two positions repeat, the
// later entry wins.
void WatermarkKeyBlockBytes(const int32_t key[16], uint8_t block[64]) {
  std::memset(block, 0, 64);
  for (int i = 0; i < 16; ++i)
    block[kWatermarkKeyPositions[i]] = static_cast<uint8_t>(key[kWatermarkKeyOrder[i]] & 0xFF);
}

namespace {
// The pads' hash states depend only on the key; groups hash hundreds of times per picture
// under the same key.
struct PadStates {
  // False until the first Pads call, so the cache is never compared against an unset key.
  bool valid = false;
  int32_t key[16];
  // MD5 states after absorbing exactly one 64-byte block: the key block XORed with 0x36 (inner) or
  // 0x5c (outer).
  Md5Context inner, outer;
};
PadStates g_pads;

// Rebuilds both pad states only when the key differs from the cached one, byte for byte; otherwise
// it returns the cached states unchanged.
const PadStates& Pads(const int32_t key[16]) {
  if (!g_pads.valid || std::memcmp(g_pads.key, key, sizeof(g_pads.key)) != 0) {
    uint8_t block[64], pad[64];
    WatermarkKeyBlockBytes(key, block);
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    Md5Init(&g_pads.inner);
    Md5Update(&g_pads.inner, pad, 64);
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    Md5Init(&g_pads.outer);
    Md5Update(&g_pads.outer, pad, 64);
    std::memcpy(g_pads.key, key, sizeof(g_pads.key));
    g_pads.valid = true;
  }
  return g_pads;
}

// Copies the outer state so the cache stays intact, then hashes the 16-byte inner digest to give
// the final HMAC value.
void OuterDigest(const PadStates& pads, const uint8_t inner[16], uint8_t digest[16]) {
  Md5Context ctx = pads.outer;
  Md5Update(&ctx, inner, 16);
  Md5Final(&ctx, digest);
}

}  // namespace

// One-message HMAC-MD5: the inner hash of data starts from the cached inner-pad state, and its
// digest then feeds OuterDigest.
void WatermarkHmacMd5(const int32_t key[16], const uint8_t* data, int32_t length, uint8_t digest[16]) {
  const PadStates& pads = Pads(key);
  uint8_t inner[16];
  Md5Context ctx = pads.inner;
  Md5Update(&ctx, data, length);
  Md5Final(&ctx, inner);
  OuterDigest(pads, inner, digest);
}

// Hashes count messages under one key. With SSE2 they go in groups of four, and digest[i] receives
// the HMAC of data[i].
void WatermarkHmacMd5Lanes(const int32_t key[16], const uint8_t* const data[], const int32_t length[],
                           int count, uint8_t (*digest)[16]) {
#if defined(__SSE2__)
  const PadStates& pads = Pads(key);
  for (int first = 0; first < count; first += 4) {
    // The last group may hold fewer than four messages; n is how many are real.
    int n = count - first < 4 ? count - first : 4;
    // Each lane's message after the inner pad: its whole data blocks, then a tail of one or
    // two blocks holding the rest, the 0x80 byte, zeros and the bit count.
    uint8_t tail[4][128];
    int whole[4], blocks[4];
    uint32_t state[4][4];
    const uint8_t* lanes[4];
    for (int l = 0; l < 4; ++l) {
      // Unused lanes repeat the group's first message, so every lane has valid blocks; their
      // results are dropped by the loop over l < n.
      int src = first + (l < n ? l : 0);
      // Negative lengths count as zero, matching Md5Update, which ignores them.
      int len = length[src] > 0 ? length[src] : 0;
      whole[l] = len / 64;
      int rest = len % 64;
      int tailBlocks = rest < 56 ? 1 : 2;
      std::memset(tail[l], 0, sizeof(tail[l]));
      if (rest) std::memcpy(tail[l], data[src] + 64 * whole[l], static_cast<size_t>(rest));
      tail[l][rest] = 0x80;
      // The bit count includes the 64-byte inner pad block that the cached state has already
      // absorbed. Example: len 130 gives whole 2, rest 2, one tail block, bits (130 + 64) * 8 =
      // 1552, so blocks is 3.
      uint64_t bits = (uint64_t(len) + 64) * 8;
      // The count goes little-endian into the last 8 bytes of the tail, which is byte 56 or 120.
      for (int i = 0; i < 8; ++i) tail[l][64 * tailBlocks - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
      blocks[l] = whole[l] + tailBlocks;
      lanes[l] = data[src];
      std::memcpy(state[l], pads.inner.state, sizeof(state[l]));
    }
    // Block b of lane l: read in place from the lane's data while whole blocks remain, then from
    // its tail buffer.
    auto blockAt = [&](int l, int b) -> const uint8_t* {
      return b < whole[l] ? lanes[l] + 64 * b : tail[l] + 64 * (b - whole[l]);
    };
    // Only the block count shared by all four lanes can run in lockstep; the rest are finished one
    // lane at a time.
    int common = blocks[0];
    for (int l = 1; l < 4; ++l) common = blocks[l] < common ? blocks[l] : common;
    for (int b = 0; b < common; ++b) {
      const uint8_t* blk[4] = {blockAt(0, b), blockAt(1, b), blockAt(2, b), blockAt(3, b)};
      Md5TransformLanes(state, blk);
    }
    // Each real lane finishes its remaining blocks with the scalar transform. Its state is then
    // serialised as Md5Final would, with no further padding, because the tail already holds it.
    for (int l = 0; l < n; ++l) {
      Md5Context ctx;
      std::memcpy(ctx.state, state[l], sizeof(ctx.state));
      for (int b = common; b < blocks[l]; ++b) Md5Transform(&ctx, blockAt(l, b));
      uint8_t inner[16];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inner[4 * i + j] = static_cast<uint8_t>(ctx.state[i] >> (8 * j));
      OuterDigest(pads, inner, digest[first + l]);
    }
  }
#else
  // Without SSE2 each message goes through the single-message path, which gives the same digests.
  for (int i = 0; i < count; ++i) WatermarkHmacMd5(key, data[i], length[i], digest[i]);
#endif
}

}  // namespace dcore
