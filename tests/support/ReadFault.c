// Test fixture, preloaded into a program under test: reads of one file fail as those of a disk
// with a bad place do (EIO). CLIPORA_READ_FAULT_FILE names the file (the end of its path);
// a pread that reaches the byte at CLIPORA_READ_FAULT_FROM or beyond fails (default 0: every
// read). Covers pread, which the player's copies and checks use.
//
// It also changes a file at a known point of a run: the first pread of the file that
// CLIPORA_READ_CHANGE_FILE names (the end of its path) that covers the byte at
// CLIPORA_READ_CHANGE_AT runs the shell command CLIPORA_READ_CHANGE_COMMAND before it reads.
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

// Whether fd is open on a file whose path ends with `file`.
static int IsFile(int fd, const char* file) {
    if (!file || !*file) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const size_t want = strlen(file);
    return (size_t)n >= want && strcmp(path + n - want, file) == 0;
}

static int ShouldFail(int fd, size_t size, off_t offset) {
    if (size == 0 || !IsFile(fd, getenv("CLIPORA_READ_FAULT_FILE"))) return 0;
    const char* from = getenv("CLIPORA_READ_FAULT_FROM");
    return (long long)offset + (long long)size > (from ? atoll(from) : 0);
}

static void ChangeWhenCovered(int fd, size_t size, off_t offset) {
    const char* at = getenv("CLIPORA_READ_CHANGE_AT");
    const char* command = getenv("CLIPORA_READ_CHANGE_COMMAND");
    if (!at || !command || !IsFile(fd, getenv("CLIPORA_READ_CHANGE_FILE"))) return;
    const long long byte = atoll(at);
    if (byte < (long long)offset || byte >= (long long)offset + (long long)size) return;
    char run[4096];
    snprintf(run, sizeof run, "%s", command);
    // Once, and not again in the shell that runs it.
    unsetenv("CLIPORA_READ_CHANGE_FILE");
    unsetenv("CLIPORA_READ_CHANGE_AT");
    unsetenv("CLIPORA_READ_CHANGE_COMMAND");
    if (system(run) != 0) fprintf(stderr, "read fixture: the change \"%s\" failed\n", run);
}

typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

static ssize_t FaultyPread(PreadFunction* real, const char* name, int fd, void* buffer, size_t size, off_t offset) {
    if (!*real) *real = (PreadFunction)dlsym(RTLD_NEXT, name);
    ChangeWhenCovered(fd, size, offset);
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
