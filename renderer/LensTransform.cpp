/*
 * Wraps lens objects from the lens library as view transforms. DewarperProxy gets its lens object
 * through the library's counted Create and hands it back through Destroy, so the module stays
 * mapped while the object lives. Every view call is forwarded to the lens object, with a neutral
 * answer when there is none. TransformFrame converts each decoded picture into the packed 4:2:0
 * buffer the lens lends, then redescribes the picture as the lens's output. The subclasses differ
 * only in which parameter block entries they fill, and TransformHolder's Use methods replace the
 * held transform only when those entries differ.
 */
#include "renderer/LensTransform.h"

#include <array>
#include <climits>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "decoding/PictureFrame.h"
#include "platform/dewarp/LensDewarper.h"
#include "renderer/LensLibrary.h"

namespace {

// Bytes of a width x height 4:2:0 picture with its planes packed one after the other.
int64_t PackedYuv420Bytes(int width, int height) {
    // Luma is width x height, and each chroma plane rounds odd sides up, so 5 x 3 gives 15 + 2 x 3
    // x 2 = 27 bytes; 64-bit arithmetic keeps large sizes from overflowing.
    return int64_t{width} * height + 2 * (int64_t{width + 1} / 2) * ((height + 1) / 2);
}

// Lays out the planes that PackedYuv420Bytes counts, one after the other with tight pitches; the
// fourth slot is cleared so that all four picture slots get a value.
void DescribePackedYuv420(uint8_t* buffer, int width, int height, uint8_t* planes[4], int pitches[4]) {
    int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    planes[0] = buffer;
    planes[1] = buffer + size_t(width) * height;
    planes[2] = planes[1] + size_t(chromaWidth) * chromaHeight;
    planes[3] = nullptr;
    pitches[0] = width;
    pitches[1] = pitches[2] = chromaWidth;
    pitches[3] = 0;
}

// A picture without a size or format, or with a missing plane or a non-positive pitch for any
// plane its format has, is not converted.
bool IsDescribed(const PictureFrame& picture) {
    if (picture.width <= 0 || picture.height <= 0 || picture.format < 0) return false;
    // Every plane the scaler will read from must be there.
    int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(picture.format));
    if (planes <= 0 || planes > 4) return false;
    for (int i = 0; i < planes; ++i)
        if (!picture.data[i] || picture.linesize[i] <= 0) return false;
    return true;
}

}  // namespace

DewarperProxy::DewarperProxy(int type, int kind, const int32_t* block) : m_type(type) {
    // Goes through the library's counter, so the module is not unmapped while this object lives;
    // the result is null when no library is loaded or a release is pending.
    m_lens = TheDewarpLibrary().Create(kind, block);
}

DewarperProxy::~DewarperProxy() {
    TheDewarpLibrary().Destroy(m_lens);
    sws_freeContext(m_scaler);
}

// Without a lens object, each query gives a neutral answer: mode 1, nothing supported, no
// movement, and the frame's own aspect.
int DewarperProxy::GetViewMode() const { return m_lens ? m_lens->GetViewMode() : 1; }
void DewarperProxy::SetViewMode(int mode) {
    if (m_lens) m_lens->SetViewMode(mode);
}
bool DewarperProxy::IsViewModeSupported(int mode) const { return m_lens && m_lens->IsViewModeSupported(mode); }
bool DewarperProxy::UsesDigitalPtz(int mode) const { return m_lens && m_lens->UsesDigitalPtz(mode); }
bool DewarperProxy::CanPanHorizontally(int direction) { return m_lens && m_lens->CanPanHorizontally(direction); }
void DewarperProxy::PanHorizontally(int direction, int steps) {
    if (m_lens) m_lens->PanHorizontally(direction, steps);
}
bool DewarperProxy::CanPanVertically(int direction) { return m_lens && m_lens->CanPanVertically(direction); }
void DewarperProxy::PanVertically(int direction, int steps) {
    if (m_lens) m_lens->PanVertically(direction, steps);
}
bool DewarperProxy::CanZoom(int direction) { return m_lens && m_lens->CanZoom(direction); }
void DewarperProxy::Zoom(int direction, int steps) {
    if (m_lens) m_lens->Zoom(direction, steps);
}
void DewarperProxy::SetPosition(float pan, float tilt, float zoom) {
    if (m_lens) m_lens->SetPosition(pan, tilt, zoom);
}
void DewarperProxy::GetPosition(float* pan, float* tilt, float* zoom) {
    if (m_lens) m_lens->GetPosition(pan, tilt, zoom);
}
float DewarperProxy::AdjustAspectRatio(float outputAspect, float frameAspect) {
    return m_lens ? m_lens->AdjustAspectRatio(outputAspect, frameAspect) : frameAspect;
}
const int32_t* DewarperProxy::GetParameters() const { return m_lens ? m_lens->GetParameters() : nullptr; }

void DewarperProxy::TransformFrame(void* frame, int width, int height) {
    auto* picture = static_cast<PictureFrame*>(frame);
    // Every early return below leaves the picture as it came, so the untransformed frame is shown.
    if (!m_lens || !picture || !IsDescribed(*picture)) return;
    m_frameWidth = picture->width;
    m_frameHeight = picture->height;

    uint8_t* input = nullptr;
    int inputSize = 0, inputFormat = -1;
    // The lens lends its input buffer and reports the buffer's size and format for this picture
    // size.
    if (!m_lens->BeginFrame(picture->width, picture->height, &input, &inputSize, &inputFormat)) return;
    // The library's buffer must hold the whole picture in the format it asked for; anything
    // else would be written past its end.
    if (!input || inputFormat != LENS_COLOUR_YUV420P ||
        inputSize < PackedYuv420Bytes(picture->width, picture->height))
        return;
    uint8_t* planes[4];
    int pitches[4];
    DescribePackedYuv420(input, picture->width, picture->height, planes, pitches);
    // Reuses m_scaler while the conversion is unchanged; a point filter is enough because only the
    // format changes, not the size.
    SwsContext* scaler = sws_getCachedContext(m_scaler, picture->width, picture->height,
                                              static_cast<AVPixelFormat>(picture->format), picture->width,
                                              picture->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                              nullptr, nullptr);
    // A context that had to be remade was freed, also when no new one came.
    if (scaler != m_scaler) m_scalerRange = -1;
    m_scaler = scaler;
    if (!m_scaler) return;
    // The lens works on the samples as they are, so the range stays the picture's own.
    int range = picture->fullRange ? 1 : 0;
    // The range is set only when it changes, or after a new context, because the -1 start value
    // never matches.
    if (range != m_scalerRange) {
        const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
        // Uses the same table and range on both sides, with neutral brightness, contrast and
        // saturation in 16.16 fixed point.
        sws_setColorspaceDetails(m_scaler, table, range, table, range, 0, 1 << 16, 1 << 16);
        m_scalerRange = range;
    }
    // A partial conversion would leave the lens input incomplete, so the picture is left
    // unchanged.
    if (sws_scale(m_scaler, picture->data, picture->linesize, 0, picture->height, planes, pitches) != picture->height)
        return;

    // 4:2:0 output needs even sides; a side that cannot be rounded up is no size at all.
    if (width <= 0 || height <= 0 || width == INT_MAX || height == INT_MAX) return;
    // An odd side is rounded up, so 641 x 361 asks for 642 x 362.
    int outWidth = width + (width & 1), outHeight = height + (height & 1);
    uint8_t* output = nullptr;
    int outputSize = 0, outputFormat = -1;
    // The lens may change the requested size, so the sides it returns are checked and used.
    if (!m_lens->EndFrame(&outWidth, &outHeight, &output, &outputSize, &outputFormat)) return;
    if (!output || outputFormat != LENS_COLOUR_YUV420P || outWidth <= 0 || outHeight <= 0 ||
        outputSize < PackedYuv420Bytes(outWidth, outHeight))
        return;
    uint8_t* outPlanes[4];
    int outPitches[4];
    DescribePackedYuv420(output, outWidth, outHeight, outPlanes, outPitches);
    // From here on, the picture's planes point into the lens's buffer instead of the decoder's.
    picture->width = outWidth;
    picture->height = outHeight;
    picture->format = AV_PIX_FMT_YUV420P;
    for (int i = 0; i < 4; ++i) {
        picture->data[i] = outPlanes[i];
        picture->linesize[i] = outPitches[i];
    }
}

// Each kind fills only its own entries of the parameter block: entries 0 to 2 for lens, position
// and scroll, and entries 3 to 5 for x, y and radius; the rest stay 0.
ImmerVisionDewarper::ImmerVisionDewarper(int lens, int position, int scroll)
    : DewarperProxy(TRANSFORM_TYPE_IMMERVISION, LENS_KIND_IMMERVISION,
                    std::array<int32_t, LENS_BLOCK_ENTRIES>{lens, position, scroll, 0, 0, 0}.data()) {}

Sentry360Dewarper::Sentry360Dewarper(int x, int y, int radius)
    : DewarperProxy(TRANSFORM_TYPE_SENTRY360, LENS_KIND_SENTRY360,
                    std::array<int32_t, LENS_BLOCK_ENTRIES>{0, 0, 0, x, y, radius}.data()) {}

VivotekDewarper::VivotekDewarper(int position, int scroll)
    : DewarperProxy(TRANSFORM_TYPE_VIVOTEK, LENS_KIND_VIVOTEK,
                    std::array<int32_t, LENS_BLOCK_ENTRIES>{0, position, scroll, 0, 0, 0}.data()) {}

namespace {

// The held transform stays when it is a lens of that type made with the same compared entries.
bool Keeps(const ViewTransform* held, int type, std::initializer_list<std::pair<int, int32_t>> entries) {
    // A transform that is not a lens, is of another type, or has no parameters is replaced.
    const auto* lens = dynamic_cast<const DewarperProxy*>(held);
    const int32_t* block = lens && lens->GetType() == type ? lens->GetParameters() : nullptr;
    if (!block) return false;
    for (const auto& entry : entries)
        if (block[entry.first] != entry.second) return false;
    return true;
}

}  // namespace

void TransformHolder::UseImmerVision(int lens, int position, int scroll) {
    // Only entries 0 to 2 are compared, so a repeated call with the same values keeps the lens
    // object and its view position.
    if (!Keeps(Get(), TRANSFORM_TYPE_IMMERVISION, {{0, lens}, {1, position}, {2, scroll}}))
        Replace(std::make_unique<ImmerVisionDewarper>(lens, position, scroll));
}

void TransformHolder::UseSentry360(int x, int y, int radius) {
    if (!Keeps(Get(), TRANSFORM_TYPE_SENTRY360, {{3, x}, {4, y}, {5, radius}}))
        Replace(std::make_unique<Sentry360Dewarper>(x, y, radius));
}

void TransformHolder::UseVivotek(int position, int scroll) {
    if (!Keeps(Get(), TRANSFORM_TYPE_VIVOTEK, {{1, position}, {2, scroll}}))
        Replace(std::make_unique<VivotekDewarper>(position, scroll));
}

bool CopyLensTransform(TransformHolder& to, const ViewTransform& from) {
    const auto* lens = dynamic_cast<const DewarperProxy*>(&from);
    if (!lens) return false;
    int type = lens->GetType();
    const int32_t* block = lens->GetParameters();
    // A lens transform without a lens object carries no parameters to copy.
    int32_t none[LENS_BLOCK_ENTRIES] = {};
    if (!block) block = none;
    // The copy goes through the Use methods, so a target that already holds an equal lens keeps
    // it; any type other than the first two is taken as Vivotek.
    if (type == TRANSFORM_TYPE_IMMERVISION) to.UseImmerVision(block[0], block[1], block[2]);
    else if (type == TRANSFORM_TYPE_SENTRY360) to.UseSentry360(block[3], block[4], block[5]);
    else to.UseVivotek(block[1], block[2]);
    return true;
}
