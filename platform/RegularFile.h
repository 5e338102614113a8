#pragma once
// Opening an input for reading without waiting on it. A plain open() of a named pipe waits for
// a writer, and of some devices for the device, before anything can check what was opened; a
// user may name either (or a bundle path may point at one). Such inputs are refused as if they
// could not be opened.
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A descriptor (close-on-exec, blocking reads) on a regular file, or -1 with errno set:
// EINVAL for anything that is not a regular file.
int OpenRegularFile(const std::string& path);

// The same as a stdio stream for binary reading; null on failure.
std::FILE* OpenRegularFileStream(const std::string& path);

// The whole of a regular file of at most maxBytes (what a shorter read gave, if it was cut
// while read); false when it cannot be opened, is not a regular file or is larger, with errno
// telling which (EFBIG: larger).
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* bytes);

// Which file a path names (links followed), to tell later whether it still names that one.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;  // false when the path named nothing
};
FileIdentity IdentityOf(const std::string& path);
// Both known and the same file.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace platform
