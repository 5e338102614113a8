// d3dx9_43.so: the D3DX objects, drawing into the render target's locked memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/d3d9/RefCounted.h"
#include "platform/d3dx9/D3DX9.h"

// Exports the D3DX creators as C functions; each returns a new device-holding object that draws
// straight into the device's current render target. TargetAccess takes that target through
// GetRenderTarget, locks it, and exposes its bytes and, on request, a cairo context over them; the
// object unlocks and releases the target when it goes. Sprite blends texels into those bytes by
// hand, Line fills axis-aligned pixel runs itself and hands every other strip to cairo, and Font
// lays text out with Pango and shows it through cairo. Sprite and Font lock the target once per
// call; Line holds one lock from Begin to End.
#define D3DX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using d3d9::RefCounted;

// The device's render target, locked, and a cairo context over it while it lives.
class TargetAccess {
public:
    explicit TargetAccess(IDirect3DDevice9* device)
    {
        // On any failure m_surface stays or becomes null, which is what Ok() reports; the caller
        // must check Ok() before using Bits().
        if (FAILED(device->GetRenderTarget(0, &m_surface)))
            return;
        D3DSURFACE_DESC desc;
        // The surface taken by GetRenderTarget is released here when it cannot be described or
        // locked, so no reference leaks on the failing path.
        if (FAILED(m_surface->GetDesc(&desc)) || FAILED(m_surface->LockRect(&m_locked, nullptr, 0))) {
            m_surface->Release();
            m_surface = nullptr;
            return;
        }
        m_width = int(desc.Width);
        m_height = int(desc.Height);
    }
    ~TargetAccess()
    {
        // Cairo is torn down and its surface finished before the unlock, so cairo never touches
        // the memory after it stops being valid.
        if (m_cairo) {
            cairo_destroy(m_cairo);
            cairo_surface_finish(m_image);
            cairo_surface_destroy(m_image);
        }
        if (m_surface) {
            m_surface->UnlockRect();
            m_surface->Release();
        }
    }
    TargetAccess(const TargetAccess&) = delete;
    TargetAccess& operator=(const TargetAccess&) = delete;

    bool Ok() const { return m_surface != nullptr; }
    uint8_t* Bits() const { return static_cast<uint8_t*>(m_locked.pBits); }
    int Pitch() const { return m_locked.Pitch; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Null when the memory is not laid out as cairo needs it.
    cairo_t* Cairo()
    {
        // Built lazily and only once per lock; RGB24 needs four bytes per pixel and a pitch of
        // whole 32-bit words covering the width, so any other layout yields null and the caller
        // falls back or fails.
        if (!m_cairo && Ok() && m_locked.Pitch >= m_width * 4 && m_locked.Pitch % 4 == 0) {
            // 0x00RRGGBB words are the target's B,G,R,x bytes on this machine.
            m_image = cairo_image_surface_create_for_data(Bits(), CAIRO_FORMAT_RGB24, m_width, m_height, Pitch());
            m_cairo = cairo_create(m_image);
        }
        return m_cairo;
    }

private:
    IDirect3DSurface9* m_surface = nullptr;
    D3DLOCKED_RECT m_locked{};
    int m_width = 0;
    int m_height = 0;
    cairo_surface_t* m_image = nullptr;
    cairo_t* m_cairo = nullptr;
};

void SetSource(cairo_t* cr, D3DCOLOR colour)
{
    // D3DCOLOR is 0xAARRGGBB, so 0x80FF0000 becomes red at alpha 128/255, about 0.5.
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                          (colour >> 24) / 255.0);
}

class Buffer : public RefCounted<ID3DXBuffer> {
public:
    // The vector value-initialises its bytes, so a new buffer reads as zeros; size 0 gives an
    // empty buffer.
    explicit Buffer(DWORD size) : m_bytes(size) {}
    void* GetBufferPointer() override { return m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// Holds the device like every D3DX object does.
template <class Interface>
class DeviceObject : public RefCounted<Interface> {
public:
    // The device gains a reference for as long as the object lives, so the device outlives every
    // helper created from it.
    explicit DeviceObject(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }
    ~DeviceObject() override { m_device->Release(); }

protected:
    IDirect3DDevice9* m_device;
};

class Sprite : public DeviceObject<ID3DXSprite> {
public:
    using DeviceObject::DeviceObject;

    HRESULT Begin(DWORD flags) override
    {
        // Begin/End do not nest: a second Begin without End is refused, and the blend flag is
        // fixed for the whole pair.
        if (m_begun)
            return D3DERR_INVALIDCALL;
        m_begun = true;
        m_blend = (flags & D3DXSPRITE_ALPHABLEND) != 0;
        return D3D_OK;
    }

    HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* centre,
                 const D3DXVECTOR3* position, D3DCOLOR colour) override;

    HRESULT End() override
    {
        if (!m_begun)
            return D3DERR_INVALIDCALL;
        m_begun = false;
        return D3D_OK;
    }

private:
    bool m_begun = false;
    bool m_blend = false;
};

HRESULT Sprite::Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* centre,
                     const D3DXVECTOR3* position, D3DCOLOR colour)
{
    // Only level 0 of an A8R8G8B8 texture is read, its bytes in B,G,R,A order.
    if (!m_begun || !texture)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    RECT part = sourceRect ? *sourceRect : RECT{0, 0, int(desc.Width), int(desc.Height)};
    // The source part is clipped to the texture; an empty or inverted part draws nothing and still
    // succeeds.
    part.left = std::max(part.left, 0);
    part.top = std::max(part.top, 0);
    part.right = std::min(part.right, int(desc.Width));
    part.bottom = std::min(part.bottom, int(desc.Height));
    if (part.left >= part.right || part.top >= part.bottom)
        return D3D_OK;
    // The destination corner is the position minus the centre, rounded to the nearest pixel, e.g.
    // position 100.4 and centre 8 give 92.
    const int x0 = int(std::lround((position ? position->x : 0.f) - (centre ? centre->x : 0.f)));
    const int y0 = int(std::lround((position ? position->y : 0.f) - (centre ? centre->y : 0.f)));

    D3DLOCKED_RECT texels;
    if (FAILED(texture->LockRect(0, &texels, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    TargetAccess target(m_device);
    if (target.Ok()) {
        // The tint is split into B,G,R,A so tint[c] lines up with the texel byte s[c].
        const uint32_t tint[4] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24};
        for (int row = part.top; row < part.bottom; ++row) {
            const int y = y0 + row - part.top;
            // Rows and columns falling outside the target are skipped one by one, so a sprite
            // partly off-screen is clipped rather than refused.
            if (y < 0 || y >= target.Height())
                continue;
            const uint8_t* from = static_cast<const uint8_t*>(texels.pBits) + ptrdiff_t(row) * texels.Pitch;
            uint8_t* to = target.Bits() + ptrdiff_t(y) * target.Pitch();
            for (int column = part.left; column < part.right; ++column) {
                const int x = x0 + column - part.left;
                if (x < 0 || x >= target.Width())
                    continue;
                const uint8_t* s = from + column * 4;
                uint8_t* d = to + x * 4;
                // Without D3DXSPRITE_ALPHABLEND alpha is 255 and the tinted texel simply replaces
                // the target pixel.
                const uint32_t alpha = m_blend ? s[3] * tint[3] / 255 : 255;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t value = s[c] * tint[c] / 255;
                    // Rounded blend, e.g. value 200, alpha 128 over 0 gives (25600 + 127) / 255 =
                    // 100; the target's fourth byte is left as it was.
                    d[c] = uint8_t((value * alpha + d[c] * (255 - alpha) + 127) / 255);
                }
            }
        }
    }
    // The texture is unlocked whether or not the target could be taken; a target that failed to
    // lock still reports the call as invalid.
    texture->UnlockRect(0);
    return target.Ok() ? D3D_OK : D3DERR_INVALIDCALL;
}

class Line : public DeviceObject<ID3DXLine> {
public:
    using DeviceObject::DeviceObject;

    HRESULT SetWidth(float width) override
    {
        // Written as !(width > 0) so that NaN is refused along with zero and negative widths.
        if (!(width > 0.f))
            return D3DERR_INVALIDCALL;
        m_width = width;
        return D3D_OK;
    }

    HRESULT Begin() override
    {
        if (m_target)
            return D3DERR_INVALIDCALL;
        // The lock taken here serves every Draw until End; if it cannot be taken the object is
        // dropped again, so a failed Begin leaves no state behind.
        m_target = new (std::nothrow) TargetAccess(m_device);
        if (m_target && m_target->Ok())
            return D3D_OK;
        delete m_target;
        m_target = nullptr;
        return D3DERR_INVALIDCALL;
    }

    HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) override
    {
        // Draw outside Begin/End takes the target for this one strip.
        TargetAccess* target = m_target;
        std::unique_ptr<TargetAccess> own;
        if (!target) {
            own = std::make_unique<TargetAccess>(m_device);
            target = own.get();
        }
        if (!target->Ok() || !points || count < 2)
            return D3DERR_INVALIDCALL;
        // The fast path writes the pixels itself and needs no cairo context, so it works even when
        // Cairo() would return null.
        if (DrawAxisAligned(*target, points, count, colour))
            return D3D_OK;
        cairo_t* cr = target->Cairo();
        if (!cr)
            return D3DERR_INVALIDCALL;
        cairo_save(cr);
        // Lines are not smoothed unless asked; a pixel is drawn when its centre is covered.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, m_width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        SetSource(cr, colour);
        // The half-pixel shift puts each vertex on a pixel centre, e.g. point (3, 5) is stroked
        // through (3.5, 5.5).
        cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
        for (DWORD i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        // A strip that comes back to its start is a closed outline, corners joined.
        if (count > 2 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y)
            cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_restore(cr);
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!m_target)
            return D3DERR_INVALIDCALL;
        delete m_target;
        m_target = nullptr;
        return D3D_OK;
    }

    // Deleting a target still held unlocks it when the caller never called End.
    ~Line() override { delete m_target; }

private:
    // Opaque one-pixel strokes on whole coordinates along the axes, which is what the overlays'
    // outlines and fills are, go straight into the target's rows: the pixels cairo's stroke
    // covers (a pixel whose centre lies inside, a centre on a left or top edge counting as inside),
    // without its tessellation. False for anything else, which cairo draws.
    bool DrawAxisAligned(TargetAccess& target, const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) const
    {
        // Only width 1 and alpha 0xFF qualify, since the spans overwrite pixels with no blending;
        // two points are one segment, five a closed rectangle.
        if (m_width != 1.f || (colour >> 24) != 0xFF || (count != 2 && count != 5))
            return false;
        int x[5], y[5];
        for (DWORD i = 0; i < count; ++i) {
            // Whole coordinates within ±1e6 convert to int exactly and keep the span arithmetic
            // from overflowing.
            if (points[i].x != std::floor(points[i].x) || points[i].y != std::floor(points[i].y) ||
                std::fabs(points[i].x) > 1e6f || std::fabs(points[i].y) > 1e6f)
                return false;
            x[i] = int(points[i].x);
            y[i] = int(points[i].y);
        }
        // The whole word is written, so the alpha byte becomes 0xFF as well.
        const uint32_t pixel = colour | 0xFF000000u;
        auto span = [&target, pixel](int left, int right, int top, int bottom) {
            // Pixels [left, right) x [top, bottom), within the target.
            left = std::max(left, 0);
            top = std::max(top, 0);
            right = std::min(right, target.Width());
            bottom = std::min(bottom, target.Height());
            for (int row = top; row < bottom; ++row) {
                auto* words = reinterpret_cast<uint32_t*>(target.Bits() + ptrdiff_t(row) * target.Pitch());
                // The max keeps the range non-negative when clipping has pushed right below left.
                std::fill(words + left, words + std::max(right, left), pixel);
            }
        };
        if (count == 2) {
            // A horizontal segment fills [min, max) on its row, e.g. (0, 5)–(3, 5) fills pixels 0,
            // 1 and 2 of row 5, the far end's centre lying on the stroke's right edge and so not
            // counting.
            if (y[0] == y[1] && x[0] != x[1])
                span(std::min(x[0], x[1]), std::max(x[0], x[1]), y[0], y[0] + 1);
            else if (x[0] == x[1] && y[0] != y[1])
                span(x[0], x[0] + 1, std::min(y[0], y[1]), std::max(y[0], y[1]));
            else
                return false;
            return true;
        }
        // A closed rectangle, corner after corner: the ring of its edge pixels.
        const int left = std::min({x[0], x[1], x[2], x[3]}), right = std::max({x[0], x[1], x[2], x[3]});
        const int top = std::min({y[0], y[1], y[2], y[3]}), bottom = std::max({y[0], y[1], y[2], y[3]});
        // The fifth point must return to the first, and the box must have width and height, or the
        // path is left to cairo.
        if (x[4] != x[0] || y[4] != y[0] || left == right || top == bottom)
            return false;
        for (int i = 0; i < 4; ++i) {
            const bool alongX = y[i] == y[i + 1] && x[i] != x[i + 1], alongY = x[i] == x[i + 1] && y[i] != y[i + 1];
            // Each of the four sides must run along one axis between corners of the bounding box,
            // which rules out diagonals and strips that double back.
            if (!(alongX || alongY) || (x[i] != left && x[i] != right) || (y[i] != top && y[i] != bottom))
                return false;
        }
        // A 1-pixel stroke around corners 0..3 by 0..2 covers columns 0 to 3 of rows 0 and 2, plus
        // columns 0 and 3 of row 1; these four spans fill exactly that ring.
        span(left, right + 1, top, top + 1);
        span(left, right + 1, bottom, bottom + 1);
        span(left, left + 1, top + 1, bottom);
        span(right, right + 1, top + 1, bottom);
        return true;
    }

    float m_width = 1.f;
    TargetAccess* m_target = nullptr;
};

class Font : public DeviceObject<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, PangoFontDescription* description, bool smooth)
        : DeviceObject(device), m_description(description), m_smooth(smooth)
    {
    }
    ~Font() override
    {
        // The layout is owned by the font and freed with it; the description handed over by
        // D3DXCreateFontA is freed here too.
        if (m_layout)
            g_object_unref(m_layout);
        pango_font_description_free(m_description);
    }

    int DrawTextA(ID3DXSprite*, const char* text, int count, RECT* rect, DWORD format, D3DCOLOR colour) override
    {
        if (!text || !rect)
            return 0;
        // A count of -1 or any other negative count means the text runs to its terminator.
        const int length = count < 0 ? int(std::strlen(text)) : count;
        // Measuring the text just drawn (or measured) needs neither the target nor a new layout.
        if ((format & DT_CALCRECT) && SameText(text, length))
            return Measure(rect);
        TargetAccess target(m_device);
        cairo_t* cr = target.Cairo();
        if (!cr)
            return 0;
        if (!m_layout) {
            // The layout is made once, from the first cairo context, with the antialiasing chosen
            // at creation set on its Pango context; context_changed makes the layout pick up the
            // new options.
            m_layout = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(m_layout, m_description);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_antialias(options, m_smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            pango_cairo_context_set_font_options(pango_layout_get_context(m_layout), options);
            cairo_font_options_destroy(options);
            pango_layout_context_changed(m_layout);
        } else {
            // Each call brings a new cairo context over a fresh lock, so the layout is updated to
            // it before use.
            pango_cairo_update_layout(cr, m_layout);
        }
        // The same text again keeps its shaped lines.
        if (!SameText(text, length))
            pango_layout_set_text(m_layout, text, length);
        // A measurement of new text still needs the layout, and so the target; it returns before
        // anything is painted.
        if (format & DT_CALCRECT)
            return Measure(rect);
        SetSource(cr, colour);
        cairo_move_to(cr, rect->left, rect->top);
        pango_cairo_show_layout(cr, m_layout);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(m_layout, &width, &height);
        // The return value is the pixel height of the laid-out text, as the interface promises.
        return height;
    }

private:
    bool SameText(const char* text, int length) const
    {
        const char* laidOut = m_layout ? pango_layout_get_text(m_layout) : nullptr;
        // Compares both the length and the bytes, so a prefix of the laid-out text does not count
        // as the same.
        return laidOut && int(std::strlen(laidOut)) == length && std::memcmp(laidOut, text, size_t(length)) == 0;
    }
    // The rectangle from the corner that the laid-out text's ink and lines cover.
    int Measure(RECT* rect) const
    {
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(m_layout, &ink, &logical);
        const int x = rect->left, y = rect->top;
        *rect = RECT{x + std::min(ink.x, logical.x), y + std::min(ink.y, logical.y),
                     x + std::max(ink.x + ink.width, logical.x + logical.width),
                     y + std::max(ink.y + ink.height, logical.y + logical.height)};
        // The logical height is returned, matching what DrawTextA returns after drawing.
        return logical.height;
    }

    PangoFontDescription* m_description;
    bool m_smooth;
    PangoLayout* m_layout = nullptr;
};

PangoWeight WeightOf(UINT weight)
{
    // Weight 0 means normal (400); anything else is clamped to Pango's 100..1000 range, e.g. 50
    // becomes 100 and 700 stays bold.
    return weight == 0 ? PANGO_WEIGHT_NORMAL : static_cast<PangoWeight>(std::clamp(int(weight), 100, 1000));
}

}  // namespace

D3DX_EXPORT HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    // Only allocation failure is caught and reported as E_OUTOFMEMORY.
    try {
        *buffer = new Buffer(size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

D3DX_EXPORT HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
    if (!device || !sprite)
        return D3DERR_INVALIDCALL;
    *sprite = new Sprite(device);
    return D3D_OK;
}

D3DX_EXPORT HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line)
{
    if (!device || !line)
        return D3DERR_INVALIDCALL;
    *line = new Line(device);
    return D3D_OK;
}

D3DX_EXPORT HRESULT D3DXCreateFontA(IDirect3DDevice9* device, int height, UINT, UINT weight, UINT, BOOL italic,
                                    DWORD, DWORD, DWORD quality, DWORD, const char* faceName, ID3DXFont** font)
{
    // Height 0 gives no size to derive an em from and is refused.
    if (!device || !font || height == 0)
        return D3DERR_INVALIDCALL;
    PangoFontDescription* description = pango_font_description_new();
    if (faceName && *faceName)
        pango_font_description_set_family(description, faceName);
    // A negative height is the em height; a cell height holds the ascent and descent too, which
    // for common faces is about 1.2 em.
    const double em = height < 0 ? -height : height / 1.2;
    // An absolute size is in device pixels times PANGO_SCALE, so it ignores any resolution
    // setting.
    pango_font_description_set_absolute_size(description, em * PANGO_SCALE);
    pango_font_description_set_weight(description, WeightOf(weight));
    pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    *font = new Font(device, description, quality != NONANTIALIASED_QUALITY);
    return D3D_OK;
}
