#include "support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace testsupport {

wxImage GrabScreen(const wxRect& area)
{
    if (area.width <= 0 || area.height <= 0)
        return wxImage();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return wxImage();
    XImage* pixels = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                               unsigned(area.height), AllPlanes, ZPixmap);
    wxImage image;
    if (pixels) {
        image.Create(area.width, area.height, false);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long p = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
            }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

namespace {

bool SameImage(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3;
    return std::equal(a.GetData(), a.GetData() + bytes, b.GetData());
}

// One shown top-level window's frame clock, watched for a paint of it that began after the
// watch did. GTK paints what was invalidated in that phase of its frame clock, which runs on a
// timer of its own: a toolkit with no events pending may still have a paint to come.
struct PaintWatch {
    void* clock = nullptr;
    unsigned long handler = 0;
    int paints = 0;
    static void AfterPaint(void*, void* watch) { ++static_cast<PaintWatch*>(watch)->paints; }
};

// GTK and GLib are looked up, not included: the toolkit's headers are not on this library's path.
template <class F>
F Gtk(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Runs the toolkit until every shown top-level window has painted once from now; bounded.
void RunToolkitThroughAPaint()
{
    using WidgetWindow = void* (*)(void*);
    using FrameClock = void* (*)(void*);
    using RequestPhase = void (*)(void*, int);
    using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
    using Disconnect = void (*)(void*, unsigned long);
    static const auto widgetWindow = Gtk<WidgetWindow>("gtk_widget_get_window");
    static const auto frameClock = Gtk<FrameClock>("gdk_window_get_frame_clock");
    static const auto request = Gtk<RequestPhase>("gdk_frame_clock_request_phase");
    static const auto connect = Gtk<Connect>("g_signal_connect_data");
    static const auto disconnect = Gtk<Disconnect>("g_signal_handler_disconnect");
    constexpr int PHASE_PAINT = 1 << 4;  // GDK_FRAME_CLOCK_PHASE_PAINT
    std::vector<std::unique_ptr<PaintWatch>> watches;
    if (widgetWindow && frameClock && request && connect && disconnect) {
        for (wxWindow* top : wxTopLevelWindows) {
            if (!top->IsShownOnScreen() || !top->GetHandle()) continue;
            void* window = widgetWindow(top->GetHandle());
            void* clock = window ? frameClock(window) : nullptr;
            if (!clock) continue;
            auto watch = std::make_unique<PaintWatch>();
            watch->clock = clock;
            watch->handler = connect(clock, "after-paint", reinterpret_cast<void (*)()>(&PaintWatch::AfterPaint),
                                     watch.get(), nullptr, 0);
            request(clock, PHASE_PAINT);
            watches.push_back(std::move(watch));
        }
    }
    const auto painted = [&] {
        return std::all_of(watches.begin(), watches.end(), [](const auto& w) { return w->paints > 0; });
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (painted() || std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& w : watches) disconnect(w->clock, w->handler);
    // What was painted (the toolkit's own connection: its drawing, software panes, OpenGL's
    // images) has reached the screen.
    if (Display* display = wxGetX11Display())
        XSync(display, False);
}

}  // namespace

void SettleToolkit()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do
        RunToolkitThroughAPaint();
    while ((wxTheApp->Pending() || wxTheApp->HasPendingEvents()) && std::chrono::steady_clock::now() < end);
}

wxImage GrabSettled(const wxRect& area)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    RunToolkitThroughAPaint();
    wxImage last = GrabScreen(area);
    while (std::chrono::steady_clock::now() < end) {
        RunToolkitThroughAPaint();
        wxImage now = GrabScreen(area);
        if (SameImage(now, last))
            return now;
        last = now;
    }
    return last;
}

}  // namespace testsupport
