#include "renderer/SoftwareRenderer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include <cairo.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "renderer/PixelType.h"

namespace {

// Frame bytes are B,G,R while wx images and GTK bitmaps are R,G,B.
void CopyRowSwapped(const uint8_t* bgr, uint8_t* rgb, int width)
{
    for (int i = 0; i < width; ++i) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
        bgr += 3;
        rgb += 3;
    }
}

// Copies a BGR image (held in a wxImage, which believes it is RGB) into a 24-bit bitmap.
bool CopyIntoBitmap(const wxImage& image, wxBitmap& bitmap)
{
    wxNativePixelData data(bitmap);
    if (!data)
        return false;
    wxNativePixelData::Iterator rows(data);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const uint8_t* source = image.GetData();
    const int stride = data.GetRowStride();
    uint8_t* destination = reinterpret_cast<uint8_t*>(rows.m_ptr);
    // The native format is packed R,G,B on GTK; anything else goes through the slow path.
    if (wxNativePixelFormat::BitsPerPixel != 24 || wxNativePixelFormat::RED != 0)
        return false;
    for (int row = 0; row < height; ++row) {
        CopyRowSwapped(source, destination, width);
        source += static_cast<size_t>(width) * 3;
        destination += stride;
    }
    return true;
}

// Cairo's 24-bit image pixels are 32-bit words 0x00RRGGBB, i.e. B,G,R,x bytes on this
// little-endian machine: the frame's bytes go over with a filler byte.
void CopyRowToCairoScalar(const uint8_t* bgr, uint32_t* xrgb, int width, int i)
{
    bgr += static_cast<ptrdiff_t>(i) * 3;
    // Four pixels are three whole words of the frame row.
    for (; i + 4 <= width; i += 4, bgr += 12) {
        uint32_t w[3];
        std::memcpy(w, bgr, 12);
        xrgb[i] = 0xFF000000u | w[0];
        xrgb[i + 1] = 0xFF000000u | w[0] >> 24 | w[1] << 8;
        xrgb[i + 2] = 0xFF000000u | w[1] >> 16 | w[2] << 16;
        xrgb[i + 3] = 0xFF000000u | w[2] >> 8;
    }
    for (; i < width; ++i, bgr += 3)
        xrgb[i] = 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

#if defined(__x86_64__) || defined(__i386__)
// A shuffle spreads four pixels of a 16-byte load into four words: a large pane's rows then go
// over at memory speed instead of a few bytes a cycle.
__attribute__((target("ssse3"))) void CopyRowToCairoSsse3(const uint8_t* bgr, uint32_t* xrgb, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i filler = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    // Each load reads 16 bytes of which 12 are used: stop while 16 are left in the row.
    for (; i + 6 <= width; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + static_cast<ptrdiff_t>(i) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(xrgb + i), _mm_or_si128(_mm_shuffle_epi8(in, spread), filler));
    }
    CopyRowToCairoScalar(bgr, xrgb, width, i);
}
#endif

void CopyRowToCairo(const uint8_t* bgr, uint32_t* xrgb, int width)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        CopyRowToCairoSsse3(bgr, xrgb, width);
        return;
    }
#endif
    CopyRowToCairoScalar(bgr, xrgb, width, 0);
}

// The other way: a screen image's words back into frame bytes.
void CopyRowFromCairo(const uint32_t* xrgb, uint8_t* bgr, int width)
{
    for (int i = 0; i < width; ++i, bgr += 3) {
        const uint32_t w = xrgb[i];
        bgr[0] = uint8_t(w);
        bgr[1] = uint8_t(w >> 8);
        bgr[2] = uint8_t(w >> 16);
    }
}

// The DC's own cairo context (wxGTK draws every DC through one), or null.
cairo_t* CairoOf(wxDC& dc)
{
    wxGraphicsContext* context = dc.GetGraphicsContext();
    return context ? static_cast<cairo_t*>(context->GetNativeContext()) : nullptr;
}

}  // namespace

wxBitmap BitmapFromBgrImage(const wxImage& bgr)
{
    if (!bgr.IsOk())
        return wxBitmap();
    wxImage rgb(bgr.GetWidth(), bgr.GetHeight(), false);
    if (!rgb.IsOk())
        return wxBitmap();
    for (int row = 0; row < bgr.GetHeight(); ++row) {
        size_t offset = static_cast<size_t>(row) * bgr.GetWidth() * 3;
        CopyRowSwapped(bgr.GetData() + offset, rgb.GetData() + offset, bgr.GetWidth());
    }
    return wxBitmap(rgb);
}

SoftwareRenderer::SoftwareRenderer(wxWindow* window) : BaseRenderer(window) {}

SoftwareRenderer::~SoftwareRenderer()
{
    m_bytesInImage = false;  // nobody reads this frame again
    ReleaseSurface();
    // Leave no stale picture for the renderer that takes over. GTK3 cannot draw outside a
    // paint, so the window repaints itself with its background instead.
    if (m_window && !m_window->IsBeingDeleted()) {
        m_window->SetDoubleBuffered(false);
        m_window->Refresh();
    }
}

bool SoftwareRenderer::IsPixelTypeSupported(int pixelType)
{
    return pixelType == PIXEL_TYPE_BGR24;
}

bool SoftwareRenderer::GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3])
{
    // Whoever else asks for the buffer may read the frame in it.
    if (!m_replacing)
        WriteFrameBytes();
    m_replacing = false;
    if (!BaseRenderer::GetFrameBuffer(width, height, pixelType, planes, pitches))
        return false;
    m_bytesInImage = false;
    int64_t bytes = static_cast<int64_t>(width) * height * 3;
    if (bytes > INT_MAX) {
        m_frameWidth = 0;
        m_frameHeight = 0;
        m_pixelType = PIXEL_TYPE_NONE;
        return false;
    }
    ResizeFrameBuffer(static_cast<int>(bytes));
    pitches[0] = width * 3;
    planes[0] = m_frameBuffer.data();
    m_holder = Holder::None;
    return true;
}

void SoftwareRenderer::ScreenImageWritten()
{
    m_holder = m_spare ? Holder::Spare : Holder::None;
    m_bytesInImage = m_holder == Holder::Spare;
}

int SoftwareRenderer::TakeScreenImageHolder()
{
    m_replacing = true;
    return static_cast<int>(m_holder) | (m_bytesInImage ? 4 : 0);
}

void SoftwareRenderer::KeepScreenImage(int holder)
{
    m_holder = static_cast<Holder>(holder & 3);
    m_bytesInImage = (holder & 4) != 0 && m_holder != Holder::None;
}

void SoftwareRenderer::WriteFrameBytes()
{
    if (!m_bytesInImage)
        return;
    m_bytesInImage = false;
    cairo_surface_t* image = m_holder == Holder::Drawn ? m_surface : m_holder == Holder::Spare ? m_spare : nullptr;
    const int width = std::abs(m_frameWidth), height = std::abs(m_frameHeight);
    if (!image || cairo_image_surface_get_width(image) != width || cairo_image_surface_get_height(image) != height ||
        m_frameBuffer.size() < static_cast<size_t>(width) * height * 3)
        return;
    cairo_surface_flush(image);
    const uint8_t* words = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    if (!words)
        return;
    for (int row = 0; row < height; ++row)
        CopyRowFromCairo(reinterpret_cast<const uint32_t*>(words + static_cast<ptrdiff_t>(row) * stride),
                         m_frameBuffer.data() + static_cast<size_t>(row) * width * 3, width);
}

bool SoftwareRenderer::GetScreenImage(int width, int height, uint32_t** words, int* pitch)
{
    m_holder = Holder::None;
    m_bytesInImage = false;
    // The spare is never one the X server is still reading: a paint waits for that before it
    // hands the image it drew last over as the spare.
    if (!m_spare || cairo_image_surface_get_width(m_spare) != width ||
        cairo_image_surface_get_height(m_spare) != height)
        return false;
    *words = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(m_spare));
    *pitch = cairo_image_surface_get_stride(m_spare);
    return *words != nullptr;
}

void SoftwareRenderer::ReleaseSurface()
{
    WriteFrameBytes();
    for (cairo_surface_t** surface : {&m_surface, &m_spare}) {
        if (*surface)
            cairo_surface_destroy(*surface);
        *surface = nullptr;
    }
    if (m_surfaceDevice)
        cairo_device_destroy(m_surfaceDevice);
    m_surfaceDevice = nullptr;
    m_holder = Holder::None;
}

bool SoftwareRenderer::DrawDirect(wxDC& dc, const uint8_t* rows, int pitch, int width, int height, int x, int y,
                                  bool whole)
{
    cairo_t* cr = CairoOf(dc);
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_device_t* device = cairo_surface_get_device(target);
    if (m_surface && (cairo_image_surface_get_width(m_surface) != width ||
                      cairo_image_surface_get_height(m_surface) != height || device != m_surfaceDevice))
        ReleaseSurface();
    if (!m_surface) {
        // An image made for the target's display lives in memory the X server reads directly,
        // so drawing it is no further copy. A second one is written while the server may
        // still be reading the first.
        for (cairo_surface_t** surface : {&m_surface, &m_spare}) {
            *surface = cairo_surface_create_similar_image(target, CAIRO_FORMAT_RGB24, width, height);
            if (cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS ||
                cairo_surface_get_type(*surface) != CAIRO_SURFACE_TYPE_IMAGE) {
                ReleaseSurface();
                return false;
            }
        }
        m_surfaceDevice = device ? cairo_device_reference(device) : nullptr;
    }
    // A new picture goes into the spare, unless its conversion already wrote it there, and the
    // images change places.
    if (!(whole && m_holder == Holder::Drawn)) {
        if (!(whole && m_holder == Holder::Spare)) {
            uint8_t* pixels = cairo_image_surface_get_data(m_spare);
            const int stride = cairo_image_surface_get_stride(m_spare);
            for (int row = 0; row < height; ++row)
                CopyRowToCairo(rows + static_cast<ptrdiff_t>(row) * pitch,
                               reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(row) * stride), width);
        }
        std::swap(m_surface, m_spare);
        // Waiting for the server to finish reading the image drawn last time now, before this
        // paint's pixels are sent, waits only for what it had the whole decoding and conversion
        // to do.
        cairo_surface_flush(m_spare);
    }
    // Whoever wrote it, the image's pixels changed behind cairo's back.
    cairo_surface_mark_dirty(m_surface);
    m_holder = whole ? Holder::Drawn : Holder::None;
    cairo_save(cr);
    cairo_set_source_surface(cr, m_surface, x, y);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

void SoftwareRenderer::DrawVideo(wxDC& dc)
{
    if (!HasFrame())
        return;
    const int width = std::abs(m_frameWidth);
    const int height = std::abs(m_frameHeight);
    if (width == 0 || height == 0 || m_frameBuffer.size() < static_cast<size_t>(width) * height * 3)
        return;

    wxRect destination, source;
    GetFrameRects(&destination, &source);
    // A picture fitted into a pane of a pixel or so has nothing to show.
    if (destination.width <= 0 || destination.height <= 0)
        return;
    const wxRect whole(0, 0, width, height);
    if (source != whole) {
        source.Intersect(whole);
        if (source.IsEmpty())
            return;
    }
    const bool rescale = std::abs(source.width - destination.width) > 1 || std::abs(source.height - destination.height) > 1;
    // Only a whole picture at its size is drawn from the image that may hold it alone.
    if (rescale || source != whole)
        WriteFrameBytes();
    // The usual case, a picture the decoder already scaled to the pane: its rows go straight
    // from the frame buffer into the DC's surface, with no image or bitmap in between.
    if (!rescale && DrawDirect(dc, m_frameBuffer.data() + (static_cast<size_t>(source.y) * width + source.x) * 3,
                               width * 3, source.width, source.height, destination.x, destination.y,
                               source == whole))
        return;

    WriteFrameBytes();
    // Wraps the frame without copying; the bytes stay B,G,R until they reach the bitmap.
    wxImage image(width, height, m_frameBuffer.data(), true);
    if (source != whole)
        image = image.GetSubImage(source);
    if (rescale) {
        image = image.Scale(destination.width, destination.height, wxIMAGE_QUALITY_NORMAL);
        if (image.IsOk() &&
            DrawDirect(dc, image.GetData(), image.GetWidth() * 3, image.GetWidth(), image.GetHeight(),
                       destination.x, destination.y))
            return;
    }

    if (!m_bitmap.IsOk() || m_bitmap.GetWidth() != image.GetWidth() || m_bitmap.GetHeight() != image.GetHeight())
        m_bitmap.Create(image.GetWidth(), image.GetHeight(), 24);
    if (m_bitmap.IsOk() && CopyIntoBitmap(image, m_bitmap)) {
        dc.DrawBitmap(m_bitmap, destination.x, destination.y, false);
        return;
    }
    wxBitmap converted = BitmapFromBgrImage(image);
    if (converted.IsOk())
        dc.DrawBitmap(converted, destination.x, destination.y, false);
}

void SoftwareRenderer::ClearBackground(wxDC& dc)
{
    dc.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.Clear();
}

void SoftwareRenderer::OnFirstRender()
{
    if (m_window)
        m_window->SetDoubleBuffered(true);
}

void SoftwareRenderer::DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y)
{
    dc->DrawBitmap(bitmap, x, y, bitmap.GetMask() != nullptr);
}

void SoftwareRenderer::DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x,
                                int y, int width, int height, int alignment, bool fitFont)
{
    wxFont used = fitFont ? FitFontToBox(font, text, x, y, width, height) : font;
    // Text is always opaque; GTK's DC would otherwise blend it with the colour's alpha.
    dc->SetTextForeground(wxColour(colour.Red(), colour.Green(), colour.Blue()));
    dc->SetTextBackground(wxColour(0, 0, 0, 0));
    dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc->SetFont(used);
    if (text.find('\n') != wxString::npos) {
        dc->DrawLabel(text, wxNullBitmap, wxRect(x, y, width, height), alignment, -1, nullptr);
        return;
    }
    // A label measures its text twice to place it, whatever the alignment; a pane's clock text
    // changes on every paint, so each measure is a fresh layout. One line is placed as the
    // label places it, measured only when its alignment needs the size.
    const wxRect box(x, y, width, height);
    wxCoord left = box.GetLeft(), top = box.GetTop();
    if (alignment & (wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL)) {
        wxCoord textWidth = 0, textHeight = 0;
        dc->GetTextExtent(text, &textWidth, &textHeight);
        if (alignment & wxALIGN_RIGHT)
            left = box.GetRight() + 1 - textWidth;
        else if (alignment & wxALIGN_CENTRE_HORIZONTAL)
            left = (box.GetLeft() + box.GetRight() + 1 - textWidth) / 2;
        if (alignment & wxALIGN_BOTTOM)
            top = box.GetBottom() + 1 - textHeight;
        else if (alignment & wxALIGN_CENTRE_VERTICAL)
            top = (box.GetTop() + box.GetBottom() + 1 - textHeight) / 2;
    }
    if (text.empty())
        return;
    // The DC would measure the text once more afterwards, only to widen its bounding box.
    if (wxGraphicsContext* context = dc->GetGraphicsContext())
        context->DrawText(text, left, top);
    else
        dc->DrawText(text, left, top);
}

void SoftwareRenderer::FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour)
{
    if (colour.Alpha() == wxALPHA_OPAQUE) {
        dc->SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->DrawRectangle(x, y, width, height);
        return;
    }
    if (colour.Alpha() == wxALPHA_TRANSPARENT || width == 0 || height == 0)
        return;
    wxRect area = NormalizeRect(x, y, width, height);
    wxImage pixel(1, 1, false);
    pixel.SetRGB(0, 0, colour.Red(), colour.Green(), colour.Blue());
    pixel.SetAlpha();
    pixel.SetAlpha(0, 0, colour.Alpha());
    wxImage scaled = pixel.Scale(area.width, area.height, wxIMAGE_QUALITY_NORMAL);
    dc->DrawBitmap(wxBitmap(scaled), area.x, area.y, true);
}

void SoftwareRenderer::DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour,
                                int thickness)
{
    if (colour.Alpha() == wxALPHA_OPAQUE) {
        wxPen pen(colour, thickness, wxPENSTYLE_SOLID);
        pen.SetJoin(wxJOIN_MITER);
        dc->SetPen(pen);
        dc->SetBrush(*wxTRANSPARENT_BRUSH);
        dc->DrawRectangle(x + thickness / 2, y + thickness / 2, width - thickness + 1, height - thickness + 1);
        return;
    }
    // A rectangle no more than two bands across is band everywhere; four strips would overlap.
    if (width > 0 && height > 0 && (2 * thickness >= width || 2 * thickness >= height)) {
        FillRect(dc, x, y, width, height, colour);
        return;
    }
    // The side strips run between the top and bottom strips so no corner is blended twice.
    FillRect(dc, x, y, width, thickness, colour);
    FillRect(dc, x, y + height - thickness, width, thickness, colour);
    FillRect(dc, x, y + thickness, thickness, height - 2 * thickness, colour);
    FillRect(dc, x + width - thickness, y + thickness, thickness, height - 2 * thickness, colour);
}

void SoftwareRenderer::DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width)
{
    if (colour.Alpha() == wxALPHA_OPAQUE) {
        wxPen pen(colour, width, wxPENSTYLE_SOLID);
        pen.SetCap(wxCAP_BUTT);
        dc->SetPen(pen);
        dc->SetBrush(*wxTRANSPARENT_BRUSH);
        dc->DrawLine(x1, y1, x2, y2);
        return;
    }
    if (colour.Alpha() == wxALPHA_TRANSPARENT)
        return;
    // The box must hold the pen's width on every side, or a wide (or an exactly horizontal or
    // vertical) line is cut off.
    int margin = std::max(width, 1) / 2 + 1;
    int left = std::min(x1, x2) - margin;
    int top = std::min(y1, y2) - margin;
    int boxWidth = std::abs(x2 - x1) + 2 * margin;
    int boxHeight = std::abs(y2 - y1) + 2 * margin;

    wxBitmap box(boxWidth, boxHeight, 24);
    wxColour opaque(colour.Red(), colour.Green(), colour.Blue());
    {
        wxMemoryDC memory(box);
        // Only pixels of exactly the line colour are kept; smoothed edges would leave a thin
        // line with none of them.
        if (wxGraphicsContext* context = memory.GetGraphicsContext())
            context->SetAntialiasMode(wxANTIALIAS_NONE);
        bool black = opaque == *wxBLACK;
        memory.SetBackground(black ? *wxWHITE_BRUSH : *wxBLACK_BRUSH);
        memory.Clear();
        wxPen pen(opaque, width, wxPENSTYLE_SOLID);
        memory.SetPen(pen);
        memory.SetBrush(*wxTRANSPARENT_BRUSH);
        memory.DrawLine(x1 - left, y1 - top, x2 - left, y2 - top);
    }
    wxImage image = box.ConvertToImage();
    image.SetAlpha();
    const unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const size_t pixels = static_cast<size_t>(boxWidth) * boxHeight;
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        bool onLine = rgb[0] == opaque.Red() && rgb[1] == opaque.Green() && rgb[2] == opaque.Blue();
        alpha[i] = onLine ? colour.Alpha() : 0;
    }
    dc->DrawBitmap(wxBitmap(image), left, top, true);
}
