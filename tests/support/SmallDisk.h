#pragma once
// A small file system of its own for tests of full disks: a tmpfs mounted over a folder in this
// process's private mount namespace (needs root, as CI runs); where that cannot be, why not.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(const std::string& at, size_t bytes) : m_at(at) {
        if (unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("making / private: ") + strerror(errno);
        } else if (mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
            m_why = std::string("mount tmpfs: ") + strerror(errno);
        } else {
            m_mounted = true;
        }
    }
    ~SmallDisk() {
        if (m_mounted) umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::string& WhyNot() const { return m_why; }

private:
    std::string m_at;
    bool m_mounted = false;
    std::string m_why;
};

// Fills the file system holding folder to its last byte.
inline void FillUp(const std::string& folder) {
    std::FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    std::fclose(std::fopen((folder + "/probe").c_str(), "wb"));  // an empty file still fits
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u);
    unlink((folder + "/probe").c_str());
}

}  // namespace testsupport
