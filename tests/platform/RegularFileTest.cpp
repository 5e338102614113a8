#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "platform/ExecutableImage.h"
#include "platform/RegularFile.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Runs work on another thread. Should it wait on the pipe, a writer is attached to release it
// and the test fails instead of hanging.
void FinishesWithoutWaiting(const std::function<void()>& work, const std::string& pipe) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "waited on the pipe";
    // The reader's open returns once a writer came, even one already gone; its reads then
    // see the end of the data.
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    done.get();
}

// The descriptor, or minus errno.
int OpenWithin(const std::string& path, const std::string& pipe) {
    int result = -1;
    FinishesWithoutWaiting(
        [&] {
            result = platform::OpenRegularFile(path);
            if (result < 0) result = -errno;
        },
        pipe);
    return result;
}

TEST(RegularFile, OnlyRegularFilesOpenAndNothingWaits) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("plain"), {1, 2, 3}));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("pipe").c_str(), dir.file("link-to-pipe").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link-to-plain").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);

    struct Case {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {dir.file("plain"), 0},
        {dir.file("link-to-plain"), 0},
        {dir.file("pipe"), EINVAL},
        {dir.file("link-to-pipe"), EINVAL},
        {dir.file("folder"), EINVAL},
        {"/dev/null", EINVAL},
        {dir.file("missing"), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = OpenWithin(c.path, dir.file("pipe"));
        if (c.error != 0) {
            EXPECT_EQ(fd, -c.error);
            continue;
        }
        ASSERT_GE(fd, 0);
        // Reads behave as usual: the descriptor is blocking again, and not inherited by children.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        unsigned char bytes[4] = {};
        EXPECT_EQ(read(fd, bytes, sizeof bytes), 3);
        EXPECT_EQ(bytes[2], 3);
        close(fd);
    }

    std::FILE* stream = platform::OpenRegularFileStream(dir.file("plain"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 1);
    std::fclose(stream);
    FinishesWithoutWaiting([&] { EXPECT_EQ(platform::OpenRegularFileStream(dir.file("pipe")), nullptr); },
                           dir.file("pipe"));

    // The executable-image reader opens what it is given the same way.
    FinishesWithoutWaiting(
        [&] {
            uint64_t end = 0;
            EXPECT_FALSE(platform::GetExecutableImageEnd(dir.file("pipe"), &end));
        },
        dir.file("pipe"));
}

}  // namespace
