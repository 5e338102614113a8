/*
 * Checks VideoDecoderWrapper::ConvertPicture and the aspect queries against pictures that the
 * ffmpeg command line encodes and the wrapper then decodes. Picture encodes one test-pattern
 * frame, keeps ffmpeg's raw decode of it, and feeds the stream's packets through a wrapper.
 * Reference later asks ffmpeg for a bilinear crop and scale of that raw copy in the destination
 * layout. Buffer stands in for the renderer's destination: rows with slack and a guard area, all
 * filled with 0xCD. Packed strips the padding and reports stray writes, and Psnr scores the match,
 * where 50 dB or more passes.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

#include "DecodingTestUtil.h"
#include "VideoTestUtil.h"
#include "decoding/VideoDecoderWrapper.h"
#include "platform/Trace.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"
#include "renderer/ViewTransform.h"

using decodingtest::Ffmpeg;

namespace {

// A destination frame buffer as a renderer hands it out, with `slack` bytes after each row and
// a guard area after each plane's last row.
constexpr int kGuard = 256;
// Each plane gets ffmpeg's line size for the format plus slack as its pitch. Chroma plane rows
// round up by the format's vertical chroma shift, so a height of 51 in YUV420P gives 26 chroma
// rows.
struct Buffer {
    Buffer(int pixelType, int w, int h, int slack = 24) : width(w), height(h), slack(slack) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(Format(pixelType));
        int lines[4] = {};
        // A zero line size marks a plane the format lacks, so RGB24 fills only plane 0 and NV12
        // fills planes 0 and 1.
        av_image_fill_linesizes(lines, Format(pixelType), w);
        for (int i = 0; i < 4; ++i) {
            if (!lines[i]) continue;
            pitch[i] = lines[i] + slack;
            rowBytes[i] = lines[i];
            rows[i] = (i == 1 || i == 2) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
            // The guard bytes after the last row hold the same 0xCD fill, so Packed can see any
            // byte the converter writes beyond the plane.
            store[i].assign(size_t(pitch[i]) * rows[i] + kGuard, 0xCD);
            planes[i] = store[i].data();
        }
        // Only the pointers and pitches handed to the wrapper are swapped. store and rowBytes stay
        // in Y U V order, so Packed output lines up with ffmpeg's yuv420p bytes.
        if (pixelType == PIXEL_TYPE_YV12) {  // the renderer's planes are Y, V, U
            std::swap(planes[1], planes[2]);
            std::swap(pitch[1], pitch[2]);
        }
    }
    // Maps the renderer's pixel types to ffmpeg formats. Types 9 and 10 appear as bare numbers
    // here and in the loops, and map to little-endian RGB565 and RGB555. Any other value gives
    // AV_PIX_FMT_NONE.
    static AVPixelFormat Format(int pixelType) {
        switch (pixelType) {
            case PIXEL_TYPE_YUV420P: return AV_PIX_FMT_YUV420P;
            case PIXEL_TYPE_YUV422: return AV_PIX_FMT_YUYV422;
            case PIXEL_TYPE_RGB24: return AV_PIX_FMT_RGB24;
            case PIXEL_TYPE_BGR24: return AV_PIX_FMT_BGR24;
            case PIXEL_TYPE_RGBA32: return AV_PIX_FMT_RGBA;
            case 9: return AV_PIX_FMT_RGB565LE;
            case 10: return AV_PIX_FMT_RGB555LE;
            case PIXEL_TYPE_UYV422: return AV_PIX_FMT_UYVY422;
            case PIXEL_TYPE_NV12: return AV_PIX_FMT_NV12;
            // YV12 shares the YUV420P memory layout; the constructor handles the different plane
            // order.
            case PIXEL_TYPE_YV12: return AV_PIX_FMT_YUV420P;
            default: return AV_PIX_FMT_NONE;
        }
    }
    // Rows without their padding, in Y U V order. *intact: nothing was written past the last
    // row of a plane (nor, for buffers without slack, past any row).
    std::vector<uint8_t> Packed(bool* intact) const {
        std::vector<uint8_t> out;
        *intact = true;
        for (int i = 0; i < 4; ++i) {
            if (store[i].empty()) continue;
            // The pitch is rebuilt from rowBytes and slack instead of being read from pitch, whose
            // chroma entries are swapped for YV12.
            int p = rowBytes[i] + slack;
            for (int r = 0; r < rows[i]; ++r) {
                const uint8_t* row = store[i].data() + size_t(r) * p;
                out.insert(out.end(), row, row + rowBytes[i]);
                // Row padding is checked only for slack under 64, that is, the tight and 24-byte
                // layouts. With 128 bytes of slack, writes into the padding do not clear intact,
                // but the guard after the last row is still checked.
                if (slack < 64)
                    for (int k = rowBytes[i]; k < p; ++k) *intact &= row[k] == 0xCD;
            }
            for (size_t k = store[i].size() - kGuard; k < store[i].size(); ++k) *intact &= store[i][k] == 0xCD;
        }
        return out;
    }

    int width, height, slack;
    std::vector<uint8_t> store[4];
    uint8_t* planes[4] = {};
    int pitch[4] = {};
    int rowBytes[4] = {};
    int rows[4] = {};
};

// Peak signal-to-noise ratio with peak 255. Unequal or empty inputs give 0, so any 50 dB check
// fails. Identical inputs give 999 instead of dividing by zero. For example, 1000 bytes with total
// squared error 1000 give 10·log10(65025) ≈ 48.1 dB, just under the threshold.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double err = 0;
    for (size_t i = 0; i < a.size(); ++i) err += double(a[i] - b[i]) * (a[i] - b[i]);
    if (err == 0) return 999;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / err);
}

// The ffmpeg name of a pixel type's format, used in the format= filter so the reference has the
// destination's byte layout.
const char* FfmpegFormat(int pixelType) {
    return av_get_pix_fmt_name(Buffer::Format(pixelType));
}

// One decoded picture of a stream type and size, with its raw planes for ffmpeg.
class Picture {
public:
    // jpegFormat: the chroma of Motion JPEG pictures, yuvj422p or yuvj420p.
    Picture(int type, int w, int h, const std::string& codec, const std::string& extraFilter = "",
            const std::string& jpegFormat = "yuvj422p")
        : width(w), height(h) {
        std::string es = dir.file("p.es");
        // Motion JPEG keeps the requested full-range chroma layout in the raw copy; the other
        // codecs are decoded to yuv420p.
        rawFormat = codec == "mjpeg" ? jpegFormat : "yuv420p";
        // Encodes one frame at 25 fps. extraFilter sits before -c:v so it can carry -vf and
        // quality options. The output muxer follows the codec: raw mjpeg, m4v for MPEG-4,
        // otherwise raw h264.
        Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
               ":rate=25 -frames:v 1 " + extraFilter + " -c:v " + codec +
               (codec == "mjpeg" ? " -pix_fmt " + jpegFormat + " -f mjpeg " : codec == "mpeg4" ? " -f m4v " : " -f h264 ") +
               es);
        // References start from ffmpeg's decode of the same bits the wrapper receives, not from
        // the pattern itself, so coding loss does not count against the wrapper.
        Ffmpeg("-threads 1 -i " + es + " -pix_fmt " + rawFormat + " -f rawvideo " + dir.file("src.yuv"));
        decodingtest::Packets packets =
            decodingtest::SplitStream(type, testsupport::ReadFileBytes(es));
        // Deblocking is switched on before Open and before any packet is decoded.
        wrapper.SetDeblocking(true);
        EXPECT_TRUE(wrapper.Open(uint8_t(type), w, h, 1));
        decodingtest::DecodeAll(wrapper, packets);
        // Every later ConvertPicture call relies on this decoded picture.
        EXPECT_TRUE(wrapper.HasPicture());
    }
    // ffmpeg's bilinear crop + scale of the raw picture (or of another raw picture of its size).
    std::vector<uint8_t> Reference(const std::string& filters, int pixelType,
                                   const std::string& source = "src.yuv") {
        std::string out = dir.file("ref.raw");
        // The raw file is read back at the picture's own size. The filter chain always ends in
        // format=, with a comma added only after non-empty filters.
        Ffmpeg("-f rawvideo -pix_fmt " + rawFormat + " -s " + std::to_string(width) + "x" +
               std::to_string(height) + " -i " + dir.file(source) + " -vf \"" + filters +
               (filters.empty() ? "" : ",") + "format=" + FfmpegFormat(pixelType) +
               "\" -f rawvideo " + out);
        return testsupport::ReadFileBytes(out);
    }

    testsupport::TempDir dir;
    int width, height;
    std::string rawFormat;
    VideoDecoderWrapper wrapper;
};

// Bilinear scaling to the exact output size, matching the scaler the comparisons assume.
std::string Scale(int w, int h) {
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bilinear";
}

// Arguments go in ffmpeg's width:height:x:y order. The trailing comma lets a crop be prefixed
// directly to Scale.
std::string Crop(int x, int y, int w, int h) {
    return "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" +
           std::to_string(y) + ",";
}

}  // namespace

// Every pixel type, whole pictures and crops, against ffmpeg's scale of the same picture.
TEST(ConvertPicture, EveryPixelTypeMatchesFfmpegScale) {
    Picture pic(PS_STREAM_MPEG4, 640, 480, "mpeg4");
    // slack: bytes after each destination row (0: tight rows, as a bitmap has them).
    struct Geometry {
        // x, y, w and h form the rectangle given to the wrapper, and crop is ffmpeg's matching
        // crop. The pairs expect the wrapper to widen odd edges outward to even ones. For example,
        // x 101 with w 301 spans 101..402 and becomes 100..402, width 302; x 101 with w 50 becomes
        // 100..152, width 52.
        int outW, outH, x, y, w, h;
        std::string crop;  // the even-edged rectangle ffmpeg crops
        int slack;
    } geometries[] = {
        {640, 480, 0, 0, 640, 480, "", 0},
        {320, 240, 0, 0, 640, 480, "", 128},
        {500, 370, 0, 0, 640, 480, "", 0},
        {400, 300, 101, 51, 301, 201, Crop(100, 50, 302, 202), 128},
        {200, 150, 600, 400, 40, 80, Crop(600, 400, 40, 80), 0},
        {640, 480, 101, 0, 50, 480, Crop(100, 0, 52, 480), 128},
        // Narrow or odd-width pictures in tight rows: the scaler would write past the last row.
        {4, 4, 0, 0, 640, 480, "", 0},
        {67, 51, 0, 0, 640, 480, "", 0},
        {333, 251, 0, 0, 640, 480, "", 0},
        {33, 17, 0, 0, 640, 480, "", 0},
    };
    // Every geometry runs against every pixel type, including both YV12 plane orders and the two
    // 16-bit RGB types.
    for (int type : {int(PIXEL_TYPE_YUV420P), int(PIXEL_TYPE_YUV422), int(PIXEL_TYPE_RGB24), int(PIXEL_TYPE_BGR24),
                     int(PIXEL_TYPE_RGBA32), 9, 10, int(PIXEL_TYPE_UYV422), int(PIXEL_TYPE_NV12), int(PIXEL_TYPE_YV12)}) {
        for (const Geometry& g : geometries) {
            SCOPED_TRACE("type " + std::to_string(type) + " to " + std::to_string(g.outW) + "x" +
                         std::to_string(g.outH) + " from " + std::to_string(g.x) + "," + std::to_string(g.y));
            Buffer buffer(type, g.outW, g.outH, g.slack);
            // ConvertPicture returns 0 on success; the last argument is the optional view
            // transform.
            ASSERT_EQ(pic.wrapper.ConvertPicture(buffer.planes, buffer.pitch, type, g.outW, g.outH,
                                                 g.x, g.y, g.w, g.h, nullptr),
                      0);
            bool padding;
            std::vector<uint8_t> ours = buffer.Packed(&padding);
            EXPECT_TRUE(padding);
            std::vector<uint8_t> theirs = pic.Reference(g.crop + Scale(g.outW, g.outH), type);
            // Equal sizes prove the conversion wrote whole rows for every plane of the layout.
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_GE(Psnr(ours, theirs), 50.0);
        }
    }
}

// Full-range Motion JPEG pictures (4:2:2 and 4:2:0) into RGB and into limited-range YUV, scaled
// and at their own size, where the scaler would otherwise copy them unchanged.
TEST(ConvertPicture, FullRangeSources) {
    for (const char* jpegFormat : {"yuvj422p", "yuvj420p"}) {
        Picture pic(PS_STREAM_JPEG, 320, 240, "mjpeg", "", jpegFormat);
        for (int type : {int(PIXEL_TYPE_BGR24), int(PIXEL_TYPE_RGBA32), int(PIXEL_TYPE_YUV420P), int(PIXEL_TYPE_YV12),
                         int(PIXEL_TYPE_NV12), int(PIXEL_TYPE_YUV422), int(PIXEL_TYPE_UYV422)}) {
            for (int outW : {200, 320}) {
                // Keeps 4:3, so 200 gives 150 and 320 gives 240. At 320 no scaling happens, yet
                // the range must still be converted.
                const int outH = outW * 3 / 4;
                SCOPED_TRACE(std::string(jpegFormat) + " type " + std::to_string(type) + " at " + std::to_string(outW));
                Buffer buffer(type, outW, outH, 0);
                ASSERT_EQ(pic.wrapper.ConvertPicture(buffer.planes, buffer.pitch, type, outW, outH, 0, 0, 320, 240,
                                                     nullptr),
                          0);
                bool intact;
                std::vector<uint8_t> ours = buffer.Packed(&intact);
                EXPECT_TRUE(intact);
                // out_range=tv makes the reference squeeze full-range input into limited range. A
                // plain same-size copy of the JPEG's full-range values would therefore fail.
                EXPECT_GE(Psnr(ours, pic.Reference(Scale(outW, outH) + ":out_range=tv", type)), 50.0);
            }
        }
    }
}

namespace {

// Every plane of a raw 4:2:0 picture blended vertically (1 2 1) / 4, edge rows repeated.
void WriteBlended420(const std::string& from, const std::string& to, int w, int h) {
    std::vector<uint8_t> in = testsupport::ReadFileBytes(from), out(in.size());
    size_t offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes are half width and half height, which assumes even sizes such as 704x576.
        int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // Row indices are clamped to 0..ph-1, which repeats the edge rows. Row 0 therefore
                // becomes (3·row0 + row1 + 2) / 4.
                auto at = [&](int r) { return int(in[offset + size_t(std::min(std::max(r, 0), ph - 1)) * pw + x]); };
                // Adding 2 before dividing by 4 rounds to nearest instead of down.
                out[offset + size_t(y) * pw + x] = uint8_t((at(y - 1) + 2 * at(y) + at(y + 1) + 2) / 4);
            }
        offset += size_t(pw) * ph;
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(to, out));
}

}  // namespace

// Standard-definition interlaced sizes: a pane no taller than one field shows the top field, a
// taller one both fields blended; H.264 never counts as interlaced.
TEST(ConvertPicture, InterlacedSizesUseTheTopFieldOrBlendBoth) {
    Picture mpeg4(PS_STREAM_MPEG4, 704, 576, "mpeg4");
    // blend.yuv is the reference for panes taller than one field.
    WriteBlended420(mpeg4.dir.file("src.yuv"), mpeg4.dir.file("blend.yuv"), 704, 576);
    // The blend is checked in planar YUV: the scaler's converter into RGB interpolates chroma
    // where ffmpeg's same-size converter repeats it, which would hide the comparison.
    struct Case {
        int type, outW, outH, x, y, w, h;
        std::string filters, source;
    } cases[] = {
        {PIXEL_TYPE_BGR24, 352, 288, 0, 0, 704, 576, "field=top," + Scale(352, 288), "src.yuv"},  // field fits
        {PIXEL_TYPE_BGR24, 352, 140, 100, 100, 400, 300, "field=top," + Crop(100, 50, 400, 150) + Scale(352, 140),
         "src.yuv"},
        {PIXEL_TYPE_YUV420P, 704, 576, 0, 0, 704, 576, Scale(704, 576), "blend.yuv"},  // taller pane
        {PIXEL_TYPE_YUV420P, 600, 400, 0, 0, 704, 576, Scale(600, 400), "blend.yuv"},
        {PIXEL_TYPE_YUV420P, 352, 290, 0, 0, 704, 576, Scale(352, 290), "blend.yuv"},
        {PIXEL_TYPE_YUV420P, 400, 300, 100, 100, 400, 300, Crop(100, 100, 400, 300) + Scale(400, 300), "blend.yuv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters + " of " + c.source);
        Buffer buffer(c.type, c.outW, c.outH);
        ASSERT_EQ(mpeg4.wrapper.ConvertPicture(buffer.planes, buffer.pitch, c.type, c.outW, c.outH, c.x,
                                               c.y, c.w, c.h, nullptr),
                  0);
        bool padding;
        EXPECT_GE(Psnr(buffer.Packed(&padding), mpeg4.Reference(c.filters, c.type, c.source)), 50.0);
    }
    // The blend into every pixel type, odd sizes in tight rows: nothing written past the rows.
    for (int type : {int(PIXEL_TYPE_YUV420P), int(PIXEL_TYPE_YUV422), int(PIXEL_TYPE_RGB24), int(PIXEL_TYPE_BGR24),
                     int(PIXEL_TYPE_RGBA32), 9, 10, int(PIXEL_TYPE_UYV422), int(PIXEL_TYPE_NV12), int(PIXEL_TYPE_YV12)}) {
        // Odd widths, 577 rows (taller than the source, forcing the blend) and an odd source
        // rectangle. Only the stray-write check applies here.
        for (int outW : {31, 703}) {
            SCOPED_TRACE("blend into type " + std::to_string(type) + ", width " + std::to_string(outW));
            Buffer buffer(type, outW, 577, 0);
            ASSERT_EQ(mpeg4.wrapper.ConvertPicture(buffer.planes, buffer.pitch, type, outW, 577, 1, 3, 701, 571,
                                                   nullptr),
                      0);
            bool intact;
            buffer.Packed(&intact);
            EXPECT_TRUE(intact);
        }
    }

    // At 720x576, an interlaced size for the other codecs, H.264 must scale the full frame.
    Picture h264(PS_STREAM_H264, 720, 576, "libx264");
    Buffer buffer(PIXEL_TYPE_BGR24, 352, 288);
    ASSERT_EQ(h264.wrapper.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_BGR24, 352, 288, 0,
                                          0, 720, 576, nullptr),
              0);
    bool padding;
    std::vector<uint8_t> ours = buffer.Packed(&padding);
    EXPECT_GE(Psnr(ours, h264.Reference(Scale(352, 288), PIXEL_TYPE_BGR24)), 50.0);
    // The top-field reference must not match, which shows no field was dropped.
    EXPECT_LT(Psnr(ours, h264.Reference("field=top," + Scale(352, 288), PIXEL_TYPE_BGR24)), 50.0);
}

// Fields of different brightness: the top field alone is dark, both blended are mid grey.
TEST(ConvertPicture, DeinterlacingKeepsTheBottomField) {
    // Even rows get luma 40 and odd rows 200, so the top field starting at row 0 is dark. -q:v 1
    // keeps the stripes sharp through JPEG coding.
    Picture jpeg(PS_STREAM_JPEG, 720, 576, "mjpeg",
                 "-vf format=yuv422p,geq=lum='if(mod(Y\\,2)\\,200\\,40)':cb=128:cr=128 -q:v 1");
    // 288 rows is one field; 576 rows takes the blended path.
    for (int outH : {288, 576}) {
        SCOPED_TRACE(outH);
        Buffer buffer(PIXEL_TYPE_YUV420P, 360, outH);
        ASSERT_EQ(jpeg.wrapper.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_YUV420P, 360, outH,
                                              0, 0, 720, 576, nullptr),
                  0);
        double sum = 0;
        int lo = 255, hi = 0;
        // An 8-pixel margin keeps scaler edge effects out of the statistics; x stops at 352 of the
        // 360 columns.
        for (int y = 8; y < outH - 8; ++y)
            for (int x = 8; x < 352; ++x) {
                int v = buffer.planes[0][size_t(y) * buffer.pitch[0] + x];
                sum += v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // 344 columns (8..351) by outH − 16 rows are averaged.
        double mean = sum / ((outH - 16) * 344);
        if (outH == 288) {
            EXPECT_NEAR(mean, 40, 8);
        } else {
            // Blending gives 120 on both row kinds: a dark row gives (200 + 80 + 200) / 4 and a
            // bright one (40 + 400 + 40) / 4. lo and hi then show no stripe survived.
            EXPECT_NEAR(mean, 120, 8);
            EXPECT_GT(lo, 100);
            EXPECT_LT(hi, 140);
        }
    }
}

namespace {

// A view transform that redescribes the picture as its own grey buffer, as lens transforms do.
class GreyTransform : public ViewTransform {
public:
    // Reports the lens transform type, the kind that replaces the picture instead of zooming it.
    int GetType() const override { return TRANSFORM_TYPE_IMMERVISION; }
    // Records the size it was asked for and the incoming frame size, then redescribes the frame as
    // a 160x120 4:2:0 picture. Its luma is 200 and both chroma planes share one buffer of 128. The
    // buffers are members, so they outlive the conversion.
    void TransformFrame(void* frame, int width, int height) override {
        calls.push_back({width, height});
        auto* p = static_cast<PictureFrame*>(frame);
        m_frameWidth = p->width;
        m_frameHeight = p->height;
        luma.assign(160 * 120, 200);
        chroma.assign(80 * 60, 128);
        *p = PictureFrame();
        p->width = 160;
        p->height = 120;
        p->format = AV_PIX_FMT_YUV420P;
        p->data[0] = luma.data();
        p->data[1] = p->data[2] = chroma.data();
        p->linesize[0] = 160;
        p->linesize[1] = p->linesize[2] = 80;
    }
    std::vector<std::pair<int, int>> calls;
    std::vector<uint8_t> luma, chroma;
};

}  // namespace

TEST(ConvertPicture, EnabledViewTransformReplacesTheSource) {
    Picture pic(PS_STREAM_MPEG4, 640, 480, "mpeg4");
    GreyTransform lens;
    Buffer buffer(PIXEL_TYPE_YUV420P, 64, 48);
    // Disabled: not called.
    ASSERT_EQ(pic.wrapper.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_YUV420P, 64, 48, 0, 0,
                                         640, 480, &lens),
              0);
    // Until m_enabled is set, the transform is not consulted at all.
    EXPECT_TRUE(lens.calls.empty());
    lens.m_enabled = true;
    // Whole picture: the transform gets the output size; a part: the picture's own size. The
    // rectangle then covers the whole transformed picture.
    ASSERT_EQ(pic.wrapper.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_YUV420P, 64, 48, 0, 0,
                                         640, 480, &lens),
              0);
    ASSERT_EQ(pic.wrapper.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_YUV420P, 64, 48, 10,
                                         10, 600, 400, &lens),
              0);
    ASSERT_EQ(lens.calls.size(), 2u);
    // A whole-picture source passes the output size to the transform, while a partial rectangle
    // passes the picture's own size.
    EXPECT_EQ(lens.calls[0], std::make_pair(64, 48));
    EXPECT_EQ(lens.calls[1], std::make_pair(640, 480));
    EXPECT_EQ(lens.m_frameWidth, 640);
    // Any output pixel now carries the grey picture's values, proving it replaced the decoded
    // source.
    EXPECT_EQ(buffer.planes[0][5 * buffer.pitch[0] + 5], 200);
    EXPECT_EQ(buffer.planes[1][3], 128);
}

// Digital PTZ makes no picture of its own: enabled, its zoom is the source rectangle, converted
// as without a transform (not the whole picture).
TEST(ConvertPicture, EnabledDigitalPtzKeepsTheSourceRectangle) {
    Picture pic(PS_STREAM_MPEG4, 640, 480, "mpeg4");
    ViewTransform zoom;
    zoom.m_enabled = true;
    for (int pixelType : {PIXEL_TYPE_YUV420P, PIXEL_TYPE_BGR24}) {
        SCOPED_TRACE(pixelType);
        // plain has no transform and whole takes the full picture; zoomed must equal the first and
        // differ from the second.
        Buffer plain(pixelType, 160, 120), zoomed(pixelType, 160, 120), whole(pixelType, 160, 120);
        ASSERT_EQ(pic.wrapper.ConvertPicture(plain.planes, plain.pitch, pixelType, 160, 120, 160, 120, 320, 240, nullptr), 0);
        ASSERT_EQ(pic.wrapper.ConvertPicture(zoomed.planes, zoomed.pitch, pixelType, 160, 120, 160, 120, 320, 240, &zoom),
                  0);
        ASSERT_EQ(pic.wrapper.ConvertPicture(whole.planes, whole.pitch, pixelType, 160, 120, 0, 0, 640, 480, nullptr), 0);
        bool intact = true;
        // The enabled base transform leaves the 160,120 320x240 rectangle in force rather than
        // converting the whole picture.
        EXPECT_EQ(zoomed.Packed(&intact), plain.Packed(&intact));
        EXPECT_NE(zoomed.Packed(&intact), whole.Packed(&intact));
    }
}

namespace {

// A lens view whose output happens to have a standard-definition interlaced size.
class StripedLensTransform : public ViewTransform {
public:
    int GetType() const override { return TRANSFORM_TYPE_IMMERVISION; }
    // Always returns 704x576 alternating rows of 50 and 200, an interlaced size that must not
    // trigger field handling.
    void TransformFrame(void* frame, int, int) override {
        auto* p = static_cast<PictureFrame*>(frame);
        luma.resize(704 * 576);
        for (int y = 0; y < 576; ++y) std::fill_n(&luma[size_t(y) * 704], 704, y % 2 ? 200 : 50);
        chroma.assign(352 * 288, 128);
        *p = PictureFrame();
        p->width = 704;
        p->height = 576;
        p->format = AV_PIX_FMT_YUV420P;
        p->data[0] = luma.data();
        p->data[1] = p->data[2] = chroma.data();
        p->linesize[0] = 704;
        p->linesize[1] = p->linesize[2] = 352;
    }
    std::vector<uint8_t> luma, chroma;
};

}  // namespace

TEST(ConvertPicture, LensOutputIsNotTakenForInterlacedFields) {
    Picture pic(PS_STREAM_MPEG4, 640, 480, "mpeg4");
    StripedLensTransform lens;
    lens.m_enabled = true;
    // Same size: every line as the lens drew it, not the two fields blended into one grey.
    Buffer same(PIXEL_TYPE_YUV420P, 704, 576);
    ASSERT_EQ(pic.wrapper.ConvertPicture(same.planes, same.pitch, PIXEL_TYPE_YUV420P, 704, 576, 0, 0, 640, 480,
                                         &lens),
              0);
    // At the same size, rows 100..103 must keep the lens's alternation, not become blended grey.
    for (int y = 100; y < 104; ++y) EXPECT_EQ(same.planes[0][size_t(y) * same.pitch[0] + 300], y % 2 ? 200 : 50);
    // Half height: scaled from all lines, not the top field's dark ones alone.
    Buffer half(PIXEL_TYPE_YUV420P, 352, 288);
    ASSERT_EQ(pic.wrapper.ConvertPicture(half.planes, half.pitch, PIXEL_TYPE_YUV420P, 352, 288, 0, 0, 640, 480,
                                         &lens),
              0);
    // Half height must average both row kinds to about (50 + 200) / 2 = 125, not the top field's
    // 50.
    EXPECT_NEAR(half.planes[0][size_t(100) * half.pitch[0] + 150], 125, 10);
}

TEST(ConvertPicture, RejectionsLeaveTheDestinationAlone) {
    Picture pic(PS_STREAM_MPEG4, 640, 480, "mpeg4");
    std::vector<std::string> lines;
    // Trace lines are captured for comparison, and the previous capture is restored at the end.
    platform::TraceCapture old =
        platform::SetTraceCapture([&](const std::string& s) { lines.push_back(s); });
    Buffer buffer(PIXEL_TYPE_YUV420P, 64, 48);
    uint8_t* noY[3] = {nullptr, buffer.planes[1], buffer.planes[2]};
    uint8_t* noU[3] = {buffer.planes[0], nullptr, buffer.planes[2]};
    // A null trace means the case must log nothing. x + w overflowing int, as with 0x7FFFFFFF,
    // must be refused like the rectangles that pass the 640x480 edge by one (600 + 41 and 400 +
    // 81).
    struct Case {
        uint8_t** planes;
        int type, outW, outH, x, y, w, h;
        int result;
        const char* trace;
    } cases[] = {
        {nullptr, PIXEL_TYPE_YUV420P, 64, 48, 0, 0, 640, 480, VDW_BAD_ARGUMENT, "destination pointer is NULL!\n"},
        {noY, PIXEL_TYPE_YUV420P, 64, 48, 0, 0, 640, 480, VDW_NOTHING_PENDING, "destination Y pointer is NULL!\n"},
        {noU, PIXEL_TYPE_YUV420P, 64, 48, 0, 0, 640, 480, VDW_BAD_ARGUMENT, "destination pointer is NULL!\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 0, 48, 0, 0, 640, 480, VDW_NO_START_CODE,
         "output width or height is less than or equal to zero\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, -1, 0, 0, 640, 480, VDW_NO_START_CODE,
         "output width or height is less than or equal to zero\n"},
        {buffer.planes, PIXEL_TYPE_YUV422P, 64, 48, 0, 0, 640, 480, VDW_UNSUPPORTED, nullptr},
        {buffer.planes, 5, 64, 48, 0, 0, 640, 480, VDW_UNSUPPORTED, nullptr},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, 48, -2, 0, 100, 100, VDW_BAD_SOURCE_RECT, "source point or size is invalid\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, 48, 600, 0, 41, 100, VDW_BAD_SOURCE_RECT, "source point or size is invalid\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, 48, 0, 400, 100, 81, VDW_BAD_SOURCE_RECT, "source point or size is invalid\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, 48, 0, 0, 0, 100, VDW_BAD_SOURCE_RECT, "source point or size is invalid\n"},
        {buffer.planes, PIXEL_TYPE_YUV420P, 64, 48, 1, 1, 0x7FFFFFFF, 10, VDW_BAD_SOURCE_RECT, "source point or size is invalid\n"},
    };
    // Each case checks the exact code, the exact trace and that every row byte still holds the
    // fill.
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(pic.wrapper.ConvertPicture(c.planes, buffer.pitch, c.type, c.outW, c.outH, c.x, c.y,
                                             c.w, c.h, nullptr),
                  c.result);
        EXPECT_EQ(lines, c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
        bool padding;
        for (uint8_t b : buffer.Packed(&padding)) ASSERT_EQ(b, 0xCD);
    }
    // A wrapper that has decoded nothing reports VDW_NO_DECODER without logging.
    VideoDecoderWrapper empty;
    ASSERT_TRUE(empty.Open(PS_STREAM_MPEG4, 640, 480, 1));
    lines.clear();
    EXPECT_EQ(empty.ConvertPicture(buffer.planes, buffer.pitch, PIXEL_TYPE_YUV420P, 64, 48, 0, 0, 640, 480,
                                   nullptr),
              VDW_NO_DECODER);
    EXPECT_TRUE(lines.empty());
    platform::SetTraceCapture(old);
}

// The table expects known sizes to report 4:3, and 1920x1080 and 640x360 to report 16:9 without
// being known. Other sizes come back unreduced, such as 300:100. The pair 1000x766 and 1000x767
// marks how far from 4:3 a size may be and still count as known.
TEST(PictureAspect, KnownSizesAndSnapping) {
    struct Case {
        int w, h, x, y;
        bool known;
    } cases[] = {
        {1920, 1080, 16, 9, false}, {1280, 1024, 4, 3, true}, {704, 576, 4, 3, true},
        {352, 240, 4, 3, true},     {176, 112, 4, 3, true},   {640, 360, 16, 9, false},
        {800, 600, 4, 3, true},     {300, 100, 300, 100, false}, {1000, 766, 4, 3, true},
        {1000, 767, 1000, 767, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKnownVideoSize(c.w, c.h), c.known) << c.w << "x" << c.h;
        VideoDecoderWrapper w;
        ASSERT_TRUE(w.Open(PS_STREAM_MPEG4, c.w, c.h, 1));
        int x = 0, y = 0;
        w.GetDisplayAspect(&x, &y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    }
}

// Only H.264 sample aspect is read. 352·16 : 288·11 is 5632:3168, about 1.78, and snaps to 16:9.
// 10/11 gives 3520:3168, which stays as is. Square or absent aspect reads as 0/0, leaving the
// known size's 4:3.
TEST(PictureAspect, SampleAspectOfH264Only) {
    struct Case {
        int type;
        std::string codec, sar;
        int num, den, x, y;
    } cases[] = {
        {PS_STREAM_H264, "libx264", "16/11", 16, 11, 16, 9},  // 352*16 : 288*11 snaps to 16:9
        {PS_STREAM_H264, "libx264", "10/11", 10, 11, 3520, 3168},
        {PS_STREAM_H264, "libx264", "1/1", 0, 0, 4, 3},  // square pixels: the known size rules
        {PS_STREAM_H264, "libx264", "0", 0, 0, 4, 3},    // none in the stream (0:1 inside)
        {PS_STREAM_MPEG4, "mpeg4", "16/11", 0, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec + " " + c.sar);
        Picture pic(c.type, 352, 288, c.codec, "-vf setsar=" + c.sar);
        // Starting at −1 makes a call that leaves the outputs untouched fail the 0 expectations.
        int num = -1, den = -1, x = 0, y = 0;
        pic.wrapper.GetSampleAspect(&num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        pic.wrapper.GetDisplayAspect(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}
