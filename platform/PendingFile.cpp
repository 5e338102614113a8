#include "platform/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

bool PendingFile::Create() {
    // Bytes, not text: the name need not be UTF-8.
    const size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (m_fd < 0) return false;
    m_temp = buffer.data();
    return true;
}

bool PendingFile::Write(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool PendingFile::Finish(mode_t mode) {
    int error = 0;
    if (chmod(m_temp.c_str(), mode & ~CurrentUmask()) != 0) error = errno;
    if (m_fd >= 0 && close(m_fd) != 0 && error == 0) error = errno;
    m_fd = -1;
    errno = error;
    return error == 0;
}

bool PendingFile::Commit() {
    if (m_temp.empty()) {
        errno = EINVAL;
        return false;
    }
    if (rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    m_temp.clear();
    return true;
}

bool PendingFile::Discard() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    bool removed = true;
    if (!m_temp.empty() && unlink(m_temp.c_str()) != 0 && errno != ENOENT) removed = false;
    if (removed) m_temp.clear();
    return removed;
}

}  // namespace platform
