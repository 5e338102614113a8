#pragma once
// The lens library (dewarp.so) loaded at run time: its three entry points, and which lens kinds
// it can dewarp. A missing library only means there are no lens views.
#include <cstdint>

#include "platform/DynamicLibrary.h"
#include "platform/dewarp/LensDewarper.h"

class DewarpLibrary {
public:
    // Loads "dewarp.so" from the directory (null or empty: the program's own folder); nothing
    // when a module is loaded already. A library without all three entry points is released.
    void Load(const char* directory);
    bool IsLoaded() const { return m_module != nullptr; }

    // A lens object of that kind, or null; counted, so the library stays mapped while it lives.
    LensDewarper* Create(int kind, const int32_t* block);
    void Destroy(LensDewarper* lens);
    // Releases the module now, or, while lens objects still live, when the last one goes.
    void Release();

    platform::LibraryHandle m_module = nullptr;
    CreateDewarperFunction CreateDewarper = nullptr;
    DeleteDewarperFunction DeleteDewarper = nullptr;
    DewarperLoadedFunction DewarperLoaded = nullptr;

private:
    void Free();
    int m_liveLenses = 0;
    bool m_releasePending = false;
};

DewarpLibrary& TheDewarpLibrary();

// Whether the loaded library dewarps each lens kind.
extern bool ImmerVisionAvailable;
extern bool Sentry360Available;
extern bool VivotekAvailable;

// Loads from the directory unless a library is loaded already, then refreshes the three flags;
// false when no library is loaded.
bool LoadDewarpLibrary(const char* directory);
// Clears the flags and releases the library (see DewarpLibrary::Release).
void UnloadDewarpLibrary();
