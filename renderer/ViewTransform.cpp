#include "renderer/ViewTransform.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "renderer/LensTransform.h"

namespace {

// Pan and zoom move in steps of 4 frame pixels plus 4 per step.
int StepPixels(int steps)
{
    return 4 * steps + 4;
}

// trunc(value x scale / divisor), held to at most limit.
int ScaledWithin(int value, int scale, int divisor, int limit)
{
    float scaled = static_cast<float>(value) * scale / divisor;
    return scaled >= static_cast<float>(limit) ? limit : static_cast<int>(scaled);
}

// Both the zoom rectangle and the part actually shown must have room on that side of the frame.
bool HasRoom(int direction, int viewStart, int viewSize, int shownStart, int shownSize, int frameSize)
{
    if (direction > 0)
        return static_cast<int64_t>(viewStart) + viewSize < frameSize &&
               static_cast<int64_t>(shownStart) + shownSize < frameSize;
    return viewStart > 0 && shownStart > 0;
}

// Truncation toward zero, saturated: a view rectangle read from a settings file may hold any int,
// and its float corner can round just past the int range.
int TruncToInt(double value)
{
    if (!(value > static_cast<double>(INT_MIN)))
        return std::isnan(value) ? 0 : INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, INT_MIN), INT_MAX));
}

}  // namespace

void ViewTransform::GetViewRect(int* x, int* y, int* width, int* height)
{
    *x = 0;
    *y = 0;
    *width = m_frameWidth;
    *height = m_frameHeight;
}

void DigitalPtzTransform::SetWholeFrame()
{
    m_zoomX = 0.0f;
    m_zoomY = 0.0f;
    m_zoomWidth = m_frameWidth;
    m_zoomHeight = m_frameHeight;
}

void DigitalPtzTransform::SetFrameSize(int width, int height)
{
    if (width == m_frameWidth && height == m_frameHeight)
        return;
    m_frameWidth = width;
    m_frameHeight = height;
    bool keep = m_zoomWidth > 0 && m_zoomHeight > 0 && m_zoomWidth < width && m_zoomHeight < height;
    if (!keep)
        SetWholeFrame();
}

void DigitalPtzTransform::GetFrameSize(int* width, int* height) const
{
    *width = m_frameWidth;
    *height = m_frameHeight;
}

void DigitalPtzTransform::SetOutputSize(int width, int height)
{
    m_outputWidth = width;
    m_outputHeight = height;
}

float DigitalPtzTransform::GetAspectRatio() const
{
    if (m_stretch)
        return m_outputHeight == 0 ? 0.0f : static_cast<float>(m_outputWidth) / static_cast<float>(m_outputHeight);
    if (m_aspectOverride != 0.0f)
        return m_aspectOverride;
    return m_frameHeight == 0 ? 0.0f : static_cast<float>(m_frameWidth) / static_cast<float>(m_frameHeight);
}

void DigitalPtzTransform::FitAspect(float aspect, int* x, int* y, int* width, int* height) const
{
    *x = 0;
    *y = 0;
    *width = m_outputWidth;
    *height = m_outputHeight;
    if (m_outputWidth == 0 || m_outputHeight == 0)
        return;
    float current = static_cast<float>(m_outputWidth) / static_cast<float>(m_outputHeight);
    if (std::isnan(aspect))
        aspect = 0.0f;
    if (std::fabs(aspect - current) < 0.02f)
        return;
    if (current < aspect) {
        *height = static_cast<int>(static_cast<float>(m_outputWidth) / aspect);
        *y = static_cast<int>((m_outputHeight - *height) * 0.5);
    } else {
        *width = static_cast<int>(static_cast<float>(m_outputHeight) * aspect);
        *x = static_cast<int>((m_outputWidth - *width) * 0.5);
    }
}

void DigitalPtzTransform::FitToOutput(int* x, int* y, int* width, int* height) const
{
    FitAspect(GetAspectRatio(), x, y, width, height);
}

void DigitalPtzTransform::GetPosition(float* pan, float* tilt, float* zoom)
{
    *pan = 0.0f;
    *tilt = 0.0f;
    *zoom = 0.0f;
}

void DigitalPtzTransform::GetViewRect(int* x, int* y, int* width, int* height)
{
    *x = TruncToInt(m_zoomX);
    *y = TruncToInt(m_zoomY);
    *width = m_zoomWidth;
    *height = m_zoomHeight;
}

void DigitalPtzTransform::SetViewRect(int x, int y, int width, int height)
{
    m_zoomX = static_cast<float>(x);
    m_zoomY = static_cast<float>(y);
    m_zoomWidth = width;
    m_zoomHeight = height;
}

void DigitalPtzTransform::PanHorizontally(int direction, int steps)
{
    float move = 0.0f;
    if (direction != 0)
        move = static_cast<float>(direction > 0 ? StepPixels(steps) : -StepPixels(steps));
    m_zoomX += move;
    if (m_zoomX < 0.0f)
        m_zoomX = 0.0f;
    else if (m_zoomX + m_zoomWidth > m_frameWidth)
        m_zoomX = static_cast<float>(static_cast<int64_t>(m_frameWidth) - m_zoomWidth);
}

void DigitalPtzTransform::PanVertically(int direction, int steps)
{
    // Vertical steps are the horizontal ones scaled by the frame's aspect; an empty frame has
    // no aspect, so the call only clamps.
    if (direction != 0 && m_frameWidth > 0 && m_frameHeight > 0) {
        float frameAspect = static_cast<float>(m_frameWidth) / static_cast<float>(m_frameHeight);
        double move = StepPixels(steps) / frameAspect + 0.5;
        if (direction < 0)
            move = -move;
        m_zoomY = static_cast<float>(m_zoomY + move);
    }
    if (m_zoomY < 0.0f)
        m_zoomY = 0.0f;
    else if (m_zoomY + m_zoomHeight > m_frameHeight)
        m_zoomY = static_cast<float>(static_cast<int64_t>(m_frameHeight) - m_zoomHeight);
}

bool DigitalPtzTransform::CanZoom(int direction)
{
    if (direction == 0)
        return true;
    if (direction > 0)
        return m_zoomWidth > 80 && m_zoomHeight > 60;
    return m_zoomWidth < m_frameWidth || m_zoomHeight < m_frameHeight;
}

void DigitalPtzTransform::ZoomAt(int direction, int steps, int x, int y)
{
    if (direction == 0)
        return;
    // Without a frame there is nothing to zoom into (and no aspect to keep).
    if (m_frameWidth <= 0 || m_frameHeight <= 0)
        return;
    int e = direction > 0 ? StepPixels(steps) : -StepPixels(steps);

    // The point's offset from the centre, in frame pixels, taken before the rectangle changes.
    float gx = 0.0f;
    float gy = 0.0f;
    if ((x != -1 || y != -1) && m_outputWidth > 0 && m_outputHeight > 0) {
        gx = static_cast<float>(static_cast<int64_t>(x - m_outputWidth / 2) * m_zoomWidth) / m_outputWidth + 0.5f;
        gy = static_cast<float>(static_cast<int64_t>(y - m_outputHeight / 2) * m_zoomHeight) / m_outputHeight + 0.5f;
    }

    int64_t zoomWidth = static_cast<int64_t>(m_zoomWidth) - 2 * e;
    if (zoomWidth > m_frameWidth) {
        SetWholeFrame();
        return;
    }
    double m = e;
    if (zoomWidth < 80) {
        m -= (80 - zoomWidth) * 0.5;
        zoomWidth = 80;
    }
    m_zoomWidth = static_cast<int>(zoomWidth);
    if (m == 0.0)
        return;
    m_zoomX = static_cast<float>(m_zoomX + (m + gx));
    PanHorizontally(0, 0);

    float aspect = GetAspectRatio();
    if (!(aspect > 0.0f))
        return;
    float r = 1.0f;
    if (m_aspectOverride != 0.0f)
        r = static_cast<float>(m_frameWidth) / aspect / static_cast<float>(m_frameHeight);
    int oldHeight = m_zoomHeight;
    m_zoomHeight = static_cast<int>(static_cast<float>(m_zoomWidth) / aspect / r);
    m_zoomY = static_cast<float>(m_zoomY + ((static_cast<int64_t>(oldHeight) - m_zoomHeight) * 0.5 + gy));
    PanVertically(0, 0);
}

void DigitalPtzTransform::ComputeZoomRects(int* sx, int* sy, int* sw, int* sh, int* dx, int* dy, int* dw,
                                           int* dh) const
{
    // The corner is kept in 64 bits: a view rectangle from a settings file may sit anywhere.
    int64_t x = TruncToInt(m_zoomX);
    int64_t y = TruncToInt(m_zoomY);
    *sx = static_cast<int>(x);
    *sy = static_cast<int>(y);
    *sw = m_zoomWidth;
    *sh = m_zoomHeight;
    FitToOutput(dx, dy, dw, dh);
    if (*sw <= 0 || *sh <= 0) {
        *sw = m_frameWidth;
        *sh = m_frameHeight;
    }
    if (*sw == 0 || *sh == 0)
        return;
    if (x + *sw > m_frameWidth || y + *sh > m_frameHeight || *sw > m_frameWidth || *sh > m_frameHeight) {
        x = 0;
        y = 0;
        *sw = m_frameWidth;
        *sh = m_frameHeight;
    }
    // No picture yet (a view given by a settings file comes first): nothing to scale by.
    if (*sw <= 0 || *sh <= 0) {
        *sx = 0;
        *sy = 0;
        return;
    }
    // A pane too small to show anything still gets a source inside the frame.
    float k = static_cast<float>(m_frameWidth) / static_cast<float>(*sw);
    if (k != 1.0f && *dw != 0 && *dh != 0) {
        int oldWidth = *sw;
        int oldHeight = *sh;
        float aspect = GetAspectRatio();
        float u = 1.0f;
        if (m_aspectOverride != 0.0f)
            u = static_cast<float>(m_frameWidth) / aspect / static_cast<float>(m_frameHeight);

        // A zoomed picture first grows into the letterbox bars, then crops further.
        if (*dy > 0) {
            *sw = static_cast<int>(static_cast<float>(m_frameWidth) / k);
            if (static_cast<int>(static_cast<float>(*dh) * k) < m_outputHeight) {
                *dh = static_cast<int>(static_cast<float>(*dh) * k);
                *dy = (m_outputHeight - *dh) / 2;
                *sh = m_frameHeight;
                y = 0;
            } else {
                *dh = m_outputHeight;
                *dy = 0;
                *sh = static_cast<int>(static_cast<float>(*sw) / (static_cast<float>(*dw) / static_cast<float>(*dh)) / u);
            }
        } else if (*dx > 0) {
            *sh = static_cast<int>(static_cast<float>(m_frameHeight) / k);
            if (static_cast<int>(static_cast<float>(*dw) * k) < m_outputWidth) {
                *dw = static_cast<int>(static_cast<float>(*dw) * k);
                *dx = (m_outputWidth - *dw) / 2;
                *sw = m_frameWidth;
                x = 0;
            } else {
                *dw = m_outputWidth;
                *dx = 0;
                *sw = static_cast<int>(static_cast<float>(*dw) / static_cast<float>(*dh) * static_cast<float>(*sh) * u);
            }
        } else {
            *sw = static_cast<int>(static_cast<float>(m_frameWidth) / k);
            *sh = static_cast<int>(static_cast<float>(*sw) / aspect / u);
        }

        x -= (*sw - oldWidth) / 2;
        y -= (*sh - oldHeight) / 2;
    }
    // Unzoomed too: a corner before the frame's edge is pulled in.
    x = std::max<int64_t>(x, 0);
    y = std::max<int64_t>(y, 0);
    // A view of a pixel or two (possible from a settings file) scales down to no rows or columns
    // at all; it still shows one.
    *sw = std::clamp(*sw, 1, m_frameWidth);
    *sh = std::clamp(*sh, 1, m_frameHeight);
    x = std::min<int64_t>(x, m_frameWidth - *sw);
    y = std::min<int64_t>(y, m_frameHeight - *sh);
    *sx = ClampToInt(x);
    *sy = ClampToInt(y);
}

bool DigitalPtzTransform::CanPanHorizontally(int direction)
{
    if (direction == 0)
        return true;
    int sx, sy, sw, sh, dx, dy, dw, dh, vx, vy, vw, vh;
    ComputeZoomRects(&sx, &sy, &sw, &sh, &dx, &dy, &dw, &dh);
    GetViewRect(&vx, &vy, &vw, &vh);
    return HasRoom(direction, vx, vw, sx, sw, m_frameWidth);
}

bool DigitalPtzTransform::CanPanVertically(int direction)
{
    if (direction == 0)
        return true;
    int sx, sy, sw, sh, dx, dy, dw, dh, vx, vy, vw, vh;
    ComputeZoomRects(&sx, &sy, &sw, &sh, &dx, &dy, &dw, &dh);
    GetViewRect(&vx, &vy, &vw, &vh);
    return HasRoom(direction, vy, vh, sy, sh, m_frameHeight);
}

void DigitalPtzTransform::ZoomToRect(int x, int y, int width, int height)
{
    int sx, sy, sw, sh, dx, dy, dw, dh;
    ComputeZoomRects(&sx, &sy, &sw, &sh, &dx, &dy, &dw, &dh);
    if (dw <= 0 || dh <= 0 || m_outputWidth <= 0 || m_outputHeight <= 0 || m_frameWidth <= 0 ||
        m_frameHeight <= 0)
        return;

    if (dx > 0) {
        x = x <= dx ? 0 : x - dx;
        width = std::min(width, dw);
    }
    if (dy > 0) {
        y = y <= dy ? 0 : y - dy;
        height = std::min(height, dh);
    }
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    if (static_cast<int64_t>(m_outputHeight) * width > static_cast<int64_t>(m_outputWidth) * height)
        height = static_cast<int>(static_cast<float>(m_outputHeight) / m_outputWidth * width);
    else
        width = static_cast<int>(static_cast<float>(m_outputWidth) / m_outputHeight * height);

    // A zoom rectangle of 0 stands for the whole frame; scaling by 0 would lose the click.
    int zoomWidth = m_zoomWidth > 0 ? m_zoomWidth : m_frameWidth;
    int zoomHeight = m_zoomHeight > 0 ? m_zoomHeight : m_frameHeight;
    float scaleX = static_cast<float>(zoomWidth) / dw;
    float scaleY = static_cast<float>(zoomHeight) / dh;
    // A rectangle wider than the shown picture (possible where there are no bars to clip it
    // against, or in a pane of a few pixels) is held to the frame instead of overflowing.
    int newWidth = ScaledWithin(width, zoomWidth, dw, m_frameWidth);
    int trialHeight = ScaledWithin(height, zoomHeight, dh, m_frameHeight);
    float frameAspect = static_cast<float>(m_frameWidth) / static_cast<float>(m_frameHeight);
    int newHeight;
    // Never zoom into fewer than 4800 frame pixels.
    if (static_cast<int64_t>(newWidth) * trialHeight >= 4800) {
        newHeight = std::min(static_cast<int>(newWidth / frameAspect), m_frameHeight);
    } else {
        newHeight = static_cast<int>(std::sqrt(4800.0f / frameAspect));
        newWidth = static_cast<int>(newHeight * frameAspect);
    }
    if (width == 0 && height == 0) {
        x = std::max(x + static_cast<int>(newWidth / scaleX * -0.5f), 0);
        y = std::max(y + static_cast<int>(newHeight / scaleY * -0.5f), 0);
    }
    m_zoomWidth = newWidth;
    m_zoomHeight = newHeight;
    m_zoomX += x * scaleX;
    m_zoomY += y * scaleY;
    if (m_zoomX + newWidth > m_frameWidth)
        m_zoomX = static_cast<float>(m_frameWidth - newWidth);
    if (m_zoomY + newHeight > m_frameHeight)
        m_zoomY = static_cast<float>(m_frameHeight - newHeight);
    m_zoomX = std::max(m_zoomX, 0.0f);
    m_zoomY = std::max(m_zoomY, 0.0f);
}

TransformHolder::TransformHolder() : m_transform(std::make_unique<DigitalPtzTransform>()) {}

TransformHolder::~TransformHolder() = default;

void TransformHolder::UseDigitalPtz()
{
    if (m_transform->GetType() != TRANSFORM_TYPE_DIGITAL_PTZ)
        m_transform = std::make_unique<DigitalPtzTransform>();
}

void TransformHolder::CopyFrom(const TransformHolder& other)
{
    if (!CopyLensTransform(*this, *other.m_transform)) UseDigitalPtz();
}

void TransformHolder::Replace(std::unique_ptr<ViewTransform> transform)
{
    if (transform)
        m_transform = std::move(transform);
}
