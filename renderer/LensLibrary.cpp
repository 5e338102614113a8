#include "renderer/LensLibrary.h"

#include <string>

bool ImmerVisionAvailable = false;
bool Sentry360Available = false;
bool VivotekAvailable = false;

namespace {

void RefreshAvailability(const DewarpLibrary& library) {
    bool loaded = library.IsLoaded();
    ImmerVisionAvailable = loaded && library.DewarperLoaded(LENS_KIND_IMMERVISION);
    Sentry360Available = loaded && library.DewarperLoaded(LENS_KIND_SENTRY360);
    VivotekAvailable = loaded && library.DewarperLoaded(LENS_KIND_VIVOTEK);
}

// A library beside the program is found before the application starts.
struct ProbeAtStart {
    ProbeAtStart() {
        TheDewarpLibrary().Load(nullptr);
        RefreshAvailability(TheDewarpLibrary());
    }
} s_probe;

}  // namespace

DewarpLibrary& TheDewarpLibrary() {
    static DewarpLibrary library;
    return library;
}

void DewarpLibrary::Load(const char* directory) {
    if (m_module) {
        m_releasePending = false;  // asked for again before the last lens object went
        return;
    }
    // Always an absolute path: a bare name would send the loader through the search path.
    std::string path = directory && *directory ? directory : platform::ProgramDirectory();
    if (path.empty()) return;
    path += "/dewarp.so";
    platform::LibraryHandle module = platform::SafeLoadLibrary(path.c_str());
    auto create = reinterpret_cast<CreateDewarperFunction>(platform::SafeGetProcAddress(module, "CreateDewarper"));
    auto remove = reinterpret_cast<DeleteDewarperFunction>(platform::SafeGetProcAddress(module, "DeleteDewarper"));
    auto loaded = reinterpret_cast<DewarperLoadedFunction>(platform::SafeGetProcAddress(module, "DewarperLoaded"));
    if (!create || !remove || !loaded) {
        platform::SafeFreeLibrary(module);
        return;
    }
    m_module = module;
    CreateDewarper = create;
    DeleteDewarper = remove;
    DewarperLoaded = loaded;
    m_releasePending = false;
}

LensDewarper* DewarpLibrary::Create(int kind, const int32_t* block) {
    if (!m_module || m_releasePending) return nullptr;
    LensDewarper* lens = CreateDewarper(kind, block);
    if (lens) ++m_liveLenses;
    return lens;
}

void DewarpLibrary::Destroy(LensDewarper* lens) {
    if (!lens) return;
    delete lens;
    if (--m_liveLenses == 0 && m_releasePending) Free();
}

void DewarpLibrary::Release() {
    if (!m_module) return;
    // A lens object's code lives in the library: unmapping it under a live one would crash
    // the transform that still holds it.
    if (m_liveLenses > 0) {
        m_releasePending = true;
        return;
    }
    Free();
}

void DewarpLibrary::Free() {
    platform::SafeFreeLibrary(m_module);
    m_module = nullptr;
    CreateDewarper = nullptr;
    DeleteDewarper = nullptr;
    DewarperLoaded = nullptr;
    m_releasePending = false;
}

bool LoadDewarpLibrary(const char* directory) {
    DewarpLibrary& library = TheDewarpLibrary();
    library.Load(directory);
    if (!library.IsLoaded()) return false;
    RefreshAvailability(library);
    return true;
}

void UnloadDewarpLibrary() {
    ImmerVisionAvailable = Sentry360Available = VivotekAvailable = false;
    TheDewarpLibrary().Release();
}
