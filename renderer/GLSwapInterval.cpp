// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with wx and tests.
#include "renderer/GLSwapInterval.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include "renderer/GLSetup.h"

namespace {

using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);

template <typename Function>
Function Lookup(const char* name)
{
    return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

bool DisableGLSwapInterval()
{
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // GLX_SGI_swap_control refuses an interval of 0, so only these two can switch vsync off.
    if (ExtensionListContains(extensions, "GLX_EXT_swap_control")) {
        if (auto setInterval = Lookup<SwapIntervalExt>("glXSwapIntervalEXT")) {
            setInterval(display, drawable, 0);
            return true;
        }
    }
    if (ExtensionListContains(extensions, "GLX_MESA_swap_control")) {
        if (auto setInterval = Lookup<SwapIntervalMesa>("glXSwapIntervalMESA"))
            return setInterval(0) == 0;
    }
    return false;
}

bool IsGlxUsable()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int errorBase = 0, eventBase = 0, major = 0, minor = 0;
    const bool usable = glXQueryExtension(display, &errorBase, &eventBase) && glXQueryVersion(display, &major, &minor);
    XCloseDisplay(display);
    return usable;
}
