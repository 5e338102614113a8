/*
 * Checks the export byte-order helpers: the per-packing reordering of G.726 codes, stream type
 * names, the packing chosen for a bit rate, byte swaps, the 1904 time base, and the
 * file-descriptor writers that report whether their bytes were written. Packings 0 to 3 carry
 * codes of 4, 2, 3 and 5 bits, as kBits and G726PackingForBitRate show (16000 → 1, 24000 → 2,
 * 32000 → 0, 40000 → 3). The table cases fix the exact bit layout, and the ffmpeg test checks that
 * reordered codes decode as "g726le" to the same sound as the originals decode as "g726".
 */
#include "export/ByteOrder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TestSupport.h"

using Bytes = std::vector<uint8_t>;

// Reordering moves each code from the top of its group to the bottom, first code lowest. With
// packing 2, the codes 0..7 in 0x05 0x39 0x77 put code 0 in bits 0–2, code 1 in bits 3–5 and the
// low two bits of code 2 in bits 6–7, giving 0x88. Packing 0 swaps nibbles, and packing 1 reverses
// the four 2-bit codes in each byte (0x1B → 0xE4).
TEST(ByteOrder, ReorderG726CodesTable) {
    struct Case {
        int packing;
        Bytes in;
        Bytes out;
    } cases[] = {
        {0, {0x12, 0x34}, {0x21, 0x43}},
        {1, {0x1B}, {0xE4}},
        // Eight 3-bit codes 0..7 from the top.
        {2, {0x05, 0x39, 0x77}, {0x88, 0xC6, 0xFA}},
        // Eight 5-bit codes 1..8 from the top: 00001 00010 00011 00100 00101 00110 00111 01000.
        {3, {0x08, 0x86, 0x42, 0x98, 0xE8}, {0x41, 0x0C, 0x52, 0xCC, 0x41}},
        // An incomplete last group is converted as a whole group.
        {2, {0x05, 0x39, 0x77, 0x05, 0x39, 0x77}, {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA}},
        // A packing above 3 changes nothing.
        {4, {0x12, 0x34}, {0x12, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packing);
        Bytes b = c.in;
        // Only the 6-byte packing 2 case passes a length of 4, one whole 3-byte group plus one
        // byte, to show that the started group is converted in full, so all six bytes change.
        ReorderG726Codes(b.data(), c.packing == 2 && c.in.size() == 6 ? 4 : b.size(), c.packing);
        EXPECT_EQ(b, c.out);
    }
    // A null buffer is ignored whatever the length.
    ReorderG726Codes(nullptr, 10, 0);  // no crash
}

// A nibble swap and a reversal of 2-bit codes each undo themselves when applied twice; moving 3-
// and 5-bit codes does not. Fifteen bytes is a multiple of both 3 and 5, so no packing meets a
// partial group.
TEST(ByteOrder, ReorderIsItsOwnInverseOnlyForPackings0And1) {
    Bytes original(15);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 37 + 11);
    for (int packing = 0; packing < 4; ++packing) {
        Bytes b = original;
        ReorderG726Codes(b.data(), b.size(), packing);
        ReorderG726Codes(b.data(), b.size(), packing);
        if (packing < 2)
            EXPECT_EQ(b, original) << packing;
        else
            EXPECT_NE(b, original) << packing;
    }
}

TEST(ByteOrder, NamesRatesSwapsAndTimes) {
    EXPECT_STREQ(GetStreamTypeName(0x190), "PCM");
    EXPECT_STREQ(GetStreamTypeName(133), "H264");
    EXPECT_STREQ(GetStreamTypeName(149), "G726");
    EXPECT_STREQ(GetStreamTypeName(150), "unknown");
    EXPECT_STREQ(GetStreamTypeName(0), "unknown");
    EXPECT_EQ(G726PackingForBitRate(16000), 1);
    EXPECT_EQ(G726PackingForBitRate(24000), 2);
    EXPECT_EQ(G726PackingForBitRate(32000), 0);
    EXPECT_EQ(G726PackingForBitRate(40000), 3);
    EXPECT_EQ(G726PackingForBitRate(8000), 0);
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    // 2082844800 is the number of seconds from 1904 to 1970.
    EXPECT_EQ(UnixToMacTime(0), 2082844800u);
    EXPECT_EQ(UnixToMacTime(1700000000), 3782844800u);
    // Past 2038 the 1904-based count keeps going instead of wrapping.
    EXPECT_EQ(UnixToMacTime(4102444800LL), 4102444800ull + 2082844800ull);
}

TEST(ByteOrder, WritesReportWhatReachedTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("raw");
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    // The expected bytes assume a little-endian host: the writers store the value's bytes as they
    // lie in memory, so a value swapped first lands in big-endian order.
    EXPECT_TRUE(WriteUInt32(fd, ByteSwap32(0x01020304)));
    EXPECT_TRUE(WriteUInt16(fd, ByteSwap16(0x0506)));
    EXPECT_TRUE(WriteFloat(fd, 0x7461646D));  // "mdat" as it lies in memory
    EXPECT_TRUE(WriteUInt64(fd, ByteSwap64(7)));
    EXPECT_TRUE(WriteByteString(fd, "ab"));
    // A null source fails and writes nothing, as the expected bytes end with "ab".
    EXPECT_FALSE(WriteBytes(fd, nullptr, 3));
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFileBytes(path),
              Bytes({1, 2, 3, 4, 5, 6, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 7, 'a', 'b'}));
    // Both an invalid descriptor and a full device make the writers return false.
    EXPECT_FALSE(WriteUInt32(-1, 1));
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(WriteUInt64(full, 1));
    ::close(full);
}

// ffmpeg reads G.726 both ways: codes from the top of each byte ("g726") and from the bottom
// ("g726le"). Repacked codes must decode to the same sound as the originals.
TEST(ByteOrder, ReorderedG726DecodesLikeTheOriginal) {
    testsupport::TempDir dir;
    // Fills 3000 bytes from a fixed linear congruential sequence, so every run decodes the same
    // input; 3000 divides by 3 and 5, so every packing has whole groups.
    Bytes codes(3000);
    uint32_t x = 12345;
    for (uint8_t& b : codes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (int packing = 0; packing < 4; ++packing) {
        SCOPED_TRACE(packing);
        static const int kBits[4] = {4, 2, 3, 5};
        Bytes reordered = codes;
        ReorderG726Codes(reordered.data(), reordered.size(), packing);
        const std::string msb = dir.file("msb"), lsb = dir.file("lsb");
        ASSERT_TRUE(testsupport::WriteFileBytes(msb, codes));
        ASSERT_TRUE(testsupport::WriteFileBytes(lsb, reordered));
        // Runs ffmpeg on raw G.726 at 8000 Hz with the packing's code size and captures signed
        // 16-bit little-endian PCM from stdout; the lambda also fails the test when ffmpeg exits
        // with a nonzero status.
        auto decode = [&](const char* format, const std::string& path) {
            std::string pcm;
            EXPECT_EQ(testsupport::RunCommand(std::string("ffmpeg -v error -f ") + format + " -code_size " +
                                                  std::to_string(kBits[packing]) + " -ar 8000 -i " + path +
                                                  " -f s16le -",
                                              &pcm),
                      0);
            return pcm;
        };
        const std::string expected = decode("g726", msb);
        // Each code yields one 2-byte sample: for 4-bit codes, 3000 × 8 / 4 = 6000 samples, that
        // is 12000 bytes.
        EXPECT_EQ(expected.size(), codes.size() * 8 / size_t(kBits[packing]) * 2);
        // Compared with EXPECT_TRUE, so a mismatch does not print thousands of bytes of PCM.
        EXPECT_TRUE(decode("g726le", lsb) == expected);
    }
}
