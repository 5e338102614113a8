#pragma once
// The X side of the Direct3D layer: one connection of its own, the screens' monitors, and the
// 32-bit images a swap chain draws into and puts on its window.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/D3D9.h"

struct _XDisplay;
struct _XImage;
struct _XGC;

namespace d3d9x {

// The layer's own connection to $DISPLAY, opened on first use; null when there is none.
_XDisplay* TheDisplay();
int CountScreens();
// The screen's size, and whether its default visual is 32-bit B,G,R,x (X8R8G8B8).
bool ScreenMode(int screen, int* width, int* height, bool* xrgb);

struct Monitor {
    RECT area;
    RECT work;
    bool primary;
};
// Monitors of the screen from XRandR, primary first; the whole screen when XRandR lists none.
std::vector<Monitor> ScreenMonitors(int screen);
// The screen the window is on and its rectangle on that screen's root window; false when the
// window does not exist.
bool WindowPlace(unsigned long window, int* screen, RECT* area);

// A B,G,R,x image of the window's visual that the server reads: a shared-memory segment where
// the server takes one, else plain memory sent with XPutImage.
class WindowImage {
public:
    // Null when the window does not exist or its visual is not 32-bit B,G,R,x.
    static std::unique_ptr<WindowImage> Create(unsigned long window, int width, int height, bool allowShared);
    ~WindowImage();
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;

    uint8_t* Bits() const { return m_bits; }
    int Pitch() const { return m_pitch; }
    bool Shared() const { return m_shared; }
    // Puts the part of the image onto the window at (x, y); false when the server refused it.
    // Returns once the server has read the image, so the caller may draw the next frame into it.
    bool Put(unsigned long window, int sx, int sy, int width, int height, int x, int y);

private:
    WindowImage() = default;
    _XImage* m_image = nullptr;
    _XGC* m_gc = nullptr;
    unsigned long m_gcWindow = 0;
    uint8_t* m_bits = nullptr;
    int m_pitch = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_shared = false;
    struct ShmInfo;
    std::unique_ptr<ShmInfo> m_shm;
};

}  // namespace d3d9x
