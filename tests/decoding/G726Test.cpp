#include "decoding/G726Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "DecodingTestUtil.h"
#include "decoding/G711.h"

using decodingtest::Ffmpeg;

namespace {

std::vector<int16_t> Tone(size_t n) {
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = int16_t(9000 * std::sin(double(i) * 0.07) + 4000 * std::sin(double(i) * 0.31));
    return pcm;
}

std::vector<int16_t> DecodeAll(int bits, const std::vector<uint8_t>& codes) {
    G726Codec c;
    c.SetLaw(2);
    c.SetBits(bits);
    std::vector<int16_t> out(codes.size() * 8 / size_t(bits));
    c.Decode(out.data(), codes.data(), 0, unsigned(codes.size() * 8));
    return out;
}

int G711Encode(int16_t s, bool ulaw) { return ulaw ? G711::ULawEncode(s) : G711::ALawEncode(s); }
int G711Decode(int code, bool ulaw) {
    return ulaw ? G711::ULawDecode(uint8_t(code)) : G711::ALawDecode(uint8_t(code));
}

}  // namespace

static double Snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, size_t n) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < n; ++i) {
        sig += double(ref[i]) * ref[i];
        err += double(test[i] - ref[i]) * (test[i] - ref[i]);
    }
    return err == 0 ? 999.0 : 10 * std::log10(sig / err);
}

// ffmpeg's g726le is not the ITU arithmetic in two places: it mixes the fast and slow scale
// factors as (yl + (yu - yl/64) * al) / 64, keeping the fraction of yl that the standard drops,
// and at 40 kbit/s its zero-predictor leak is 2^-8 instead of 2^-9 (it also wraps overloaded
// samples instead of clamping). Our decoder follows the standard, so the outputs track each
// other closely without being equal: measured on this signal 29.6, 25.7 and 34.8 dB at 2, 3 and
// 4 bits; at 5 bits the leak makes them drift apart, so that rate is checked by round trip only.
TEST(G726, DecodeTracksFfmpegG726le) {
    testsupport::TempDir dir;
    std::vector<int16_t> pcm = Tone(8000);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("in.raw"), decodingtest::FromSamples(pcm)));
    const double minimum[] = {0, 0, 27.0, 23.0, 32.0};
    for (int bits = 2; bits <= 4; ++bits) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(Ffmpeg("-f s16le -ar 8000 -ac 1 -i " + dir.file("in.raw") + " -c:a g726le -b:a " +
                           std::to_string(bits * 8000) + " -f g726le " + dir.file("enc.g726")));
        std::vector<uint8_t> codes = testsupport::ReadFileBytes(dir.file("enc.g726"));
        ASSERT_TRUE(Ffmpeg("-f g726le -code_size " + std::to_string(bits) + " -sample_rate 8000 -i " +
                           dir.file("enc.g726") + " -f s16le " + dir.file("dec.raw")));
        std::vector<int16_t> theirs = decodingtest::ToSamples(testsupport::ReadFileBytes(dir.file("dec.raw")));
        std::vector<int16_t> ours = DecodeAll(bits, codes);
        ASSERT_EQ(theirs.size(), pcm.size());
        ASSERT_GE(ours.size(), theirs.size());
        // The first samples agree exactly before the scale-factor fractions come into play.
        EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 6, theirs.begin()));
        EXPECT_GT(Snr(theirs, ours, theirs.size()), minimum[bits]);
        // ffmpeg's encoder predicts with its own mix, so its decoder is the better match for
        // these codes; ours stays within a few dB of it (measured 2.0, 5.6 and 1.8 dB).
        EXPECT_GT(Snr(pcm, ours, pcm.size()), Snr(pcm, theirs, pcm.size()) - 7.0);
    }
}

// Our encoder's codes follow the signal through our decoder and through ffmpeg's.
TEST(G726, EncodeRoundTripFollowsTheSignal) {
    testsupport::TempDir dir;
    std::vector<int16_t> pcm = Tone(4000);
    std::vector<uint8_t> input = decodingtest::FromSamples(pcm);
    const double minimum[] = {0, 0, 5.0, 11.0, 16.0, 21.0};
    for (int bits = 2; bits <= 5; ++bits) {
        SCOPED_TRACE(bits);
        G726Codec enc;
        enc.SetLaw(2);
        enc.SetBits(bits);
        std::vector<uint8_t> codes(pcm.size() * size_t(bits) / 8 + 1);
        EXPECT_EQ(enc.Encode(codes.data(), 0, input.data(), unsigned(input.size() + 1)),
                  pcm.size() * size_t(bits));
        std::vector<int16_t> ours = DecodeAll(bits, codes);
        EXPECT_GT(Snr(pcm, ours, pcm.size()), minimum[bits]);
        if (bits == 5) continue;  // ffmpeg's 40 kbit/s leak differs, see above
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("ours.g726"), codes));
        ASSERT_TRUE(Ffmpeg("-f g726le -code_size " + std::to_string(bits) + " -sample_rate 8000 -i " +
                           dir.file("ours.g726") + " -f s16le " + dir.file("dec.raw")));
        std::vector<int16_t> theirs = decodingtest::ToSamples(testsupport::ReadFileBytes(dir.file("dec.raw")));
        ASSERT_GE(theirs.size(), pcm.size());
        EXPECT_GT(Snr(pcm, theirs, pcm.size()), minimum[bits] - 2);
    }
}

TEST(G726, BufferDecodeCountsWholeCodes) {
    std::vector<uint8_t> zeros(100, 0);
    std::vector<int16_t> out(300, 12345);
    G726Codec c4;
    c4.SetLaw(2);
    c4.SetBits(4);
    EXPECT_EQ(c4.Decode(out.data(), zeros.data(), 0, 800), 400u);
    EXPECT_EQ(out[200], 12345);  // nothing past 200 samples
    // Zero codes after reset give small values that settle at 0.
    for (int i = 0; i < 200; ++i) EXPECT_LE(std::abs(out[size_t(i)]), 64) << i;
    EXPECT_EQ(out[199], 0);
    G726Codec c3;
    c3.SetLaw(2);
    c3.SetBits(3);
    EXPECT_EQ(c3.Decode(out.data(), zeros.data(), 0, 800), 532u);
}

TEST(G726, CodeStraddlingAByteTakesBitsFromBoth) {
    // 3-bit code at bit offset 6: bits 6-7 of byte 0 (value 0b10) and bit 0 of byte 1 (1) = 0b110.
    const uint8_t packed[2] = {0x80, 0x01};
    G726Codec a, b;
    a.SetBits(3);
    b.SetBits(3);
    int16_t viaBuffer;
    EXPECT_EQ(a.Decode(&viaBuffer, packed, 6, 3), 2u);
    EXPECT_EQ(viaBuffer, b.Decode(6));
}

TEST(G726, LinearOutputTopsOutAt32764) {
    G726Codec c;
    c.SetBits(4);
    int top = -99999;
    for (int i = 0; i < 400; ++i) top = std::max(top, c.Decode(7));  // largest positive step
    EXPECT_EQ(top, 32764);
}

TEST(G726, CompandedSidesRoundTrip) {
    for (int law = 0; law <= 1; ++law) {
        SCOPED_TRACE(law);
        G726Codec enc, dec;
        enc.SetLaw(law);
        dec.SetLaw(law);
        double sig = 0, err = 0;
        std::vector<int16_t> pcm = Tone(2000);
        for (size_t i = 0; i < pcm.size(); ++i) {
            int code711 = law == 0 ? G711Encode(pcm[i], true) : G711Encode(pcm[i], false);
            int out = dec.Decode(enc.Encode(code711));
            int a = G711Decode(code711, law == 0), b = G711Decode(out, law == 0);
            sig += double(a) * a;
            err += double(a - b) * (a - b);
        }
        EXPECT_GT(10 * std::log10(sig / err), 15.0);
    }
}
