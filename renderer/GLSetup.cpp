/*
 * Probes once what the OpenGL implementation offers and keeps it for GetGLCapabilities. InitOpenGL
 * makes a renderer's context current, runs GLEW and reads the extension string. It then drops
 * features whose entry points GLEW left null, probes the largest square texture through the proxy
 * target, logs the results and records whether OpenGL is recommended for the reported renderer.
 * The outcome is cached, so later calls return it without touching GL, until SetGLSetupOverrides
 * swaps the renderer name, extension list or GLEW initialiser and clears every cached value. The
 * matching, sizing and alignment helpers take plain values or callbacks, so they run without a
 * context.
 */
#include "renderer/GLSetup.h"

#include <GL/glu.h>

#include <climits>
#include <cstring>

#include <wx/log.h>

#include "renderer/GLRenderer.h"
#include "renderer/RendererSwitcher.h"

namespace {

GLCapabilities g_capabilities;
// Set before probing, so a failed setup is not tried again until the overrides are reset.
bool g_setupDone = false;
bool g_setupResult = false;
// Set even when glGetString gives null; g_extensions then stays empty, and every later query
// returns false without asking the driver again.
bool g_extensionsRead = false;
std::string g_extensions;
GLSetupOverrides g_overrides;

const char* YesNo(bool value)
{
    return value ? "Yes" : "No";
}

// The proxy target allocates nothing. A size the driver cannot hold reads back as width 0, so
// comparing with size tells whether a size-by-size RGBA texture fits. It needs a current context.
bool ProxyAccepts(int size)
{
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width == size;
}

std::string RendererName()
{
    if (g_overrides.rendererName)
        return *g_overrides.rendererName;
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

const char* GLString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

const GLCapabilities& GetGLCapabilities()
{
    return g_capabilities;
}

// Matches whole space-separated words only. In "GL_EXT_bgra_x GL_EXT_bgra", a search for
// "GL_EXT_bgra" first hits a word ending in '_' and is rejected, then resumes one character on and
// accepts the second hit, which ends at '\0'. A null list, null name or empty name gives false.
bool ExtensionListContains(const char* list, const char* name)
{
    if (!list || !name || !*name)
        return false;
    const size_t length = strlen(name);
    for (const char* at = strstr(list, name); at; at = strstr(at + 1, name)) {
        bool startsWord = at == list || at[-1] == ' ';
        bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// Reads the list on the first query only, from the override if one is set, else from the current
// context.
bool IsGLExtensionSupported(const char* name)
{
    if (!g_extensionsRead) {
        g_extensionsRead = true;
        if (g_overrides.extensions) {
            g_extensions = *g_overrides.extensions;
        } else {
            const GLubyte* list = glGetString(GL_EXTENSIONS);
            if (!list) {
                wxLogVerbose("Error getting supported extensions. Is your OpenGL context created and set?\n");
                return false;
            }
            g_extensions = reinterpret_cast<const char*>(list);
        }
        wxLogVerbose("GL Extensions: %s", g_extensions);
    }
    return ExtensionListContains(g_extensions.c_str(), name);
}

GLCapabilities CapabilitiesFromExtensions(const std::function<bool(const char*)>& isSupported)
{
    GLCapabilities caps;
    caps.bgr = isSupported("GL_EXT_bgra");
    caps.pixelBuffers = isSupported("GL_EXT_pixel_buffer_object") || isSupported("GL_ARB_pixel_buffer_object");
    caps.nonPowerOfTwo = isSupported("GL_ARB_texture_non_power_of_two");
    caps.shaders = isSupported("GL_ARB_fragment_program");
    caps.rectangleTextures =
        isSupported("GL_EXT_texture_rectangle") || isSupported("GL_NV_texture_rectangle");
    return caps;
}

// Starts at 256 and doubles while the size is accepted. A driver accepting up to 4096 yields 256,
// 512, 1024, 2048 and 4096, refuses 8192, and 4096 is returned. If 256 is refused, the result is
// 0.
int ProbeMaxTextureSize(const std::function<bool(int)>& accepts)
{
    int largest = 0;
    // A driver that claims every size must not run the doubling into overflow.
    for (int size = 256; accepts(size); size *= 2) {
        largest = size;
        if (size == (1 << 30))
            break;
    }
    return largest;
}

// Any substring match anywhere in the name counts, and a null name counts as recommended.
bool IsOpenGLRecommendedFor(const char* rendererName)
{
    if (!rendererName)
        return true;
    // Mesa's software rasterisers draw on the CPU at many times the software renderer's cost.
    for (const char* slow : {"Indirect", "Software Rasterizer", "GDI Generic", "llvmpipe", "softpipe"})
        if (strstr(rendererName, slow))
            return false;
    return true;
}

// Without non-power-of-two support, gives the smallest power of two not below size, and at least
// 2: 600 gives 1024, and 1 gives 2. It stops doubling at 2^30, so larger sizes get 2^30 back.
int GLTextureDimension(int size, bool nonPowerOfTwo)
{
    if (nonPowerOfTwo)
        return size;
    int dimension = 2;
    while (dimension < size && dimension <= INT_MAX / 2)
        dimension *= 2;
    return dimension;
}

// The largest of 4, 2 and 1 that divides width: 6 gives 2, and 7 gives 1.
int GLUnpackAlignment(int width)
{
    if (width % 4 == 0)
        return 4;
    if (width % 2 == 0)
        return 2;
    return 1;
}

void LogGLError(const char* what, GLenum error)
{
    const GLubyte* text = gluErrorString(error);
    wxLogVerbose("OpenGL Error - %s: %s (%d)", what, text ? reinterpret_cast<const char*>(text) : "",
                 static_cast<int>(error));
}

void ClearGLErrors()
{
    // Bounded: without a context some implementations keep reporting an error.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Only the first call probes. Later calls return its result whichever renderer they pass, and
// glewInit needs that renderer's context current.
bool InitOpenGL(GLRenderer* renderer)
{
    if (g_setupDone)
        return g_setupResult;
    g_setupDone = true;
    g_setupResult = false;

    renderer->MakeCurrent();
    GLenum status = g_overrides.glewInit ? g_overrides.glewInit() : glewInit();
    if (status != GLEW_OK) {
        wxLogWarning("Error initializing GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(status)));
        return false;
    }

    g_capabilities = CapabilitiesFromExtensions(IsGLExtensionSupported);
    // An extension named without the entry points GLEW could load (an old driver offering only
    // the ARB names of the buffer calls) would end in a call through a null pointer.
    g_capabilities.pixelBuffers = g_capabilities.pixelBuffers && glGenBuffers && glBindBuffer && glBufferData &&
                                  glMapBuffer && glUnmapBuffer && glDeleteBuffers;
    g_capabilities.shaders = g_capabilities.shaders && glGenProgramsARB && glBindProgramARB && glProgramStringARB &&
                             glDeleteProgramsARB && glActiveTexture && glMultiTexCoord2f;
    // The same probed size serves for both width and height, since only square textures are tried.
    int largest = ProbeMaxTextureSize(ProxyAccepts);
    g_capabilities.maxTextureWidth = largest;
    g_capabilities.maxTextureHeight = largest;
    // The proxy probe leaves errors behind; clearing them keeps later error checks from reporting
    // them.
    ClearGLErrors();

    std::string name = RendererName();
    wxLogVerbose("OpenGL Capabilities - Vendor: %s", GLString(GL_VENDOR));
    wxLogVerbose("OpenGL Capabilities - Renderer: %s", name);
    wxLogVerbose("OpenGL Capabilities - Version: %s", GLString(GL_VERSION));
    wxLogVerbose("OpenGL Capabilities - BGR Supported: %s", YesNo(g_capabilities.bgr));
    wxLogVerbose("OpenGL Capabilities - Pixel Buffer Supported: %s", YesNo(g_capabilities.pixelBuffers));
    wxLogVerbose("OpenGL Capabilities - Non Power of 2 Supported: %s", YesNo(g_capabilities.nonPowerOfTwo));
    wxLogVerbose("OpenGL Capabilities - Rectangular Textures Supported: %s",
                 YesNo(g_capabilities.rectangleTextures));
    wxLogVerbose("OpenGL Capabilities - Shaders Supported: %s", YesNo(g_capabilities.shaders));
    wxLogVerbose("OpenGL Capabilities - Max Texture Size: %dx%d", g_capabilities.maxTextureWidth,
                 g_capabilities.maxTextureHeight);
    wxLogVerbose("OpenGL Capabilities - Shared Context: %s", "Yes");

    // Uses the overridden name when one is set, so the recommendation follows what was logged.
    bool recommended = IsOpenGLRecommendedFor(name.c_str());
    SetOpenGLRecommended(recommended);
    if (!recommended)
        wxLogVerbose("OpenGL Information - OpenGL is not recommended on this system.");
    g_setupResult = true;
    return true;
}

void SetGLSetupOverrides(const GLSetupOverrides& overrides)
{
    g_overrides = overrides;
    g_setupDone = false;
    g_setupResult = false;
    g_extensionsRead = false;
    g_extensions.clear();
    g_capabilities = GLCapabilities();
}
