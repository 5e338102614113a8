#pragma once
// Null-tolerant loading of shared libraries at run time (dlopen, dlsym, dlclose).
#include <string>

namespace platform {

using LibraryHandle = void*;

// Loads the library at `path` (an absolute path, or a name the dynamic loader searches for);
// null for a null path or on failure. Symbols stay local to the library.
LibraryHandle SafeLoadLibrary(const char* path);
// Address of `name` in the library; null for a null module or name, or when it is missing.
void* SafeGetProcAddress(LibraryHandle module, const char* name);
// True when `address` lies in `module` itself rather than in one of the libraries it depends
// on (a name lookup through a handle also searches those).
bool IsAddressInLibrary(LibraryHandle module, const void* address);
// Releases the library: non-zero on success, 0 for a null module or on failure.
int SafeFreeLibrary(LibraryHandle module);

// The library that the loader's error text (dlerror) says it could not find anywhere: the
// library asked for or one it needs; empty when the error is of another kind (a library found
// but unusable is named by its path). The text may be in the user's language.
std::string MissingLibraryIn(const std::string& loaderError);

// Folder of the running executable (no trailing slash); empty when it cannot be found.
const char* ProgramDirectory();

}  // namespace platform
