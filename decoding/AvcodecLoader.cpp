/*
 * Loads the optional decoder library from a folder, trying the version 52 file name and then the
 * version 51 one, and binds its entry points. It checks the library's reported major version when
 * the library exposes one. It runs its initialisation and registration calls when present, then
 * requires six functions. If the version does not fit or any function is missing, it unloads
 * everything, so callers test IsLoaded. One process-wide instance, constructed at namespace scope
 * from the program's folder, is handed out by GetAvcodecLoader.
 */
#include "decoding/AvcodecLoader.h"

#include "decoding/DebugTrace.h"
#include "platform/DynamicLibrary.h"

namespace {

// Resolves a symbol only when the library itself defines it: a lookup through the handle also
// searches the libraries it depends on, which may carry functions of the same name.
template <typename Fn>
Fn Resolve(void* module, const char* name) {
    void* address = platform::SafeGetProcAddress(module, name);
    if (!platform::IsAddressInLibrary(module, address)) return nullptr;
    return reinterpret_cast<Fn>(address);
}

}  // namespace

AvcodecLoader::AvcodecLoader() { Load(platform::ProgramDirectory()); }

AvcodecLoader::AvcodecLoader(const std::string& directory) { Load(directory); }

AvcodecLoader::~AvcodecLoader() { Unload(); }

bool AvcodecLoader::Load(const std::string& directory) {
    // Unloading first means a failed reload leaves no pointers from the previous library beside a
    // null handle.
    Unload();
    if (directory.empty()) return false;
    m_module = platform::SafeLoadLibrary((directory + "/avcodec-52.so").c_str());
    if (!m_module) m_module = platform::SafeLoadLibrary((directory + "/avcodec-51.so").c_str());
    if (!m_module) return false;

    bool versionFits = true;
    // A library without avcodec_version is judged on its functions alone.
    if (auto version = Resolve<LegacyVersionFn>(m_module, "avcodec_version")) {
        // Major, minor and micro sit in bits 16 and up, 8-15 and 0-7: 0x340A00 traces as 52.10.0.
        unsigned v = version();
        DebugTrace("Loading avcodec version %u.%u.%u", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
        // The context and frame layouts are those of major versions 51 and 52.
        versionFits = (v >> 16) == 51 || (v >> 16) == 52;
    }
    if (auto init = Resolve<LegacyInitFn>(m_module, "avcodec_init")) init();
    if (auto registerAll = Resolve<LegacyRegisterAllFn>(m_module, "avcodec_register_all"))
        registerAll();

    getContextDefaults = Resolve<LegacyGetContextDefaultsFn>(m_module, "avcodec_get_context_defaults");
    findDecoder = Resolve<LegacyFindDecoderFn>(m_module, "avcodec_find_decoder");
    open = Resolve<LegacyOpenFn>(m_module, "avcodec_open");
    decodeVideo = Resolve<LegacyDecodeVideoFn>(m_module, "avcodec_decode_video");
    close = Resolve<LegacyCloseFn>(m_module, "avcodec_close");
    getFrameDefaults = Resolve<LegacyGetFrameDefaultsFn>(m_module, "avcodec_get_frame_defaults");
    // Any missing entry point rejects the library, so callers may use all six pointers whenever
    // IsLoaded is true.
    if (!versionFits || !getContextDefaults || !findDecoder || !open || !decodeVideo || !close ||
        !getFrameDefaults) {
        DebugTrace("Unloading unsupported avcodec version");
        Unload();
        return false;
    }
    return true;
}

void AvcodecLoader::Unload() {
    platform::SafeFreeLibrary(m_module);
    m_module = nullptr;
    getContextDefaults = nullptr;
    findDecoder = nullptr;
    open = nullptr;
    decodeVideo = nullptr;
    close = nullptr;
    getFrameDefaults = nullptr;
}

namespace {
AvcodecLoader g_loader;
}

AvcodecLoader& GetAvcodecLoader() { return g_loader; }
