// Test fixture, preloaded into a program under test: reads of one file fail as those of a disk
// with a bad place do (EIO). CLIPORA_READ_FAULT_FILE names the file (the end of its path);
// a pread that reaches the byte at CLIPORA_READ_FAULT_FROM or beyond fails (default 0: every
// read). Covers pread, which the player's copies and checks use.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Tells a test that the fixture is loaded.
int clipora_read_fault_loaded = 1;

static int ShouldFail(int fd, size_t size, off_t offset) {
    const char* file = getenv("CLIPORA_READ_FAULT_FILE");
    if (!file || !*file || size == 0) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const size_t want = strlen(file);
    if ((size_t)n < want || strcmp(path + n - want, file) != 0) return 0;
    const char* from = getenv("CLIPORA_READ_FAULT_FROM");
    return (long long)offset + (long long)size > (from ? atoll(from) : 0);
}

typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

static ssize_t FaultyPread(PreadFunction* real, const char* name, int fd, void* buffer, size_t size, off_t offset) {
    if (!*real) *real = (PreadFunction)dlsym(RTLD_NEXT, name);
    if (ShouldFail(fd, size, offset)) {
        errno = EIO;
        return -1;
    }
    return (*real)(fd, buffer, size, offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    static PreadFunction real;
    return FaultyPread(&real, "pread", fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    static PreadFunction real;
    return FaultyPread(&real, "pread64", fd, buffer, size, offset);
}
