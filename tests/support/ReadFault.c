// Test fixture, preloaded into a program under test: reads of one file fail as those of a disk
// with a bad place do (EIO), or are slowed, or held still. CLIPORA_READ_FAULT_FILE names the file
// (the end of its path); a pread that reaches the byte at CLIPORA_READ_FAULT_FROM or beyond
// (default 0: every read) fails, unless one of these asks otherwise:
//   CLIPORA_READ_FAULT_DELAY_US=N  the read waits N microseconds first, then reads (a slow disk);
//   CLIPORA_READ_FAULT_HOLD=DIR    the read makes DIR/held and waits until DIR/release exists (at
//                                  most two minutes), then reads: the program is held still there.
// Covers pread, which the player's copies and checks use; slowing and holding cover fread too,
// which the copy into a player uses.
//
// It also changes a file at a known point of a run: the first pread of the file that
// CLIPORA_READ_CHANGE_FILE names (the end of its path) that covers the byte at
// CLIPORA_READ_CHANGE_AT runs the shell command CLIPORA_READ_CHANGE_COMMAND before it reads.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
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

static int Reaches(int fd, size_t size, off_t offset) {
    if (size == 0 || !IsFile(fd, getenv("CLIPORA_READ_FAULT_FILE"))) return 0;
    const char* from = getenv("CLIPORA_READ_FAULT_FROM");
    return (long long)offset + (long long)size > (from ? atoll(from) : 0);
}

static void Pause(long microseconds) {
    struct timespec t = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static int Failing(void) {
    const char* delay = getenv("CLIPORA_READ_FAULT_DELAY_US");
    const char* hold = getenv("CLIPORA_READ_FAULT_HOLD");
    return !(delay && *delay) && !(hold && *hold);
}

// 0 when the read is to go on (slowed or held first), -1 when it is to fail.
static int Interfere(void) {
    const char* delay = getenv("CLIPORA_READ_FAULT_DELAY_US");
    const char* hold = getenv("CLIPORA_READ_FAULT_HOLD");
    if (Failing()) return -1;
    if (delay && *delay) {
        Pause(atol(delay));
        return 0;
    }
    char held[4096], release[4096];
    snprintf(held, sizeof held, "%s/held", hold);
    snprintf(release, sizeof release, "%s/release", hold);
    const int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    for (int i = 0; i < 120000 && access(release, F_OK) != 0; ++i) Pause(1000);
    return 0;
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
    if (Reaches(fd, size, offset)) {
        const int saved = errno;
        if (Interfere() != 0) {
            errno = EIO;
            return -1;
        }
        errno = saved;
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

typedef size_t (*FreadFunction)(void*, size_t, size_t, FILE*);

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    static FreadFunction real;
    if (!real) real = (FreadFunction)dlsym(RTLD_NEXT, "fread");
    if (stream && size && count && getenv("CLIPORA_READ_FAULT_FILE") && !Failing()) {
        const int saved = errno;
        const off_t at = ftello(stream);
        if (at >= 0 && Reaches(fileno(stream), size * count, at)) Interfere();
        errno = saved;
    }
    return real(buffer, size, count, stream);
}
