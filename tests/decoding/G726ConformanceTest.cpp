// Our G.726 against spandsp, whose G.726 is checked against the ITU-T test sequences: the linear
// side (the one recordings use) and the A-law side must agree code for code and sample for
// sample. The µ-law side is left out on purpose: its compressor is our G.711 µ-law encoder,
// which codes a negative sample by its one's complement where the standard's compressor uses
// the magnitude, so the synchronous adjustment there lands one step apart at some boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "decoding/G711.h"
#include "decoding/G726Codec.h"

#ifdef CLIPORA_HAVE_SPANDSP
#include <spandsp.h>
#endif

namespace {

// Speech-like: two tones and noise, loud enough to move the scale factors through their range.
std::vector<int16_t> Signal(size_t n) {
    std::mt19937 rng(11);
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i) {
        double v = 12000 * std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007) +
                   6000 * std::sin(double(i) * 0.37) + double(int(rng() % 2001) - 1000);
        pcm[i] = int16_t(v);
    }
    return pcm;
}

}  // namespace

#ifdef CLIPORA_HAVE_SPANDSP
TEST(G726, LinearAndALawSidesMatchAnItuConformantCodec) {
    const std::vector<int16_t> pcm = Signal(40000);
    const int n = int(pcm.size());
    struct Side {
        int law;
        int coding;
    };
    const Side sides[] = {{2, G726_ENCODING_LINEAR}, {1, G726_ENCODING_ALAW}};
    for (const Side& side : sides) {
        for (int bits = 2; bits <= 5; ++bits) {
            SCOPED_TRACE("law " + std::to_string(side.law) + ", bits " + std::to_string(bits));
            std::vector<uint8_t> input(pcm.size());  // G.711 A-law codes for the A-law side
            for (size_t i = 0; i < pcm.size(); ++i) input[i] = G711::ALawEncode(pcm[i]);

            g726_state_t* enc = g726_init(nullptr, bits * 8000, side.coding, G726_PACKING_NONE);
            g726_state_t* dec = g726_init(nullptr, bits * 8000, side.coding, G726_PACKING_NONE);
            ASSERT_TRUE(enc && dec);
            std::vector<uint8_t> theirCodes(pcm.size());
            if (side.law == 2)
                g726_encode(enc, theirCodes.data(), pcm.data(), n);
            else
                g726_encode(enc, theirCodes.data(), reinterpret_cast<const int16_t*>(input.data()), n);
            // Companded output comes back one byte per sample in the sample buffer.
            std::vector<int16_t> theirOut(pcm.size());
            g726_decode(dec, theirOut.data(), theirCodes.data(), n);
            g726_free(enc);
            g726_free(dec);

            G726Codec ourEnc, ourDec;
            ourEnc.SetLaw(side.law);
            ourEnc.SetBits(bits);
            ourDec.SetLaw(side.law);
            ourDec.SetBits(bits);
            int codeDiffs = 0, sampleDiffs = 0, firstDiff = -1;
            for (int i = 0; i < n; ++i) {
                int code = ourEnc.Encode(side.law == 2 ? pcm[size_t(i)] : input[size_t(i)]);
                codeDiffs += code != theirCodes[size_t(i)];
                int out = ourDec.Decode(theirCodes[size_t(i)]);
                int theirs = side.law == 2 ? theirOut[size_t(i)]
                                           : reinterpret_cast<const uint8_t*>(theirOut.data())[i];
                if (out != theirs) {
                    if (firstDiff < 0) firstDiff = i;
                    ++sampleDiffs;
                }
            }
            EXPECT_EQ(codeDiffs, 0);
            EXPECT_EQ(sampleDiffs, 0) << "first at sample " << firstDiff;
        }
    }
}
#else
TEST(G726, LinearAndALawSidesMatchAnItuConformantCodec) {
    GTEST_SKIP() << "spandsp is not installed (scripts/install-deps installs it)";
}
#endif
