#pragma once
// Process-wide OpenGL state shared by every GLRenderer: the one-time set-up (GLEW, capability
// probes, the recommendation), the extension list, and the arithmetic the renderer's texture
// handling rests on. GUI thread only, with the shared context current.
#include <GL/glew.h>

#include <functional>
#include <optional>
#include <string>

class GLRenderer;

struct GLCapabilities {
    bool bgr = false;
    bool pixelBuffers = false;
    bool nonPowerOfTwo = false;
    bool shaders = false;            // ARB fragment programs
    bool rectangleTextures = false;
    int maxTextureWidth = 0;         // 0 until probed: every frame is refused
    int maxTextureHeight = 0;
};

const GLCapabilities& GetGLCapabilities();

// Whether the extension is in GL_EXTENSIONS; the list is read once, on the first call.
bool IsGLExtensionSupported(const char* name);

// A whole-word search in a space-separated extension list.
bool ExtensionListContains(const char* list, const char* name);

// The capability flags from an extension test, in the order the set-up asks.
GLCapabilities CapabilitiesFromExtensions(const std::function<bool(const char*)>& isSupported);

// Doubles from 256 while the driver accepts a square texture of that size; 0 when 256 fails.
int ProbeMaxTextureSize(const std::function<bool(int)>& accepts);

// Software and indirect renderers are slower than the software renderer's own drawing.
bool IsOpenGLRecommendedFor(const char* rendererName);

// Texture edge for a frame edge: the size itself where non-power-of-two textures work, else the
// smallest power of two >= size and >= 2.
int GLTextureDimension(int size, bool nonPowerOfTwo);

// The largest of 4, 2, 1 that divides a row of `width` texels (rows are packed).
int GLUnpackAlignment(int width);

// "OpenGL Error - <what>: <GLU text> (<number>)" as a verbose line.
void LogGLError(const char* what, GLenum error);

// Drops GL errors left by earlier calls, so the next check sees only its own.
void ClearGLErrors();

// Runs the one-time set-up with the renderer's canvas (made current); later calls return the
// first result. False when GLEW cannot be initialised.
bool InitOpenGL(GLRenderer* renderer);

// Test seams. Each replaces one input of the set-up; setting them forgets the set-up done so far,
// so the next GLRenderer runs it again (no GLRenderer may be alive then).
struct GLSetupOverrides {
    std::function<GLenum()> glewInit;          // null: the real glewInit
    std::optional<std::string> extensions;     // in place of GL_EXTENSIONS
    std::optional<std::string> rendererName;   // in place of GL_RENDERER
};
void SetGLSetupOverrides(const GLSetupOverrides& overrides);
