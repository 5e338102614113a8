#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace platform {

LibraryHandle SafeLoadLibrary(const char* path) {
    if (!path) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* SafeGetProcAddress(LibraryHandle module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

bool IsAddressInLibrary(LibraryHandle module, const void* address) {
    if (!module || !address) return false;
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
    Dl_info info;
    if (dladdr(address, &info) == 0 || !info.dli_fname) return false;
    return info.dli_fbase == reinterpret_cast<void*>(map->l_addr) ||
           (map->l_name && std::string(map->l_name) == info.dli_fname);
}

int SafeFreeLibrary(LibraryHandle module) {
    if (!module) return 0;
    return dlclose(module) == 0 ? 1 : 0;
}

const char* ProgramDirectory() {
    static const std::string dir = [] {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        std::string path(buffer, size_t(n));
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }();
    return dir.c_str();
}

}  // namespace platform
