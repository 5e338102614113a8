/*
 * Checks BlendFields two ways. First it is compared with a same-size YUV420P conversion from a
 * scaler built by NewBilinearScaler, on random planes with padded rows, including the bytes past
 * each row. Then its rounding is checked against the exact formula for every triple of samples.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scaler/BgrScaler.h"
#include "platform/scaler/FieldBlend.h"

// Planes of every width around the vector steps and heights down to one row, in rows with
// padding: the blend is libswscale's own, pixel for pixel, and writes nothing past a row.
TEST(FieldBlend, IsTheScalersBlendAtTheSameSize)
{
    uint32_t seed = 99;
    // Linear congruential step that keeps only the state's top byte, since the low bits of such a
    // generator repeat with short periods.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    const int sizes[][2] = {{704, 576}, {720, 480}, {66, 40}, {34, 17}, {17, 9}, {48, 2}, {20, 8}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Chroma planes are half size rounded up, so 17x9 gives 9x5.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Pitches run past the widths, 5 bytes for luma and 3 for chroma, so writes beyond a row's
        // width can be seen.
        const int pitches[3] = {w + 5, cw + 3, cw + 3}, heights[3] = {h, ch, ch}, widths[3] = {w, cw, cw};
        std::vector<uint8_t> in[3], ours[3], theirs[3];
        for (int p = 0; p < 3; ++p) {
            in[p].resize(size_t(pitches[p]) * heights[p]);
            for (uint8_t& v : in[p]) v = next();
            // The 0xCD fill marks every byte the blend leaves alone.
            ours[p].assign(size_t(pitches[p]) * heights[p] + 64, 0xCD);
            theirs[p].assign(size_t(pitches[p]) * heights[p] + 64, 0xCD);
            BlendFields(in[p].data(), pitches[p], ours[p].data(), pitches[p], widths[p], heights[p]);
        }
        SwsContext* sws = NewBilinearScaler(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P, true, false, false);
        ASSERT_NE(sws, nullptr);
        const uint8_t* src[4] = {in[0].data(), in[1].data(), in[2].data(), nullptr};
        uint8_t* dst[4] = {theirs[0].data(), theirs[1].data(), theirs[2].data(), nullptr};
        const int pitch4[4] = {pitches[0], pitches[1], pitches[2], 0};
        // Source and destination share pitches, and the whole height goes in one slice.
        sws_scale(sws, src, pitch4, 0, h, dst, pitch4);
        sws_freeContext(sws);
        for (int p = 0; p < 3; ++p) {
            bool same = true, untouched = true;
            for (int y = 0; y < heights[p]; ++y)
                for (int x = 0; x < pitches[p]; ++x) {
                    const size_t at = size_t(y) * pitches[p] + x;
                    // Columns inside the width must match the scaler, and padding columns must
                    // still hold 0xCD.
                    if (x < widths[p])
                        same &= ours[p][at] == theirs[p][at];
                    else
                        untouched &= ours[p][at] == 0xCD;
                }
            EXPECT_TRUE(same) << "plane " << p;
            EXPECT_TRUE(untouched) << "plane " << p;
        }
    }
}

// Every sample with every pair of neighbours: the rounding of (above + 2 x row + below + 2) / 4,
// through the vector widths and the plain tail alike.
TEST(FieldBlend, RoundsEveryTripleOfSamples)
{
    // Covering 65536 columns gives every above/below pair once. The 13 extra columns reach the
    // plain tail past the vector widths.
    const int width = 65536 + 13;
    std::vector<uint8_t> plane(size_t(width) * 3), out(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        plane[x] = uint8_t(x);
        // The row above takes x's low byte and the row below its high byte. At x = 258, above is 2
        // and below is 1.
        plane[size_t(2) * width + x] = uint8_t(x >> 8);
    }
    int wrong = 0;
    for (int b = 0; b < 256; ++b) {
        // The middle row takes each of the 256 values in turn, so all 256^3 triples are tried.
        std::fill(plane.begin() + width, plane.begin() + 2 * width, uint8_t(b));
        BlendFields(plane.data(), width, out.data(), width, width, 3);
        for (int x = 0; x < width; ++x)
            wrong += out[size_t(width) + x] != ((x & 255) + 2 * b + ((x >> 8) & 255) + 2) / 4;
    }
    EXPECT_EQ(wrong, 0);
}
