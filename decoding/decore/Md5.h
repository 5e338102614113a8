// MD5 (RFC 1321) and the watermark's HMAC-MD5.
#pragma once

#include <cstdint>

namespace dcore {

struct Md5Context {
  uint32_t bitCount[2];  // low word first
  uint32_t state[4];
  uint8_t buffer[64];
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const uint8_t* data, int32_t length);
void Md5Transform(Md5Context* ctx, const uint8_t* block);
void Md5Final(Md5Context* ctx, uint8_t digest[16]);

// The 64-byte key block of the watermark MAC from the 16 key values (low 8 bits each).
void WatermarkKeyBlockBytes(const int32_t key[16], uint8_t block[64]);

// HMAC over MD5 whose key block is WatermarkKeyBlockBytes(key).
void WatermarkHmacMd5(const int32_t key[16], const uint8_t* data, int32_t length, uint8_t digest[16]);

// Up to four MACs at once under the same key, in vector lanes where the machine has them.
void WatermarkHmacMd5Lanes(const int32_t key[16], const uint8_t* const data[], const int32_t length[],
                           int count, uint8_t (*digest)[16]);

}  // namespace dcore
