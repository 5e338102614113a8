#include "support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace testsupport
