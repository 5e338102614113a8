/*
 * Checks that OpenGLLibraryUnavailableText turns a dynamic loader's error into the sentence a user
 * reads. When the loader reports a missing shared object, only that library's name appears. For
 * any other loader failure, the loader's whole message is quoted in parentheses.
 */
#include <gtest/gtest.h>

#include "app/OpenGLUnavailable.h"

// What the user reads when OpenGL's library cannot be loaded, from the loader's words.
TEST(OpenGLUnavailable, SaysWhichLibraryIsMissingOrWhyTheOneFoundCannotBeUsed) {
    const struct {
        const char* loaderError;
        const char* says;
    } cases[] = {
        {"libGL.so.1: cannot open shared object file: No such file or directory",
         "OpenGL is unavailable: the library libGL.so.1 is missing. Video is shown without it."},
        // One that it needs.
        {"libGLX.so.0: cannot open shared object file: No such file or directory",
         "OpenGL is unavailable: the library libGLX.so.0 is missing. Video is shown without it."},
        {"/usr/lib/x86_64-linux-gnu/libGL.so.1: wrong ELF class: ELFCLASS32",
         "OpenGL is unavailable: its library cannot be loaded (/usr/lib/x86_64-linux-gnu/libGL.so.1: wrong ELF "
         "class: ELFCLASS32). Video is shown without it."},
    };
    // utf8_string turns the returned wxString into bytes, so it compares directly with the UTF-8
    // literals in the table.
    for (const auto& c : cases) EXPECT_EQ(OpenGLLibraryUnavailableText(c.loaderError).utf8_string(), c.says);
}
