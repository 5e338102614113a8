/*
 * Checks the SHA-256 and HMAC-SHA-256 routines against the RFC 4231 vectors and against openssl's
 * digest, and checks that feeding key or data in pieces gives the same codes as feeding them at
 * once. The helpers Hex, Hmac and Sha run the Begin, Key or Update, Data and End calls in the
 * order the context expects and return lowercase hex, so every comparison is a string comparison.
 * The last test starts this same binary again with CLIPORA_SHA_PORTABLE set, so the openssl and
 * HMAC vector tests also run on the portable rounds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "recording/HmacSha256.h"

namespace {

// Each byte becomes two digits, high nibble first; for example 0xAB gives "ab", so n bytes give 2n
// characters.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// outLen may be at most 32, the size of out. Only the first outLen bytes are hexed, which is how
// the truncated case gets its 16-byte prefix. Key must return 0 here because it is called before
// any data.
std::string Hmac(const std::string& key, const std::string& data, size_t outLen = 32) {
    HmacSha256Context ctx;
    HmacSha256Begin(&ctx);
    EXPECT_EQ(HmacSha256Key(key.data(), key.size(), &ctx), 0);
    HmacSha256Data(data.data(), data.size(), &ctx);
    uint8_t out[32];
    HmacSha256End(out, outLen, &ctx);
    return Hex(out, outLen);
}

// The one-shot digest of the whole buffer; the piecewise run in the openssl test is compared with
// the same expected string.
std::string Sha(const std::vector<uint8_t>& data) {
    Sha256Context ctx;
    Sha256Begin(&ctx);
    Sha256Update(&ctx, data.data(), data.size());
    uint8_t out[32];
    Sha256End(&ctx, out);
    return Hex(out, 32);
}

}  // namespace

TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        std::string key, data, expect;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key "
         "needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // Streaming the data text makes a failing vector identifiable.
    for (const auto& c : cases) EXPECT_EQ(Hmac(c.key, c.data), c.expect) << c.data;
    // Truncated output (RFC 4231 case 5) is the prefix of the full code.
    EXPECT_EQ(Hmac(std::string(20, '\x0c'), "Test With Truncation", 16), "a3b6167473100ee06e0c796c2955552b");
}

TEST(HmacSha256, KeyInPiecesEqualsKeyAtOnce) {
    std::string key;
    // 200 key bytes allow totals above the 64-byte block, where the whole key must be hashed
    // before use.
    for (int i = 0; i < 200; ++i) key += char(i * 7 + 3);
    // Splits below, at and across the 64-byte block, including the 10 + 22 case.
    for (auto [total, split] : std::vector<std::pair<size_t, size_t>>{{32, 10}, {64, 63}, {65, 64}, {131, 40}, {200, 0}}) {
        HmacSha256Context ctx;
        HmacSha256Begin(&ctx);
        // A split of 0 sends an empty first piece (the 200/0 case). Key accumulates across calls,
        // so both pieces together must act as one key.
        ASSERT_EQ(HmacSha256Key(key.data(), split, &ctx), 0);
        ASSERT_EQ(HmacSha256Key(key.data() + split, total - split, &ctx), 0);
        HmacSha256Data("data", 4, &ctx);
        uint8_t out[32];
        HmacSha256End(out, 32, &ctx);
        // The reference is the same total-length prefix given in one call.
        EXPECT_EQ(Hex(out, 32), Hmac(key.substr(0, total), "data")) << total << "/" << split;
    }
}

TEST(HmacSha256, KeyAfterDataIsRefusedAndChangesNothing) {
    HmacSha256Context a, b;
    HmacSha256Begin(&a);
    HmacSha256Key("key", 3, &a);
    HmacSha256Data("abc", 3, &a);
    // A plain struct copy taken after data. The memcmp over the whole context then catches any
    // byte the refused Key call writes.
    b = a;
    EXPECT_EQ(HmacSha256Key("more", 4, &a), -1);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // No data at all still gives a proper code (empty message).
    HmacSha256Begin(&a);
    // Begin resets the context for reuse. End with no Data call must match the HMAC of an empty
    // string.
    HmacSha256Key("key", 3, &a);
    uint8_t out[32];
    HmacSha256End(out, 32, &a);
    EXPECT_EQ(Hex(out, 32), Hmac("key", ""));
}

// Compares with openssl over lengths around the block boundaries, fed in uneven pieces.
TEST(Sha256, MatchesOpensslForManyLengthsAndPieces) {
    testsupport::TempDir dir;
    // A fixed seed makes the random contents, and so any failure, reproducible.
    std::mt19937 rng(7);
    // Lengths 55 and 56 are where the padding and the 8-byte length stop fitting into a single
    // 64-byte block. The other lengths sit on or next to multiples of 64, plus two long inputs.
    for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u, 100003u}) {
        std::vector<uint8_t> data(len);
        for (auto& b : data) b = uint8_t(rng());
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("d"), data));
        std::string out;
        ASSERT_EQ(testsupport::RunCommand("openssl dgst -sha256 -r " + dir.file("d"), &out), 0);
        // With -r, openssl prints the hex digest first and then the file name, so the first 64
        // characters are the digest.
        std::string expect = out.substr(0, 64);
        EXPECT_EQ(Sha(data), expect) << len;
        Sha256Context ctx;
        Sha256Begin(&ctx);
        // Piece sizes grow 1, 4, 13, 40, 121, …, so the early pieces are smaller than a block and
        // the later ones span several. The last piece is cut to whatever is left.
        size_t pos = 0, step = 1;
        while (pos < len) {
            size_t n = std::min(step, len - pos);
            Sha256Update(&ctx, data.data() + pos, n);
            pos += n;
            step = step * 3 + 1;
        }
        uint8_t dig[32];
        Sha256End(&ctx, dig);
        EXPECT_EQ(Hex(dig, 32), expect) << len;
    }
}

// The portable rounds are chosen when the processor lacks SHA extensions; run the oracle
// comparison again in a child that is forced onto them.
TEST(Sha256, PortableRoundsMatchToo) {
    // In the child, the variable is set, so this test only checks that the extensions are off. The
    // filter then runs the other Sha256 tests and the RFC vectors there.
    if (std::getenv("CLIPORA_SHA_PORTABLE")) {
        EXPECT_FALSE(Sha256UsesShaExtensions());
        return;
    }
    // /proc/<pid>/exe is the running test binary on Linux.
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    std::string out;
    int rc = testsupport::RunCommand("CLIPORA_SHA_PORTABLE=1 " + self +
                                         " --gtest_filter='Sha256.*:HmacSha256.Rfc4231Vectors' 2>&1",
                                     &out);
    EXPECT_EQ(rc, 0) << out;
    // A zero exit status alone is not enough; PASSED in the output shows that gtest really ran
    // tests in the child.
    EXPECT_NE(out.find("PASSED"), std::string::npos) << out;
}
