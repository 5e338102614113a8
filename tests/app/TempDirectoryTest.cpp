/*
 * Checks that MakePrivateTempDirectory makes a new folder under TMPDIR with mode 0700, named from
 * the program path without its directory or extension, and that each call gives a different
 * folder. It also checks that a failed call leaves errno set so FileWriteProblem can tell a file
 * in the way from a missing parent. RemoveDirectoryTree must delete symbolic links rather than
 * what they point to, and must return false for a tree it cannot empty. TmpdirOverride points
 * TMPDIR at a test folder for one scope and restores the earlier value, or its absence, when it is
 * destroyed.
 */
#include "app/TempDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "playback/FileNames.h"
#include "support/TestSupport.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    // lstat rather than stat, so a link counts as present even when it dangles, and a removed link
    // counts as gone even while its target remains.
    return lstat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class TmpdirOverride {
public:
    explicit TmpdirOverride(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        // Kept apart from m_old so the destructor can unset TMPDIR again instead of leaving it set
        // to an empty string.
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpdirOverride() {
        if (m_had) setenv("TMPDIR", m_old.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(PrivateTempDirectory, IsNamedAfterTheProgramAndPrivate) {
    testsupport::TempDir tmp;
    TmpdirOverride env(tmp.path());
    std::string dir = MakePrivateTempDirectory("/opt/bin/Player.exe");
    ASSERT_FALSE(dir.empty());
    // rfind with position 0 is a prefix test: "/opt/bin/Player.exe" must give "<tmp>/Player-…",
    // without the directory and without ".exe".
    EXPECT_EQ(dir.rfind(tmp.path() + "/Player-", 0), 0u) << dir;
    EXPECT_EQ(dir.substr(dir.size() - 4), ".dir");
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the permission bits are compared, so the file-type bits in st_mode do not matter here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string second = MakePrivateTempDirectory("/opt/bin/Player.exe");
    EXPECT_NE(second, dir);
    EXPECT_TRUE(RemoveDirectoryTree(dir));
    EXPECT_TRUE(RemoveDirectoryTree(second));
    EXPECT_FALSE(Exists(dir));
}

// What start-up says when the folder cannot be made comes from the failure itself: TMPDIR
// naming a file is not a missing folder.
TEST(PrivateTempDirectory, FailureSaysWhyTheFolderCannotBeMade) {
    testsupport::TempDir tmp;
    Touch(tmp.file("plain"));
    const struct {
        std::string tmpdir;
        const char* reason;
    } cases[] = {
        {tmp.file("plain"), "not a directory"},
        {tmp.file("gone/tmp"), "folder missing"},
    };
    for (const auto& c : cases) {
        TmpdirOverride env(c.tmpdir);
        // Cleared so that a value left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(MakePrivateTempDirectory("/opt/bin/Player"), "") << c.tmpdir;
        // Copied at once, because the EXPECT_EQ machinery and FileWriteProblem's own work may
        // change errno before it is read.
        const int error = errno;
        EXPECT_EQ(FileWriteProblem(error), c.reason) << c.tmpdir;
    }
}

TEST(PrivateTempDirectory, RemovalNeverFollowsLinks) {
    testsupport::TempDir tmp;
    std::string outside = tmp.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    Touch(outside + "/keep.txt");
    Touch(tmp.file("keep-file"));

    std::string tree = tmp.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/de").c_str(), 0700), 0);
    Touch(tree + "/de/clipora.mo");
    Touch(tree + "/.hidden");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("keep-file").c_str(), (tree + "/de/link-to-file").c_str()), 0);
    // A dangling link must be removed like any other entry, even though nothing exists at its
    // target.
    ASSERT_EQ(symlink("/nonexistent", (tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(RemoveDirectoryTree(tree));
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_TRUE(Exists(tmp.file("keep-file")));
}

TEST(PrivateTempDirectory, RemovingALinkToADirectoryRemovesOnlyTheLink) {
    testsupport::TempDir tmp;
    std::string target = tmp.file("target");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    Touch(target + "/data");
    ASSERT_EQ(symlink(target.c_str(), tmp.file("link").c_str()), 0);
    EXPECT_TRUE(RemoveDirectoryTree(tmp.file("link")));
    EXPECT_FALSE(Exists(tmp.file("link")));
    EXPECT_TRUE(Exists(target + "/data"));
}

TEST(PrivateTempDirectory, ReportsATreeItCannotEmpty) {
    // Root can unlink files in a directory without write permission, so the failure this test
    // needs would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    testsupport::TempDir tmp;
    std::string tree = tmp.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/locked").c_str(), 0700), 0);
    Touch(tree + "/locked/file");
    // Mode 0500 takes away write permission on the folder, so the file inside cannot be unlinked
    // and the removal must fail.
    ASSERT_EQ(chmod((tree + "/locked").c_str(), 0500), 0);
    EXPECT_FALSE(RemoveDirectoryTree(tree));
    // Write permission is given back so the same call can now empty the tree, and the temporary
    // folder can be cleaned up.
    chmod((tree + "/locked").c_str(), 0700);
    EXPECT_TRUE(RemoveDirectoryTree(tree));
}

}  // namespace
