#pragma once
// SHA-256 (FIPS 180-2) and HMAC-SHA-256 (RFC 2104) as the recordings use them, plus the
// program's fixed HMAC key block.
#include <cstddef>
#include <cstdint>

struct Sha256Context {
    uint64_t byteCount = 0;
    uint32_t state[8] = {};
    uint8_t block[64] = {};
};

void Sha256Begin(Sha256Context* ctx);
void Sha256Update(Sha256Context* ctx, const void* data, size_t length);
void Sha256End(Sha256Context* ctx, uint8_t digest[32]);
// True when the processor's SHA extensions are in use.
bool Sha256UsesShaExtensions();

struct HmacSha256Context {
    uint8_t keyBlock[64] = {};
    Sha256Context sha;
    int32_t keyLength = 0;   // key bytes received, -1 once data hashing has begun
};

void HmacSha256Begin(HmacSha256Context* ctx);
// Adds a piece of key; -1 once data hashing has begun (the context is then left unchanged).
int HmacSha256Key(const void* key, size_t length, HmacSha256Context* ctx);
void HmacSha256Data(const void* data, size_t length, HmacSha256Context* ctx);
// Writes the first min(length, 32) bytes of the code.
void HmacSha256End(uint8_t* output, size_t length, HmacSha256Context* ctx);

// The key block shared by the writer and Authenticate; a recording uses its first N bytes.
constexpr size_t PS_HMAC_KEY_SIZE = 64;
extern const uint8_t PsHmacKey[PS_HMAC_KEY_SIZE];
