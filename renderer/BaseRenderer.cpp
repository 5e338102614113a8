/*
 * Implements the renderer base that the concrete renderers share. It records the frame geometry a
 * producer asks for and marks a frame present once it is submitted. It turns the pane's
 * digital-PTZ view, aspect settings and render area into destination and source rectangles. Render
 * always runs ClearBackground, DrawVideo, DrawOverlays and Present in that order, and for the
 * length of the call the DC's size stands in for the output size. Text fitting shrinks a font a
 * point at a time, using three small caches keyed on font identity so that repeated paints of
 * changing clock-like text rarely need a real measurement.
 */
#include "renderer/BaseRenderer.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "renderer/RendererHelpers.h"

// The window may be null: GetOutputSize then reports 0 x 0 outside Render, GetTextExtent measures
// in a memory DC and the background is black.
BaseRenderer::BaseRenderer(wxWindow* window) : m_window(window) {}

// The holder alone owns the lens transform, so nothing here deletes it a second time.
BaseRenderer::~BaseRenderer() = default;

// The geometry of the current frame is accepted without asking again. Anything else depends on
// IsPixelTypeSupported, which the base refuses for every type, so only a derived renderer that
// overrides it accepts new frames.
bool BaseRenderer::CanRender(int width, int height, int pixelType)
{
    if (width == m_frameWidth && height == m_frameHeight && pixelType == m_pixelType)
        return true;
    return IsPixelTypeSupported(pixelType);
}

bool BaseRenderer::IsPixelTypeSupported(int /*pixelType*/)
{
    return false;
}

int BaseRenderer::ChoosePixelType(int preferred)
{
    // The support test is a virtual call, so a derived renderer's IsPixelTypeSupported decides
    // what the shared chooser may pick.
    return ::ChoosePixelType(preferred, [this](int type) { return IsPixelTypeSupported(type); });
}

int BaseRenderer::GetPixelType()
{
    return m_pixelType;
}

void BaseRenderer::ClearFrame()
{
    if (m_hasFrame)
        m_hasFrame = false;
}

bool BaseRenderer::HasFrame()
{
    return m_hasFrame;
}

// Adapts the single-plane call to the three-plane one. The caller's pointer and pitch go in as
// plane 0, and a result with a second or third plane (any non-zero pitches[1] or pitches[2]) is
// refused, because one pointer cannot describe it. The outputs are written only on success.
bool BaseRenderer::GetFrameBuffer(int width, int height, int pixelType, void** plane, int* pitch)
{
    uint8_t* planes[3] = {plane ? static_cast<uint8_t*>(*plane) : nullptr, nullptr, nullptr};
    int pitches[3] = {pitch ? *pitch : 0, 0, 0};
    if (!GetFrameBuffer(width, height, pixelType, planes, pitches) || pitches[1] != 0 || pitches[2] != 0)
        return false;
    if (plane)
        *plane = planes[0];
    if (pitch)
        *pitch = pitches[0];
    return true;
}

bool BaseRenderer::GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3])
{
    // A pane of a pixel or two can fit a picture to a zero or negative size; no buffer for that.
    if (width <= 0 || height <= 0 || !CanRender(width, height, pixelType))
        return false;
    // Geometry is recorded only after CanRender passed. The base hands out no memory (null planes,
    // zero pitches); a derived class fills them after calling this.
    m_frameWidth = width;
    m_frameHeight = height;
    m_pixelType = pixelType;
    for (int i = 0; i < 3; ++i) {
        planes[i] = nullptr;
        pitches[i] = 0;
    }
    return true;
}

bool BaseRenderer::SubmitFrame(void* plane, int pitch)
{
    uint8_t* planes[3] = {static_cast<uint8_t*>(plane), nullptr, nullptr};
    int pitches[3] = {pitch, 0, 0};
    return SubmitFrame(planes, pitches);
}

// The base ignores the planes: it only marks a frame present and runs the submission hook.
bool BaseRenderer::SubmitFrame(uint8_t* /*planes*/[3], int /*pitches*/[3])
{
    m_hasFrame = true;
    OnFrameSubmitted();
    return true;
}

void BaseRenderer::SetStretchToFit(bool stretch)
{
    m_view.m_stretch = stretch;
}

bool BaseRenderer::GetStretchToFit()
{
    return m_view.m_stretch;
}

void BaseRenderer::SetAspectRatio(float aspect)
{
    m_view.m_aspectOverride = aspect;
}

float BaseRenderer::GetAspectRatio()
{
    return m_view.m_aspectOverride;
}

float BaseRenderer::GetDisplayAspectRatio()
{
    // 0 until a frame exists, so callers can tell that no aspect is known yet.
    return HasFrame() ? m_view.GetAspectRatio() : 0.0f;
}

void BaseRenderer::ResetAspectRatio()
{
    // An override of 0 means no override: the view falls back to its own aspect.
    m_view.m_aspectOverride = 0.0f;
}

wxSize BaseRenderer::GetFrameSize()
{
    int width, height;
    m_view.GetFrameSize(&width, &height);
    return wxSize(width, height);
}

void BaseRenderer::SetFrameSize(int width, int height)
{
    m_view.SetFrameSize(width, height);
}

// The view is brought up to date on every call. An unset frame size takes the current frame's
// geometry. The output size is the render area when both its sides are non-zero; otherwise it is
// the output size, which is the DC during Render and the window's client area at other times.
DigitalPtzTransform* BaseRenderer::GetDigitalPtzTransform()
{
    int width, height;
    m_view.GetFrameSize(&width, &height);
    if (width == 0 || height == 0)
        m_view.SetFrameSize(m_frameWidth, m_frameHeight);
    if (m_renderArea.width != 0 && m_renderArea.height != 0) {
        m_view.SetOutputSize(m_renderArea.width, m_renderArea.height);
    } else {
        wxSize output = GetOutputSize();
        m_view.SetOutputSize(output.x, output.y);
    }
    return &m_view;
}

ViewTransform* BaseRenderer::GetActiveTransform()
{
    // A lens of any other type is returned as is; the digital-PTZ type is served by this pane's
    // own view, refreshed first.
    ViewTransform* lens = m_transformHolder.Get();
    if (lens->GetType() != TRANSFORM_TYPE_DIGITAL_PTZ)
        return lens;
    return GetDigitalPtzTransform();
}

TransformHolder* BaseRenderer::GetTransformHolder()
{
    return &m_transformHolder;
}

void BaseRenderer::SetRenderArea(int x, int y, int width, int height)
{
    m_renderArea = wxRect(x, y, width, height);
}

wxRect BaseRenderer::GetRenderArea()
{
    return m_renderArea;
}

void BaseRenderer::ClearRenderArea()
{
    m_renderArea = wxRect(0, 0, 0, 0);
}

void BaseRenderer::GetOutputSize(int* width, int* height)
{
    wxSize size = GetOutputSize();
    *width = size.x;
    *height = size.y;
}

wxSize BaseRenderer::GetOutputSize()
{
    if (m_dcWidth != 0 || m_dcHeight != 0)
        return wxSize(m_dcWidth, m_dcHeight);
    if (m_window)
        return m_window->GetClientSize();
    return wxSize(0, 0);
}

// Zoom rectangles are used only when the view is enabled, the frame matches the view's frame size,
// and either useView is set or the frame is not prescaled. Otherwise the whole frame is fitted by
// aspect. Example: prescaled, the decoder delivers 640x360 while the view's frame is 1280x720, and
// useView is false. Then the aspect is 640/360 ≈ 1.78 and the source is the full 640x360. The
// render-area offset is added when either side of the area is non-zero.
void BaseRenderer::ComputeRects(int frameWidth, int frameHeight, wxRect* destination, wxRect* source, bool useView)
{
    DigitalPtzTransform* view = GetDigitalPtzTransform();
    int viewWidth, viewHeight;
    view->GetFrameSize(&viewWidth, &viewHeight);
    bool sameFrame = viewWidth == frameWidth && viewHeight == frameHeight;
    int sx, sy, sw, sh, dx, dy, dw, dh;
    if (view->m_enabled && sameFrame && (useView || !view->m_prescaled)) {
        view->ComputeZoomRects(&sx, &sy, &sw, &sh, &dx, &dy, &dw, &dh);
    } else {
        sx = 0;
        sy = 0;
        sw = frameWidth;
        sh = frameHeight;
        // A decoder-scaled picture is shown whole with its own aspect.
        float aspect;
        if (view->m_prescaled && !useView && !sameFrame)
            aspect = frameHeight == 0 ? 0.0f : static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
        else
            aspect = view->GetAspectRatio();
        view->FitAspect(aspect, &dx, &dy, &dw, &dh);
    }
    // FitAspect works within the output size, which GetDigitalPtzTransform set to the area's size,
    // so only the area's corner remains to be added.
    if (m_renderArea.width != 0 || m_renderArea.height != 0) {
        dx += m_renderArea.x;
        dy += m_renderArea.y;
    }
    if (destination)
        *destination = wxRect(dx, dy, dw, dh);
    if (source)
        *source = wxRect(sx, sy, sw, sh);
}

void BaseRenderer::GetFrameRects(wxRect* destination, wxRect* source)
{
    // Uses the submitted frame's size with useView false, so a prescaled frame is drawn whole.
    ComputeRects(m_frameWidth, m_frameHeight, destination, source, false);
}

wxRect BaseRenderer::GetSourceRect()
{
    // Uses the view's frame size with useView true: the zoomed part in the view's own coordinates,
    // even for a prescaled frame.
    wxSize frame = GetFrameSize();
    wxRect source;
    ComputeRects(frame.x, frame.y, nullptr, &source, true);
    return source;
}

// OnFirstRender runs once per renderer, before anything is drawn.
void BaseRenderer::Render(wxDC& dc)
{
    if (!m_firstRenderDone) {
        m_firstRenderDone = true;
        OnFirstRender();
    }
    // While rendering, the output is the DC (a memory DC of a bitmap too), not the window.
    wxSize size = dc.GetSize();
    m_dcWidth = size.x;
    m_dcHeight = size.y;
    ClearBackground(dc);
    DrawVideo(dc);
    DrawOverlays(dc);
    Present(dc);
    // Recorded after Present, so during the next frame a derived renderer can compare the incoming
    // pixel type with the one last drawn. The DC size is then zeroed, so GetOutputSize goes back
    // to the window.
    m_previousPixelType = m_pixelType;
    m_dcWidth = 0;
    m_dcHeight = 0;
}

wxSize BaseRenderer::GetTextExtent(const wxString& text, const wxFont& font)
{
    // With a window, its own text metrics are used; otherwise a temporary memory DC carrying the
    // font measures the text.
    wxCoord width = 0;
    wxCoord height = 0;
    if (m_window) {
        m_window->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    } else {
        wxMemoryDC dc;
        dc.SetFont(font);
        dc.GetTextExtent(text, &width, &height);
    }
    return wxSize(width, height);
}

int BaseRenderer::GetTextHeight(const wxFont& font)
{
    // The height of a single capital letter serves as the font's line height.
    return GetTextExtent(wxS("A"), font).y;
}

void BaseRenderer::SetOverlayDrawer(IRendererDrawOverlays* drawer)
{
    m_overlayDrawer = drawer;
}

bool BaseRenderer::IsUsable()
{
    return true;
}

// The drawer calls back into this renderer to draw; with no drawer, no overlays are drawn.
void BaseRenderer::DrawOverlays(wxDC& dc)
{
    if (m_overlayDrawer)
        m_overlayDrawer->DrawOverlays(this, &dc);
}

// The room left is from (x, y) to the output's bottom-right corner, so text placed further right
// or down gets a smaller limit.
wxFont BaseRenderer::FitFont(const wxFont& font, const wxString& text, int x, int y)
{
    wxSize output = GetOutputSize();
    return ShrinkFont(font, text, output.x - x, output.y - y);
}

wxFont BaseRenderer::FitFontToBox(const wxFont& font, const wxString& text, int x, int y, int width, int height)
{
    return ShrinkFont(FitFont(font, text, x, y), text, width, height);
}

// Every size is derived from the original font rather than from the previous step, so repeated
// paints get back the same cached font objects. Example: a 12-point text that misses at 12 and 11
// but fits at 10 comes back at 10 points. A size the font refuses ends the loop with the font
// SizedFont gave back. Reaching 1 point ends the loop without testing that size.
wxFont BaseRenderer::ShrinkFont(const wxFont& font, const wxString& text, int maxWidth, int maxHeight)
{
    wxFont fitted = font;
    int points = fitted.GetPointSize();
    // Sizes below 1 point cannot shrink further (and some fonts report 0 or less).
    while (points > 1) {
        const Fit fit = FitByShape(text, fitted, maxWidth, maxHeight);
        if (fit == Fit::Fits)
            break;
        if (fit == Fit::Unsure) {
            wxSize extent = MeasureForFit(text, fitted);
            if (extent.x <= maxWidth && extent.y <= maxHeight)
                break;
        }
        --points;
        if (!SizedFont(font, points, &fitted))
            break;
    }
    return fitted;
}

// Keeps up to four base fonts, each with a map of point size to font. The oldest base is evicted
// first, and bases are compared with IsSameAs as MeasureForFit compares them. The result is false
// when the font object does not report the requested size after SetPointSize.
bool BaseRenderer::SizedFont(const wxFont& base, int points, wxFont* sized)
{
    auto kept = std::find_if(m_sizedFonts.begin(), m_sizedFonts.end(),
                             [&](const SizedFonts& s) { return s.base.IsSameAs(base); });
    if (kept == m_sizedFonts.end()) {
        // The font fitted to the output and the one fitted to the text's box.
        constexpr size_t kBases = 4;
        // The oldest base font goes first; this drops all of its sized fonts with it.
        if (m_sizedFonts.size() >= kBases)
            m_sizedFonts.erase(m_sizedFonts.begin());
        m_sizedFonts.push_back({base, {}});
        kept = m_sizedFonts.end() - 1;
    }
    auto found = kept->bySize.find(points);
    if (found == kept->bySize.end()) {
        wxFont font = base;
        font.SetPointSize(points);
        found = kept->bySize.emplace(points, font).first;
    }
    *sized = found->second;
    return sized->GetPointSize() == points;
}

wxSize BaseRenderer::MeasureForFit(const wxString& text, const wxFont& font)
{
    // The same font object, not an equal one: comparing fonts by value asks the toolkit for
    // their pixel sizes, which costs a measurement itself. A kept entry holds a reference, so
    // the font it names cannot change under it.
    for (const MeasuredText& m : m_measured)
        if (m.font.IsSameAs(font) && m.text == text)
            return m.extent;
    // The text (or its shape) at every size a shrinking tries.
    constexpr size_t kKept = 32;
    // Once the cache is full, the oldest measurement is evicted before the new one is added.
    if (m_measured.size() >= kKept)
        m_measured.erase(m_measured.begin());
    m_measured.push_back({font, text, GetTextExtent(text, font)});
    return m_measured.back().extent;
}

// Example: "12:34" becomes "00:00" with 4 digits. Suppose zero is 8 px wide, widest 9, narrowest
// 6, and the shape measures 40. The digits are not all one width, so the slack is 4. The text
// surely fits when 40 + 4·(9−8) + 4 = 48 ≤ maxWidth. It surely does not when 40 − 4·(8−6) − 4 = 28
// > maxWidth. Between 28 and 47 it is Unsure and gets measured.
BaseRenderer::Fit BaseRenderer::FitByShape(const wxString& text, const wxFont& font, int maxWidth, int maxHeight)
{
    wxString shape = text;
    int digits = 0;
    for (auto c = shape.begin(); c != shape.end(); ++c) {
        if (*c >= '0' && *c <= '9') {
            *c = '0';
            ++digits;
        }
    }
    if (digits == 0)
        return Fit::Unsure;
    auto kept = std::find_if(m_digitWidths.begin(), m_digitWidths.end(),
                             [&](const DigitWidths& d) { return d.font.IsSameAs(font); });
    if (kept == m_digitWidths.end()) {
        // Measured once per font: the advance of "0" and the extremes over "1" to "9". At most 32
        // fonts are kept, the oldest evicted first.
        DigitWidths d{font, GetTextExtent(wxS("0"), font).x, 0, 0};
        d.widest = d.narrowest = d.zero;
        for (const wxChar* c = wxS("123456789"); *c; ++c) {
            const int width = GetTextExtent(wxString(*c), font).x;
            d.widest = std::max(d.widest, width);
            d.narrowest = std::min(d.narrowest, width);
        }
        constexpr size_t kFonts = 32;
        if (m_digitWidths.size() >= kFonts)
            m_digitWidths.erase(m_digitWidths.begin());
        m_digitWidths.push_back(d);
        kept = m_digitWidths.end() - 1;
    }
    const wxSize extent = MeasureForFit(shape, font);
    // Digits change the text's width, never its height. Digits of one width (tabular figures,
    // as clock faces have them) leave the width as it is but for a pixel of rounding; others
    // are allowed a pixel apiece for kerning and rounding besides their widths.
    if (extent.y > maxHeight)
        return Fit::DoesNotFit;
    // Computed in 64 bits, so a long text's digit count times a width difference cannot overflow
    // int.
    const int64_t slack = kept->widest == kept->narrowest ? 1 : digits;
    if (int64_t(extent.x) + int64_t(digits) * (kept->widest - kept->zero) + slack <= maxWidth)
        return Fit::Fits;
    if (int64_t(extent.x) - int64_t(digits) * (kept->zero - kept->narrowest) - slack > maxWidth)
        return Fit::DoesNotFit;
    return Fit::Unsure;
}

// The empty hooks let renderers that draw through the DC alone leave the clear, present and
// notification steps out.
void BaseRenderer::ClearBackground(wxDC& /*dc*/) {}

void BaseRenderer::Present(wxDC& /*dc*/) {}

void BaseRenderer::OnFirstRender() {}

void BaseRenderer::OnFrameSubmitted() {}

// The lens holder is copied before the active transforms are fetched, so `theirs` is of the copied
// lens's type. When that is digital PTZ, the position is applied after the view rectangle and the
// enabled flag have been set. Fetching the other's view also refreshes its output size.
void BaseRenderer::CopyStateTo(BaseRenderer* other)
{
    other->SetStretchToFit(GetStretchToFit());
    other->SetAspectRatio(GetAspectRatio());
    other->SetRenderArea(m_renderArea.x, m_renderArea.y, m_renderArea.width, m_renderArea.height);
    wxSize frame = GetFrameSize();
    other->SetFrameSize(frame.x, frame.y);
    other->SetOverlayDrawer(m_overlayDrawer);
    int x, y, width, height;
    m_view.GetViewRect(&x, &y, &width, &height);
    DigitalPtzTransform* otherView = other->GetDigitalPtzTransform();
    otherView->SetViewRect(x, y, width, height);
    otherView->m_enabled = m_view.m_enabled;
    other->GetTransformHolder()->CopyFrom(m_transformHolder);

    ViewTransform* mine = GetActiveTransform();
    ViewTransform* theirs = other->GetActiveTransform();
    float pan = 0.0f, tilt = 0.0f, zoom = 0.0f;
    mine->GetPosition(&pan, &tilt, &zoom);
    theirs->SetPosition(pan, tilt, zoom);
    theirs->m_enabled = mine->m_enabled;
    theirs->SetViewMode(mine->GetViewMode());
}

void BaseRenderer::ResizeFrameBuffer(int bytes)
{
    // A negative size becomes 0. Growing zero-fills the new bytes and keeps the existing ones.
    m_frameBuffer.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0, 0);
}

// Alignment 0 leaves the point as given. Otherwise the second byte decides. Bit 2 right-aligns and
// takes precedence over bit 1, which centres horizontally. Bit 4 bottom-aligns and takes
// precedence over bit 8, which centres vertically. Example: with a box 100 wide, text 40 wide and
// bit 1 set, x moves by 30. Text wider than its box gets a negative offset.
wxPoint BaseRenderer::AlignText(const wxString& text, const wxFont& font, int x, int y, int width, int height,
                                int alignment)
{
    if (alignment == 0)
        return wxPoint(x, y);
    wxSize extent = GetTextExtent(text, font);
    int bits = (alignment >> 8) & 0xFF;
    if (bits & 2)
        x = x + width - extent.x;
    else if (bits & 1)
        x = x + (width - extent.x) / 2;
    if (bits & 4)
        y = y + height - extent.y;
    else if (bits & 8)
        y = y + (height - extent.y) / 2;
    return wxPoint(x, y);
}

wxColour BaseRenderer::GetBackgroundColour() const
{
    return m_window ? m_window->GetBackgroundColour() : *wxBLACK;
}

// Example: x 10 with width −4 becomes x 6 with width 4, the same span.
wxRect NormalizeRect(int x, int y, int width, int height)
{
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    return wxRect(x, y, width, height);
}

// wxImage keeps RGB triples packed by row, with alpha in a separate plane when present. Each
// destination row starts pitch bytes after the previous one, and bytes past 4·width in a row are
// left untouched.
void CopyBitmapToPixels32(const wxBitmap& bitmap, uint8_t* destination, int pitch, bool blueFirst)
{
    wxImage image = bitmap.ConvertToImage();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    int width = image.GetWidth();
    int height = image.GetHeight();
    for (int row = 0; row < height; ++row) {
        uint8_t* out = destination + static_cast<ptrdiff_t>(row) * pitch;
        for (int col = 0; col < width; ++col) {
            size_t index = static_cast<size_t>(row) * width + col;
            const unsigned char* pixel = rgb + index * 3;
            out[0] = blueFirst ? pixel[2] : pixel[0];
            out[1] = pixel[1];
            out[2] = blueFirst ? pixel[0] : pixel[2];
            out[3] = alpha ? alpha[index] : 255;
            out += 4;
        }
    }
}
