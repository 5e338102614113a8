/* Linked into everything built against the Debian 11 root (scripts/build-portable-deps): the two
 * symbols this GCC's static libstdc++ was built to take from a newer glibc than 2.31. Hidden, so
 * that they serve only the file they are linked into and never stand in for the system's own. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

/* glibc 2.32: whether the process has only one thread, which lets libstdc++ skip atomic
 * operations. Never claimed here: reference counts stay atomic. */
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

/* glibc 2.36: std::random_device's "default" source. The kernel's generator, as glibc's is. */
__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
    uint32_t value;
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == (ssize_t)sizeof value) return value;
        if (got < 0 && errno != EINTR) abort();
    }
}
