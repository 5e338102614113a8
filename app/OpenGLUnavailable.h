#pragma once
// What the user is told when OpenGL cannot be used because its library could not be loaded (the
// renderer loads it the first time OpenGL is asked for, and plays without it when it cannot).
#include <wx/string.h>

#include <string>

// From the loader's words for the failure (dlerror): the library that is missing, or, for one
// found that cannot be used, the loader's reason.
wxString OpenGLLibraryUnavailableText(const std::string& loaderError);

// Says it in a warning when the library could not be loaded (once: it is tried once per run);
// nothing otherwise.
void SayWhyOpenGLIsUnavailable();
