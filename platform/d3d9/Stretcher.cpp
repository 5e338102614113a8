#include "platform/d3d9/Stretcher.h"

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace d3d9 {

namespace {

bool IsYuv(AVPixelFormat format)
{
    return format != AV_PIX_FMT_BGR24 && format != AV_PIX_FMT_BGRA && format != AV_PIX_FMT_BGR0;
}

// The planar form of a YUV format, with its chroma resolution.
AVPixelFormat PlanarOf(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

}  // namespace

Stretcher::~Stretcher()
{
    sws_freeContext(m_direct.context);
    sws_freeContext(m_scale.context);
    sws_freeContext(m_convert.context);
    av_free(m_intermediate);
}

SwsContext* Stretcher::Prepare(Stage& stage, int width, int height, AVPixelFormat from, int destinationWidth,
                               int destinationHeight, AVPixelFormat to)
{
    const int key[5] = {width, height, int(from), destinationWidth, destinationHeight};
    if (stage.context && std::equal(key, key + 5, stage.key))
        return stage.context;
    sws_freeContext(stage.context);
    stage.context = sws_getContext(width, height, from, destinationWidth, destinationHeight, to, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    if (!stage.context)
        return nullptr;
    // Limited-range YUV as the decoder writes it; RGB is full range, as in the software path.
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    const bool yuvIn = IsYuv(from), yuvOut = IsYuv(to);
    sws_setColorspaceDetails(stage.context, coefficients, yuvIn ? 0 : 1, coefficients, yuvOut ? 0 : 1, 0, 1 << 16,
                             1 << 16);
    std::copy(key, key + 5, stage.key);
    return stage.context;
}

bool Stretcher::EnsureIntermediate(AVPixelFormat format, int width, int height)
{
    // Rows aligned for the vector code, with room to spare at the end.
    int pitches[4] = {};
    if (av_image_fill_linesizes(pitches, format, (width + 63) & ~63) < 0)
        return false;
    const int bytes = av_image_fill_pointers(m_planes, format, height + 1, nullptr, pitches);
    if (bytes < 0)
        return false;
    if (size_t(bytes) + 64 > m_intermediateBytes) {
        av_free(m_intermediate);
        m_intermediate = static_cast<uint8_t*>(av_malloc(size_t(bytes) + 64));
        m_intermediateBytes = m_intermediate ? size_t(bytes) + 64 : 0;
        if (!m_intermediate)
            return false;
    }
    av_image_fill_pointers(m_planes, format, height + 1, m_intermediate, pitches);
    std::copy(pitches, pitches + 4, m_pitches);
    return true;
}

bool Stretcher::Stretch(AVPixelFormat format, const uint8_t* const planes[4], const int pitches[4], int width,
                        int height, uint8_t* destination, int destinationPitch, int destinationWidth,
                        int destinationHeight)
{
    uint8_t* out[4] = {destination, nullptr, nullptr, nullptr};
    const int outPitch[4] = {destinationPitch, 0, 0, 0};
    const bool scaled = width != destinationWidth || height != destinationHeight;
    if (!scaled || !IsYuv(format)) {
        SwsContext* direct =
            Prepare(m_direct, width, height, format, destinationWidth, destinationHeight, AV_PIX_FMT_BGRA);
        return direct && sws_scale(direct, planes, pitches, 0, height, out, outPitch) == destinationHeight;
    }
    const AVPixelFormat planar = PlanarOf(format);
    SwsContext* scale = Prepare(m_scale, width, height, format, destinationWidth, destinationHeight, planar);
    SwsContext* convert =
        Prepare(m_convert, destinationWidth, destinationHeight, planar, destinationWidth, destinationHeight,
                AV_PIX_FMT_BGRA);
    if (!scale || !convert || !EnsureIntermediate(planar, destinationWidth, destinationHeight))
        return false;
    if (sws_scale(scale, planes, pitches, 0, height, m_planes, m_pitches) != destinationHeight)
        return false;
    return sws_scale(convert, m_planes, m_pitches, 0, destinationHeight, out, outPitch) == destinationHeight;
}

}  // namespace d3d9
