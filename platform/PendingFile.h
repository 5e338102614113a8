#pragma once
// A file written under a temporary name beside its target and put in place by a rename only
// once it is whole: a write that fails (the disk full, the folder gone) leaves no partial file
// under the target's name and leaves a file already there as it was. A finished file reaches
// the disk before it is renamed, and the rename before the commit returns, so a crash or a
// power cut leaves the old file or the new one, never a new name on lost data.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct CommitFailure;

class PendingFile {
public:
    explicit PendingFile(std::string target) : m_target(std::move(target)) {}
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the temporary file ("." + name + random ending, in the target's folder); false
    // with errno set when it cannot be made.
    bool Create();
    // Create, then closes the descriptor again, for a writer that opens the file by its name.
    bool Reserve();
    int fd() const { return m_fd; }
    // Writes all of data; false with errno set (ENOSPC for a write that takes nothing).
    bool Write(const void* data, size_t size);
    // Gives the file the mode a file made directly would have had (mode less the umask), has
    // its data reach the disk (also when another descriptor wrote it) and closes it (unless a
    // stream took the descriptor over); false with errno set.
    bool Finish(mode_t mode);
    // Renames it into place, then has the folder's new entry reach the disk; false with errno
    // set.
    bool Commit();
    // Renames it to path instead, which must not exist (EEXIST when it does); as Commit.
    bool CommitAsNew(const std::string& path);
    // Removes it, unless it was committed; false (errno set) when it could not be removed.
    bool Discard();
    // Leaves whatever bears its name alone (a file put there by another): neither committed
    // nor removed.
    void Release();
    const std::string& Target() const { return m_target; }
    // Where it is written until it is committed; empty once committed or discarded.
    const std::string& TemporaryPath() const { return m_temp; }
    // A stream now owns the descriptor and closes it.
    void ForgetFd() { m_fd = -1; }

private:
    friend bool CommitTogether(const std::vector<PendingFile*>& files, CommitFailure* failure);
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
};

// Why CommitTogether failed.
struct CommitFailure {
    // The file whose rename failed; the number of files when all are in place but their folder
    // did not confirm that the renames reached the disk.
    size_t file = 0;
    int error = 0;  // the system's error number
    // What is not as it was: an earlier file that could not be put back (still under its hidden
    // name beside its target), or a new file that could not be taken away again.
    std::vector<std::string> notRestored;
    int restoreError = 0;
};

// Commits finished files as one: every file is put in place, or none is and every target
// holds what it held before (where none stood, none stands again). false on failure (errno
// set); the files not committed stay for Discard.
bool CommitTogether(const std::vector<PendingFile*>& files, CommitFailure* failure);

// Renames path to `to` unless `to` exists; the system's error number, 0 on success.
int RenameIfFree(const std::string& path, const std::string& to);

// Has a folder's entries (a rename, a removal) reach the disk; false with errno set. File
// systems that cannot sync a folder count as done.
bool SyncFolderOf(const std::string& path);

}  // namespace platform
