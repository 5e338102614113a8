// Test fixture, preloaded into a program under test or linked into a test program: notes what
// makes a write survive a crash, and fails a rename as a disk or a folder may refuse one.
// CLIPORA_WRITE_LOG names a file to which one line is appended per call, in call order:
// "fsync PATH" (the path the descriptor names), "rename FROM TO" (rename and renameat2).
// CLIPORA_RENAME_FAULT_AT=n fails the n-th rename with EIO, counted from the first rename made
// while it is set (or since clipora_write_fault_reset).
// CLIPORA_LINK_REFUSED=1: link fails with EPERM, as on a file system without hard links.
// CLIPORA_WRITE_FAULT_FILE: writes (write, pwrite) to a file whose path holds this text fail as
// on a full disk (ENOSPC).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Tells a test that the fixture is in the program.
int clipora_write_fault_loaded = 1;

static void Note(const char* what, const char* a, const char* b) {
    const char* log = getenv("CLIPORA_WRITE_LOG");
    if (!log || !*log) return;
    const int saved = errno;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[8300];
        const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
        if (n > 0) (void)!write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        close(fd);
    }
    errno = saved;
}

static long renames;

// For a test program that changes the variables between cases.
void clipora_write_fault_reset(void) { renames = 0; }

static int RenameFails(void) {
    long* count = &renames;
    const char* at = getenv("CLIPORA_RENAME_FAULT_AT");
    if (!at || !*at) {
        *count = 0;
        return 0;
    }
    return ++*count == atol(at);
}

int link(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    const char* refused = getenv("CLIPORA_LINK_REFUSED");
    if (refused && *refused == '1') {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}

// The path a descriptor names ("" when unknown).
static void PathOf(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char path[4096];
    PathOf(fd, path, sizeof path);
    Note("fsync", path, NULL);
    return real(fd);
}

static int WriteFails(int fd) {
    const char* file = getenv("CLIPORA_WRITE_FAULT_FILE");
    if (!file || !*file) return 0;
    char path[4096];
    PathOf(fd, path, sizeof path);
    if (!strstr(path, file)) return 0;
    errno = ENOSPC;
    return 1;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    return WriteFails(fd) ? -1 : real(fd, data, size);
}

typedef ssize_t (*PwriteFunction)(int, const void*, size_t, off_t);

static ssize_t FaultyPwrite(PwriteFunction* real, const char* name, int fd, const void* data, size_t size, off_t at) {
    if (!*real) *real = (PwriteFunction)dlsym(RTLD_NEXT, name);
    return WriteFails(fd) ? -1 : (*real)(fd, data, size, at);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    static PwriteFunction real;
    return FaultyPwrite(&real, "pwrite", fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
    static PwriteFunction real;
    return FaultyPwrite(&real, "pwrite64", fd, data, size, at);
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    Note("rename", from, to);
    if (RenameFails()) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    Note("rename", from, to);
    if (RenameFails()) {
        errno = EIO;
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}
