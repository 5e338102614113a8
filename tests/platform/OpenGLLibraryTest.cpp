// The program's OpenGL and GLX entry points: this test program does not link the OpenGL library,
// so its calls go through them to whichever library they load on the first call.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/OpenGLLibrary.h"

namespace {

class OpenGLEntryPoints : public ::testing::Test {
protected:
    void TearDown() override { platform::SetOpenGLLibraryFileForTesting(nullptr); }
};

std::string LastFakeCall() {
    using LastCall = const char* (*)();
    auto last = reinterpret_cast<LastCall>(dlsym(RTLD_DEFAULT, "FakeOpenGLLastCall"));
    return last ? last() : "(the stand-in library is not loaded)";
}

// Integer and pointer arguments in registers and on the stack, double and float arguments,
// pointer and integer results: each reaches the library's function, at the first call (which
// looks it up) and the next (which goes straight to it).
TEST_F(OpenGLEntryPoints, PassEveryArgumentAndResultThrough) {
    platform::SetOpenGLLibraryFileForTesting(FAKE_OPENGL_LIBRARY);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const int pixels = 0;
        glTexImage2D(GL_TEXTURE_2D, 1 + call, GL_RGBA, 640, 480, 0, GL_BGRA, GL_UNSIGNED_BYTE, &pixels);
        char expected[128];
        snprintf(expected, sizeof expected, "glTexImage2D 3553 %d 6408 640 480 0 32993 5121 %p", 1 + call,
                 static_cast<const void*>(&pixels));
        EXPECT_EQ(LastFakeCall(), expected);
        glOrtho(0.0, 719.5, 449.0 + call, -1.0, -2.25, 3e10);
        EXPECT_EQ(LastFakeCall(), call ? "glOrtho 0 719.5 450 -1 -2.25 3e+10" : "glOrtho 0 719.5 449 -1 -2.25 3e+10");
        glColor4f(0.25f, 0.5f, 1.0f, 0.75f);
        EXPECT_EQ(LastFakeCall(), "glColor4f 0.25 0.5 1 0.75");
        const GLubyte* name = glGetString(GL_RENDERER);
        EXPECT_EQ(LastFakeCall(), "glGetString 7937");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(name), "Fake renderer");
        int major = 0, minor = 0;
        EXPECT_EQ(glXQueryVersion(nullptr, &major, &minor), True);
        EXPECT_EQ(major * 10 + minor, 14);
    }
    EXPECT_TRUE(platform::LoadOpenGLLibrary());
    EXPECT_EQ(platform::OpenGLLibraryError(), "");
    // A function the library lacks does nothing and returns 0.
    EXPECT_EQ(glGetError(), GLenum(0));
    glBegin(GL_QUADS);
    EXPECT_EQ(LastFakeCall(), "glXQueryVersion");
}

// Without the library the program goes on: every call does nothing and returns 0, and the
// loader's words name the missing file; functions found in a library before are forgotten.
TEST_F(OpenGLEntryPoints, WithoutTheLibraryEveryCallReturnsZero) {
    platform::SetOpenGLLibraryFileForTesting(FAKE_OPENGL_LIBRARY);
    ASSERT_NE(glGetString(GL_VENDOR), nullptr);
    platform::SetOpenGLLibraryFileForTesting("libclipora-no-such-gl.so.1");
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
    int major = 7, minor = 7;
    EXPECT_EQ(glXQueryVersion(nullptr, &major, &minor), False);
    EXPECT_EQ(major * 10 + minor, 77);
    EXPECT_EQ(reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetString"))), nullptr);
    EXPECT_FALSE(platform::LoadOpenGLLibrary());
    EXPECT_EQ(platform::MissingLibraryIn(platform::OpenGLLibraryError()), "libclipora-no-such-gl.so.1");
}

// The machine's own library, by its name, gives its functions.
TEST_F(OpenGLEntryPoints, LoadTheSystemsLibraryByName) {
    EXPECT_STREQ(platform::OpenGLLibraryName(), "libGL.so.1");
    ASSERT_TRUE(platform::LoadOpenGLLibrary()) << platform::OpenGLLibraryError();
    EXPECT_NE(reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetString"))), nullptr);
}

}  // namespace
