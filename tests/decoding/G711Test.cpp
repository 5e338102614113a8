/*
 * Tests of the G.711 A-law and u-law codecs against fixed values, against ffmpeg's pcm_mulaw and
 * pcm_alaw over all 256 codes, and, when spandsp is built in, against its law-to-law tables. The
 * ffmpeg test goes through temporary files: codes are written, decoded by ffmpeg to little-endian
 * 16-bit PCM, and compared with our single-code decoder. Then those levels are encoded again by
 * both sides. The buffer forms are checked separately for the counts they return and the bytes
 * they leave alone.
 */
#include "decoding/G711.h"

#include <gtest/gtest.h>

#include "DecodingTestUtil.h"

#ifdef CLIPORA_HAVE_SPANDSP
#include <spandsp.h>
#endif

using decodingtest::Ffmpeg;

TEST(G711, SingleSampleEdgeCases) {
    // 0xFF and 0x7F differ only in the sign bit, so u-law has a positive and a negative zero that
    // both decode to 0.
    EXPECT_EQ(G711::ULawEncode(short(0)), 0xFF);
    EXPECT_EQ(G711::ULawEncode(short(-1)), 0x7F);
    EXPECT_EQ(G711::ULawDecode((unsigned char)0xFF), 0);
    EXPECT_EQ(G711::ULawDecode((unsigned char)0x7F), 0);
    // A-law has no zero level: the code for 0 decodes to 8, not 0.
    EXPECT_EQ(G711::ALawEncode(short(0)), 0xD5);
    EXPECT_EQ(G711::ALawDecode((unsigned char)0xD5), 8);
    // Extremes stay inside the laws' ranges.
    EXPECT_EQ(G711::ALawDecode(G711::ALawEncode(short(32767))), 32256);
    EXPECT_EQ(G711::ALawDecode(G711::ALawEncode(short(-32768))), -32256);
    // u-law tops out lower than A-law (32124 against 32256), and -32768 comes back as the mirror
    // of the positive extreme.
    EXPECT_EQ(G711::ULawDecode(G711::ULawEncode(short(32767))), 32124);
    EXPECT_EQ(G711::ULawDecode(G711::ULawEncode(short(-32768))), -32124);
}

// Every code both ways against ffmpeg's pcm_mulaw / pcm_alaw.
TEST(G711, AllCodesMatchFfmpeg) {
    testsupport::TempDir dir;
    // The pointer types pick the single-sample overloads out of the overloaded names, since the
    // buffer forms share them.
    struct Law {
        const char* format;
        int (*decode)(unsigned char);
        unsigned char (*encode)(short);
    } laws[] = {{"mulaw", &G711::ULawDecode, &G711::ULawEncode},
                {"alaw", &G711::ALawDecode, &G711::ALawEncode}};
    for (const Law& law : laws) {
        SCOPED_TRACE(law.format);
        std::vector<uint8_t> codes(256);
        // Codes are written in order, so sample i of ffmpeg's output is the decode of code i.
        for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("codes"), codes));
        ASSERT_TRUE(Ffmpeg("-f " + std::string(law.format) + " -ar 8000 -ac 1 -i " +
                           dir.file("codes") + " -f s16le " + dir.file("pcm")));
        std::vector<int16_t> theirs = decodingtest::ToSamples(testsupport::ReadFileBytes(dir.file("pcm")));
        // One 16-bit sample per input byte.
        ASSERT_EQ(theirs.size(), 256u);
        std::vector<int16_t> ours(256);
        for (int i = 0; i < 256; ++i) ours[size_t(i)] = int16_t(law.decode(uint8_t(i)));
        EXPECT_EQ(ours, theirs);

        // The decoded levels encoded again by both.
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("levels"), decodingtest::FromSamples(ours)));
        // The decoded levels are exact reconstruction points, so both encoders should choose the
        // same code for each.
        ASSERT_TRUE(Ffmpeg("-f s16le -ar 8000 -ac 1 -i " + dir.file("levels") + " -f " +
                           law.format + " " + dir.file("back")));
        std::vector<uint8_t> theirCodes = testsupport::ReadFileBytes(dir.file("back"));
        ASSERT_EQ(theirCodes.size(), 256u);
        // Compared with ffmpeg's code rather than with i, because u-law's two zeros decode to the
        // same level and so cannot both come back to their own code.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(law.encode(ours[size_t(i)]), theirCodes[size_t(i)]) << "code " << i;
    }
}

// Tolerance grows with the level: max(16, |a|/16) is 16 near zero and 2016 at a = 32256.
TEST(G711, LawConversionKeepsSignAndLevel) {
    for (int c = 0; c < 256; ++c) {
        unsigned char u = G711::ALawToULaw(uint8_t(c));
        EXPECT_EQ(u & 0x80, c & 0x80) << c;
        int a = G711::ALawDecode(uint8_t(c)), b = G711::ULawDecode(u);
        // u-law steps are at most 1024 apart at the top of the range.
        EXPECT_LE(std::abs(a - b), std::max(16, std::abs(a) / 16)) << c;
        // The u-law to A-law direction is checked here only for the sign bit.
        unsigned char back = G711::ULawToALaw(uint8_t(c));
        EXPECT_EQ(back & 0x80, c & 0x80) << c;
    }
}

// Every code both ways against spandsp's conversions, which carry the tables of G.711.
#ifdef CLIPORA_HAVE_SPANDSP
TEST(G711, LawConversionsAreTheStandardsTables) {
    std::vector<uint8_t> codes(256), ours(256);
    for (int c = 0; c < 256; ++c) codes[size_t(c)] = uint8_t(c);
    // The buffer conversion returns the number of codes it converted, 256 here.
    EXPECT_EQ(G711::ALawToULaw(ours.data(), codes.data(), 256), 256u);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(ours[size_t(c)], alaw_to_ulaw(uint8_t(c))) << "A-law code " << c;
    EXPECT_EQ(G711::ULawToALaw(ours.data(), codes.data(), 256), 256u);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(ours[size_t(c)], ulaw_to_alaw(uint8_t(c))) << "u-law code " << c;
}
#else
// Without spandsp the test is reported as skipped, not passed.
TEST(G711, LawConversionsAreTheStandardsTables) {
    GTEST_SKIP() << "spandsp is not installed (scripts/install-deps installs it)";
}
#endif

// Each buffer form takes its input length in bytes and returns the bytes it wrote.
TEST(G711, BufferFormsReturnTheirCounts) {
    short pcm[5] = {0, -1, 1000, -1000, 32767};
    unsigned char codes[5] = {};
    EXPECT_EQ(G711::ULawEncode(codes, pcm, 9), 4u);  // the odd last byte is dropped
    EXPECT_EQ(codes[0], 0xFF);
    EXPECT_EQ(codes[4], 0);  // untouched
    short back[4];
    // Four codes become four samples, that is 8 bytes.
    EXPECT_EQ(G711::ULawDecode(back, codes, 4), 8u);
    EXPECT_EQ(back[2], G711::ULawDecode(codes[2]));
    // 10 bytes covers all five samples, so codes[4] is written this time.
    EXPECT_EQ(G711::ALawEncode(codes, pcm, 10), 5u);
    EXPECT_EQ(G711::ALawDecode(back, codes, 4), 8u);
    unsigned char conv[4];
    EXPECT_EQ(G711::ALawToULaw(conv, codes, 4), 4u);
    EXPECT_EQ(conv[3], G711::ALawToULaw(codes[3]));
    EXPECT_EQ(G711::ULawToALaw(conv, codes, 4), 4u);
}
