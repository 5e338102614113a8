#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/scaler/BgrScaler.h"

namespace {

// A 4:2:0 picture like a camera's: a lit scene with edges and fine detail under fresh sensor
// noise, or pure noise, the case where every rounding step shows.
struct Picture {
    Picture(int w, int h, bool noiseOnly, uint32_t seed) : width(w), height(h) {
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            pitch[p] = pw + 13;  // rows not packed, as decoders leave them
            store[p].assign(size_t(pitch[p]) * ph, 0);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int noise = int(seed >> 24);
                    int value = noise;
                    if (!noiseOnly) {
                        const int scene = p == 0 ? 40 + (x * 160 / pw) + ((x / 24 + y / 24) % 2) * 30
                                                 : 128 + (p == 1 ? 1 : -1) * ((y * 60 / ph) - 30);
                        value = scene + (noise - 128) / 8;
                    }
                    store[p][size_t(y) * pitch[p] + x] = uint8_t(std::min(255, std::max(0, value)));
                }
        }
    }
    // The planes of a crop with even edges.
    void Crop(int x, int y, const uint8_t* planes[3]) const {
        planes[0] = store[0].data() + size_t(y) * pitch[0] + x;
        for (int p = 1; p < 3; ++p) planes[p] = store[p].data() + size_t(y / 2) * pitch[p] + x / 2;
    }
    int width, height;
    int pitch[3];
    std::vector<uint8_t> store[3];
};

// libswscale's own bilinear conversion straight into BGR24, with the fields' blend.
std::vector<uint8_t> Reference(const uint8_t* const planes[3], const int pitches[3], int cw, int ch, bool fullRange,
                               bool blend, int ow, int oh) {
    SwsFilter filter{};
    SwsVector* taps = nullptr;
    if (blend) {
        taps = sws_allocVec(3);
        taps->coeff[0] = 0.25;
        taps->coeff[1] = 0.5;
        taps->coeff[2] = 0.25;
        filter.lumV = filter.chrV = taps;
    }
    SwsContext* sws = sws_getContext(cw, ch, AV_PIX_FMT_YUV420P, ow, oh, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                     blend ? &filter : nullptr, nullptr, nullptr);
    sws_freeVec(taps);
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws, coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
    const int pitch = ow * 3 + 64;
    std::vector<uint8_t> out(size_t(pitch) * oh + 64);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstPitch[4] = {pitch, 0, 0, 0};
    sws_scale(sws, planes, pitches, 0, ch, dst, dstPitch);
    sws_freeContext(sws);
    std::vector<uint8_t> packed;
    for (int y = 0; y < oh; ++y) packed.insert(packed.end(), out.begin() + size_t(y) * pitch, out.begin() + size_t(y) * pitch + ow * 3);
    return packed;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int* worst) {
    double err = 0;
    *worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        *worst = std::max(*worst, d);
        err += double(d) * d;
    }
    return err == 0 ? 999 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / err);
}

// An ow x oh picture's planar 4:2:0 planes, each row pads[p] samples longer than the picture's
// and each plane `slack` bytes longer, filled with 0xCD.
struct Planes420 {
    Planes420(int ow, int oh, const int pads[3], size_t slack) {
        for (int p = 0; p < 3; ++p) {
            widths[p] = p ? ow / 2 : ow;
            heights[p] = p ? (oh + 1) / 2 : oh;
            pitches[p] = widths[p] + pads[p];
            bytes[p].assign(size_t(pitches[p]) * heights[p] + slack, 0xCD);
            data[p] = bytes[p].data();
        }
    }
    int widths[3], heights[3], pitches[4] = {};
    std::vector<uint8_t> bytes[3];
    uint8_t* data[4] = {};
};

// libswscale's bilinear picture of the crop in planar 4:2:0, into out.
void LibraryScale420(const uint8_t* const planes[3], const int pitches[3], int cw, int ch, bool blend,
                     Planes420* out) {
    SwsContext* sws = NewBilinearScaler(cw, ch, AV_PIX_FMT_YUV420P, out->widths[0], out->heights[0],
                                        AV_PIX_FMT_YUV420P, blend, false, false);
    ASSERT_NE(sws, nullptr);
    sws_scale(sws, planes, pitches, 0, ch, out->data, out->pitches);
    sws_freeContext(sws);
}

}  // namespace

// Pane sizes from one to sixteen panes and zoomed crops, through both the one-pass path
// (widened pictures) and the library's scaler: the picture is the library's own to within its
// own rounding (52 dB or more even on pure noise); nothing is written past a row, and nothing
// is read past the crop (the last crops end at the picture's last row and column).
TEST(BgrScaler, GivesTheLibrarysBilinearPixels) {
    if (!BgrScaler::Serves(704, 576, 1200, 900, true)) GTEST_SKIP() << "no AVX2 on this machine";
    struct Case {
        int w, h;           // picture
        int x, y, cw, ch;   // crop
        int ow, oh;         // pane
        bool blend, fullRange;
    } cases[] = {
        {704, 576, 0, 0, 704, 576, 1200, 900, true, false},   // one pane, both fields
        {704, 576, 0, 0, 704, 576, 600, 450, true, false},    // four panes
        {704, 576, 0, 0, 704, 288, 300, 226, false, false},   // sixteen: the top field
        {704, 576, 0, 0, 704, 576, 1206, 904, false, false},  // upscale, two rows a time
        {704, 576, 0, 0, 704, 576, 704, 578, false, true},
        {1920, 1088, 0, 0, 1920, 1088, 1600, 900, false, false},
        {1920, 1088, 0, 0, 1920, 1088, 800, 450, false, true},
        {1920, 1088, 0, 0, 1920, 1088, 400, 226, false, false},
        {1920, 1088, 0, 0, 1920, 1088, 250, 140, false, false},
        {704, 576, 100, 50, 302, 202, 400, 300, false, false},  // digital zoom
        {704, 576, 100, 50, 302, 202, 800, 600, true, false},
        {352, 288, 0, 0, 352, 288, 1200, 900, false, false},
        {352, 288, 2, 2, 348, 284, 50, 40, false, false},
        {176, 144, 0, 0, 176, 144, 1600, 1200, true, false},  // the strongest enlargement
        {704, 576, 0, 0, 704, 576, 88, 72, false, false},  // the strongest reduction served
        {704, 576, 640, 560, 64, 16, 1200, 900, true, false},  // a strip, widened and blended
        {704, 576, 680, 552, 24, 24, 32, 40, false, true},     // the narrowest one-pass output
        {704, 576, 2, 0, 702, 576, 702, 576, true, false},     // as wide and tall, blended
    };
    int onePass = 0, library = 0;
    for (const Case& c : cases) {
        ++(BgrScaler::ServesInOnePass(c.cw, c.ch, c.ow, c.oh, c.blend) ? onePass : library);
        for (bool noise : {true, false}) {
            SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch) + " to " + std::to_string(c.ow) + "x" +
                         std::to_string(c.oh) + (c.blend ? " blended" : "") + (c.fullRange ? " full range" : "") +
                         (noise ? " noise" : " scene"));
            Picture picture(c.w, c.h, noise, uint32_t(c.ow * 7 + c.oh));
            const uint8_t* planes[3];
            picture.Crop(c.x, c.y, planes);
            ASSERT_TRUE(BgrScaler::Serves(c.cw, c.ch, c.ow, c.oh, c.blend));
            BgrScaler scaler;
            const int pitch = c.ow * 3 + 5, wordsPitch = c.ow + 3;
            std::vector<uint8_t> out(size_t(pitch) * c.oh, 0xCD);
            std::vector<uint32_t> words(size_t(wordsPitch) * c.oh, 0xCDCDCDCD);
            // Twice: the second conversion reuses what the first set up, and also gives the
            // screen's 32-bit words.
            ASSERT_TRUE(scaler.Convert(planes, picture.pitch, c.cw, c.ch, c.fullRange, c.blend, out.data(), pitch,
                                       c.ow, c.oh));
            ASSERT_TRUE(scaler.Convert(planes, picture.pitch, c.cw, c.ch, c.fullRange, c.blend, out.data(), pitch,
                                       c.ow, c.oh, words.data(), wordsPitch * 4));
            std::vector<uint8_t> ours;
            bool untouched = true, sameWords = true;
            for (int y = 0; y < c.oh; ++y) {
                const uint8_t* row = out.data() + size_t(y) * pitch;
                const uint32_t* wordRow = words.data() + size_t(y) * wordsPitch;
                ours.insert(ours.end(), row, row + c.ow * 3);
                for (int k = c.ow * 3; k < pitch; ++k) untouched &= row[k] == 0xCD;
                for (int k = c.ow; k < wordsPitch; ++k) untouched &= wordRow[k] == 0xCDCDCDCD;
                for (int x = 0; x < c.ow; ++x)
                    sameWords &= wordRow[x] == (0xFF000000u | uint32_t(row[3 * x + 2]) << 16 |
                                                uint32_t(row[3 * x + 1]) << 8 | row[3 * x]);
            }
            EXPECT_TRUE(untouched);
            EXPECT_TRUE(sameWords);
            int worst;
            const double psnr =
                Psnr(ours, Reference(planes, picture.pitch, c.cw, c.ch, c.fullRange, c.blend, c.ow, c.oh), &worst);
            EXPECT_GE(psnr, 52.0);
            EXPECT_LE(worst, 5);
        }
    }
    EXPECT_GE(onePass, 3);
    EXPECT_GE(library, 3);
}

// Where the library converts another way, the caller keeps converting with it.
TEST(BgrScaler, LeavesToTheCallerWhatItDoesNotReproduce) {
    EXPECT_FALSE(BgrScaler::Serves(704, 576, 1201, 900, true));   // odd width
    EXPECT_FALSE(BgrScaler::Serves(704, 576, 600, 576, false));   // as tall as the source
    EXPECT_FALSE(BgrScaler::Serves(704, 576, 88, 70, false));     // beyond 8 to 1
    EXPECT_FALSE(BgrScaler::Serves(4, 4, 100, 100, false));       // a picture of a few pixels
    BgrScaler scaler;
    uint8_t plane[64 * 64] = {};
    const uint8_t* planes[3] = {plane, plane, plane};
    const int pitches[3] = {64, 32, 32};
    uint8_t out[1201 * 3] = {};
    EXPECT_FALSE(scaler.Convert(planes, pitches, 64, 64, false, false, out, 1201 * 3, 1201, 1));
}

// The vector path and the plain one agree bit for bit at every width and rounding.
TEST(BgrScaler, VectorAndPlainConversionsAgree) {
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    for (int width : {1, 2, 31, 32, 33, 63, 64, 65, 96, 130, 1200}) {
        for (bool fullRange : {false, true}) {
            std::vector<uint16_t> y(width), u((width + 1) / 2), v((width + 1) / 2);
            for (auto& s : y) s = uint16_t(next() << 2 | next() >> 6);
            for (auto& s : u) s = uint16_t(next() << 2 | next() >> 6);
            for (auto& s : v) s = uint16_t(next() << 2 | next() >> 6);
            // Extremes saturate: black, white and the most saturated chroma.
            y[0] = 0;
            u[0] = 1023;
            v[0] = 0;
            if (width > 40) y[40] = 1023, u[20] = 0, v[20] = 1023;
            const int yRound = int(next() % 16) - 8, cRound = int(next() % 16) - 8;
            std::vector<uint8_t> vector(width * 3 + 16, 0xCD), plain(width * 3 + 16, 0xCD);
            std::vector<uint32_t> vectorWords(width + 4, 0xCDCDCDCD), plainWords(width + 4, 0xCDCDCDCD);
            ConvertYuv422RowToBgr(y.data(), u.data(), v.data(), vector.data(), vectorWords.data(), width, fullRange,
                                  yRound, cRound, true);
            ConvertYuv422RowToBgr(y.data(), u.data(), v.data(), plain.data(), plainWords.data(), width, fullRange,
                                  yRound, cRound, false);
            EXPECT_EQ(vector, plain) << "width " << width;
            EXPECT_EQ(vectorWords, plainWords) << "width " << width;
        }
    }
}

// Crops and panes of every kind of size, in planes cut to the crop's exact size (no padding
// after the rows, nor after the last one), so that any read past a row or past the picture
// lands outside its buffer; both paths stay the library's picture.
TEST(BgrScaler, AnySizeReadsAndWritesOnlyItsRows) {
    if (!BgrScaler::Serves(704, 576, 1200, 900, true)) GTEST_SKIP() << "no AVX2 on this machine";
    uint32_t seed = 12345;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    };
    int onePass = 0, library = 0;
    for (int round = 0; round < 90; ++round) {
        const int cw = next(8, 400), ch = next(8, 300);
        // Every third pane is narrowed well below a third, which the library's scaler serves.
        const bool small = round % 3 == 0;
        const int ow = small ? next(1, std::max(1, cw / 7)) * 2 : next(1, 700) * 2;
        const int oh = small ? next(2, std::max(2, ch / 2)) : next(2, 900);
        const bool blend = next(0, 1) == 1, fullRange = next(0, 3) == 0;
        if (!BgrScaler::Serves(cw, ch, ow, oh, blend)) continue;
        ++(BgrScaler::ServesInOnePass(cw, ch, ow, oh, blend) ? onePass : library);
        SCOPED_TRACE(std::to_string(cw) + "x" + std::to_string(ch) + " to " + std::to_string(ow) + "x" +
                     std::to_string(oh) + (blend ? " blended" : ""));
        const int pitches[3] = {cw, (cw + 1) / 2, (cw + 1) / 2};
        const int heights[3] = {ch, (ch + 1) / 2, (ch + 1) / 2};
        std::vector<std::vector<uint8_t>> store(3);
        const uint8_t* planes[3];
        for (int p = 0; p < 3; ++p) {
            store[p].resize(size_t(pitches[p]) * heights[p]);
            for (uint8_t& b : store[p]) b = uint8_t(next(0, 255));
            planes[p] = store[p].data();
        }
        const int pitch = ow * 3 + 7, wordsPitch = ow + 1;
        std::vector<uint8_t> out(size_t(pitch) * oh, 0xCD);
        std::vector<uint32_t> words(size_t(wordsPitch) * oh, 0xCDCDCDCD);
        BgrScaler scaler;
        ASSERT_TRUE(scaler.Convert(planes, pitches, cw, ch, fullRange, blend, out.data(), pitch, ow, oh, words.data(),
                                   wordsPitch * 4));
        std::vector<uint8_t> ours;
        bool untouched = true;
        for (int y = 0; y < oh; ++y) {
            const uint8_t* row = out.data() + size_t(y) * pitch;
            ours.insert(ours.end(), row, row + ow * 3);
            for (int k = ow * 3; k < pitch; ++k) untouched &= row[k] == 0xCD;
            untouched &= words[size_t(y) * wordsPitch + ow] == 0xCDCDCDCD;
        }
        EXPECT_TRUE(untouched);
        // The words are the same pixels, and a conversion asked for the words alone writes the
        // same ones.
        bool wordsMatch = true;
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                const uint8_t* p = &ours[(size_t(y) * ow + x) * 3];
                wordsMatch &= words[size_t(y) * wordsPitch + x] ==
                              (0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
        EXPECT_TRUE(wordsMatch);
        std::vector<uint32_t> alone(words.size(), 0xCDCDCDCD);
        ASSERT_TRUE(scaler.Convert(planes, pitches, cw, ch, fullRange, blend, nullptr, pitch, ow, oh, alone.data(),
                                   wordsPitch * 4));
        EXPECT_TRUE(alone == words);
        // The library makes its last two rows with code of its own that rounds otherwise: they
        // are held only to the worst difference, which matters where the pane is a few rows.
        // Planar 4:2:0 into planes of exactly the picture's size, where the one pass serves it
        // (limited range, as the YUV frames are): the library's pixels, nothing written past.
        if (!fullRange && BgrScaler::ServesInOnePass(cw, ch, ow, oh, blend)) {
            const int none[3] = {0, 0, 0};
            Planes420 ours420(ow, oh, none, 0), theirs420(ow, oh, none, 64);
            ASSERT_TRUE(scaler.Scale420(planes, pitches, cw, ch, blend, ours420.data, ours420.pitches, ow, oh));
            LibraryScale420(planes, pitches, cw, ch, blend, &theirs420);
            for (int p = 0; p < 3; ++p)
                EXPECT_TRUE(std::equal(ours420.bytes[p].begin(), ours420.bytes[p].end(), theirs420.bytes[p].begin()))
                    << "plane " << p;
        }
        const std::vector<uint8_t> theirs = Reference(planes, pitches, cw, ch, fullRange, blend, ow, oh);
        const size_t above = size_t(ow) * 3 * std::max(0, oh - 2);
        int worst;
        if (above) {
            EXPECT_GE(Psnr(std::vector<uint8_t>(ours.begin(), ours.begin() + above),
                           std::vector<uint8_t>(theirs.begin(), theirs.begin() + above), &worst),
                      50.0);
        }
        Psnr(ours, theirs, &worst);
        EXPECT_LE(worst, 5);
    }
    EXPECT_GE(onePass, 10);
    EXPECT_GE(library, 10);
}

// Into planar 4:2:0 at pane sizes and crops, with and without the fields' blend: libswscale's own
// bilinear picture in that format, pixel for pixel, nothing written past a row; sizes the one pass
// does not serve are refused untouched.
TEST(BgrScaler, Scales420AsTheLibraryDoes) {
    if (!BgrScaler::Serves(704, 576, 1200, 900, true)) GTEST_SKIP() << "no AVX2 on this machine";
    struct Case {
        int w, h, x, y, cw, ch, ow, oh;
        bool blend, served;
    } cases[] = {
        {704, 576, 0, 0, 704, 288, 300, 224, false, true},   // sixteen panes, the top field
        {704, 576, 0, 0, 704, 576, 600, 450, true, true},
        {704, 576, 0, 0, 704, 576, 1200, 900, true, true},
        {352, 288, 0, 0, 352, 288, 704, 576, false, true},
        {704, 576, 100, 50, 302, 202, 400, 301, false, true},  // a zoomed crop, odd height
        {176, 144, 0, 0, 176, 144, 1600, 1200, true, true},
        {704, 576, 2, 2, 700, 572, 250, 200, false, true},
        {1920, 1088, 0, 0, 1920, 1088, 400, 224, false, false},  // narrowed below a third
        {704, 576, 0, 0, 704, 576, 600, 576, false, false},      // as tall, not blended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch) + " to " + std::to_string(c.ow) + "x" +
                     std::to_string(c.oh) + (c.blend ? " blended" : ""));
        Picture picture(c.w, c.h, false, uint32_t(c.ow + c.oh));
        const uint8_t* planes[3];
        picture.Crop(c.x, c.y, planes);
        const int pads[3] = {7, 5, 5};
        Planes420 ours(c.ow, c.oh, pads, 0), theirs(c.ow, c.oh, pads, 64);
        BgrScaler scaler;
        ASSERT_EQ(scaler.Scale420(planes, picture.pitch, c.cw, c.ch, c.blend, ours.data, ours.pitches, c.ow, c.oh),
                  c.served);
        if (!c.served) {
            for (int p = 0; p < 3; ++p)
                EXPECT_TRUE(std::all_of(ours.bytes[p].begin(), ours.bytes[p].end(), [](uint8_t b) { return b == 0xCD; }));
            continue;
        }
        LibraryScale420(planes, picture.pitch, c.cw, c.ch, c.blend, &theirs);
        for (int p = 0; p < 3; ++p) {
            int differ = 0;
            bool untouched = true;
            for (int y = 0; y < ours.heights[p]; ++y)
                for (int x = 0; x < ours.pitches[p]; ++x) {
                    const size_t at = size_t(y) * ours.pitches[p] + x;
                    if (x < ours.widths[p])
                        differ += ours.bytes[p][at] != theirs.bytes[p][at];
                    else
                        untouched &= ours.bytes[p][at] == 0xCD;
                }
            EXPECT_EQ(differ, 0) << "plane " << p;
            EXPECT_TRUE(untouched) << "plane " << p;
        }
    }
}
