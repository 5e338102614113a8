#include "platform/PendingFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

namespace platform {

namespace {

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new empty file "." + name + ending + random letters beside path; its name, empty (errno
// set) when it cannot be made. Bytes, not text: the name need not be UTF-8.
std::string HiddenFileBeside(const std::string& path, const char* ending, int* fd) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ending + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    *fd = mkostemp(buffer.data(), O_CLOEXEC);
    return *fd < 0 ? std::string() : std::string(buffer.data());
}

// Has the data of the file at path reach the disk.
bool SyncPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

}  // namespace

static bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    errno = synced ? 0 : error;
    return synced;
}

bool SyncFolderOf(const std::string& path) { return SyncFolder(FolderOf(path)); }

int RenameIfFree(const std::string& path, const std::string& to) {
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a second link refuses a taken name too.
    if (link(path.c_str(), to.c_str()) != 0) return errno;
    unlink(path.c_str());
    return 0;
}

bool PendingFile::Create() {
    m_temp = HiddenFileBeside(m_target, ".", &m_fd);
    return m_fd >= 0;
}

bool PendingFile::Reserve() {
    if (!Create()) return false;
    close(m_fd);
    m_fd = -1;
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
    // A rename can reach the disk before the data it names: after a crash the target would be
    // there, empty or cut.
    const bool synced = m_fd >= 0 ? fsync(m_fd) == 0 : SyncPath(m_temp);
    if (!synced && error == 0) error = errno;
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
    return SyncFolderOf(m_target);
}

bool PendingFile::CommitAsNew(const std::string& path) {
    if (m_temp.empty()) {
        errno = EINVAL;
        return false;
    }
    if (const int error = RenameIfFree(m_temp, path)) {
        errno = error;
        return false;
    }
    m_temp.clear();
    return SyncFolderOf(path);
}

bool PendingFile::Discard() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    bool removed = true;
    if (!m_temp.empty() && unlink(m_temp.c_str()) != 0 && errno != ENOENT) removed = false;
    if (removed) m_temp.clear();
    return removed;
}

void PendingFile::Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_temp.clear();
}

bool CommitTogether(const std::vector<PendingFile*>& files, CommitFailure* failure) {
    // Each earlier target is kept under a hidden name until every rename succeeded: as a second
    // link while the target still stands, or, where the file system has no links, moved aside
    // right before its replacement comes.
    struct Earlier {
        std::string kept;   // its hidden name (while moving aside: an empty file held for it)
        bool move = false;  // to be moved aside rather than linked
        bool away = false;  // moved aside: the target's name is free
    };
    std::vector<Earlier> earlier(files.size());
    const auto keepAside = [](const std::string& target, Earlier* e) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            int fd = -1;
            e->kept = HiddenFileBeside(target, ".old.", &fd);
            if (fd < 0) return false;
            close(fd);
            unlink(e->kept.c_str());
            if (link(target.c_str(), e->kept.c_str()) == 0) return true;
            const int error = errno;
            e->kept.clear();
            if (error == EEXIST) continue;
            if (error != EPERM && error != EMLINK && error != ENOTSUP && error != EOPNOTSUPP) {
                errno = error;
                return false;
            }
            e->kept = HiddenFileBeside(target, ".old.", &fd);
            if (fd < 0) return false;
            close(fd);
            e->move = true;
            return true;
        }
        return false;
    };
    const auto undo = [&](size_t count, size_t committed, int error, size_t at) {
        failure->file = at;
        failure->error = error;
        failure->notRestored.clear();
        for (size_t j = count; j-- > 0;) {
            const std::string& target = files[j]->m_target;
            const Earlier& e = earlier[j];
            if (j < committed || e.away) {
                // Committed (or moved aside): the earlier file goes back, or the new one goes.
                if (!e.kept.empty()) {
                    if (rename(e.kept.c_str(), target.c_str()) != 0) {
                        failure->notRestored.push_back(e.kept);
                        failure->restoreError = errno;
                    }
                } else if (unlink(target.c_str()) != 0 && errno != ENOENT) {
                    failure->notRestored.push_back(target);
                    failure->restoreError = errno;
                }
            } else if (!e.kept.empty()) {
                unlink(e.kept.c_str());
            }
        }
        SyncFolderOf(files[at]->m_target);
        errno = error;
        return false;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        PendingFile& f = *files[i];
        if (f.m_temp.empty()) return undo(i, 0, EINVAL, i);
        if (!keepAside(f.m_target, &earlier[i])) return undo(i, 0, errno, i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        PendingFile& f = *files[i];
        Earlier& e = earlier[i];
        if (e.move) {
            if (rename(f.m_target.c_str(), e.kept.c_str()) != 0) return undo(files.size(), i, errno, i);
            e.away = true;
        }
        if (rename(f.m_temp.c_str(), f.m_target.c_str()) != 0) return undo(files.size(), i, errno, i);
        e.away = false;
        f.m_temp.clear();
    }
    std::set<std::string> folders;
    for (PendingFile* f : files) folders.insert(FolderOf(f->m_target));
    bool synced = true;
    int error = 0;
    for (const std::string& folder : folders) {
        if (!SyncFolder(folder)) {
            synced = false;
            error = errno;
        }
    }
    for (const Earlier& e : earlier)
        if (!e.kept.empty()) unlink(e.kept.c_str());
    if (!synced) *failure = CommitFailure{files.size(), error, {}, 0};
    errno = error;
    return synced;
}

}  // namespace platform
