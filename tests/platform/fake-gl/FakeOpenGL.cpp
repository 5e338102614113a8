// A stand-in for the OpenGL library with a few of its functions, each noting how it was called,
// so that a test can see the arguments and results pass through the program's entry points.
#include <cstdio>
#include <string>

namespace {
std::string g_lastCall;
}

extern "C" {

const char* FakeOpenGLLastCall() { return g_lastCall.c_str(); }

void glOrtho(double left, double right, double bottom, double top, double nearValue, double farValue) {
    char text[256];
    std::snprintf(text, sizeof text, "glOrtho %g %g %g %g %g %g", left, right, bottom, top, nearValue, farValue);
    g_lastCall = text;
}

// Nine arguments: the last three come on the stack.
void glTexImage2D(unsigned target, int level, int internalFormat, int width, int height, int border, unsigned format,
                  unsigned type, const void* pixels) {
    char text[256];
    std::snprintf(text, sizeof text, "glTexImage2D %u %d %d %d %d %d %u %u %p", target, level, internalFormat, width,
                  height, border, format, type, pixels);
    g_lastCall = text;
}

void glColor4f(float red, float green, float blue, float alpha) {
    char text[256];
    std::snprintf(text, sizeof text, "glColor4f %g %g %g %g", red, green, blue, alpha);
    g_lastCall = text;
}

const unsigned char* glGetString(unsigned name) {
    g_lastCall = "glGetString " + std::to_string(name);
    static const char renderer[] = "Fake renderer";
    return reinterpret_cast<const unsigned char*>(renderer);
}

int glXQueryVersion(void* display, int* major, int* minor) {
    g_lastCall = display ? "glXQueryVersion display" : "glXQueryVersion";
    *major = 1;
    *minor = 4;
    return 1;
}
}
