/*
 * Provides SHA-256 and HMAC-SHA-256 on top of one block compression function, which is chosen once
 * per process: either the portable rounds or the processor's SHA instructions. Sha256Update
 * buffers bytes until a 64-byte block is full and passes whole runs of blocks to that function;
 * Sha256End pads the message and writes the big-endian digest. The HMAC context first collects key
 * bytes, hashing them once they pass 64. The first data or End call turns the key into the inner
 * padded block and sets keyLength to -1, so later key pieces are refused. End derives the outer
 * padded key from the inner one and hashes the inner digest with it.
 */
#include "recording/HmacSha256.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define CLIPORA_SHA_X86 1
#endif

const uint8_t PsHmacKey[PS_HMAC_KEY_SIZE] = {
    0x8A, 0x46, 0x8A, 0xF0, 0x05, 0x0E, 0x27, 0x52, 0x1B, 0xE5, 0x70, 0xBE, 0x98, 0x1E, 0x2A, 0x37,
    0x5B, 0xA3, 0xBB, 0x04, 0xFE, 0xE4, 0x4A, 0xA0, 0xDE, 0xE4, 0x4C, 0x76, 0x88, 0x7A, 0xFE, 0x2C,
    0xEF, 0xC5, 0x64, 0x10, 0x0D, 0xBC, 0xBF, 0xCA, 0x17, 0xFD, 0xBA, 0x01, 0x28, 0x4D, 0xE2, 0x05,
    0x45, 0xEE, 0x4B, 0x73, 0xCD, 0x74, 0x6F, 0xCA, 0x08, 0x1D, 0x36, 0x66, 0x78, 0xB8, 0xBB, 0x34,
};

namespace {

// One constant is added per round; alignas(16) lets the SHA-instruction path load four of them
// with an aligned load.
alignas(16) const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Callers pass n from 2 to 25 and never 0, so the shift by 32-n stays below 32.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Processes consecutive 64-byte blocks. Each block's 16 words are extended to 64 schedule words,
// and 64 rounds mix them into working copies of the state. The results are added into state, so
// the state carries across blocks and across calls.
void CompressPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[64];
        // Bytes are read most significant first, the standard's big-endian order, whatever the
        // host's byte order.
        for (int i = 0; i < 16; ++i) {
            w[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
                   uint32_t(data[4 * i + 2]) << 8 | data[4 * i + 3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

#ifdef CLIPORA_SHA_X86
// Compiled for the SHA, SSE4.1 and SSSE3 instructions whatever the build flags are; it is chosen
// only after DetectShaNi finds them on the processor.
__attribute__((target("sha,sse4.1,ssse3")))
void CompressShaNi(uint32_t* state, const uint8_t* data, size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instructions want the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef = s0, cdgh = s1;
        __m128i w[4];
#pragma GCC unroll 16
        // Each of the 16 steps runs four rounds as two rnds2 instructions. w is a ring of four
        // schedule vectors: steps 0 to 3 load the block, and msg1 and msg2 compute later words
        // ahead of the steps that use them, which is why they stop at steps 12 and 14.
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            }
            __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
            s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
            if (g >= 3 && g <= 14) {
                __m128i t = _mm_alignr_epi8(w[g & 3], w[(g + 3) & 3], 4);
                w[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) & 3], t), w[g & 3]);
            }
            // The shuffle moves the upper two message-plus-constant words down for the second pair
            // of rounds.
            s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
            if (g >= 1 && g <= 12) w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], w[g & 3]);
        }
        s0 = _mm_add_epi32(s0, abef);
        s1 = _mm_add_epi32(s1, cdgh);
    }

    // Undoes the entry shuffles so state is left in A to H order, the layout CompressPortable
    // uses; the two paths therefore share one context format.
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

// Requires SSSE3 and SSE4.1 (bits 9 and 19 of leaf 1's ECX) and the SHA extensions (bit 29 of leaf
// 7's EBX). A cpuid leaf that cannot be queried gives false.
bool DetectShaNi() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}
#endif

using CompressFn = void (*)(uint32_t*, const uint8_t*, size_t);

CompressFn ChooseCompress() {
#ifdef CLIPORA_SHA_X86
    // CLIPORA_SHA_PORTABLE forces the portable rounds (tests compare both paths).
    const char* force = std::getenv("CLIPORA_SHA_PORTABLE");
    // Any non-empty value forces the portable rounds; an empty value does not.
    if (!(force && *force) && DetectShaNi()) return CompressShaNi;
#endif
    return CompressPortable;
}

// Chosen on first use so that hashing from another file's static initialiser is safe too.
CompressFn Compress() {
    // Initialised once, on the first call, and C++ static-local rules keep that to one
    // initialisation when threads call at the same time; every call returns the same function.
    static const CompressFn fn = ChooseCompress();
    return fn;
}

}  // namespace

bool Sha256UsesShaExtensions() {
#ifdef CLIPORA_SHA_X86
    // Compares the chosen pointer; calling this also makes the choice if nothing has been hashed
    // yet.
    return Compress() == CompressShaNi;
#else
    return false;
#endif
}

void Sha256Begin(Sha256Context* ctx) {
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    ctx->byteCount = 0;
    std::memcpy(ctx->state, init, sizeof init);
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void Sha256Update(Sha256Context* ctx, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // byteCount modulo 64 is the number of bytes waiting in block from earlier calls.
    size_t used = size_t(ctx->byteCount % 64);
    ctx->byteCount += length;
    // With 60 bytes waiting and 10 arriving, 4 fill the block, it is compressed, and the other 6
    // are copied to the block's start below.
    if (used) {
        size_t take = 64 - used < length ? 64 - used : length;
        std::memcpy(ctx->block + used, p, take);
        p += take;
        length -= take;
        // Input too short to fill the block stays buffered and nothing is compressed.
        if (used + take < 64) return;
        Compress()(ctx->state, ctx->block, 1);
    }
    if (length >= 64) {
        // Whole blocks are compressed straight from the caller's bytes without being copied.
        Compress()(ctx->state, p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    if (length) std::memcpy(ctx->block, p, length);
}

void Sha256End(Sha256Context* ctx, uint8_t digest[32]) {
    uint64_t bits = ctx->byteCount * 8;
    size_t used = size_t(ctx->byteCount % 64);
    ctx->block[used++] = 0x80;
    // After the 0x80 marker, the 8-byte bit length must fit at bytes 56 to 63. With 56 bytes of
    // input, used becomes 57, so this block is zero-filled and compressed and the length goes in a
    // fresh block; with 55 bytes, used becomes 56 and everything fits in one block.
    if (used > 56) {
        std::memset(ctx->block + used, 0, 64 - used);
        Compress()(ctx->state, ctx->block, 1);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Compress()(ctx->state, ctx->block, 1);
    // Each state word is written most significant byte first.
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = uint8_t(ctx->state[i] >> 24);
        digest[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
        digest[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
        digest[4 * i + 3] = uint8_t(ctx->state[i]);
    }
}

// ---------------------------------------------------------------------------------------------

void HmacSha256Begin(HmacSha256Context* ctx) {
    // Resets to an empty key. The sha context is only started once the key passes 64 bytes or in
    // FinishKey.
    std::memset(ctx->keyBlock, 0, sizeof ctx->keyBlock);
    ctx->sha = Sha256Context();
    ctx->keyLength = 0;
}

int HmacSha256Key(const void* key, size_t length, HmacSha256Context* ctx) {
    // keyLength -1 means FinishKey has run, so later key bytes could no longer affect the code.
    if (ctx->keyLength < 0) return -1;
    size_t have = size_t(ctx->keyLength);
    // Up to 64 bytes in total stay in keyBlock and are used as they are; pieces of 40 and 24 bytes
    // fill it exactly without hashing.
    if (have + length <= sizeof ctx->keyBlock) {
        if (length) std::memcpy(ctx->keyBlock + have, key, length);
    } else {
        // Past 64 bytes the key is replaced by its digest: hash what was collected, then the rest.
        if (have <= sizeof ctx->keyBlock) {
            Sha256Begin(&ctx->sha);
            Sha256Update(&ctx->sha, ctx->keyBlock, have);
        }
        Sha256Update(&ctx->sha, key, length);
    }
    // Saturate rather than wrap into the "data begun" marker.
    uint64_t total = uint64_t(have) + length;
    // Past 64 bytes the exact count no longer matters, because FinishKey only tests whether it
    // exceeds 64.
    ctx->keyLength = total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
    return 0;
}

namespace {
// Runs once, at the first data or End call. A key over 64 bytes becomes its 32-byte digest, the
// block is zero-padded to 64 bytes and XORed with 0x36, and it is hashed as the start of the inner
// hash. Setting keyLength to -1 keeps this from running twice.
void FinishKey(HmacSha256Context* ctx) {
    size_t len = size_t(ctx->keyLength);
    if (len > sizeof ctx->keyBlock) {
        Sha256End(&ctx->sha, ctx->keyBlock);
        len = 32;
    }
    std::memset(ctx->keyBlock + len, 0, sizeof ctx->keyBlock - len);
    for (auto& b : ctx->keyBlock) b ^= 0x36;
    Sha256Begin(&ctx->sha);
    Sha256Update(&ctx->sha, ctx->keyBlock, sizeof ctx->keyBlock);
    ctx->keyLength = -1;
}
}  // namespace

void HmacSha256Data(const void* data, size_t length, HmacSha256Context* ctx) {
    // A data call with length 0 still finishes the key.
    if (ctx->keyLength >= 0) FinishKey(ctx);
    if (length) Sha256Update(&ctx->sha, data, length);
}

// With no data calls, the key is finished here, so an empty message still gets a code.
void HmacSha256End(uint8_t* output, size_t length, HmacSha256Context* ctx) {
    if (ctx->keyLength >= 0) FinishKey(ctx);
    uint8_t inner[32];
    Sha256End(&ctx->sha, inner);
    // keyBlock holds the key XOR 0x36, so XORing it with 0x36^0x5C gives the key XOR 0x5C for the
    // outer hash without keeping the plain key.
    for (auto& b : ctx->keyBlock) b ^= 0x36 ^ 0x5C;
    Sha256Context outer;
    Sha256Begin(&outer);
    Sha256Update(&outer, ctx->keyBlock, sizeof ctx->keyBlock);
    Sha256Update(&outer, inner, sizeof inner);
    uint8_t code[32];
    Sha256End(&outer, code);
    // Writes at most 32 bytes; a shorter length keeps only the code's leading bytes.
    std::memcpy(output, code, length < 32 ? length : 32);
}
