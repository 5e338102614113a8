/*
 * Implements Stretcher: Stretch picks one of three routes by format and size (the one-pass
 * BgrScaler for scaled 4:2:0, one libswscale context straight to BGRA, or a scale-into-planar then
 * convert pair) and copies the finished rows into the destination. Each Stage caches a context
 * keyed by source size, source format and destination size, and Prepare rebuilds it only when that
 * key changes. Allocate only ever grows m_rows and m_intermediate, so their buffers are reused
 * from call to call.
 */
#include "platform/d3d9/Stretcher.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace d3d9 {

namespace {

// Every format other than these three packed RGB ones counts as YUV, including formats Stretch is
// never given.
bool IsYuv(AVPixelFormat format)
{
    return format != AV_PIX_FMT_BGR24 && format != AV_PIX_FMT_BGRA && format != AV_PIX_FMT_BGR0;
}

// The planar form of a YUV format, with its chroma resolution.
AVPixelFormat PlanarOf(AVPixelFormat format)
{
    // Only the packed 4:2:2 formats map to YUV422P; every other format maps to YUV420P.
    return format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

}  // namespace

Stretcher::~Stretcher()
{
    // Stages that were never built still hold null, which sws_freeContext ignores.
    sws_freeContext(m_direct.context);
    sws_freeContext(m_scale.context);
    sws_freeContext(m_convert.context);
}

SwsContext* Stretcher::Prepare(Stage& stage, int width, int height, AVPixelFormat from, int destinationWidth,
                               int destinationHeight, AVPixelFormat to)
{
    // The target format is left out of the key because, in every call Stretch makes, it follows
    // from the stage and the source format.
    const int key[5] = {width, height, int(from), destinationWidth, destinationHeight};
    if (stage.context && std::equal(key, key + 5, stage.key))
        return stage.context;
    // The old context is freed first, so a failed build leaves the stage null and the next call
    // tries again.
    sws_freeContext(stage.context);
    stage.context = sws_getContext(width, height, from, destinationWidth, destinationHeight, to, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    if (!stage.context)
        return nullptr;
    // Limited-range YUV as the decoder writes it; RGB is full range, as in the software path.
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    const bool yuvIn = IsYuv(from), yuvOut = IsYuv(to);
    // Range flags are 0 for limited and 1 for full; brightness is 0, and contrast and saturation
    // are 1 << 16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(stage.context, coefficients, yuvIn ? 0 : 1, coefficients, yuvOut ? 0 : 1, 0, 1 << 16,
                             1 << 16);
    // The key is stored only after a successful build.
    std::copy(key, key + 5, stage.key);
    return stage.context;
}

bool Stretcher::Allocate(std::vector<uint8_t>& memory, AVPixelFormat format, int width, int height,
                         uint8_t* planes[4], int pitches[4])
{
    // Rows aligned for the vector code, a whole vector to spare after each.
    if (av_image_fill_linesizes(pitches, format, (width + 127) & ~63) < 0)
        return false;
    // With width 100, linesizes are computed for (100 + 127) & ~63 = 192 pixels, a multiple of 64
    // and at least 64 past the row end. Height + 1 adds one spare row, and the null base makes
    // this call return only the total size.
    const int bytes = av_image_fill_pointers(planes, format, height + 1, nullptr, pitches);
    if (bytes < 0)
        return false;
    try {
        // The extra 128 bytes cover the up to 63 bytes that aligning the base skips.
        if (memory.size() < size_t(bytes) + 128)
            memory.resize(size_t(bytes) + 128);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // This is the first 64-byte-aligned address in the vector: data at an address ending in 40 is
    // moved up by (-40 & 63) = 24.
    uint8_t* base = memory.data() + (-reinterpret_cast<uintptr_t>(memory.data()) & 63);
    // Pointers are recomputed on every call because a resize may have moved the data.
    av_image_fill_pointers(planes, format, height + 1, base, pitches);
    return true;
}

bool Stretcher::Stretch(AVPixelFormat format, const uint8_t* const planes[4], const int pitches[4], int width,
                        int height, uint8_t* destination, int destinationPitch, int destinationWidth,
                        int destinationHeight)
{
    const bool scaled = width != destinationWidth || height != destinationHeight;
    // Limited range, as the renderers' YUV surfaces hold; no fields to blend, the frame's writer
    // did that.
    if (scaled && format == AV_PIX_FMT_YUV420P &&
        BgrScaler::Serves(width, height, destinationWidth, destinationHeight, false))
        return m_onePass.Convert(planes, pitches, width, height, false, false, nullptr, 0, destinationWidth,
                                 destinationHeight, reinterpret_cast<uint32_t*>(destination), destinationPitch);
    // The destination is part of a larger picture: libswscale writes into rows of its own, which
    // are then copied into place.
    uint8_t* out[4] = {};
    int outPitch[4] = {};
    // These rows are sized for the destination, not the source.
    if (!Allocate(m_rows, AV_PIX_FMT_BGRA, destinationWidth, destinationHeight, out, outPitch))
        return false;
    bool done;
    // Unscaled pictures, RGB sources and 4:2:0 pictures the one-pass scaler does not serve go
    // through a single context.
    if (!scaled || !IsYuv(format) || format == AV_PIX_FMT_YUV420P) {
        SwsContext* direct =
            Prepare(m_direct, width, height, format, destinationWidth, destinationHeight, AV_PIX_FMT_BGRA);
        // sws_scale returns the number of rows it wrote, and anything short of the full height
        // counts as failure.
        done = direct && sws_scale(direct, planes, pitches, 0, height, out, outPitch) == destinationHeight;
    } else {
        const AVPixelFormat planar = PlanarOf(format);
        SwsContext* scale = Prepare(m_scale, width, height, format, destinationWidth, destinationHeight, planar);
        SwsContext* convert = Prepare(m_convert, destinationWidth, destinationHeight, planar, destinationWidth,
                                      destinationHeight, AV_PIX_FMT_BGRA);
        uint8_t* middle[4] = {};
        int middlePitch[4] = {};
        // Short-circuiting stops the chain at the first context, buffer or pass that fails.
        done = scale && convert &&
               Allocate(m_intermediate, planar, destinationWidth, destinationHeight, middle, middlePitch) &&
               sws_scale(scale, planes, pitches, 0, height, middle, middlePitch) == destinationHeight &&
               sws_scale(convert, middle, middlePitch, 0, destinationHeight, out, outPitch) == destinationHeight;
    }
    if (!done)
        return false;
    // Only destinationWidth * 4 bytes of each row are copied, so whatever libswscale writes past a
    // row's end stays in m_rows.
    for (int y = 0; y < destinationHeight; ++y)
        std::memcpy(destination + ptrdiff_t(y) * destinationPitch, out[0] + ptrdiff_t(y) * outPitch[0],
                    size_t(destinationWidth) * 4);
    return true;
}

}  // namespace d3d9
