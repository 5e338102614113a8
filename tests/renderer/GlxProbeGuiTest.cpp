/*
 * Checks that IsGlxUsable accepts the test's own display but refuses two others: a private Xvfb
 * started with GLX disabled, and a display that does not exist. DISPLAY is switched before each
 * call and set back afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "renderer/GLSwapInterval.h"

namespace {

// An X server of our own without the GLX extension, as remote and minimal displays are.
class ServerWithoutGlx {
public:
    // Xvfb writes the display number it picks to descriptor 5 because of -displayfd. If anything
    // fails, m_display stays empty, and the test stops on that.
    ServerWithoutGlx() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            dup2(fds[1], 5);
            execlp("Xvfb", "Xvfb", "-displayfd", "5", "-extension", "GLX", "-nolisten", "tcp", "-screen", "0",
                   "320x240x24", static_cast<char*>(nullptr));
            // If exec fails, the child exits at once and never goes on to run the parent's test
            // code.
            _exit(127);
        }
        close(fds[1]);
        char buffer[16] = {};
        ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        // The trailing newline is dropped and a colon added: "42\n" becomes ":42".
        if (n > 0) m_display = ":" + std::string(buffer, buffer + n - (buffer[n - 1] == '\n' ? 1 : 0));
    }
    ~ServerWithoutGlx() {
        // The server is stopped and reaped only if fork succeeded.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace

TEST(GlxProbe, TellsADisplayWithoutGlxFromOneWithIt) {
    const char* own = getenv("DISPLAY");
    ASSERT_NE(own, nullptr);
    const std::string withGlx = own;
    EXPECT_TRUE(IsGlxUsable());

    ServerWithoutGlx server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    const bool usable = IsGlxUsable();
    // DISPLAY is restored before the expectation, so a failure still leaves later calls on the
    // real display.
    setenv("DISPLAY", withGlx.c_str(), 1);
    EXPECT_FALSE(usable);

    setenv("DISPLAY", ":no-such-display", 1);
    EXPECT_FALSE(IsGlxUsable());
    setenv("DISPLAY", withGlx.c_str(), 1);
}
