/*
 * Connects the d3d9 layer to an X server through one Display opened on first use. That display
 * answers screen queries, lists monitors through RandR, locates windows, and backs WindowImage, a
 * 32-bit picture the caller draws into and Put copies to a window. Calls that a vanished window
 * can make fail run inside an ErrorTrap, which installs a counting handler and syncs to learn
 * whether the server reported an error. WindowImage uses an MIT-SHM segment when one can be made
 * and attached, and plain memory sent with XPutImage otherwise; its destructor undoes whichever
 * was set up.
 */
#include "platform/d3d9/X11Output.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace d3d9x {

namespace {

// Errors reported since the latest trap began; each ErrorTrap constructor sets it back to zero.
int g_trappedErrors = 0;

// Counting here replaces Xlib's default handler, which prints the error and exits.
int CountError(Display*, XErrorEvent*)
{
    ++g_trappedErrors;
    return 0;
}

// A window the toolkit destroyed under us must not end the program through Xlib's default
// handler: errors of the calls inside the trap are counted instead.
class ErrorTrap {
public:
    // Every call of ours that can fail runs inside a trap that syncs, so nothing of ours is
    // pending when one starts.
    explicit ErrorTrap(Display* display) : m_display(display)
    {
        g_trappedErrors = 0;
        m_previous = XSetErrorHandler(CountError);
    }
    // The previous handler comes back when the trap leaves scope.
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    bool Failed()
    {
        // XSync waits until the server has handled every request sent so far, so their errors have
        // reached CountError before the count is read.
        XSync(m_display, False);
        return g_trappedErrors != 0;
    }

private:
    Display* m_display;
    XErrorHandler m_previous;
};

bool IsXrgb(Display* display, const Visual* visual, int depth)
{
    // The masks and LSB byte order mean pixels lie in memory as bytes B, G, R, X.
    if (!visual || (depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst)
        return false;
    int count = 0;
    // The depth must also be stored as 32 bits per pixel, so a 24-bit depth packed into 3 bytes is
    // refused. A depth that is not listed leaves ok false, and if it is listed twice the last
    // entry decides.
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool ok = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            ok = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return ok;
}

}  // namespace

Display* TheDisplay()
{
    // Opened once through static initialization and never closed. When no server can be reached it
    // stays null, and every function here then fails.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

int CountScreens()
{
    Display* display = TheDisplay();
    return display ? XScreenCount(display) : 0;
}

bool ScreenMode(int screen, int* width, int* height, bool* xrgb)
{
    Display* display = TheDisplay();
    if (!display || screen < 0 || screen >= XScreenCount(display))
        return false;
    *width = DisplayWidth(display, screen);
    *height = DisplayHeight(display, screen);
    *xrgb = IsXrgb(display, DefaultVisual(display, screen), DefaultDepth(display, screen));
    return true;
}

std::vector<Monitor> ScreenMonitors(int screen)
{
    std::vector<Monitor> monitors;
    Display* display = TheDisplay();
    if (!display || screen < 0 || screen >= XScreenCount(display))
        return monitors;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        // True asks RandR for active monitors only.
        XRRMonitorInfo* list = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
        for (int i = 0; i < count; ++i) {
            // Right and bottom are exclusive: a monitor at x 1920 that is 1280 wide gets right
            // 3200.
            RECT area{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height};
            monitors.push_back({area, area, list[i].primary != 0});
        }
        if (list)
            XRRFreeMonitors(list);
    }
    // With no RandR, or no monitors reported, a single primary covers the whole screen.
    if (monitors.empty()) {
        RECT whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
        monitors.push_back({whole, whole, true});
    }
    // Primaries move to the front in server order, and the list is never empty here, so front() is
    // valid.
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    // A server that names no primary output (Xvfb, a single head) treats its first one so.
    monitors.front().primary = true;
    return monitors;
}

bool WindowPlace(unsigned long window, int* screen, RECT* area)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return false;
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    // Translating the origin (0, 0) into root coordinates gives the window's place on its screen,
    // and each call is checked because the window may already be gone.
    if (!XGetWindowAttributes(display, window, &attributes) || trap.Failed() ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || trap.Failed())
        return false;
    *screen = XScreenNumberOfScreen(attributes.screen);
    *area = RECT{x, y, x + attributes.width, y + attributes.height};
    return true;
}

// Keeps XShmSegmentInfo, and with it the XShm header, out of the class's header.
struct WindowImage::ShmInfo {
    XShmSegmentInfo info{};
};

std::unique_ptr<WindowImage> WindowImage::Create(unsigned long window, int width, int height, bool allowShared)
{
    Display* display = TheDisplay();
    if (!display || !window || width <= 0 || height <= 0)
        return nullptr;
    XWindowAttributes attributes;
    {
        ErrorTrap trap(display);
        Status status = XGetWindowAttributes(display, window, &attributes);
        if (trap.Failed() || !status)
            return nullptr;
    }
    // The caller writes 32-bit XRGB pixels, so any other visual is refused.
    if (!IsXrgb(display, attributes.visual, attributes.depth))
        return nullptr;

    std::unique_ptr<WindowImage> image(new WindowImage);
    image->m_width = width;
    image->m_height = height;
    if (allowShared && XShmQueryExtension(display)) {
        image->m_shm = std::make_unique<ShmInfo>();
        XShmSegmentInfo& info = image->m_shm->info;
        XImage* shared = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &info,
                                         width, height);
        if (shared) {
            // The size comes from the bytes_per_line that XShmCreateImage chose, and 0600 limits
            // access to the owner.
            info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shared->bytes_per_line) * height, IPC_CREAT | 0600);
            // shmat signals failure with (void*)-1, and the same value stands in here when there
            // is no segment.
            void* address = info.shmid >= 0 ? shmat(info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            bool attached = false;
            if (address != reinterpret_cast<void*>(-1)) {
                info.shmaddr = shared->data = static_cast<char*>(address);
                info.readOnly = False;
                ErrorTrap trap(display);
                attached = XShmAttach(display, &info) && !trap.Failed();
            }
            // The segment goes once both sides have detached.
            if (info.shmid >= 0)
                shmctl(info.shmid, IPC_RMID, nullptr);
            if (attached) {
                image->m_image = shared;
                image->m_shared = true;
            } else {
                // Data is cleared before XDestroyImage so it does not try to free the mapped
                // segment.
                if (address != reinterpret_cast<void*>(-1))
                    shmdt(address);
                shared->data = nullptr;
                XDestroyImage(shared);
                image->m_shm.reset();
            }
        } else {
            image->m_shm.reset();
        }
    }
    // Reached when sharing is not allowed, the extension is missing, or the attach failed.
    if (!image->m_image) {
        // A remote server: plain memory, sent with every present.
        const int pitch = width * 4;
        // Zeroed memory starts the picture black, and calloc pairs with the free that
        // XDestroyImage performs.
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(pitch) * height, 1));
        if (!data)
            return nullptr;
        image->m_image = XCreateImage(display, attributes.visual, attributes.depth, ZPixmap, 0, data, width, height,
                                      32, pitch);
        if (!image->m_image) {
            std::free(data);
            return nullptr;
        }
    }
    // In the shared case the pitch is whatever XShmCreateImage chose, which may exceed width * 4.
    image->m_bits = reinterpret_cast<uint8_t*>(image->m_image->data);
    image->m_pitch = image->m_image->bytes_per_line;
    return image;
}

WindowImage::~WindowImage()
{
    Display* display = TheDisplay();
    if (m_gc)
        XFreeGC(display, m_gc);
    if (m_shared) {
        // Syncing after the detach makes sure the server has let go before shmdt; the segment,
        // already marked for removal, then disappears.
        XShmDetach(display, &m_shm->info);
        XSync(display, False);
        shmdt(m_shm->info.shmaddr);
        // Keeps XDestroyImage from freeing the shared mapping.
        m_image->data = nullptr;
    }
    if (m_image)
        XDestroyImage(m_image);  // frees plain memory too
}

bool WindowImage::Put(unsigned long window, int sx, int sy, int width, int height, int x, int y)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return false;
    // Clipping to the image: with m_width 640, sx 600 and width 100, only 40 columns are sent, and
    // an empty area returns true without drawing.
    sx = std::clamp(sx, 0, m_width);
    sy = std::clamp(sy, 0, m_height);
    width = std::min(width, m_width - sx);
    height = std::min(height, m_height - sy);
    if (width <= 0 || height <= 0)
        return true;
    ErrorTrap trap(display);
    // The GC is made for one window and reused as long as Put targets that window.
    if (!m_gc || m_gcWindow != window) {
        if (m_gc)
            XFreeGC(display, m_gc);
        m_gc = XCreateGC(display, window, 0, nullptr);
        m_gcWindow = window;
    }
    if (m_shared)
        XShmPutImage(display, window, m_gc, m_image, sx, sy, x, y, width, height, False);
    else
        XPutImage(display, window, m_gc, m_image, sx, sy, x, y, width, height);
    // The sync is also what makes the next frame's drawing into shared memory safe.
    if (trap.Failed()) {
        // After an error the GC is dropped, since its window may be gone; the next Put creates a
        // new one.
        if (m_gc)
            XFreeGC(display, m_gc);
        m_gc = nullptr;
        m_gcWindow = 0;
        return false;
    }
    return true;
}

}  // namespace d3d9x
