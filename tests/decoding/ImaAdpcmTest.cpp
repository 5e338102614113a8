/*
 * Tests of the IMA ADPCM state, which is a predictor and a step index. EncodeInit derives both
 * from the first two samples. Decode keeps the predictor inside 16 bits and the index inside
 * 0..88. The buffer forms address codes by a bit offset and length, and they must agree with
 * Python's audioop adpcm2lin from random starting states. An encoder and a decoder copied from the
 * same initial state must also stay in step over a round trip.
 */
#include "decoding/IMA_ADPCM.h"

#include <gtest/gtest.h>

#include <random>

#include "DecodingTestUtil.h"

// Jumps of 5 and 7 keep index 0 while 8 moves to 1, and a jump of 100 gives 28 in either
// direction, so only the size of the jump counts; a full-scale jump reaches the top index, 88.
TEST(ImaAdpcm, EncodeInitPicksTheStepForTheFirstJump) {
    struct Case {
        short first, second;
        int index;
    } cases[] = {{0, 5, 0}, {0, 7, 0}, {0, 8, 1}, {0, 100, 28}, {100, 0, 28}, {-32768, 32767, 88}};
    for (const Case& c : cases) {
        // A fresh state for each case, so no case inherits an index.
        IMA_ADPCM s;
        s.EncodeInit(c.first, c.second);
        EXPECT_EQ(s.predictor, c.first);
        EXPECT_EQ(s.stepIndex, c.index) << c.first << " -> " << c.second;
    }
}

TEST(ImaAdpcm, DecodeClampsAtTheRails) {
    IMA_ADPCM s;
    s.predictor = 32767;
    s.stepIndex = 88;
    // Code 7 is the largest positive step and code 15 the largest negative one; both stay on the
    // rails at the largest step.
    EXPECT_EQ(s.Decode(7), 32767);
    s.predictor = -32768;
    s.stepIndex = 88;
    EXPECT_EQ(s.Decode(15), -32768);
    // Code 15 would raise the index, but it stays at 88.
    EXPECT_EQ(s.stepIndex, 88);
    s.stepIndex = 0;
    // Code 0 lowers the index, which stays at 0.
    s.Decode(0);
    EXPECT_EQ(s.stepIndex, 0);
}

TEST(ImaAdpcm, BufferDecodeStartsAtTheNibbleOfTheOffset) {
    const unsigned char codes[2] = {0x7A, 0x00};  // low nibble 0xA, high nibble 0x7
    IMA_ADPCM low, high, one;
    short a[2], b[1];
    // 8 bits are two nibbles, so two samples, returned as 4 bytes.
    EXPECT_EQ(low.Decode(a, codes, 0, 8), 4u);
    EXPECT_EQ(high.Decode(b, codes, 4, 4), 2u);
    // Each result equals a fresh state's single-code decode, so offset 4 starts exactly at the
    // high nibble.
    EXPECT_EQ(b[0], one.Decode(7));
    IMA_ADPCM first;
    EXPECT_EQ(a[0], first.Decode(0xA));
}

// Independent decoder: Python's audioop reads the high nibble first, so the nibbles are swapped.
TEST(ImaAdpcm, RandomCodesMatchAnIndependentDecoder) {
    testsupport::TempDir dir;
    std::mt19937 rng(4);
    for (int round = 0; round < 4; ++round) {
        // Lengths of 1000, 1037, 1074 and 1111 bytes.
        std::vector<uint8_t> codes(1000 + round * 37);
        for (uint8_t& c : codes) c = uint8_t(rng());
        // The starting predictor covers the whole 16-bit range and the index covers 0..88.
        int predictor = int(rng() % 65536) - 32768;
        int index = int(rng() % 89);
        std::vector<uint8_t> swapped(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) swapped[i] = uint8_t((codes[i] << 4) | (codes[i] >> 4));
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("codes"), swapped));
        // adpcm2lin with sample width 2, started from the same (predictor, index) state.
        std::string script =
            "import audioop,sys,warnings\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "pcm,_=audioop.adpcm2lin(d,2,(int(sys.argv[3]),int(sys.argv[4])))\n"
            "open(sys.argv[2],'wb').write(pcm)\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("dec.py"),
                                                std::vector<uint8_t>(script.begin(), script.end())));
        std::string out;
        // Warnings are silenced and stderr is folded into out, so a failure shows the script's
        // error.
        ASSERT_EQ(testsupport::RunCommand("python3 -W ignore " + dir.file("dec.py") + " " +
                                              dir.file("codes") + " " + dir.file("pcm") + " " +
                                              std::to_string(predictor) + " " + std::to_string(index) + " 2>&1",
                                          &out),
                  0)
            << out;
        std::vector<int16_t> theirs = decodingtest::ToSamples(testsupport::ReadFileBytes(dir.file("pcm")));
        IMA_ADPCM s;
        s.predictor = int16_t(predictor);
        s.stepIndex = uint8_t(index);
        std::vector<int16_t> ours(codes.size() * 2);
        // Length in bits; the return value is in bytes of PCM, two per sample.
        EXPECT_EQ(s.Decode(ours.data(), codes.data(), 0, unsigned(codes.size() * 8)), ours.size() * 2);
        EXPECT_EQ(ours, theirs) << "round " << round;
    }
}

TEST(ImaAdpcm, EncodeDecodeRoundTripFollowsTheSignal) {
    std::vector<short> pcm(800);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(12000 * std::sin(double(i) * 0.05));
    IMA_ADPCM enc;
    // Copying the state after EncodeInit starts the decoder from the encoder's initial state.
    enc.EncodeInit(pcm[0], pcm[1]);
    IMA_ADPCM dec = enc;
    // 800 samples at 4 bits starting from bit 4 end at bit 3204, which needs 401 bytes, or 800/2 +
    // 1.
    std::vector<unsigned char> codes(pcm.size() / 2 + 1, 0xEE);
    // Start at the high nibble of byte 0: the low nibble must survive.
    codes[0] = 0x0C;
    // 1601 input bytes: the odd byte is dropped, and 800 samples come back as 3200 bits written.
    EXPECT_EQ(enc.Encode(codes.data(), 4, pcm.data(), unsigned(pcm.size() * 2 + 1)), pcm.size() * 4);
    EXPECT_EQ(codes[0] & 0x0F, 0x0C);
    std::vector<short> back(pcm.size());
    dec.Decode(back.data(), codes.data(), 4, unsigned(pcm.size() * 4));
    double err = 0, sig = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        err += double(back[i] - pcm[i]) * (back[i] - pcm[i]);
        sig += double(pcm[i]) * pcm[i];
    }
    EXPECT_GT(10 * std::log10(sig / err), 20.0);
    // The encoder tracks the decoder's reconstruction, so both end on the same predictor.
    EXPECT_EQ(enc.predictor, dec.predictor);
}
