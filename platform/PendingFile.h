#pragma once
// A file written under a temporary name beside its target and put in place by a rename only
// once it is whole: a write that fails (the disk full, the folder gone) leaves no partial file
// under the target's name and leaves a file already there as it was.
#include <sys/types.h>

#include <string>

namespace platform {

class PendingFile {
public:
    explicit PendingFile(std::string target) : m_target(std::move(target)) {}
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the temporary file ("." + name + random ending, in the target's folder); false
    // with errno set when it cannot be made.
    bool Create();
    int fd() const { return m_fd; }
    // Writes all of data; false with errno set (ENOSPC for a write that takes nothing).
    bool Write(const void* data, size_t size);
    // Gives the file the mode a file made directly would have had (mode less the umask) and
    // closes it (unless a stream took the descriptor over); false with errno set.
    bool Finish(mode_t mode);
    // Renames it into place; false with errno set.
    bool Commit();
    // Removes it, unless it was committed; false (errno set) when it could not be removed.
    bool Discard();
    // Where it is written until it is committed; empty once committed or discarded.
    const std::string& TemporaryPath() const { return m_temp; }
    // A stream now owns the descriptor and closes it.
    void ForgetFd() { m_fd = -1; }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
};

}  // namespace platform
