#include "app/TempDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string BaseNameWithoutExtension(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string("clipora") : name;
}

// Empties the directory open as dirFd (which it closes), working only relative to open
// descriptors so a link swapped in meanwhile cannot redirect the removal.
bool RemoveContents(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !RemoveContents(child) ||
                unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0)
                ok = false;
        } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? env : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string MakePrivateTempDirectory(const std::string& programPath) {
    std::string folder = TempFolder();
    std::string pattern = folder + "/XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The unique name comes from a file we create and delete again, as the toolkit's temporary
    // names do; mkdir below fails rather than reuse a directory someone else made meanwhile.
    int fd = mkstemp(buffer.data());
    if (fd < 0) return {};
    close(fd);
    std::string tempFile(buffer.data());
    if (unlink(tempFile.c_str()) != 0) return {};
    std::string unique = tempFile.substr(folder.size() + 1);
    std::string path = folder + "/" + BaseNameWithoutExtension(programPath) + "-" + unique + ".dir";
    if (mkdir(path.c_str(), 0700) != 0) return {};
    return path;
}

bool RemoveDirectoryTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (!RemoveContents(fd)) return false;
    return rmdir(path.c_str()) == 0;
}
