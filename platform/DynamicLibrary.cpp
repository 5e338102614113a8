#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// The memory files libraries were loaded from, by handle: open while the library is, so that no
// other library gets its /proc/self/fd name (the loader would take that name for the first one).
std::mutex g_memoryFilesLock;
std::map<LibraryHandle, int> g_memoryFiles;

// The library's bytes in an anonymous memory file, loaded from there.
LibraryHandle LoadFromMemoryFile(const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const int memory = memfd_create(slash ? slash + 1 : path, MFD_CLOEXEC);
    bool copied = memory >= 0;
    char buffer[65536];
    for (ssize_t n; copied && (n = read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            copied = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; copied && done < n;) {
            const ssize_t w = write(memory, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR) copied = false;
            if (w > 0) done += w;
        }
    }
    close(in);
    LibraryHandle handle = nullptr;
    if (copied) handle = dlopen(("/proc/self/fd/" + std::to_string(memory)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (memory >= 0) close(memory);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_memoryFilesLock);
    g_memoryFiles[handle] = memory;
    return handle;
}

}  // namespace

LibraryHandle SafeLoadLibrary(const char* path) {
    if (!path) return nullptr;
    if (LibraryHandle handle = dlopen(path, RTLD_NOW | RTLD_LOCAL)) return handle;
    // A folder mounted noexec (a hardened /tmp, where the program unpacks the libraries it
    // carries) lets the loader read the file but not map its code: the same bytes are loaded
    // from an anonymous memory file instead.
    struct statvfs fs;
    if (std::strchr(path, '/') && statvfs(path, &fs) == 0 && (fs.f_flag & ST_NOEXEC)) return LoadFromMemoryFile(path);
    return nullptr;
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
    std::lock_guard<std::mutex> lock(g_memoryFilesLock);
    const bool freed = dlclose(module) == 0;
    const auto memory = g_memoryFiles.find(module);
    if (memory != g_memoryFiles.end()) {
        // Its file goes once the library is gone; one the loader keeps (C++ libraries with
        // unique symbols stay) keeps its file, and so its name.
        const std::string name = "/proc/self/fd/" + std::to_string(memory->second);
        if (LibraryHandle still = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(still);
        } else {
            close(memory->second);
            g_memoryFiles.erase(memory);
        }
    }
    return freed ? 1 : 0;
}

std::string MissingLibraryIn(const std::string& loaderError) {
    // "NAME: <cannot open shared object file>: <no such file>": the loader names a file it
    // looked for by its bare name, and one it found (and could not use) by its path.
    const size_t colon = loaderError.find(": ");
    if (colon == std::string::npos || colon == 0) return std::string();
    const std::string name = loaderError.substr(0, colon);
    if (name.find_first_of("/ ") != std::string::npos) return std::string();
    const size_t so = name.find(".so");
    if (so == std::string::npos || name.find_first_not_of("0123456789.", so + 3) != std::string::npos)
        return std::string();
    return name;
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
