/*
 * Tests the pure helpers of the OpenGL setup code: whole-word matching in an extension list,
 * capability flags from extension names, texture-size probing, refusing software renderers, and
 * texture size and row alignment rules. Each test feeds the helpers callbacks or plain values, so
 * no live OpenGL context is needed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "renderer/GLSetup.h"

TEST(GLSetup, ExtensionNamesMatchOnlyAsWholeWords)
{
    // Each case gives a space-separated extension list, a name, and whether that name must be
    // found as a whole word; a null list counts as not found.
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_EXT_bgra GL_ARB_multitexture", "GL_EXT_bgra", true},
        {"GL_ARB_multitexture GL_EXT_bgra", "GL_EXT_bgra", true},
        {"GL_A GL_EXT_bgra GL_B", "GL_EXT_bgra", true},
        {"GL_EXT_bgra_extended GL_B", "GL_EXT_bgra", false},  // only the start of a longer name
        {"GL_XGL_EXT_bgra", "GL_EXT_bgra", false},             // only the end of a longer name
        {"GL_EXT_bgra_x GL_EXT_bgra", "GL_EXT_bgra", true},    // a later whole occurrence counts
        {"", "GL_EXT_bgra", false},
        {nullptr, "GL_EXT_bgra", false},
    };
    // The list goes into the failure message, with a null list shown as "(null)", so a failing
    // case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionListContains(c.list, c.name), c.found) << (c.list ? c.list : "(null)");
}

TEST(GLSetup, CapabilitiesFollowTheExtensionsAndTheirAlternatives)
{
    // The set is copied into the query callback, so the callback never reads a temporary that has
    // gone.
    auto capabilities = [](std::set<std::string> present) {
        return CapabilitiesFromExtensions([present](const char* name) { return present.count(name) > 0; });
    };
    GLCapabilities none = capabilities({});
    EXPECT_FALSE(none.bgr || none.pixelBuffers || none.nonPowerOfTwo || none.shaders || none.rectangleTextures);

    // The ARB and NV names also set the pixel buffer and rectangle flags, but shaders stay off
    // because no fragment program name is listed.
    GLCapabilities alternatives = capabilities({"GL_ARB_pixel_buffer_object", "GL_NV_texture_rectangle"});
    EXPECT_TRUE(alternatives.pixelBuffers);
    EXPECT_TRUE(alternatives.rectangleTextures);
    EXPECT_FALSE(alternatives.shaders);

    GLCapabilities all = capabilities({"GL_EXT_bgra", "GL_EXT_pixel_buffer_object", "GL_ARB_texture_non_power_of_two",
                                       "GL_ARB_fragment_program", "GL_EXT_texture_rectangle"});
    EXPECT_TRUE(all.bgr && all.pixelBuffers && all.nonPowerOfTwo && all.shaders && all.rectangleTextures);
}

TEST(GLSetup, MaximumTextureSizeIsTheLastAcceptedDoubling)
{
    EXPECT_EQ(ProbeMaxTextureSize([](int size) { return size <= 8192; }), 8192);
    // Sizes double while the driver accepts them: 256 is accepted and 512 is refused, so the
    // result is 256.
    EXPECT_EQ(ProbeMaxTextureSize([](int size) { return size <= 300; }), 256);
    EXPECT_EQ(ProbeMaxTextureSize([](int) { return false; }), 0);
    // A driver that accepts everything must not loop forever.
    EXPECT_EQ(ProbeMaxTextureSize([](int) { return true; }), 1 << 30);
}

TEST(GLSetup, SoftwareAndIndirectRenderersAreNotRecommended)
{
    // Every name that is refused contains a software or indirect renderer name with the same
    // capitals; an empty name is still recommended.
    EXPECT_FALSE(IsOpenGLRecommendedFor("GDI Generic"));
    EXPECT_FALSE(IsOpenGLRecommendedFor("Mesa X11 Indirect"));
    EXPECT_FALSE(IsOpenGLRecommendedFor("Software Rasterizer"));
    EXPECT_FALSE(IsOpenGLRecommendedFor("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(IsOpenGLRecommendedFor("softpipe"));
    EXPECT_TRUE(IsOpenGLRecommendedFor("software rasterizer"));  // the test is case-sensitive
    EXPECT_TRUE(IsOpenGLRecommendedFor("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_TRUE(IsOpenGLRecommendedFor(""));
}

TEST(GLSetup, TextureSizesAndUploadAlignment)
{
    // Without the second flag a side rounds up to a power of two, with 2 as the least: 704 gives
    // 1024, and 0 and 1 give 2. With the flag set, the side stays as it is.
    EXPECT_EQ(GLTextureDimension(704, false), 1024);
    EXPECT_EQ(GLTextureDimension(480, false), 512);
    EXPECT_EQ(GLTextureDimension(512, false), 512);
    EXPECT_EQ(GLTextureDimension(1, false), 2);
    EXPECT_EQ(GLTextureDimension(0, false), 2);
    EXPECT_EQ(GLTextureDimension(704, true), 704);

    // The result is the largest of 4, 2 or 1 that divides the value: 360 gives 4, 354 gives 2 and
    // 177 gives 1.
    EXPECT_EQ(GLUnpackAlignment(360), 4);
    EXPECT_EQ(GLUnpackAlignment(354), 2);
    EXPECT_EQ(GLUnpackAlignment(177), 1);
}
