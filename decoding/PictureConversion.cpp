// Picture conversion into renderer frame buffers and the aspect of the decoded picture.
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "decoding/DebugTrace.h"
#include "decoding/VideoDecoderWrapper.h"
#include "platform/h264/LegacyAvcodecAbi.h"
#include "platform/scaler/BgrScaler.h"
#include "platform/scaler/FieldBlend.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"
#include "renderer/ViewTransform.h"

namespace {

// The scaler writes rows in whole vector widths. Past the last row of a plane that reaches
// beyond the row only for very narrow pictures and for odd-width 16-bit RGB; a destination
// without this much slack after its rows is then filled through a copy.
constexpr int kScalerOverrun = 64;
constexpr int kNarrowWidth = 32;

// Packed 16-bit RGB types of the converter that no renderer asks for.
constexpr int kPixelTypeRgb565 = 9;
constexpr int kPixelTypeRgb555 = 10;

struct Destination {
    AVPixelFormat format;
    int planes;
    bool swapChroma;  // YV12: the renderer's planes are Y, V, U
};

bool DestinationFor(int pixelType, Destination* d) {
    switch (pixelType) {
        case PIXEL_TYPE_YUV420P: *d = {AV_PIX_FMT_YUV420P, 3, false}; return true;
        case PIXEL_TYPE_YUV422: *d = {AV_PIX_FMT_YUYV422, 1, false}; return true;
        case PIXEL_TYPE_RGB24: *d = {AV_PIX_FMT_RGB24, 1, false}; return true;
        case PIXEL_TYPE_BGR24: *d = {AV_PIX_FMT_BGR24, 1, false}; return true;
        case PIXEL_TYPE_RGBA32: *d = {AV_PIX_FMT_RGBA, 1, false}; return true;
        case kPixelTypeRgb565: *d = {AV_PIX_FMT_RGB565LE, 1, false}; return true;
        case kPixelTypeRgb555: *d = {AV_PIX_FMT_RGB555LE, 1, false}; return true;
        case PIXEL_TYPE_UYV422: *d = {AV_PIX_FMT_UYVY422, 1, false}; return true;
        case PIXEL_TYPE_NV12: *d = {AV_PIX_FMT_NV12, 2, false}; return true;
        case PIXEL_TYPE_YV12: *d = {AV_PIX_FMT_YUV420P, 3, true}; return true;
        default: return false;
    }
}

// The JPEG-range formats are deprecated in the scaler: use the plain format with a range flag.
AVPixelFormat NormalizeFormat(int format, bool* fullRange) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: *fullRange = true; return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: *fullRange = true; return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: *fullRange = true; return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: *fullRange = true; return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: *fullRange = true; return AV_PIX_FMT_YUV411P;
        default: return static_cast<AVPixelFormat>(format);
    }
}

bool IsInterlacedSize(int w, int h) {
    return ((w == 720 || w == 704) && (h == 480 || h == 576)) ||
           (w == 528 && (h == 360 || h == 432)) || (w == 480 && (h == 320 || h == 384));
}

bool IsYuvFormat(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool HasEveryPlane(const PictureFrame& p) {
    int planes = av_pix_fmt_count_planes(AVPixelFormat(p.format));
    if (p.width <= 0 || p.height <= 0 || planes <= 0) return false;
    for (int i = 0; i < planes && i < 4; ++i)
        if (!p.data[i]) return false;
    return true;
}

}  // namespace

bool IsKnownVideoSize(int w, int h) {
    switch (w) {
        case 720:
        case 640:
        case 704:
            if (h == 240 || h == 288 || h == 480 || h == 576) return true;
            break;
        case 352:
        case 320:
            if (h == 240 || h == 288) return true;
            break;
        case 1280:
            if (h == 1024) return true;
            break;
        case 176:
            if (h == 112 || h == 120 || h == 144) return true;
            break;
        default:
            break;
    }
    return std::abs(w * 3 / 4 - h) <= 16;
}

bool VideoDecoderWrapper::GetSourcePicture(PictureFrame* picture) const {
    *picture = PictureFrame();
    if (m_legacyContext) {
        if (!m_legacyFrame || m_legacyFrame->pictType == 0 || !m_legacyFrame->data[0]) return false;
        picture->width = m_legacyContext->width;
        picture->height = m_legacyContext->height;
        // The library describes its planes' format; a stream other than 4:2:0 (grey, 4:2:2)
        // must not be read with the 4:2:0 geometry.
        bool fullRange = m_legacyFrame->fullRange != 0;
        picture->format = NormalizeFormat(m_legacyFrame->format, &fullRange);
        picture->fullRange = fullRange;
        for (int i = 0; i < 4; ++i) {
            picture->data[i] = m_legacyFrame->data[i];
            picture->linesize[i] = m_legacyFrame->linesize[i];
        }
        return HasEveryPlane(*picture);
    }
    if (!m_codec || !m_hasFrame || !m_frame->data[0]) return false;
    picture->width = m_frame->width;
    picture->height = m_frame->height;
    // JPEG samples are full range. The decoder names the range of colour pictures (limited
    // only where the picture says so), but of grey ones none at all.
    bool fullRange = m_frame->color_range == AVCOL_RANGE_JPEG ||
                     (m_streamType == PS_STREAM_JPEG && m_frame->color_range == AVCOL_RANGE_UNSPECIFIED);
    picture->format = NormalizeFormat(m_frame->format, &fullRange);
    picture->fullRange = fullRange;
    for (int i = 0; i < 4; ++i) {
        picture->data[i] = m_frame->data[i];
        picture->linesize[i] = m_frame->linesize[i];
    }
    return HasEveryPlane(*picture);
}

int VideoDecoderWrapper::ConvertPicture(uint8_t* planes[3], const int pitches[3], int pixelType,
                                        int outWidth, int outHeight, int srcX, int srcY,
                                        int srcWidth, int srcHeight, ViewTransform* transform,
                                        uint32_t* screen, int screenPitch, bool* screenWritten) {
    if (screenWritten) *screenWritten = false;
    if (!planes || !pitches) {
        DebugTrace("destination pointer is NULL!");
        return VDW_BAD_ARGUMENT;
    }
    if (!planes[0]) {
        DebugTrace("destination Y pointer is NULL!");
        return VDW_NOTHING_PENDING;
    }
    if (outWidth <= 0 || outHeight <= 0) {
        DebugTrace("output width or height is less than or equal to zero");
        return VDW_NO_START_CODE;
    }
    Destination dest;
    if (!DestinationFor(pixelType, &dest)) return VDW_UNSUPPORTED;
    for (int i = 1; i < dest.planes; ++i) {
        if (!planes[i]) {
            DebugTrace("destination pointer is NULL!");
            return VDW_BAD_ARGUMENT;
        }
    }

    PictureFrame src;
    if (!GetSourcePicture(&src)) return VDW_NO_DECODER;

    const uint8_t* decoded = src.data[0];
    // Only a lens makes a picture of its own; digital PTZ has none, and its zoom is the source
    // rectangle (a pane the decoder scales for would otherwise show the whole picture).
    if (transform && transform->m_enabled && transform->GetType() != TRANSFORM_TYPE_DIGITAL_PTZ) {
        bool whole = srcX == 0 && srcY == 0 && srcWidth == src.width && srcHeight == src.height;
        if (whole)
            transform->TransformFrame(&src, outWidth, outHeight);
        else
            transform->TransformFrame(&src, src.width, src.height);
        srcX = 0;
        srcY = 0;
        srcWidth = src.width;
        srcHeight = src.height;
        if (src.width <= 0 || src.height <= 0 || !src.data[0]) return VDW_NO_DECODER;
    }

    // Standard-definition interlaced sizes: a pane no taller than one field shows the top field;
    // a taller one gets both fields blended, so neither field's lines are lost. A lens view's
    // output is a progressive picture of its own, whatever its size happens to be.
    bool deinterlace = false;
    if (m_streamType >= PS_STREAM_JPEG && m_streamType <= PS_STREAM_MPEG4 && src.data[0] == decoded &&
        IsInterlacedSize(src.width, src.height)) {
        if (srcHeight / 2 < outHeight) {
            deinterlace = true;
        } else {
            for (int i = 0; i < 4; ++i) src.linesize[i] *= 2;
            src.height /= 2;
            srcY /= 2;
            srcHeight /= 2;
        }
    }

    if (srcX < 0 || srcY < 0 || srcWidth <= 0 || srcHeight <= 0 ||
        int64_t(srcX) + srcWidth > src.width || int64_t(srcY) + srcHeight > src.height) {
        DebugTrace("source point or size is invalid");
        return VDW_BAD_SOURCE_RECT;
    }
    int x0 = 0, y0 = 0, x1 = src.width, y1 = src.height;
    if (srcX != 0 || srcY != 0 || srcWidth != src.width || srcHeight != src.height) {
        // Even edges keep the chroma samples aligned with the crop.
        x0 = srcX & ~1;
        y0 = srcY & ~1;
        int64_t right = (int64_t(srcX) + srcWidth + 1) & ~int64_t(1);
        int64_t bottom = (int64_t(srcY) + srcHeight + 1) & ~int64_t(1);
        x1 = right < src.width ? int(right) : src.width;
        y1 = bottom < src.height ? int(bottom) : src.height;
    }
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || x1 > src.width || y1 > src.height) {
        DebugTrace("source point or size is invalid");
        return VDW_BAD_SOURCE_RECT;
    }

    bool fullRange = src.fullRange;
    AVPixelFormat srcFormat = NormalizeFormat(src.format, &fullRange);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(srcFormat);
    if (!desc) return VDW_NO_DECODER;
    int pixSteps[4];
    av_image_fill_max_pixsteps(pixSteps, nullptr, desc);
    const uint8_t* srcPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int srcPitches[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && src.data[i]; ++i) {
        bool chroma = (i == 1 || i == 2) && (desc->flags & AV_PIX_FMT_FLAG_PLANAR);
        int xs = chroma ? (x0 >> desc->log2_chroma_w) : x0;
        int ys = chroma ? (y0 >> desc->log2_chroma_h) : y0;
        srcPlanes[i] = src.data[i] + int64_t(ys) * src.linesize[i] + int64_t(xs) * pixSteps[i];
        srcPitches[i] = src.linesize[i];
    }
    int cropW = x1 - x0, cropH = y1 - y0;

    // The software renderer's frames: the same pixels as below for a fraction of the cost.
    uint32_t* const words = screenWritten ? screen : nullptr;
    if (dest.format == AV_PIX_FMT_BGR24 && srcFormat == AV_PIX_FMT_YUV420P &&
        m_bgrScaler.Convert(srcPlanes, srcPitches, cropW, cropH, fullRange, deinterlace,
                            words ? nullptr : planes[0], pitches[0], outWidth, outHeight, words, screenPitch)) {
        if (screenWritten) *screenWritten = screen != nullptr;
        return 0;
    }

    // Both fields blended at the picture's own size, the frame Direct3D and OpenGL panes scale
    // themselves: the scaler's pixels without its two passes.
    if (deinterlace && !fullRange && srcFormat == AV_PIX_FMT_YUV420P && dest.format == AV_PIX_FMT_YUV420P &&
        cropW == outWidth && cropH == outHeight) {
        for (int i = 0; i < 3; ++i) {
            const int to = i && dest.swapChroma ? 3 - i : i;
            BlendFields(srcPlanes[i], srcPitches[i], planes[to], pitches[to], i ? (cropW + 1) / 2 : cropW,
                        i ? (cropH + 1) / 2 : cropH);
        }
        return 0;
    }

    // Scaled 4:2:0 frames, what Direct3D and OpenGL panes of a fifth of the picture or less
    // get: the one pass gives the scaler's pixels.
    if (!fullRange && srcFormat == AV_PIX_FMT_YUV420P && dest.format == AV_PIX_FMT_YUV420P) {
        uint8_t* const out[3] = {planes[0], planes[dest.swapChroma ? 2 : 1], planes[dest.swapChroma ? 1 : 2]};
        const int outPitches[3] = {pitches[0], pitches[dest.swapChroma ? 2 : 1], pitches[dest.swapChroma ? 1 : 2]};
        if (m_bgrScaler.Scale420(srcPlanes, srcPitches, cropW, cropH, deinterlace, out, outPitches, outWidth,
                                 outHeight))
            return 0;
    }

    const int key[8] = {cropW,     cropH,       srcFormat, outWidth,
                        outHeight, dest.format, fullRange, deinterlace};
    bool same = m_sws != nullptr;
    for (int i = 0; i < 8 && same; ++i) same = m_swsKey[i] == key[i];
    if (!same) {
        // The cached-context lookup does not compare filters: build afresh. YUV destinations
        // are limited range whatever the source, as the renderers expect.
        sws_freeContext(m_sws);
        m_sws = NewBilinearScaler(cropW, cropH, srcFormat, outWidth, outHeight, dest.format, deinterlace, fullRange,
                                  !IsYuvFormat(dest.format));
        if (!m_sws) {
            for (int& k : m_swsKey) k = -1;
            return AVERROR(EINVAL);
        }
        for (int i = 0; i < 8; ++i) m_swsKey[i] = key[i];
    }

    uint8_t* dstPlanes[4] = {planes[0], nullptr, nullptr, nullptr};
    int dstPitches[4] = {pitches[0], 0, 0, 0};
    for (int i = 1; i < dest.planes; ++i) {
        int from = dest.swapChroma ? 3 - i : i;
        dstPlanes[i] = planes[from];
        dstPitches[i] = pitches[from];
    }
    int lineBytes[4] = {0, 0, 0, 0};
    av_image_fill_linesizes(lineBytes, dest.format, outWidth);
    bool roomy = true;
    for (int i = 0; i < dest.planes; ++i) roomy &= dstPitches[i] >= lineBytes[i] + kScalerOverrun;
    bool direct = roomy || (outWidth >= kNarrowWidth && pixelType != kPixelTypeRgb565 &&
                            pixelType != kPixelTypeRgb555);
    if (direct) {
        int lines = sws_scale(m_sws, srcPlanes, srcPitches, 0, cropH, dstPlanes, dstPitches);
        if (lines < 0) return lines;
        return lines > 0 ? 0 : AVERROR_EXTERNAL;
    }
    // The last row of a tight buffer would be overrun past its end.
    uint8_t* scratch[4] = {nullptr, nullptr, nullptr, nullptr};
    int scratchPitches[4] = {0, 0, 0, 0};
    for (int i = 0; i < dest.planes; ++i) scratchPitches[i] = FFALIGN(lineBytes[i] + kScalerOverrun, 64);
    int size = av_image_fill_pointers(scratch, dest.format, outHeight, nullptr, scratchPitches);
    if (size <= 0) return AVERROR(EINVAL);
    if (m_convertScratch.size() < size_t(size) + kScalerOverrun) m_convertScratch.resize(size_t(size) + kScalerOverrun);
    av_image_fill_pointers(scratch, dest.format, outHeight, m_convertScratch.data(), scratchPitches);
    int lines = sws_scale(m_sws, srcPlanes, srcPitches, 0, cropH, scratch, scratchPitches);
    if (lines < 0) return lines;
    if (lines == 0) return AVERROR_EXTERNAL;
    av_image_copy(dstPlanes, dstPitches, const_cast<const uint8_t**>(scratch), scratchPitches,
                  dest.format, outWidth, outHeight);
    return 0;
}

void VideoDecoderWrapper::GetSampleAspect(int* num, int* den) const {
    int n = 0, d = 0;
    if (m_streamType == PS_STREAM_H264) {
        if (m_legacyContext) {
            n = m_legacyContext->sampleAspectNum;
            d = m_legacyContext->sampleAspectDen;
        } else if (m_codec && m_hasFrame) {
            n = m_frame->sample_aspect_ratio.num;
            d = m_frame->sample_aspect_ratio.den;
        }
        // Square pixels, implausible and unknown ratios say nothing about the display.
        if (n == d || n <= 0 || d <= 0 || n > 1000 || d > 1000) n = d = 0;
    }
    if (num) *num = n;
    if (den) *den = d;
}

void VideoDecoderWrapper::GetDisplayAspect(int* x, int* y) const {
    int w, h;
    GetDecodedSize(&w, &h);
    int num, den;
    GetSampleAspect(&num, &den);
    int64_t ax, ay;
    if (num > 0 && den > 0) {
        ax = int64_t(w) * num;
        ay = int64_t(h) * den;
    } else if (IsKnownVideoSize(w, h)) {
        ax = 4;
        ay = 3;
    } else {
        ax = w;
        ay = h;
    }
    if (ay == ax * 3 / 4) {
        ax = 4;
        ay = 3;
    } else if (ay == ax * 9 / 16) {
        ax = 16;
        ay = 9;
    }
    if (x) *x = int(ax);
    if (y) *y = int(ay);
}
