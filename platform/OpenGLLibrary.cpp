#include "platform/OpenGLLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/Trace.h"

// One record per entry point of OpenGLEntries.S: the library's function once found, and the name
// to look it up by. The records lie together in their own section.
struct GLEntry {
    void* function;
    const char* name;
};

#define HIDDEN __attribute__((visibility("hidden")))
extern "C" {
extern GLEntry __start_clipora_gl_entries[] HIDDEN;
extern GLEntry __stop_clipora_gl_entries[] HIDDEN;
// Returns 0 (and 0.0): what a call does that has no function to go to.
void clipora_gl_missing() HIDDEN;
void* clipora_gl_bind(GLEntry* entry) HIDDEN;
}

namespace {

const char kLibraryName[] = "libGL.so.1";

std::mutex g_lock;
const char* g_fileName = kLibraryName;
bool g_tried = false;
void* g_library = nullptr;
std::string g_error;

bool LoadLocked() {
    if (!g_tried) {
        g_tried = true;
        dlerror();
        // Global, as if linked: the drivers it loads may look its functions up by name. Never
        // unloaded: the functions found in it stay in use.
        g_library = dlopen(g_fileName, RTLD_NOW | RTLD_GLOBAL);
        if (!g_library) {
            const char* error = dlerror();
            g_error = error ? error : g_fileName;
            platform::TraceLine("OpenGL: " + g_error);
        }
    }
    return g_library != nullptr;
}

}  // namespace

void* clipora_gl_bind(GLEntry* entry) {
    std::lock_guard<std::mutex> lock(g_lock);
    void* function = LoadLocked() ? dlsym(g_library, entry->name) : nullptr;
    if (!function) {
        if (g_library) platform::TraceLine(std::string("OpenGL: the library has no ") + entry->name);
        function = reinterpret_cast<void*>(&clipora_gl_missing);
    }
    __atomic_store_n(&entry->function, function, __ATOMIC_RELEASE);
    return function;
}

namespace platform {

const char* OpenGLLibraryName() { return kLibraryName; }

bool LoadOpenGLLibrary() {
    std::lock_guard<std::mutex> lock(g_lock);
    return LoadLocked();
}

std::string OpenGLLibraryError() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_error;
}

void SetOpenGLLibraryFileForTesting(const char* fileName) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_fileName = fileName ? fileName : kLibraryName;
    g_tried = false;
    g_library = nullptr;
    g_error.clear();
    for (GLEntry* entry = __start_clipora_gl_entries; entry != __stop_clipora_gl_entries; ++entry)
        __atomic_store_n(&entry->function, nullptr, __ATOMIC_RELEASE);
}

}  // namespace platform
