#pragma once
// The system's OpenGL library (libGL.so.1), loaded the first time an OpenGL or GLX function is
// called instead of when the program starts, so that a machine without it still runs the program
// (which then draws without OpenGL). The program's calls to those functions, and those of the
// toolkit's OpenGL canvas, GLEW and GLU where they are linked in, go through entry points of our
// own (OpenGLEntries.S) that find the library's function on their first call; one the library
// lacks, or every one when the library cannot be loaded, does nothing and returns 0.
#include <string>

namespace platform {

// The library's file name.
const char* OpenGLLibraryName();

// Loads the library, once: true when it is loaded (later calls give the first result).
bool LoadOpenGLLibrary();

// The loader's words for why the library could not be loaded (dlerror); empty when it is loaded
// or was not asked for yet.
std::string OpenGLLibraryError();

// Test seam: loads `fileName` in place of the library (null: the library again) and forgets what
// was loaded and found, so the next call loads and looks up again. No OpenGL object may be alive.
void SetOpenGLLibraryFileForTesting(const char* fileName);

}  // namespace platform
