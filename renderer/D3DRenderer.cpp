/*
 * Direct3D 9 renderer that draws into GTK panes. One device in g_state is shared by every
 * D3DRenderer, while each renderer keeps its own additional swap chain on its pane's X window, its
 * frame surface, a D3DX sprite and line, and its fonts. A frame is locked in GetFrameBuffer,
 * written by the decoder and unlocked in SubmitFrame. Render then fills the changed background,
 * stretches the surface, draws overlays while recording where they went, and presents. Device
 * creation is throttled, and a generation counter lets each renderer notice a reset or a new
 * device in CheckDevice and rebuild its objects.
 */
#include "renderer/D3DRenderer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/datetime.h>
#include <wx/log.h>

#include "platform/DynamicLibrary.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"

namespace {

// Process-wide state: the Direct3D object, the device, the capabilities, the probe result, the
// creation throttle, and the list of live renderers that a reset walks.
Direct3DState g_state;
std::string g_d3dxDirectory;
// When set (SetDirect3DClock), Now uses this clock in place of the wall clock.
std::function<int64_t()> g_clock;

// The D3DX library, loaded by the availability probe.
struct D3DXLibrary {
    platform::LibraryHandle module = nullptr;
    D3DXCreateBufferFunction createBuffer = nullptr;
    D3DXCreateSpriteFunction createSprite = nullptr;
    D3DXCreateLineFunction createLine = nullptr;
    D3DXCreateFontAFunction createFont = nullptr;

    // All four entry points must resolve. Otherwise the library is freed and the struct reset, so
    // module stays null and the probe can try another directory.
    bool Load(const std::string& directory)
    {
        if (directory.empty())
            return false;
        // Always an absolute path: a bare name would send the loader through the search path.
        platform::LibraryHandle handle = platform::SafeLoadLibrary((directory + "/d3dx9_43.so").c_str());
        auto symbol = [handle](const char* name) { return platform::SafeGetProcAddress(handle, name); };
        createBuffer = reinterpret_cast<D3DXCreateBufferFunction>(symbol("D3DXCreateBuffer"));
        createSprite = reinterpret_cast<D3DXCreateSpriteFunction>(symbol("D3DXCreateSprite"));
        createLine = reinterpret_cast<D3DXCreateLineFunction>(symbol("D3DXCreateLine"));
        createFont = reinterpret_cast<D3DXCreateFontAFunction>(symbol("D3DXCreateFontA"));
        if (!createBuffer || !createSprite || !createLine || !createFont) {
            platform::SafeFreeLibrary(handle);
            *this = {};
            return false;
        }
        module = handle;
        return true;
    }
} g_d3dx;

// The order of the capability tests and of the log lines' name table.
const int kTestOrder[] = {PIXEL_TYPE_NV12, PIXEL_TYPE_YV12, PIXEL_TYPE_YUV420P, PIXEL_TYPE_YUV422,
                          PIXEL_TYPE_UYV422, PIXEL_TYPE_BGR24, PIXEL_TYPE_RGBA32};

// Used only in log lines; an unknown type is logged with an empty name.
const char* PixelTypeName(int type)
{
    switch (type) {
    case PIXEL_TYPE_NV12: return "PIXEL_TYPE_NV12";
    case PIXEL_TYPE_YV12: return "PIXEL_TYPE_YV12";
    case PIXEL_TYPE_YUV420P: return "PIXEL_TYPE_YUV420P";
    case PIXEL_TYPE_YUV422: return "PIXEL_TYPE_YUV422";
    case PIXEL_TYPE_UYV422: return "PIXEL_TYPE_UYV422";
    case PIXEL_TYPE_BGR24: return "PIXEL_TYPE_BGR24";
    case PIXEL_TYPE_RGBA32: return "PIXEL_TYPE_RGBA32";
    default: return "";
    }
}

// RGBA32 and any type not listed map to A8R8G8B8, whose byte order SubmitFrame produces by
// swapping red and blue.
D3DFORMAT SurfaceFormat(int type)
{
    switch (type) {
    case PIXEL_TYPE_YUV420P: return D3DFMT_I420;
    case PIXEL_TYPE_YUV422: return D3DFMT_YUY2;
    case PIXEL_TYPE_BGR24: return D3DFMT_R8G8B8;
    case PIXEL_TYPE_UYV422: return D3DFMT_UYVY;
    case PIXEL_TYPE_NV12: return D3DFMT_NV12;
    case PIXEL_TYPE_YV12: return D3DFMT_YV12;
    default: return D3DFMT_A8R8G8B8;
    }
}

void LogError(const char* message, HRESULT hr)
{
    wxLogVerbose("Direct3D Error - %s: %s (0x%08x)", message, DXGetErrorString(hr), static_cast<uint32_t>(hr));
}

const char* YesNo(bool value)
{
    return value ? "Yes" : "No";
}

// Milliseconds, for the throttle's 5000 ms pause.
int64_t Now()
{
    if (g_clock)
        return g_clock();
    // Whole seconds, as the pause is counted in seconds.
    return static_cast<int64_t>(wxDateTime::Now().GetTicks()) * 1000;
}

// Alpha in the top byte, then red, green and blue. Example: opaque (255, 128, 0) packs to
// 0xFFFF8000.
D3DCOLOR ToArgb(const wxColour& colour)
{
    return D3DCOLOR(colour.Alpha()) << 24 | D3DCOLOR(colour.Red()) << 16 | D3DCOLOR(colour.Green()) << 8 |
           colour.Blue();
}

// The pointer is nulled, so calling this again on it does nothing.
template <class T>
void ReleaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// At least 2 and at most 2^30. Examples: 1→2, 3→4, 640→1024, 1024→1024.
int SmallestPowerOfTwo(int value)
{
    int size = 2;
    while (size < value && size < (1 << 30))
        size <<= 1;
    return size;
}

// GTK makes a widget's X window only when asked; its headers are not needed for these calls.
unsigned long NativeWindowOf(wxWindow* window)
{
    if (!window)
        return 0;
    using Realise = void (*)(void*);
    using XidOf = unsigned long (*)(void*);
    // Looked up once per process; a missing symbol stays null and makes the function return 0.
    static Realise realise = reinterpret_cast<Realise>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    static XidOf xid = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    // A window not on screen yet may not be realised: GTK refuses widgets outside a shown frame.
    if (!realise || !xid || !window->GetHandle() || !window->IsShownOnScreen())
        return 0;
    realise(window->GetHandle());
    // The drawing window is made native here, so the device can present into it.
    void* drawing = window->GTKGetDrawingWindow();
    return drawing ? xid(drawing) : 0;
}

// Waits until the X server has carried out every request the toolkit made so far. The device
// puts its pictures through a connection of its own, which the server may serve first: a pane
// just given a new size, place or visibility by the toolkit would take its picture as it was
// before. The toolkit counts its paint as drawn after those requests and drops the exposures
// they bring, so nothing would repair it. Nothing to wait for when the server has already
// answered the toolkit's last request (a reply or an event names the last request it carried
// out; one still buffered counts as made): while video plays that holds for nearly every
// present, and the round trip is saved.
void SyncToolkitDisplay()
{
    using Default = void* (*)();
    using Sync = void (*)(void*);
    using XDisplayOf = void* (*)(void*);
    using Sequence = unsigned long (*)(void*);
    static Default display = reinterpret_cast<Default>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static Sync sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    static XDisplayOf xdisplay = reinterpret_cast<XDisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    static Sequence next = reinterpret_cast<Sequence>(dlsym(RTLD_DEFAULT, "XNextRequest"));
    static Sequence processed = reinterpret_cast<Sequence>(dlsym(RTLD_DEFAULT, "XLastKnownRequestProcessed"));
    // No default display, or no sync call, leaves nothing to wait on.
    void* d = display && sync ? display() : nullptr;
    if (!d)
        return;
    void* x = xdisplay && next && processed ? xdisplay(d) : nullptr;
    // XNextRequest minus one is the last request made. When that equals the last one processed,
    // nothing is outstanding. Without the Xlib calls, a sync is always done.
    if (!x || next(x) - 1 != processed(x))
        sync(d);
}

// Pango's screen resolution, as the toolkit's own text uses it.
double ScreenDpi()
{
    using Screen = void* (*)();
    using Resolution = double (*)(void*);
    static Screen screen = reinterpret_cast<Screen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    static Resolution resolution = reinterpret_cast<Resolution>(dlsym(RTLD_DEFAULT, "gdk_screen_get_resolution"));
    // Falls back to 96 when the calls are missing or report no positive resolution.
    double dpi = screen && resolution && screen() ? resolution(screen()) : -1.0;
    return dpi > 0 ? dpi : 96.0;
}

// Sides are clamped to at least 1: in windowed mode a 0 would let the device take the window's
// size instead. D3DFMT_UNKNOWN takes the display's current format, and the immediate interval
// presents without waiting for the vertical blank.
D3DPRESENT_PARAMETERS PresentParameters(int width, int height, HWND window)
{
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = UINT(std::max(width, 1));
    p.BackBufferHeight = UINT(std::max(height, 1));
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 0;
    p.Flags = 0;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

void ReleaseDevice()
{
    ReleaseObject(g_state.device);
}

// Which adapter shows the window: its own screen's where that is known (each X screen's monitors
// start at (0, 0), so the corner alone lies on a monitor of every screen, and an adapter's monitor
// is only the first of its screen's: a window on another of them lies on none); else the last
// whose monitor holds the window's corner.
UINT ChooseAdapter(wxWindow* window, HWND windowId)
{
    MONITORINFOEXA own{};
    own.cbSize = sizeof own;
    const HMONITOR ownMonitor = windowId ? MonitorFromWindow(windowId, MONITOR_DEFAULTTONEAREST) : nullptr;
    const bool ownKnown = ownMonitor && GetMonitorInfoA(ownMonitor, &own);
    // No match leaves adapter 0. When several adapters match, the last one wins.
    UINT adapter = 0;
    const UINT count = g_state.direct3D->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) {
        HMONITOR monitor = g_state.direct3D->GetAdapterMonitor(i);
        MONITORINFOEXA info{};
        info.cbSize = sizeof info;
        const auto monitorValue = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(monitor));
        // An adapter whose monitor cannot be described is skipped and cannot be chosen.
        if (!GetMonitorInfoA(monitor, &info)) {
            wxLogVerbose("Failed to get monitor info for adapter %d monitor 0x%08lX", int(i), monitorValue);
            continue;
        }
        wxPoint position = window ? window->GetScreenPosition() : wxPoint();
        const RECT& area = info.rcMonitor;
        const bool contains = ownKnown ? std::strcmp(info.szDevice, own.szDevice) == 0
                                       : position.x >= area.left && position.x < area.right &&
                                             position.y >= area.top && position.y < area.bottom;
        wxLogVerbose("Adapter %d, Monitor 0x%08lX: Current Monitor = %s, Position: (%d, %d), Monitor Area = (%d, %d) "
                     "(%d, %d), Work Area = (%d, %d) (%d, %d), Flags: %d",
                     int(i), monitorValue, YesNo(contains), position.x, position.y, area.left, area.top, area.right,
                     area.bottom, info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom,
                     int(info.dwFlags));
        if (contains)
            adapter = i;
    }
    return adapter;
}

// Creates, locks and releases a surface of each format the conversion test passed; a format
// that fails here is dropped.
void TestFormatsOnDevice()
{
    for (int type : kTestOrder) {
        auto found = g_state.formats.find(type);
        if (found == g_state.formats.end() || !found->second)
            continue;
        bool usable = false;
        if (g_state.maxTextureSize.x >= 256 && g_state.maxTextureSize.y >= 256) {
            IDirect3DSurface9* surface = nullptr;
            HRESULT hr = g_state.device->CreateOffscreenPlainSurface(256, 256, SurfaceFormat(type), D3DPOOL_DEFAULT,
                                                                     &surface, nullptr);
            if (FAILED(hr)) {
                LogError("Error creating surface.", hr);
            } else {
                D3DLOCKED_RECT locked{};
                if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD))) {
                    // A lock that succeeds but yields no bits still counts as unusable.
                    usable = locked.pBits != nullptr;
                    surface->UnlockRect();
                }
                surface->Release();
            }
        }
        if (!usable) {
            found->second = false;
            wxLogVerbose("Direct3D Capabilities - Format %s (%d) no longer supported after testing.",
                         PixelTypeName(type), type);
        }
    }
}

}  // namespace

const Direct3DState& TheDirect3DState()
{
    return g_state;
}

void SetD3DXDirectory(const char* directory)
{
    // Null is stored as an empty directory, which Load refuses.
    g_d3dxDirectory = directory ? directory : "";
    // A probe that found no library looks again in the new place.
    if (!g_d3dx.module)
        g_state.probePending = true;
}

void SetDirect3DClock(std::function<int64_t()> nowMilliseconds)
{
    g_clock = std::move(nowMilliseconds);
}

// The result is cached until SetD3DXDirectory sets probePending again. The program directory is
// tried first, then the configured one. Creating and releasing a buffer exercises the loaded
// library once; its result is not checked.
bool ProbeDirect3D()
{
    if (!g_state.probePending)
        return g_state.probeResult;
    g_state.probePending = false;
    if (!g_d3dx.module && !g_d3dx.Load(platform::ProgramDirectory()))
        g_d3dx.Load(g_d3dxDirectory);
    if (!g_d3dx.module)
        return g_state.probeResult = false;
    ID3DXBuffer* buffer = nullptr;
    g_d3dx.createBuffer(0, &buffer);
    ReleaseObject(buffer);
    return g_state.probeResult = true;
}

// Throttle: a call that finds five counted attempts resets the count and starts a pause, and calls
// inside 5000 ms of it return at once. The next call after the pause tries again as attempt one.
// Example: attempts 1 to 5 fail; the sixth call only starts the pause. The count is zeroed on
// success, and llabs keeps a clock that jumped back by less than five seconds waiting too.
void CreateD3DDevice(D3DRenderer* renderer)
{
    if (!IsDirect3DEnabled())
        return;
    const int64_t now = Now();
    if (g_state.attemptCount >= 5) {
        g_state.attemptCount = 0;
        g_state.lastAttemptTime = now;
        return;
    }
    if (g_state.lastAttemptTime >= 0) {
        if (std::llabs(now - g_state.lastAttemptTime) < 5000)
            return;
        g_state.lastAttemptTime = -1;
    }
    ++g_state.attemptCount;
    // Our D3DX draws overlays; without it the device would show pictures without them.
    if (!ProbeDirect3D())
        return;
    // The Direct3D object is kept across attempts; only a failed caps query releases it.
    if (!g_state.direct3D && !(g_state.direct3D = Direct3DCreate9(D3D_SDK_VERSION)))
        return;

    const UINT adapter = ChooseAdapter(renderer->GetWindow(), renderer->WindowId());
    D3DCAPS9 caps{};
    HRESULT hr = g_state.direct3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) {
        // Released so that the next attempt creates the Direct3D object afresh.
        ReleaseObject(g_state.direct3D);
        LogError("Failed to get device capabilities", hr);
        return;
    }
    D3DADAPTER_IDENTIFIER9 identifier{};
    hr = g_state.direct3D->GetAdapterIdentifier(adapter, 0, &identifier);
    if (FAILED(hr)) {
        LogError("Failed to get adapter information", hr);
    } else {
        const int32_t high = identifier.DriverVersion.HighPart();
        const uint32_t low = identifier.DriverVersion.LowPart();
        wxLogVerbose("Direct3D Capabilities - Adapter Name: %s", identifier.Description);
        wxLogVerbose("Direct3D Capabilities - Driver Version: %s (%d.%d.%d.%d)", identifier.Driver,
                     int((uint32_t(high) >> 16) & 0xFFFF), int(uint32_t(high) & 0xFFFF), int(low >> 16),
                     int(low & 0xFFFF));
        // Set when the adapter's description begins with a fixed vendor prefix; this flag drives
        // the format preferences in IsPixelTypeSupported.
        g_state.prefersNV12 = std::strncmp(identifier.Description, "Intel", 5) == 0;
    }
    // Hardware vertex processing where the caps offer hardware transform and lighting.
    // FPU_PRESERVE keeps the process's floating-point precision unchanged.
    const DWORD behaviour = ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                           : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
                            D3DCREATE_FPU_PRESERVE;
    g_state.maxTextureSize = wxSize(int(caps.MaxTextureWidth), int(caps.MaxTextureHeight));
    wxLogVerbose("Direct3D Capabilities - Max Texture Size: %dx%d", g_state.maxTextureSize.x,
                 g_state.maxTextureSize.y);
    // Without the POW2 cap, textures of any size are allowed; SurfaceSizeFor then only rounds
    // sides up to even.
    g_state.nonPowerOfTwo = !(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    g_state.squareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    wxLogVerbose("Direct3D Capabilities - Non Power of 2 Supported: %s", YesNo(g_state.nonPowerOfTwo));
    wxLogVerbose("Direct3D Capabilities - Square Textures Only: %s", YesNo(g_state.squareOnly));
    wxLogVerbose("Direct3D Capabilities - Prefers NV12: %s", YesNo(g_state.prefersNV12));

    D3DDISPLAYMODE mode{};
    g_state.direct3D->GetAdapterDisplayMode(adapter, &mode);
    // Each format is first judged by whether the adapter can convert it to the display mode's
    // format; TestFormatsOnDevice narrows the result once the device exists.
    for (int type : kTestOrder) {
        const bool supported = SUCCEEDED(
            g_state.direct3D->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, SurfaceFormat(type), mode.Format));
        g_state.formats[type] = supported;
        wxLogVerbose("Direct3D Capabilities - Format %s (%d) Supported: %s", PixelTypeName(type), type,
                     YesNo(supported));
    }

    // The device gets a 1x1 back buffer on this renderer's window; every pane presents through an
    // additional swap chain of its own.
    D3DPRESENT_PARAMETERS parameters = PresentParameters(1, 1, renderer->WindowId());
    hr = g_state.direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, 0, behaviour, &parameters, &g_state.device);
    if (FAILED(hr)) {
        g_state.device = nullptr;
        LogError("Failed to create Direct3D device.", hr);
        return;
    }
    TestFormatsOnDevice();
    // The generation first, so the renderer's own device check sees its objects as current.
    renderer->m_deviceGeneration = ++g_state.deviceGeneration;
    renderer->CreateD3DXObjects();
    g_state.attemptCount = 0;
}

// Registered so that ResetDevice can release every renderer's objects and the last destructor can
// tear the device down.
D3DRenderer::D3DRenderer(wxWindow* window) : BaseRenderer(window)
{
    g_state.renderers.push_back(this);
}

D3DRenderer::~D3DRenderer()
{
    ReleaseDeviceResources();
    g_state.renderers.erase(std::remove(g_state.renderers.begin(), g_state.renderers.end(), this),
                            g_state.renderers.end());
    // The last renderer releases the shared device and the Direct3D object. deviceLost stays set
    // until a new device has built its objects.
    if (g_state.renderers.empty()) {
        ResetDevice(false);
        ReleaseDevice();
        ReleaseObject(g_state.direct3D);
        g_state.deviceLost = true;
    }
}

wxSize D3DRenderer::GetMaxTextureSize()
{
    return g_state.maxTextureSize;
}

HWND D3DRenderer::WindowId()
{
    // Kept once known: the last renderer resets the device while its window is being destroyed.
    if (!m_windowId)
        m_windowId = NativeWindowOf(m_window);
    return m_windowId;
}

// Examples: on a device allowing any size, 641x361 becomes 642x362. With powers of two it becomes
// 1024x512, and with square textures only, 1024x1024.
wxSize D3DRenderer::SurfaceSizeFor(int width, int height)
{
    int w, h;
    if (g_state.nonPowerOfTwo) {
        w = width + (width & 1);
        h = height + (height & 1);
    } else {
        w = SmallestPowerOfTwo(width);
        h = SmallestPowerOfTwo(height);
    }
    if (g_state.squareOnly)
        w = h = std::max(w, h);
    return wxSize(w, h);
}

// A failed sprite or line leaves a null member, and the drawing calls that need it do nothing.
void D3DRenderer::CreateD3DXObjects()
{
    HRESULT hr = g_d3dx.createSprite ? g_d3dx.createSprite(g_state.device, &m_sprite) : E_FAIL;
    if (FAILED(hr)) {
        m_sprite = nullptr;
        LogError("Error creating sprite.", hr);
    }
    hr = g_d3dx.createLine ? g_d3dx.createLine(g_state.device, &m_line) : E_FAIL;
    if (FAILED(hr)) {
        m_line = nullptr;
        LogError("Error creating line.", hr);
    }
    CreateSwapChain();
    g_state.deviceLost = false;
}

void D3DRenderer::CreateSwapChain()
{
    // Where the device has to be made here, making it builds this renderer's objects, swap chain
    // included, and the swap chain is then made once more below.
    CheckDevice();
    if (!g_state.device) {
        CreateD3DDevice(this);
        CheckDevice();
    }
    if (!g_state.device || g_state.deviceLost)
        return;
    // The back buffer is released before the chain that owns it.
    ReleaseObject(m_backBuffer);
    ReleaseObject(m_swapChain);
    const wxSize output = GetOutputSize();
    m_swapChainWindow = WindowId();
    D3DPRESENT_PARAMETERS parameters = PresentParameters(output.x, output.y, m_swapChainWindow);
    HRESULT hr = g_state.device->CreateAdditionalSwapChain(&parameters, &m_swapChain);
    if (FAILED(hr)) {
        m_swapChain = nullptr;
        LogError("Error creating swapchain", hr);
        return;
    }
    hr = m_swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_backBuffer);
    if (FAILED(hr)) {
        m_backBuffer = nullptr;
        LogError("Error getting backbuffer", hr);
        return;
    }
    m_swapChainWidth = int32_t(parameters.BackBufferWidth);
    m_swapChainHeight = int32_t(parameters.BackBufferHeight);
    // The new back buffer's content is unknown, so the whole of it gets background on the next
    // frame.
    m_background.Forget();
}

void D3DRenderer::ReleaseDeviceResources()
{
    // A locked surface is unlocked before it is released.
    if (m_frameSurface && m_lockedBits)
        m_frameSurface->UnlockRect();
    m_lockedBits = nullptr;
    ReleaseObject(m_backBuffer);
    ReleaseObject(m_swapChain);
    m_background.Forget();
    ReleaseObject(m_frameSurface);
    ReleaseObject(m_line);
    ReleaseObject(m_sprite);
    // A zero size makes ClearBackground build a new swap chain on the next render.
    m_swapChainWidth = m_swapChainHeight = 0;
    // Zeroed use counts let ReleaseUnusedFonts free every font, since D3DX fonts belong to the
    // device.
    for (FontEntry& entry : m_fonts)
        entry.count = 0;
    ReleaseUnusedFonts();
}

// Every renderer releases its device objects before the Reset. On failure the device is dropped,
// and with recreate a new one is attempted. On success the generation advances: other renderers
// rebuild in their next CheckDevice, and with recreate this one rebuilds at once.
void D3DRenderer::ResetDevice(bool recreate)
{
    if (!g_state.device)
        return;
    for (D3DRenderer* renderer : g_state.renderers)
        renderer->ReleaseDeviceResources();
    // The device window of a reset is the one whose pane asked; a device without it keeps 0.
    D3DPRESENT_PARAMETERS parameters = PresentParameters(1, 1, WindowId());
    HRESULT hr = g_state.device->Reset(&parameters);
    if (FAILED(hr)) {
        LogError("Failed to reset the device", hr);
        ReleaseDevice();
        if (recreate)
            CreateD3DDevice(this);
        return;
    }
    ++g_state.deviceGeneration;
    if (recreate) {
        m_deviceGeneration = g_state.deviceGeneration;
        CreateD3DXObjects();
    }
}

void D3DRenderer::CheckDevice()
{
    if (!g_state.device)
        return;
    bool released = false;
    // Objects from an older generation are released at once but rebuilt only once the device is
    // cooperative again.
    if (m_deviceGeneration != g_state.deviceGeneration) {
        ReleaseDeviceResources();
        released = true;
    }
    HRESULT hr = g_state.device->TestCooperativeLevel();
    if (hr == D3D_OK) {
        g_state.deviceLost = false;
        if (released) {
            m_deviceGeneration = g_state.deviceGeneration;
            CreateD3DXObjects();
        }
    } else if (hr == D3DERR_DEVICELOST) {
        // A lost device is logged once per loss; the renderer waits until the device reports that
        // it can be reset.
        if (!g_state.deviceLost) {
            g_state.deviceLost = true;
            LogError("Lost device", hr);
        }
    } else {
        LogError(hr == D3DERR_DEVICENOTRESET ? "Device available, resetting device" : "Unknown error, resetting device",
                 hr);
        g_state.deviceLost = true;
        ResetDevice(true);
    }
}

// Encodes a preference order when prefersNV12 is set. Planar 4:2:0 types are refused while NV12 or
// a packed 4:2:2 type is available, and packed 4:2:2 types are refused while NV12 is. Example:
// with NV12 and YUV422 both supported, YV12 and YUV422 are refused and NV12 is accepted.
bool D3DRenderer::IsPixelTypeSupported(int pixelType)
{
    if (!g_state.device) {
        CreateD3DDevice(this);
        CheckDevice();
    }
    auto supported = [](int type) {
        auto found = g_state.formats.find(type);
        return found != g_state.formats.end() && found->second;
    };
    if (g_state.prefersNV12) {
        if ((pixelType == PIXEL_TYPE_YUV420P || pixelType == PIXEL_TYPE_YV12) &&
            (supported(PIXEL_TYPE_NV12) || supported(PIXEL_TYPE_YUV422) || supported(PIXEL_TYPE_UYV422)))
            return false;
        if ((pixelType == PIXEL_TYPE_YUV422 || pixelType == PIXEL_TYPE_UYV422) && supported(PIXEL_TYPE_NV12))
            return false;
    }
    return supported(pixelType);
}

bool D3DRenderer::CanRender(int width, int height, int pixelType)
{
    // The device first: before it exists the maximum texture size is 0 x 0 and every frame
    // would be refused.
    if (!g_state.device)
        CreateD3DDevice(this);
    CheckDevice();
    // The size limit applies even to the current frame's geometry, which the base would otherwise
    // accept without asking.
    if (width > g_state.maxTextureSize.x || height > g_state.maxTextureSize.y)
        return false;
    if (g_state.device && !g_state.deviceLost)
        return BaseRenderer::CanRender(width, height, pixelType);
    return false;
}

bool D3DRenderer::CreateFrameSurface(int width, int height, int pixelType)
{
    if (width > g_state.maxTextureSize.x || height > g_state.maxTextureSize.y || !g_state.device)
        return false;
    // The surface lives in D3DPOOL_DEFAULT, which is why ReleaseDeviceResources releases it before
    // any Reset.
    HRESULT hr = g_state.device->CreateOffscreenPlainSurface(UINT(width), UINT(height), SurfaceFormat(pixelType),
                                                             D3DPOOL_DEFAULT, &m_frameSurface, nullptr);
    if (FAILED(hr)) {
        m_frameSurface = nullptr;
        LogError("Error creating surface.", hr);
        return false;
    }
    return true;
}

bool D3DRenderer::EnsureFrameSurface(int width, int height, int pixelType)
{
    const wxSize size = SurfaceSizeFor(width, height);
    // The surface is reused only when the rounded size and the pixel type both match. Example: on
    // a device allowing any size, 640x360 and then 641x361 round to 640x360 and 642x362, so the
    // surface is recreated.
    if (m_frameSurface && (size.x != m_frameSurfaceWidth || size.y != m_frameSurfaceHeight ||
                           pixelType != m_previousPixelType))
        ReleaseObject(m_frameSurface);
    if (m_frameSurface)
        return true;
    if (!CreateFrameSurface(size.x, size.y, pixelType))
        return false;
    m_frameSurfaceWidth = size.x;
    m_frameSurfaceHeight = size.y;
    HRESULT hr = m_frameSurface->GetDesc(&m_frameSurfaceDesc);
    if (FAILED(hr)) {
        LogError("Error getting surface description.", hr);
        ReleaseObject(m_frameSurface);
        return false;
    }
    m_previousPixelType = pixelType;
    return true;
}

bool D3DRenderer::GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3])
{
    if (!BaseRenderer::GetFrameBuffer(width, height, pixelType, planes, pitches))
        return false;
    // A frame asked for again before the last was submitted: the surface is still locked.
    if (m_lockedBits && m_frameSurface) {
        m_frameSurface->UnlockRect();
        m_lockedBits = nullptr;
    }
    if (!EnsureFrameSurface(width, height, pixelType))
        return false;
    D3DLOCKED_RECT locked{};
    HRESULT hr = m_frameSurface->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    if (SUCCEEDED(hr) && locked.Pitch != 0 && locked.pBits) {
        const int pitch = locked.Pitch;
        const ptrdiff_t height = m_frameSurfaceHeight;
        uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
        planes[0] = bits;
        pitches[0] = pitch;
        // Chroma planes follow the luma rows of the surface's height, not the frame's. Example:
        // with pitch 1024 and surface height 362, YV12's second plane starts at 1024·362 with
        // pitch 512, and its third follows 512·181 bytes later. NV12 has one interleaved chroma
        // plane at full pitch; packed types have only plane 0.
        if (pixelType == PIXEL_TYPE_YUV420P || pixelType == PIXEL_TYPE_YV12) {
            planes[1] = bits + pitch * height;
            pitches[1] = pitch / 2;
            planes[2] = planes[1] + (pitch / 2) * (height / 2);
            pitches[2] = pitch / 2;
        } else if (pixelType == PIXEL_TYPE_NV12) {
            planes[1] = bits + pitch * height;
            pitches[1] = pitch;
        }
        m_lockedBits = bits;
        m_lockedPitch = pitch;
        return true;
    }
    if (FAILED(hr)) {
        LogError("Failed to lock surface.", hr);
    } else {
        HRESULT unlock = m_frameSurface->UnlockRect();
        if (FAILED(unlock))
            LogError("Failed to unlock surface.", unlock);
    }
    // A device that grants surfaces it cannot lock is not used again in this run.
    SetDirect3DEnabled(false);
    ResetDevice(false);
    ReleaseDevice();
    g_state.deviceLost = true;
    return false;
}

bool D3DRenderer::SubmitFrame(uint8_t* planes[3], int pitches[3])
{
    if (!m_frameSurface)
        return false;
    // The swap runs only while the surface is still locked, and only over the frame's own width
    // and height, not the padded surface.
    if (m_lockedBits && m_pixelType == PIXEL_TYPE_RGBA32) {
        // The decoder writes red, green, blue, alpha; the surface holds blue first.
        for (int row = 0; row < m_frameHeight; ++row) {
            uint8_t* pixel = m_lockedBits + static_cast<ptrdiff_t>(row) * m_lockedPitch;
            for (int x = 0; x < m_frameWidth; ++x, pixel += 4)
                std::swap(pixel[0], pixel[2]);
        }
    }
    m_lockedBits = nullptr;
    HRESULT hr = m_frameSurface->UnlockRect();
    if (FAILED(hr)) {
        LogError("Failed to unlock surface.", hr);
        return false;
    }
    // The base marks the frame present.
    BaseRenderer::SubmitFrame(planes, pitches);
    return true;
}

void D3DRenderer::ClearFrame()
{
    m_lockedBits = nullptr;
    // The next GetFrameBuffer creates a fresh surface.
    ReleaseObject(m_frameSurface);
    BaseRenderer::ClearFrame();
}

void D3DRenderer::ClearBackground(wxDC& /*dc*/)
{
    // The device draws into the window itself: the toolkit must not paint its buffer over it.
    if (m_window && m_window->IsDoubleBuffered())
        m_window->SetDoubleBuffered(false);
    if (!g_state.device)
        CreateD3DDevice(this);
    CheckDevice();
    if (!g_state.device || g_state.deviceLost)
        return;
    // A change in output size rebuilds the swap chain, and with it the back buffer, at the new
    // size.
    const wxSize output = GetOutputSize();
    // A swap chain made before the window was on screen had nothing to present into.
    if (output.x != m_swapChainWidth || output.y != m_swapChainHeight || !m_swapChain ||
        (!m_swapChainWindow && WindowId()))
        CreateSwapChain();
    if (!m_backBuffer)
        return;
    // The scene begun here is ended in Present.
    g_state.device->BeginScene();
    g_state.device->SetRenderTarget(0, m_backBuffer);
    // The picture is stretched over its own part: the background goes only around it, where
    // that has changed.
    RECT source{}, picture{};
    if (!PictureRects(&source, &picture))
        picture = RECT{};
    const D3DCOLOR colour = ToArgb(GetBackgroundColour());
    for (const RECT& part : m_background.Next(m_swapChainWidth, m_swapChainHeight, picture, colour))
        g_state.device->ColorFill(m_backBuffer, &part, colour);
}

bool D3DRenderer::PictureRects(RECT* source, RECT* destination)
{
    if (!HasFrame() || !m_frameSurface)
        return false;
    wxRect d, s;
    GetFrameRects(&d, &s);
    // Edges are rounded down to even coordinates. Example: x 3, width 10 gives left 2, right 12. A
    // side that collapses (x 4, width 1 gives 4..4) makes the call return false.
    auto even = [](const wxRect& r) {
        return RECT{r.x & ~1, r.y & ~1, (r.x + r.width) & ~1, (r.y + r.height) & ~1};
    };
    *source = even(s);
    *destination = even(d);
    // A pane of a pixel or two has nothing to show.
    return source->right > source->left && source->bottom > source->top && destination->right > destination->left &&
           destination->bottom > destination->top;
}

void D3DRenderer::DrawVideo(wxDC& /*dc*/)
{
    RECT s, d;
    if (!g_state.device || g_state.deviceLost || !m_backBuffer || !PictureRects(&s, &d))
        return;
    // The source part of the surface is stretched onto the destination with no filtering.
    HRESULT hr = g_state.device->StretchRect(m_frameSurface, &s, m_backBuffer, &d, D3DTEXF_NONE);
    if (FAILED(hr)) {
        LogError("StretchRect failed.", hr);
        // The background where the picture would be, and all of it again next time.
        g_state.device->ColorFill(m_backBuffer, &d, ToArgb(GetBackgroundColour()));
        m_background.Forget();
    }
}

void D3DRenderer::DrawOverlays(wxDC& dc)
{
    // Use counts are zeroed before the drawer runs; GetD3DFont counts each use, and fonts left
    // unused this frame are freed afterwards.
    if (!g_state.device || g_state.deviceLost || !m_sprite)
        return;
    for (FontEntry& entry : m_fonts)
        entry.count = 0;
    // The sprite is begun with alpha blending so that the text and bitmaps drawn through it are
    // blended over the picture.
    m_sprite->Begin(D3DXSPRITE_ALPHABLEND);
    BaseRenderer::DrawOverlays(dc);
    m_sprite->End();
    ReleaseUnusedFonts();
}

void D3DRenderer::Present(wxDC& /*dc*/)
{
    if (!g_state.device || g_state.deviceLost)
        return;
    g_state.device->EndScene();
    if (!m_swapChain)
        return;
    SyncToolkitDisplay();
    HRESULT hr = m_swapChain->Present(nullptr, nullptr, 0, nullptr, 0);
    if (SUCCEEDED(hr))
        return;
    LogError("Direct3D failed to present.", hr);
    // A generic failure marks the current pixel type's format unsupported, so IsPixelTypeSupported
    // refuses it from now on, and it asks the window for a full repaint.
    if (hr == E_FAIL) {
        g_state.formats[m_pixelType] = false;
        if (m_window)
            m_window->Refresh(true);
    } else if (hr == D3DERR_DEVICELOST) {
        g_state.deviceLost = true;
    }
}

ID3DXFont* D3DRenderer::GetD3DFont(const wxFont& font)
{
    // Fonts are cached by their native description, so equal fonts in different objects share one
    // D3DX font.
    const wxString description = font.GetNativeFontInfoDesc();
    for (FontEntry& entry : m_fonts)
        if (entry.description == description) {
            ++entry.count;
            return entry.d3dFont;
        }
    // The em height in pixels at the screen's resolution, as the toolkit draws the font.
    const int pixels = std::max(1, int(font.GetFractionalPointSize() * ScreenDpi() / 72.0 + 0.5));
    // Light maps to 300, bold to 900 and every other weight to 500.
    const int weight = font.GetWeight() == wxFONTWEIGHT_LIGHT ? 300 : font.GetWeight() == wxFONTWEIGHT_BOLD ? 900 : 500;
    ID3DXFont* d3dFont = nullptr;
    HRESULT hr = g_d3dx.createFont && g_state.device
                     ? g_d3dx.createFont(g_state.device, -pixels, 0, UINT(weight), 1,
                                         font.GetStyle() == wxFONTSTYLE_ITALIC, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                         ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                         font.GetFaceName().utf8_string().c_str(), &d3dFont)
                     : E_FAIL;
    if (FAILED(hr)) {
        d3dFont = nullptr;
        LogError("Error creating font.", hr);
    }
    // The entry owns a copy of the font, deleted in ReleaseUnusedFonts. A failed creation is
    // cached too, as a null, until the end of the frame.
    m_fonts.push_back({new wxFont(font), d3dFont, 1, description});
    return d3dFont;
}

void D3DRenderer::ReleaseUnusedFonts()
{
    // The predicate frees each entry it removes before erase drops it.
    auto unused = std::remove_if(m_fonts.begin(), m_fonts.end(), [](FontEntry& entry) {
        if (entry.count != 0)
            return false;
        delete entry.font;
        ReleaseObject(entry.d3dFont);
        return true;
    });
    m_fonts.erase(unused, m_fonts.end());
}

void D3DRenderer::DrawText(wxDC* /*dc*/, const wxString& text, const wxFont& font, const wxColour& colour, int x,
                           int y, int width, int height, int alignment, bool fitFont)
{
    if (!g_state.device || g_state.deviceLost)
        return;
    // Fitted to its box as the software renderer fits it, so both put the text in one place.
    const wxFont used = fitFont ? FitFontToBox(font, text, x, y, width, height) : font;
    ID3DXFont* d3dFont = GetD3DFont(used);
    if (!d3dFont)
        return;
    const wxPoint at = AlignText(text, used, x, y, width, height, alignment);
    // The rectangle ends a pixel short of width and height, and drawing uses DT_NOCLIP, so text
    // longer than the box is not cut off.
    RECT rect{at.x, at.y, at.x + width - 1, at.y + height - 1};
    const std::string utf8 = text.utf8_string();
    d3dFont->DrawTextA(m_sprite, utf8.c_str(), -1, &rect, DT_NOCLIP, ToArgb(colour));
    RECT ink{at.x, at.y, at.x, at.y};
    // Measuring from an empty rectangle at the text's corner yields the ink's extent, which is
    // recorded for the background.
    d3dFont->DrawTextA(m_sprite, utf8.c_str(), -1, &ink, DT_CALCRECT, ToArgb(colour));
    // A pixel around for the glyphs' smoothing.
    m_background.Drawn(RECT{ink.left - 1, ink.top - 1, ink.right + 1, ink.bottom + 1});
}

void D3DRenderer::FillRect(wxDC* /*dc*/, int x, int y, int width, int height, const wxColour& colour)
{
    if (!g_state.device || g_state.deviceLost || !m_line)
        return;
    // One one-pixel line per row. Example: (10, 20, 5, 3) draws rows 20 to 22 from x 10 to 15 and
    // records 9,19 to 16,24 for the background.
    const wxRect area = NormalizeRect(x, y, width, height);
    m_background.Drawn(RECT{area.x - 1, area.y - 1, area.GetRight() + 2, area.GetBottom() + 2});
    m_line->SetWidth(1.f);
    m_line->Begin();
    for (int row = area.y; row < area.y + area.height; ++row) {
        D3DXVECTOR2 points[2] = {{float(area.x), float(row)}, {float(area.x + area.width), float(row)}};
        m_line->Draw(points, 2, ToArgb(colour));
    }
    m_line->End();
}

void D3DRenderer::DrawRect(wxDC* /*dc*/, int x, int y, int width, int height, const wxColour& colour, int thickness)
{
    if (!g_state.device || g_state.deviceLost || !m_line)
        return;
    // The rings' four sides, a pixel around each.
    const wxRect box = NormalizeRect(x, y, width, height);
    // Each recorded side reaches one pixel deeper than the rings. Example: thickness 2 on box
    // 10,10,20,10 draws rings (10,10)-(29,19) and (11,11)-(28,18), and records sides three pixels
    // deep.
    const int t = std::max(thickness, 1) + 1;
    const RECT sides[] = {{box.x - 1, box.y - 1, box.GetRight() + 2, box.y + t},
                          {box.x - 1, box.GetBottom() + 1 - t, box.GetRight() + 2, box.GetBottom() + 2},
                          {box.x - 1, box.y - 1, box.x + t, box.GetBottom() + 2},
                          {box.GetRight() + 1 - t, box.y - 1, box.GetRight() + 2, box.GetBottom() + 2}};
    for (const RECT& side : sides)
        m_background.Drawn(side);
    m_line->SetWidth(1.f);
    m_line->Begin();
    for (int k = 0; k < thickness; ++k) {
        const float left = float(x + k), top = float(y + k);
        const float right = float(x + width - 1 - k), bottom = float(y + height - 1 - k);
        // Rings past the middle of a thin rectangle would be drawn turned inside out.
        if (right < left || bottom < top)
            break;
        D3DXVECTOR2 ring[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        m_line->Draw(ring, 5, ToArgb(colour));
    }
    m_line->End();
}

void D3DRenderer::DrawLine(wxDC* /*dc*/, int x1, int y1, int x2, int y2, const wxColour& colour, int width)
{
    if (!g_state.device || g_state.deviceLost || !m_line)
        return;
    // Half the line's width plus two pixels around its end points. Example: width 5 records the
    // bounding box grown by 4 on each side.
    const int reach = std::max(width, 1) / 2 + 2;
    m_background.Drawn(RECT{std::min(x1, x2) - reach, std::min(y1, y2) - reach, std::max(x1, x2) + reach,
                            std::max(y1, y2) + reach});
    m_line->SetWidth(float(std::max(width, 1)));
    m_line->Begin();
    D3DXVECTOR2 points[2] = {{float(x1), float(y1)}, {float(x2), float(y2)}};
    m_line->Draw(points, 2, ToArgb(colour));
    m_line->End();
}

bool D3DRenderer::CreateTexture(int width, int height, IDirect3DTexture9** texture)
{
    if (width > g_state.maxTextureSize.x || height > g_state.maxTextureSize.y || !g_state.device)
        return false;
    // A managed texture in A8R8G8B8; a mip level count of 0 asks for the full chain.
    HRESULT hr = g_state.device->CreateTexture(UINT(width), UINT(height), 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                               texture, nullptr);
    if (FAILED(hr)) {
        *texture = nullptr;
        LogError("Error creating texture.", hr);
        return false;
    }
    return true;
}

void D3DRenderer::DrawBitmap(wxDC* /*dc*/, const wxBitmap& bitmap, int x, int y)
{
    if (!g_state.device || g_state.deviceLost || !m_sprite || !bitmap.IsOk())
        return;
    IDirect3DTexture9* texture = nullptr;
    if (!CreateTexture(bitmap.GetWidth(), bitmap.GetHeight(), &texture))
        return;
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        LogError("Failed to lock texture.", hr);
    } else {
        // The pixels are copied blue first, matching A8R8G8B8's byte order, and the white colour
        // below draws them unchanged.
        CopyBitmapToPixels32(bitmap, static_cast<uint8_t*>(locked.pBits), locked.Pitch, true);
        hr = texture->UnlockRect(0);
        if (FAILED(hr)) {
            LogError("Failed to unlock texture.", hr);
        } else {
            D3DXVECTOR3 position{float(x), float(y), 0.f};
            m_sprite->Draw(texture, nullptr, nullptr, &position, 0xFFFFFFFF);
            m_background.Drawn(RECT{x, y, x + bitmap.GetWidth(), y + bitmap.GetHeight()});
        }
    }
    // The texture is released whether or not the copy or the draw succeeded.
    texture->Release();
}
