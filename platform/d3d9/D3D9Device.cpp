// The software device behind our Direct3D 9 layer.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9TestControl.h"
#include "platform/d3d9/RefCounted.h"
#include "platform/d3d9/Stretcher.h"
#include "platform/d3d9/X11Output.h"

namespace d3d9test {

// One Control, built on first use, is shared by every object of the device; its settings are read
// at the moment of each call, so changing one affects objects that already exist.
Control& TheControl()
{
    static Control control;
    return control;
}

// Every setting returns to its default, but the counters are carried over: liveDevices and
// liveDirect3D are lowered by destructors of objects that may outlive the reset, and zeroing them
// would let them go negative.
void ResetControl()
{
    Control& c = TheControl();
    Control fresh;
    fresh.devicesCreated = c.devicesCreated;
    fresh.liveDevices = c.liveDevices;
    fresh.liveDirect3D = c.liveDirect3D;
    fresh.presents = c.presents;
    fresh.swapChainsCreated = c.swapChainsCreated;
    fresh.stretches = c.stretches;
    fresh.filledPixels = c.filledPixels;
    c = fresh;
}

}  // namespace d3d9test

// D3D_OK is reported under the name "S_OK"; any code not listed gives "Unknown".
const char* DXGetErrorString(HRESULT hr)
{
    switch (hr) {
    case D3D_OK: return "S_OK";
    case E_FAIL: return "E_FAIL";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case D3DERR_NOTFOUND: return "D3DERR_NOTFOUND";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
    case D3DERR_DEVICENOTRESET: return "D3DERR_DEVICENOTRESET";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
    default: return "Unknown";
    }
}

namespace {

using d3d9test::TheControl;
using d3d9::RefCounted;

// Used when the control's maxTextureSize is 0, both for CreateTexture's limit and for the caps.
constexpr uint32_t kDefaultMaxTexture = 8192;
// Far beyond any picture; keeps every size computation inside int.
constexpr uint32_t kLargestSurface = 16384;

// One row per accepted format: the libswscale pixel format StretchRect hands to the scaler, and
// the steps that sizes and source rectangles must keep.
struct FormatInfo {
    D3DFORMAT format;
    AVPixelFormat pixels;
    int bytesPerPixel;  // of plane 0
    int xStep;          // source rectangles start and end on multiples of these
    int yStep;
};

// I420 and YV12 share one pixel format; their differing plane order is handled in StretchRect.
// 4:2:0 formats step by 2 both ways, the 4:2:2 packed ones by 2 across only.
const FormatInfo kFormats[] = {
    {D3DFMT_I420, AV_PIX_FMT_YUV420P, 1, 2, 2}, {D3DFMT_YV12, AV_PIX_FMT_YUV420P, 1, 2, 2},
    {D3DFMT_NV12, AV_PIX_FMT_NV12, 1, 2, 2},    {D3DFMT_YUY2, AV_PIX_FMT_YUYV422, 2, 2, 1},
    {D3DFMT_UYVY, AV_PIX_FMT_UYVY422, 2, 2, 1}, {D3DFMT_R8G8B8, AV_PIX_FMT_BGR24, 3, 1, 1},
    {D3DFMT_A8R8G8B8, AV_PIX_FMT_BGRA, 4, 1, 1}, {D3DFMT_X8R8G8B8, AV_PIX_FMT_BGR0, 4, 1, 1},
};

// Null for a format not listed; CreateOffscreenPlainSurface refuses such formats, and the other
// creators use only RGB ones, so every surface's format is found here.
const FormatInfo* InfoOf(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

bool IsPlanar420(D3DFORMAT format)
{
    return format == D3DFMT_I420 || format == D3DFMT_YV12 || format == D3DFMT_NV12;
}

bool IsRgb32(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

class Device;

// A surface's pixels are either its own vector or an X window image; while it lives it holds a
// reference on its device, counted as a default-pool resource when in that pool.
class Surface : public RefCounted<IDirect3DSurface9> {
public:
    Surface(Device* device, D3DFORMAT format, int width, int height, D3DPOOL pool, DWORD usage);
    ~Surface() override;

    // Allocates the memory; false when it cannot be had.
    bool Allocate();
    // Draws into the window's image instead of plain memory.
    void UseWindowImage(std::unique_ptr<d3d9x::WindowImage> image);

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = {m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0, UINT(m_width), UINT(m_height)};
        return D3D_OK;
    }

    // Only one lock at a time. A rectangle is accepted only for formats with steps of 1 (the RGB
    // ones); for X8R8G8B8 with pitch 64, a rectangle at left 2, top 3 gives bits + 3 * 64 + 2 * 4
    // = bits + 200.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        if (!locked || m_locked)
            return D3DERR_INVALIDCALL;
        const FormatInfo* info = InfoOf(m_format);
        uint8_t* bits = m_bits;
        if (rect) {
            // Planar surfaces are locked whole; part of a packed one is a pointer into it.
            if (rect->left < 0 || rect->top < 0 || rect->right > m_width || rect->bottom > m_height ||
                rect->left >= rect->right || rect->top >= rect->bottom || info->xStep != 1 || info->yStep != 1)
                return D3DERR_INVALIDCALL;
            bits += static_cast<ptrdiff_t>(rect->top) * m_pitch + static_cast<ptrdiff_t>(rect->left) * info->bytesPerPixel;
        }
        // Plain means a surface made by CreateOffscreenPlainSurface: back buffers have a usage and
        // texture levels clear m_isPlain, so only plain surfaces obey the lockFailures and
        // zeroPitch settings.
        const bool plain = m_usage == 0 && m_isPlain;
        if (plain && TheControl().lockFailures.count(m_format))
            return D3DERR_INVALIDCALL;
        m_locked = true;
        locked->pBits = bits;
        // With zeroPitch set a plain surface reports a pitch of 0 while its memory keeps its real
        // layout.
        locked->Pitch = plain && TheControl().zeroPitch ? 0 : m_pitch;
        (void)flags;
        return D3D_OK;
    }

    HRESULT UnlockRect() override
    {
        if (!m_locked)
            return D3DERR_INVALIDCALL;
        m_locked = false;
        return D3D_OK;
    }

    D3DFORMAT m_format;
    int m_width;
    int m_height;
    D3DPOOL m_pool;
    DWORD m_usage;
    bool m_isPlain = true;
    bool m_locked = false;
    // Bytes per row of plane 0; the chroma planes' pitches are derived from it in StretchRect.
    int m_pitch = 0;
    // Points into m_memory or into the window image, whichever Allocate or UseWindowImage set
    // last.
    uint8_t* m_bits = nullptr;
    std::vector<uint8_t> m_memory;
    std::unique_ptr<d3d9x::WindowImage> m_window;
    // The scalers of StretchRect from this surface; a pane keeps its frame surface and its
    // sizes, so they are built once per size instead of per frame.
    d3d9::Stretcher m_stretcher;
    Device* m_device;
};

// One level only, a managed A8R8G8B8 surface; every level call other than 0 is refused.
class Texture : public RefCounted<IDirect3DTexture9> {
public:
    Texture(Device* device, int width, int height);
    ~Texture() override;
    bool Allocate() { return m_level->Allocate(); }

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level != 0)
            return D3DERR_INVALIDCALL;
        HRESULT hr = m_level->GetDesc(desc);
        // The level is a surface, so its description is relabelled as a texture's.
        if (SUCCEEDED(hr))
            desc->Type = D3DRTYPE_TEXTURE;
        return hr;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        return level == 0 ? m_level->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT level) override { return level == 0 ? m_level->UnlockRect() : D3DERR_INVALIDCALL; }

private:
    Surface* m_level;
};

class SwapChain : public RefCounted<IDirect3DSwapChain9> {
public:
    SwapChain(Device* device, Surface* backBuffer, HWND window);
    ~SwapChain() override;

    HRESULT Present(const RECT* source, const RECT* destination, HWND overrideWindow, const void*, DWORD) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override
    {
        if (!backBuffer || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
            return D3DERR_INVALIDCALL;
        // The caller gets its own reference and must release it.
        m_backBuffer->AddRef();
        *backBuffer = m_backBuffer;
        return D3D_OK;
    }

private:
    Device* m_device;
    Surface* m_backBuffer;
    HWND m_window;
};

class Direct3D;

class Device : public RefCounted<IDirect3DDevice9> {
public:
    explicit Device(Direct3D* parent);
    ~Device() override;

    // Every resource holds the device, as the documentation has it; default-pool resources are
    // also counted, because a reset with any of them alive fails.
    void Attach(bool defaultPool)
    {
        AddRef();
        if (defaultPool)
            ++m_defaultResources;
    }
    void Detach(bool defaultPool)
    {
        if (defaultPool)
            --m_defaultResources;
        Release();
    }

    HRESULT TestCooperativeLevel() override
    {
        const d3d9test::Control& control = TheControl();
        if (control.deviceLost)
            return control.allowReset ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
        return D3D_OK;
    }

    // Refused while any default-pool surface or any swap chain still lives, as each counts itself
    // through Attach(true). A successful reset clears the lost flag, ends any open scene and drops
    // the render target.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        if (!parameters)
            return D3DERR_INVALIDCALL;
        d3d9test::Control& control = TheControl();
        if (control.deviceLost && !control.allowReset)
            return D3DERR_DEVICELOST;
        if (m_defaultResources > 0)
            return D3DERR_INVALIDCALL;
        control.deviceLost = false;
        m_inScene = false;
        SetRenderTarget(0, nullptr);
        return D3D_OK;
    }

    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) override
    {
        if (!parameters || !swapChain || parameters->BackBufferCount > 1)
            return D3DERR_INVALIDCALL;
        // A width or height of 0 becomes 1, so a back buffer is never empty.
        const int width = static_cast<int>(std::max(1u, parameters->BackBufferWidth));
        const int height = static_cast<int>(std::max(1u, parameters->BackBufferHeight));
        if (uint32_t(width) > kLargestSurface || uint32_t(height) > kLargestSurface)
            return D3DERR_INVALIDCALL;
        // The back buffer is always a 32-bit render target in the default pool, whatever format
        // the parameters ask for.
        Surface* back = new (std::nothrow) Surface(this, D3DFMT_X8R8G8B8, width, height, D3DPOOL_DEFAULT,
                                                   D3DUSAGE_RENDERTARGET);
        if (!back)
            return E_OUTOFMEMORY;
        back->m_isPlain = false;
        // With a window the back buffer draws straight into the window's image, shared memory
        // unless the control forbids it; without one it gets plain memory and cannot be presented.
        if (parameters->hDeviceWindow) {
            auto image = d3d9x::WindowImage::Create(parameters->hDeviceWindow, width, height,
                                                    !TheControl().noSharedMemory);
            if (!image) {
                back->Release();
                return D3DERR_NOTAVAILABLE;
            }
            back->UseWindowImage(std::move(image));
        } else if (!back->Allocate()) {
            back->Release();
            return E_OUTOFMEMORY;
        }
        *swapChain = new SwapChain(this, back, parameters->hDeviceWindow);
        ++TheControl().swapChainsCreated;
        back->Release();  // the swap chain holds it
        return D3D_OK;
    }

    // The level count is ignored: a texture always has one level. Only A8R8G8B8 with no usage, in
    // the managed or system pool and within MaxTexture, is accepted.
    HRESULT CreateTexture(UINT width, UINT height, UINT, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE*) override
    {
        if (!texture || format != D3DFMT_A8R8G8B8 || usage != 0 || width == 0 || height == 0 ||
            width > MaxTexture() || height > MaxTexture() || (pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM))
            return D3DERR_INVALIDCALL;
        Texture* made = new (std::nothrow) Texture(this, int(width), int(height));
        if (!made)
            return E_OUTOFMEMORY;
        if (!made->Allocate()) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        *texture = made;
        return D3D_OK;
    }

    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE*) override
    {
        const FormatInfo* info = InfoOf(format);
        // Sizes must be multiples of the format's steps: an NV12 surface of 640 by 481 is refused,
        // since 481 is odd.
        if (!surface || !info || width == 0 || height == 0 || width > kLargestSurface || height > kLargestSurface ||
            width % info->xStep || height % info->yStep || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM))
            return D3DERR_INVALIDCALL;
        Surface* made = new (std::nothrow) Surface(this, format, int(width), int(height), pool, 0);
        if (!made)
            return E_OUTOFMEMORY;
        // A failed allocation is reported as lack of video memory, though the memory is ordinary.
        if (!made->Allocate()) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *surface = made;
        return D3D_OK;
    }

    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;

    HRESULT ColorFill(IDirect3DSurface9* target, const RECT* rect, D3DCOLOR colour) override
    {
        auto* surface = static_cast<Surface*>(target);
        // Only 32-bit RGB surfaces can be filled; the colour is written as it is, alpha included.
        if (!surface || surface->m_locked || !IsRgb32(surface->m_format))
            return D3DERR_INVALIDCALL;
        RECT r = rect ? *rect : RECT{0, 0, surface->m_width, surface->m_height};
        if (r.left < 0 || r.top < 0 || r.right > surface->m_width || r.bottom > surface->m_height ||
            r.left > r.right || r.top > r.bottom)
            return D3DERR_INVALIDCALL;
        // An empty rectangle succeeds without touching pixels or the filledPixels count.
        if (r.left == r.right || r.top == r.bottom)
            return D3D_OK;
        // One row filled, the others copied from it: the copy runs at memory speed.
        auto rowAt = [surface](int y) { return surface->m_bits + static_cast<ptrdiff_t>(y) * surface->m_pitch; };
        auto* first = reinterpret_cast<uint32_t*>(rowAt(r.top));
        std::fill(first + r.left, first + r.right, colour);
        const size_t bytes = size_t(r.right - r.left) * 4;
        for (int y = r.top + 1; y < r.bottom; ++y)
            std::memcpy(rowAt(y) + r.left * 4, first + r.left, bytes);
        TheControl().filledPixels += int64_t(r.right - r.left) * (r.bottom - r.top);
        return D3D_OK;
    }

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override
    {
        if (index != 0)
            return D3DERR_INVALIDCALL;
        // The target is taken to be one of this layer's own surfaces and must be 32-bit RGB; null
        // clears it.
        if (target && !IsRgb32(static_cast<Surface*>(target)->m_format))
            return D3DERR_INVALIDCALL;
        // Not counted: the surface holds the device, and a count back would keep both alive.
        // A surface that goes forgets itself here (ForgetSurface).
        m_renderTarget = target;
        return D3D_OK;
    }

    void ForgetSurface(IDirect3DSurface9* surface)
    {
        if (m_renderTarget == surface)
            m_renderTarget = nullptr;
    }

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override
    {
        // A missing target is D3DERR_NOTFOUND, set apart from a bad index or null pointer; a found
        // one is returned with a reference for the caller.
        if (index != 0 || !target || !m_renderTarget)
            return index != 0 || !target ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
        m_renderTarget->AddRef();
        *target = m_renderTarget;
        return D3D_OK;
    }

    // Scenes only track nesting; nothing is drawn between BeginScene and EndScene.
    HRESULT BeginScene() override
    {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }

    HRESULT EndScene() override
    {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }

    uint32_t MaxTexture() const
    {
        uint32_t limit = TheControl().maxTextureSize;
        return limit ? limit : kDefaultMaxTexture;
    }

private:
    Direct3D* m_parent;
    IDirect3DSurface9* m_renderTarget = nullptr;
    // Default-pool surfaces and swap chains now alive; Reset needs it at 0.
    int m_defaultResources = 0;
    bool m_inScene = false;
};

class Direct3D : public RefCounted<IDirect3D9> {
public:
    // liveDirect3D lets a check confirm that every Direct3D object was released.
    Direct3D() { ++TheControl().liveDirect3D; }
    ~Direct3D() override { --TheControl().liveDirect3D; }

    // One adapter per X screen; adapter numbers double as screen numbers throughout.
    UINT GetAdapterCount() override { return UINT(d3d9x::CountScreens()); }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (!identifier || adapter >= GetAdapterCount())
            return D3DERR_INVALIDCALL;
        *identifier = {};
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "clipora-d3d9");
        const std::string& name = TheControl().adapterName;
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      name.empty() ? "Clipora software device" : name.c_str());
        // DeviceName ":<adapter>", such as ":1", matches the szDevice that GetMonitorInfoA gives
        // for that screen's monitors.
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, ":%u", adapter);
        // HighPart() then gives 0x10000 and LowPart() gives 1.
        identifier->DriverVersion.QuadPart = (int64_t(1) << 48) | 1;
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        int width = 0, height = 0;
        bool xrgb = false;
        if (!mode || !d3d9x::ScreenMode(int(adapter), &width, &height, &xrgb))
            return D3DERR_INVALIDCALL;
        *mode = {UINT(width), UINT(height), 60, xrgb ? D3DFMT_X8R8G8B8 : D3DFMT_UNKNOWN};
        return D3D_OK;
    }

    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override
    {
        if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        // A source format with no table entry is not available rather than an invalid call, as is
        // one the control refuses.
        if (!InfoOf(source) || !IsRgb32(target) || TheControl().refusedConversions.count(source))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (!caps || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        const d3d9test::Control& control = TheControl();
        *caps = {};
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        caps->DevCaps = 0;  // vertices would be processed in software
        caps->TextureCaps = (control.powerOfTwoOnly ? D3DPTEXTURECAPS_POW2 : 0) |
                            (control.squareOnly ? D3DPTEXTURECAPS_SQUAREONLY : 0);
        caps->MaxTextureWidth = caps->MaxTextureHeight = control.maxTextureSize ? control.maxTextureSize
                                                                                : kDefaultMaxTexture;
        return D3D_OK;
    }

    HMONITOR GetAdapterMonitor(UINT adapter) override
    {
        if (adapter >= GetAdapterCount())
            return nullptr;
        // The screen's primary monitor: screen + 1 in the high bits, monitor index + 1 below.
        return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>((adapter + 1) << 8 | 1));
    }

    // The focus window, behaviour flags and presentation parameters are not used beyond the null
    // check; the device takes a reference on this object.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override
    {
        if (!device || !parameters || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        if (TheControl().failCreateDevice)
            return D3DERR_NOTAVAILABLE;
        *device = new Device(this);
        ++TheControl().devicesCreated;
        return D3D_OK;
    }
};

Surface::Surface(Device* device, D3DFORMAT format, int width, int height, D3DPOOL pool, DWORD usage)
    : m_format(format), m_width(width), m_height(height), m_pool(pool), m_usage(usage), m_device(device)
{
    // Every surface holds the device; default-pool ones also block Reset until they go.
    m_device->Attach(pool == D3DPOOL_DEFAULT);
}

Surface::~Surface()
{
    // The render target is forgotten before Detach, since Detach may release the device's last
    // reference and destroy it.
    m_device->ForgetSurface(this);
    m_device->Detach(m_pool == D3DPOOL_DEFAULT);
}

bool Surface::Allocate()
{
    const FormatInfo* info = InfoOf(m_format);
    // Rows start on 16 bytes; a planar surface's chroma rows are half its luma pitch.
    int pitch = (m_width * info->bytesPerPixel + 15) & ~15;
    if (IsPlanar420(m_format))
        pitch = (m_width + 31) & ~31;
    size_t bytes = static_cast<size_t>(pitch) * m_height;
    // The chroma adds half the luma size: width 100 and height 2 give pitch 128, 256 luma bytes
    // and 128 chroma bytes, 384 in all.
    if (IsPlanar420(m_format))
        bytes += bytes / 2;
    try {
        m_memory.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Pitch and pointer are set only after the memory was had, so a failed Allocate leaves the
    // surface without pixels.
    m_pitch = pitch;
    m_bits = m_memory.data();
    return true;
}

void Surface::UseWindowImage(std::unique_ptr<d3d9x::WindowImage> image)
{
    m_window = std::move(image);
    // The pitch is the window image's own, which may differ from what Allocate would choose.
    m_bits = m_window->Bits();
    m_pitch = m_window->Pitch();
}

// The level holds its own device reference through its Attach, in the managed pool so it does not
// block Reset; clearing m_isPlain exempts it from the lock settings.
Texture::Texture(Device* device, int width, int height)
    : m_level(new Surface(device, D3DFMT_A8R8G8B8, width, height, D3DPOOL_MANAGED, 0))
{
    m_level->m_isPlain = false;
}

Texture::~Texture()
{
    // Releasing the level drops its device reference with it.
    m_level->Release();
}

SwapChain::SwapChain(Device* device, Surface* backBuffer, HWND window)
    : m_device(device), m_backBuffer(backBuffer), m_window(window)
{
    m_device->Attach(true);
    m_backBuffer->AddRef();
}

SwapChain::~SwapChain()
{
    // The back buffer goes first; Detach may then release the device's last reference.
    m_backBuffer->Release();
    m_device->Detach(true);
}

HRESULT SwapChain::Present(const RECT* source, const RECT* destination, HWND overrideWindow, const void*, DWORD)
{
    d3d9test::Control& control = TheControl();
    if (control.deviceLost)
        return D3DERR_DEVICELOST;
    if (control.failPresent)
        return E_FAIL;
    // An override window is used for this present only; the swap chain's window stays.
    HWND window = overrideWindow ? overrideWindow : m_window;
    // Only a back buffer drawing into a window image can be presented, and not while it is locked.
    if (!window || !m_backBuffer->m_window || m_backBuffer->m_locked)
        return D3DERR_INVALIDCALL;
    RECT from = source ? *source : RECT{0, 0, m_backBuffer->m_width, m_backBuffer->m_height};
    // A missing destination is the source rectangle itself; only its corner is used.
    RECT to = destination ? *destination : from;
    // No scaling on present: the part is put as it is, at the destination's corner.
    if (!m_backBuffer->m_window->Put(window, from.left, from.top, from.right - from.left, from.bottom - from.top,
                                     to.left, to.top))
        return D3DERR_INVALIDCALL;
    ++control.presents;
    return D3D_OK;
}

Device::Device(Direct3D* parent) : m_parent(parent)
{
    // The device holds its Direct3D object, so that object outlives every device made by it.
    m_parent->AddRef();
    ++TheControl().liveDevices;
}

Device::~Device()
{
    --TheControl().liveDevices;
    m_parent->Release();
}

// Edges must be multiples of the steps: an NV12 rectangle with left 1 is refused, left 2 is
// accepted.
bool ValidRect(const RECT& r, int width, int height, int xStep, int yStep)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom && r.left % xStep == 0 && r.right % xStep == 0 && r.top % yStep == 0 &&
           r.bottom % yStep == 0;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                            IDirect3DSurface9* destinationSurface, const RECT* destinationRect, D3DTEXTUREFILTERTYPE)
{
    auto* from = static_cast<Surface*>(sourceSurface);
    auto* to = static_cast<Surface*>(destinationSurface);
    // Copying a surface onto itself is refused; the destination must be 32-bit RGB, the source any
    // listed format.
    if (!from || !to || from == to || from->m_locked || to->m_locked || !IsRgb32(to->m_format))
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = InfoOf(from->m_format);
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, from->m_width, from->m_height};
    RECT d = destinationRect ? *destinationRect : RECT{0, 0, to->m_width, to->m_height};
    if (!ValidRect(s, from->m_width, from->m_height, info->xStep, info->yStep) ||
        !ValidRect(d, to->m_width, to->m_height, 1, 1))
        return D3DERR_INVALIDCALL;

    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    const ptrdiff_t pitch = from->m_pitch;
    uint8_t* base = from->m_bits;
    const uint8_t* planes[4] = {};
    int pitches[4] = {};
    // Plane 0 starts at the rectangle's corner; the chroma planes start after all pitch * height
    // luma bytes.
    planes[0] = base + s.top * pitch + s.left * info->bytesPerPixel;
    pitches[0] = int(pitch);
    uint8_t* second = base + pitch * from->m_height;
    if (from->m_format == D3DFMT_NV12) {
        // NV12 chroma is interleaved at full pitch with half the rows: a U and V byte pair covers
        // two pixels, so s.left is used unhalved; left 4, top 2 gives second + pitch + 4.
        planes[1] = second + (s.top / 2) * pitch + s.left;
        pitches[1] = int(pitch);
    } else if (IsPlanar420(from->m_format)) {
        // I420 and YV12 chroma planes have half the pitch and half the rows; with pitch 128 and
        // height 2, the second plane starts at 256 and the third at 256 + 64 = 320.
        const ptrdiff_t half = pitch / 2;
        uint8_t* third = second + half * (from->m_height / 2);
        // I420 is Y, U, V; YV12 keeps V before U.
        uint8_t* u = from->m_format == D3DFMT_I420 ? second : third;
        uint8_t* v = from->m_format == D3DFMT_I420 ? third : second;
        planes[1] = u + (s.top / 2) * half + s.left / 2;
        planes[2] = v + (s.top / 2) * half + s.left / 2;
        pitches[1] = pitches[2] = int(half);
    }
    // Whatever filter is asked for, the device scales bilinearly, as video hardware does.
    if (!from->m_stretcher.Stretch(info->pixels, planes, pitches, sw, sh,
                                   to->m_bits + d.top * static_cast<ptrdiff_t>(to->m_pitch) + d.left * 4,
                                   to->m_pitch, dw, dh))
        return D3DERR_INVALIDCALL;
    d3d9test::Control& control = TheControl();
    ++control.stretches;
    // The rectangles of the last successful stretch are kept in the control, the defaults filled
    // in.
    control.lastStretchSource = s;
    control.lastStretchDestination = d;
    return D3D_OK;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    // Null also when no X display can be had; the SDK version must match exactly.
    if (sdkVersion != D3D_SDK_VERSION || !d3d9x::TheDisplay())
        return nullptr;
    return new Direct3D;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info)
{
    // Null handles and a cbSize below MONITORINFO are refused; szDevice is written only when
    // cbSize covers MONITORINFOEXA.
    if (!monitor || !info || info->cbSize < sizeof(MONITORINFO))
        return 0;
    const auto value = reinterpret_cast<uintptr_t>(monitor);
    // The handle 257 splits into screen 0 and monitor index 0; an index beyond the screen's
    // monitors gives 0.
    const int screen = int(value >> 8) - 1;
    const int index = int(value & 0xFF) - 1;
    std::vector<d3d9x::Monitor> monitors = d3d9x::ScreenMonitors(screen);
    if (index < 0 || index >= int(monitors.size()))
        return 0;
    info->rcMonitor = monitors[index].area;
    info->rcWork = monitors[index].work;
    info->dwFlags = monitors[index].primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize >= sizeof(MONITORINFOEXA))
        std::snprintf(static_cast<MONITORINFOEXA*>(info)->szDevice, sizeof(MONITORINFOEXA::szDevice), ":%d", screen);
    return 1;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    int screen = 0;
    RECT place{};
    if (!d3d9x::WindowPlace(window, &screen, &place))
        return nullptr;
    const std::vector<d3d9x::Monitor> monitors = d3d9x::ScreenMonitors(screen);
    // The window's middle decides; a point inside a monitor has distance 0.
    const long x = (place.left + place.right) / 2, y = (place.top + place.bottom) / 2;
    int chosen = -1;
    long nearest = 0;
    for (int i = 0; i < int(monitors.size()); ++i) {
        const RECT& a = monitors[i].area;
        // Right and bottom edges are outside the area, hence the + 1: for a monitor 1920 wide, x =
        // 1920 gives dx = 1 and x = 2000 gives 81. Squared distances compare without a root; ties
        // keep the earlier monitor.
        const long dx = x < a.left ? a.left - x : x >= a.right ? x - a.right + 1 : 0;
        const long dy = y < a.top ? a.top - y : y >= a.bottom ? y - a.bottom + 1 : 0;
        const long distance = dx * dx + dy * dy;
        if (chosen < 0 || distance < nearest)
            chosen = i, nearest = distance;
    }
    // A screen without monitors gives null whatever the flags; otherwise only a window outside
    // every monitor reaches the flag checks.
    if (chosen < 0 || (nearest > 0 && flags == MONITOR_DEFAULTTONULL))
        return nullptr;
    if (nearest > 0 && flags == MONITOR_DEFAULTTOPRIMARY)
        chosen = 0;  // the primary comes first
    // As GetAdapterMonitor: screen + 1 in the high bits, monitor index + 1 below.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>((screen + 1) << 8 | (chosen + 1)));
}
