// MD5 against RFC 1321's test suite and the watermark MAC against Python's hmac module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoding/decore/Md5.h"
#include "support/TestSupport.h"

namespace {

std::string Hex(const uint8_t* d, int n) {
  std::string s;
  // Two hex digits plus the terminating NUL fit the three bytes exactly.
  char buf[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof(buf), "%02x", d[i]);
    s += buf;
  }
  return s;
}

std::string Md5Hex(const std::string& m) {
  dcore::Md5Context c;
  uint8_t d[16];
  dcore::Md5Init(&c);
  dcore::Md5Update(&c, reinterpret_cast<const uint8_t*>(m.data()), static_cast<int32_t>(m.size()));
  dcore::Md5Final(&c, d);
  return Hex(d, 16);
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case { std::string message, digest; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, PiecesGiveTheSameDigestAsOneUpdate) {
  std::string m;
  // Character values wrap modulo 256, which gives 300 bytes that do not repeat with a short
  // period.
  for (int i = 0; i < 300; ++i) m += static_cast<char>(i * 7 + 3);
  std::string whole = Md5Hex(m);
  // Piece sizes of 1, 63, 64 and 65 land before, on and after the 64-byte block boundary. All of
  // them must give the one-call digest.
  for (int piece : {1, 63, 64, 65}) {
    dcore::Md5Context c;
    uint8_t d[16];
    dcore::Md5Init(&c);
    for (size_t off = 0; off < m.size(); off += piece) {
      size_t n = std::min(m.size() - off, static_cast<size_t>(piece));
      dcore::Md5Update(&c, reinterpret_cast<const uint8_t*>(m.data()) + off, static_cast<int32_t>(n));
    }
    dcore::Md5Final(&c, d);
    EXPECT_EQ(Hex(d, 16), whole) << piece;
  }
}

TEST(Md5, EmptyAndNegativeUpdatesChangeNothing) {
  dcore::Md5Context c, before;
  dcore::Md5Init(&c);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  dcore::Md5Update(&c, data, 5);
  // The context is snapshotted byte for byte, so any change to buffered data, the count or the
  // state words shows up in the memcmp below.
  std::memcpy(&before, &c, sizeof(c));
  dcore::Md5Update(&c, data, 0);
  dcore::Md5Update(&c, data, -7);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof(c)), 0);
}

TEST(WatermarkHmacMd5, EqualsPythonHmacOverTheKeyBlock) {
  testsupport::TempDir dir;
  const int32_t key[16] = {0x3a, 0x191, 0x07, 0xee, 0x5c, 0x12, 0xb4, 0x60,
                           0x0f, 0xd3, 0x48, 0x9a, 0x21, 0x7e, 0xc5, -1};
  uint8_t block[64];
  dcore::WatermarkKeyBlockBytes(key, block);
  int placed = 0;
  for (uint8_t b : block) placed += b != 0;
  EXPECT_EQ(placed, 16);  // only the low byte of each key value lands in the block
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("key"), std::vector<uint8_t>(block, block + 64)));
  // The lengths cover an empty message, one byte, a size just under one block, exactly one block,
  // and several multi-block sizes.
  for (int length : {0, 1, 55, 64, 768, 1920}) {
    std::vector<uint8_t> data(length);
    for (int i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 31 + length);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("data"), data));
    uint8_t mac[16];
    dcore::WatermarkHmacMd5(key, data.data(), length, mac);
    std::string out;
    // Python is given the 64-byte block as the HMAC key, so the core's MAC must equal standard
    // HMAC-MD5 keyed with that block.
    std::string cmd = "python3 -c \"import hmac,sys;k=open(sys.argv[1],'rb').read();"
                      "d=open(sys.argv[2],'rb').read();print(hmac.new(k,d,'md5').hexdigest())\" " +
                      testsupport::ShellQuote(dir.file("key")) + " " + testsupport::ShellQuote(dir.file("data"));
    ASSERT_EQ(testsupport::RunCommand(cmd, &out), 0);
    // Only the first 32 characters are compared, since print adds a newline after the digest.
    EXPECT_EQ(Hex(mac, 16), out.substr(0, 32)) << length;
  }
}

TEST(WatermarkHmacMd5, LanesAgreeWithOneAtATime) {
  const int32_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};
  // The lengths are unordered and sit around the 56- and 64-byte padding edges, so lanes of
  // different lengths are hashed together.
  const int32_t lengths[] = {1920, 0, 55, 56, 63, 64, 119, 120, 768, 1, 1536, 1919, 128};
  const int count = sizeof(lengths) / sizeof(lengths[0]);
  std::vector<std::vector<uint8_t>> messages;
  const uint8_t* data[count];
  for (int m = 0; m < count; ++m) {
    // Each buffer is one byte longer than the length passed, and its contents depend on the
    // message index.
    messages.emplace_back(static_cast<size_t>(lengths[m]) + 1);
    for (size_t i = 0; i < messages[m].size(); ++i) messages[m][i] = static_cast<uint8_t>(i * 13 + m * 7);
    data[m] = messages[m].data();
  }
  // The lane counts run from 1 to all 13 messages. Every lane's MAC must match a single-message
  // call on the same data.
  for (int n : {1, 3, 4, 5, count}) {
    uint8_t lanes[count][16];
    dcore::WatermarkHmacMd5Lanes(key, data, lengths, n, lanes);
    for (int m = 0; m < n; ++m) {
      uint8_t one[16];
      dcore::WatermarkHmacMd5(key, data[m], lengths[m], one);
      EXPECT_EQ(Hex(lanes[m], 16), Hex(one, 16)) << "lanes " << n << " message " << m;
    }
  }
}

}  // namespace
