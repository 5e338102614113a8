// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with wx and tests.
#include "renderer/GLSwapInterval.h"

#include <wx/utils.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include "renderer/GLSetup.h"

namespace {

using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);

// Casts the address that glXGetProcAddressARB gives for the name to the caller's function type;
// the callers treat null as absent.
template <typename Function>
Function Lookup(const char* name)
{
    return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

bool DisableGLSwapInterval()
{
    // Works on whatever context is current; without one there is no display or drawable, and
    // nothing is changed.
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // GLX_SGI_swap_control refuses an interval of 0, so only these two can switch vsync off.
    if (ExtensionListContains(extensions, "GLX_EXT_swap_control")) {
        // The EXT setter returns nothing, so finding it counts as success.
        if (auto setInterval = Lookup<SwapIntervalExt>("glXSwapIntervalEXT")) {
            setInterval(display, drawable, 0);
            return true;
        }
    }
    if (ExtensionListContains(extensions, "GLX_MESA_swap_control")) {
        // Only a result of 0 counts as success.
        if (auto setInterval = Lookup<SwapIntervalMesa>("glXSwapIntervalMESA"))
            return setInterval(0) == 0;
    }
    return false;
}

bool IsGlxUsable()
{
    // Opens and closes a connection of its own, so the toolkit's display is left alone.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int errorBase = 0, eventBase = 0, major = 0, minor = 0;
    const bool usable = glXQueryExtension(display, &errorBase, &eventBase) && glXQueryVersion(display, &major, &minor);
    XCloseDisplay(display);
    return usable;
}

unsigned long CreateGLXWindow(unsigned long xWindow, void* fbConfig)
{
    Display* display = wxGetX11Display();
    int major = 0, minor = 0;
    // glXCreateWindow needs GLX 1.3: a server reporting 1.2 gives 0, while 1.3 and any major
    // version above 1 pass.
    if (!display || !xWindow || !fbConfig || !glXQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 3))
        return 0;
    return glXCreateWindow(display, *static_cast<GLXFBConfig*>(fbConfig), xWindow, nullptr);
}

void DestroyGLXWindow(unsigned long glxWindow)
{
    Display* display = wxGetX11Display();
    if (!display || !glxWindow)
        return;
    // Unbinds first, so the context is not left current on a destroyed drawable.
    if (glXGetCurrentDrawable() == glxWindow)
        glXMakeContextCurrent(display, 0, 0, nullptr);
    glXDestroyWindow(display, glxWindow);
}

void* CurrentGLXContext()
{
    return glXGetCurrentContext();
}

bool MakeGLXWindowCurrent(unsigned long glxWindow, void* context)
{
    Display* display = wxGetX11Display();
    // Any null argument gives false without calling GLX.
    return display && glxWindow && context &&
           glXMakeContextCurrent(display, glxWindow, glxWindow, static_cast<GLXContext>(context));
}

void SwapGLXWindow(unsigned long glxWindow)
{
    // Without an X display, the swap is skipped.
    if (Display* display = wxGetX11Display())
        glXSwapBuffers(display, glxWindow);
}
