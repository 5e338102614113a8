/*
 * Opens a path for reading only once fstat on the opened descriptor shows a regular file, so the
 * check and the later reads concern the same file. The stream opener and the whole-file reader
 * both go through that opener; identities compare the device and inode numbers that stat reports.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK makes the open itself return at once on a pipe or device; it is cleared again
    // so that the reads of a regular file behave as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    // close may change errno, so the error saved before it is put back afterwards.
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // fdopen did not take the descriptor, so it is closed here, keeping fdopen's errno.
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* bytes) {
    bytes->clear();
    const int fd = path.empty() ? -1 : OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st;
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    // The size is checked before any memory is taken: a 2 GiB file with maxBytes of 1 MiB fails
    // with EFBIG without a read.
    if (error == 0 && static_cast<uint64_t>(st.st_size) > maxBytes) error = EFBIG;
    const bool ok = error == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t r = ::read(fd, &(*bytes)[got], bytes->size() - got);
            if (r < 0 && errno == EINTR) continue;
            // End of file or a read error ends the loop; the string is cut to what arrived and the
            // call still succeeds, so a file that shrank from 100 to 60 bytes gives 60.
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        bytes->resize(got);
    }
    ::close(fd);
    if (!ok) errno = error;
    return ok;
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        id.device = uint64_t(st.st_dev);
        id.inode = uint64_t(st.st_ino);
        id.known = true;
    }
    return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    // A path that named nothing never matches anything, not even another path that named nothing.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace platform
