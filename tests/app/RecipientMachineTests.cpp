// A bundle as its recipient meets it: copied into a machine that has only a desktop's base
// (scripts/desktop-root) of Debian 11, 12 or 13 or Ubuntu 22.04 and started there, drawing on this
// test's private X server. The window comes up, the recording plays, and -e gives back
// byte-identical files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Wait(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The oldest Debian the player is built for, the one it is built on, and the newest; and the
// oldest Ubuntu, whose libraries differ from Debian's in places (libjpeg.so.8, not .62).
struct Release {
    const char* suite;
    const char* name;
};
void PrintTo(const Release& release, std::ostream* out) { *out << release.name; }
const Release kReleases[] = {
    {"bullseye", "Debian11"}, {"bookworm", "Debian12"}, {"trixie", "Debian13"}, {"jammy", "Ubuntu2204"}};

class RecipientMachine : public ::testing::TestWithParam<Release> {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (debootstrap, chroot and bind mounts build and enter the "
                            "desktop-base machine); CI runs it as root";
        const std::string build = CLIPORA_BINARY_DIR;
        root = build + "/desktop-roots/" + GetParam().suite;
        // One build of the machine for every test process that wants it; later runs find it.
        RunCommand("mkdir -p " + ShellQuote(build + "/desktop-roots"));
        const int built = RunCommand("flock " + ShellQuote(root + ".lock") + " bash " +
                                     ShellQuote(std::string(CLIPORA_SOURCE_DIR) + "/scripts/desktop-root") +
                                     " --suite " + GetParam().suite + " " + ShellQuote(root));
        if (built == 77)
            GTEST_SKIP() << "the mirror cannot be reached to build the desktop-base machine of " << GetParam().name;
        ASSERT_EQ(built, 0) << "the desktop-base machine could not be built (see " << root << ".log)";
        char pattern[] = "/tmp/recipient.XXXXXX";
        std::string inRoot = root + pattern;
        std::vector<char> buffer(inRoot.begin(), inRoot.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        home = buffer.data() + root.size();
    }
    void TearDown() override {
        if (!home.empty()) RunCommand("rm -rf " + ShellQuote(root + home));
    }

    // A shell command that runs `command` inside the machine as its user would, on this display;
    // `hidden`: a folder of the machine shown empty to it; `libraries`: a folder of the machine
    // shown to it as its folder of libraries.
    std::string Inside(const std::string& command, const std::string& hidden = "",
                       const std::string& libraries = "") const {
        const char* display = std::getenv("DISPLAY");
        const std::string r = ShellQuote(root);
        std::string mounts = "mount --bind /proc " + r + "/proc && mount --rbind /dev " + r +
                             "/dev && mkdir -p " + r + "/tmp/.X11-unix && mount --bind /tmp/.X11-unix " + r +
                             "/tmp/.X11-unix && ";
        if (!hidden.empty()) mounts += "mount -t tmpfs none " + ShellQuote(root + hidden) + " && ";
        if (!libraries.empty())
            mounts += "mount --bind " + ShellQuote(root + libraries) + " " + ShellQuote(root + kLibraryFolder) + " && ";
        const std::string env = "env -i PATH=/usr/bin:/bin HOME=" + home + " TMPDIR=" + home +
                                " LANG=C.UTF-8 DISPLAY=" + (display ? display : "") + " CLIPORA_TRACE=1 ";
        // A mount namespace of its own: the mounts go away with the last process in it.
        return "unshare --mount --propagation private sh -c " +
               ShellQuote(mounts + "cd / && exec chroot " + r + " sh -c " +
                          ShellQuote("cd " + home + " && exec " + env + command));
    }

    // Runs a shell command in a process group of its own, standard error into `log`.
    static pid_t Launch(const std::string& command, const std::string& log) {
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", (command + " 2>" + ShellQuote(log) + " >/dev/null").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Whether the player (CLIPORA_TRACE on) painted its first picture within a minute.
    static bool ShowsAPicture(const std::string& log) {
        for (int i = 0; i < 600; ++i) {
            if (ReadText(log).find("first picture painted") != std::string::npos) return true;
            Wait(100);
        }
        return false;
    }

    // Ends a launched group as a logout would (SIGTERM), by force after ten seconds.
    struct Stop {
        pid_t pid;
        int status = -1;
        void Now() {
            if (pid <= 0) return;
            kill(-pid, SIGTERM);
            int i = 0;
            while (i++ < 100 && waitpid(pid, &status, WNOHANG) == 0) usleep(100000);
            if (i > 100) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            pid = 0;
        }
        ~Stop() { Now(); }
    };

    // A bundle of a recording of one camera with sound, as `bundle` in the user's home; the
    // recording's files in `dir`.
    void CombineBundle(const testsupport::TempDir& dir) const {
        ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                             ShellQuote(dir.file("rec.ps")) + " --video 0:mpeg4 --audio 16 --duration 10"),
                  0);
        ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("app/clipora")) + " -c -i " +
                             ShellQuote(dir.file("rec.ps")) + " -o " + ShellQuote(root + home + "/bundle")),
                  0);
    }

    // The machine's libraries (its /lib is a link to /usr/lib).
    static constexpr const char* kLibraryFolder = "/usr/lib/x86_64-linux-gnu";

    std::string root, home;
};

// The player's main window as the X server lists it (the largest of the top-level windows of the
// program named `program`): position and size, or empty; its id into *id.
Box PlayerWindow(const std::string& program, unsigned long* id) {
    std::string out;
    RunCommand("xwininfo -root -children 2>/dev/null", &out);
    std::istringstream lines(out);
    Box found;
    for (std::string line; std::getline(lines, line);) {
        // 0x20001e "Title": ("bundle" "Bundle")  720x451+0+0  +0+0
        if (line.find("(\"" + program + "\"") == std::string::npos) continue;
        int w = 0, h = 0, x = 0, y = 0;
        const size_t at = line.find(")  ");
        if (at != std::string::npos && sscanf(line.c_str() + at + 3, "%dx%d+%d+%d", &w, &h, &x, &y) == 4 &&
            w * h > found.width * found.height) {
            found = Box{x, y, w, h};
            *id = std::stoul(line, nullptr, 16);
        }
    }
    return found.width > 100 ? found : Box();
}

// The pixels of a part of the screen.
std::vector<unsigned long> Grab(Display* display, const Box& r) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// Pixels that differ between two grabs of the same place.
int Changed(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

TEST_P(RecipientMachine, BundlePlaysThereAndExtractsItsRecording) {
    testsupport::TempDir dir;
    const std::string tool = ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording"));
    // Every codec the player decodes through the library it carries, one camera each.
    ASSERT_EQ(RunCommand(tool + " --quiet --out " + ShellQuote(dir.file("rec.ps")) +
                         " --video 0:mpeg4 --video 1:h264 --video 2:mjpeg --video 3:mpeg2 --video 4:h263"
                         " --video 5:mpeg1 --audio 16:aac --duration 30 --fps 10"),
              0);
    // Its view settings lay the six cameras out three across and two down.
    std::string xml = "<?xml version=\"1.0\"?>\n<Norv><View><Layout Rows=\"3\" Cols=\"2\">";
    for (int i = 0; i < 6; ++i)
        xml += "<Item X=\"" + std::to_string(i % 3) + "\" Y=\"" + std::to_string(i / 3) + "\" Width=\"1\" Height=\"1\"/>";
    xml += "</Layout>";
    for (int i = 0; i < 6; ++i)
        xml += "<Position Number=\"" + std::to_string(i) + "\" Channel=\"" + std::to_string(i) + "\"/>";
    xml += "</View></Norv>\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("rec.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
    const std::string bundle = root + home + "/bundle";
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(testsupport::BuiltTool("app/clipora")) +
                         " -c -i rec.ps -o " + ShellQuote(bundle)),
              0);

    // Started as the recipient starts it, with no argument: it opens the recording it carries.
    const std::string log = root + home + "/stderr";
    const pid_t pid = Launch(Inside("./bundle"), log);
    ASSERT_GT(pid, 0);
    Stop stop{pid};
    ASSERT_TRUE(ShowsAPicture(log)) << "no picture within a minute; its standard error:\n" << ReadText(log);
    unsigned long id = 0;
    const Box window = PlayerWindow("bundle", &id);
    ASSERT_GT(window.width, 0) << "the player's window is not on the screen";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    // The pane panel, right of the camera tree, between the tool bar and the transport strip.
    const Box panel{window.x + window.width * 29 / 100, window.y + window.height * 17 / 100,
                    window.width * 71 / 100 - 2, window.height * 83 / 100 - 46};
    // Paused at its first frame: nothing moves until Play.
    Wait(500);
    const std::vector<unsigned long> paused = Grab(display, panel);
    Wait(700);
    EXPECT_EQ(Changed(paused, Grab(display, panel)), 0);
    // There is no window manager to give it the keyboard on a click: the focus is given as one
    // would, then Space plays.
    XSetInputFocus(display, id, RevertToParent, CurrentTime);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XSync(display, False);
    // Every picture shows its frame number as blocks of a quarter of its width: each of the six
    // panes (three across, two down, centred in the panel) changes by whole blocks from frame to
    // frame while the recording plays, which takes every decoder the player carries; the time
    // text alone changes far fewer pixels.
    std::vector<int> moving(6, 0);
    std::vector<unsigned long> last = paused;
    // Until every pane has moved five times; a loaded machine may play slowly, a minute bounds it.
    for (int i = 0; i < 400 && *std::min_element(moving.begin(), moving.end()) < 5; ++i) {
        Wait(150);
        const std::vector<unsigned long> now = Grab(display, panel);
        ASSERT_EQ(now.size(), last.size());
        std::vector<int> changed(6, 0);
        for (int y = 0; y < panel.height; ++y)
            for (int x = 0; x < panel.width; ++x) {
                const size_t at = size_t(y) * panel.width + x;
                if (now[at] != last[at]) ++changed[(y * 2 / panel.height) * 3 + x * 3 / panel.width];
            }
        for (int pane = 0; pane < 6; ++pane) moving[pane] += changed[pane] > 700;
        last = now;
    }
    XCloseDisplay(display);
    for (int pane = 0; pane < 6; ++pane)
        EXPECT_GE(moving[pane], 5) << "pane " << pane << " does not play; the player's standard error:\n"
                                    << ReadText(log);

    // Extracted inside the machine, beside the running player: the very files combined.
    ASSERT_EQ(RunCommand(Inside("./bundle -e -o copy.ps")), 0);
    for (const char* ext : {".ps", ".psi", ".xml"}) {
        const std::vector<uint8_t> original = ReadFileBytes(dir.file(std::string("rec") + ext));
        EXPECT_FALSE(original.empty()) << ext;
        EXPECT_EQ(ReadFileBytes(root + home + "/copy" + ext), original) << ext;
    }
}

// A machine whose ALSA has no configuration (its data files not installed): the player shows its
// pictures without sound, and leaves nothing behind when it ends.
TEST_P(RecipientMachine, PlaysWithoutAlsaDataFiles) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CombineBundle(dir));
    const std::string log = root + home + "/stderr";
    // Its shell notes its number and, once it ends, its exit status.
    Stop stop{Launch(Inside("sh -c " + ShellQuote("./bundle & echo $! >player.pid; wait $!; echo $? >player.status"),
                            "/usr/share/alsa"),
                     log)};
    ASSERT_GT(stop.pid, 0);
    EXPECT_TRUE(ShowsAPicture(log)) << "its standard error:\n" << ReadText(log);
    // Told to end as a logout tells it.
    const int player = std::atoi(ReadText(root + home + "/player.pid").c_str());
    ASSERT_GT(player, 0);
    kill(player, SIGTERM);
    for (int i = 0; i < 100 && stop.pid > 0; ++i) {
        if (waitpid(stop.pid, &stop.status, WNOHANG) == stop.pid) stop.pid = 0;
        Wait(100);
    }
    EXPECT_EQ(ReadText(root + home + "/player.status"), "0\n") << ReadText(log);
    std::string left;
    RunCommand("cd " + ShellQuote(root + home) + " && ls -d *.dir 2>/dev/null", &left);
    EXPECT_EQ(left, "") << "its private folder is left behind";
}

// Top-level windows of the program named `program` whose title ends with `ending`.
int WindowsTitled(const std::string& program, const std::string& ending) {
    std::string out;
    RunCommand("xwininfo -root -children 2>/dev/null", &out);
    std::istringstream lines(out);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // 0x20001e "Clipora Warning": ("bundle" "Bundle")  400x150+0+0  +0+0
        const size_t title = line.find(" \""), end = line.find("\": (\"" + program + "\"");
        if (title != std::string::npos && end != std::string::npos && end >= title + 2 + ending.size() &&
            line.compare(end - ending.size(), ending.size(), ending) == 0)
            ++count;
    }
    return count;
}

// A machine without GL's library or ALSA's (a desktop without a graphics stack, a server with a
// remote display, one without sound): the bundle starts all the same, shows its pictures (GL is
// not needed for them) and says, for ALSA, that sound is unavailable and which library is
// missing; -e extracts the very files combined.
TEST_P(RecipientMachine, WithoutGLOrALSAPlaysAndExtracts) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CombineBundle(dir));
    for (const std::string library : {"libGL.so.1", "libasound.so.2"}) {
        SCOPED_TRACE(library);
        // The machine's libraries but that one (and the file it links to), as links to the same files.
        const std::string libraries = home + "/libraries";
        ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(root + libraries) + " && cp -al " + ShellQuote(root + kLibraryFolder) +
                             " " + ShellQuote(root + libraries) + " && rm -f " + ShellQuote(root + libraries) + "/" +
                             library + "*"),
                  0);
        std::string left;
        RunCommand("ls " + ShellQuote(root + libraries) + " | grep -c '^libgtk-3.so.0$'; ls " +
                       ShellQuote(root + libraries) + " | grep -c " + ShellQuote("^" + library),
                   &left);
        ASSERT_EQ(left, "1\n0\n");

        const std::string log = root + home + "/stderr-" + library;
        Stop stop{Launch(Inside("./bundle", "", libraries), log)};
        ASSERT_GT(stop.pid, 0);
        EXPECT_TRUE(ShowsAPicture(log)) << "its standard error:\n" << ReadText(log);
        if (library == "libasound.so.2") {
            EXPECT_NE(ReadText(log).find("ALSA: libasound.so.2: cannot open shared object file"), std::string::npos)
                << ReadText(log);
            bool warned = false;
            for (int i = 0; i < 300 && !warned; ++i) {
                warned = WindowsTitled("bundle", " Warning") == 1;
                if (!warned) Wait(100);
            }
            EXPECT_TRUE(warned) << "no warning on the screen";
        } else {
            EXPECT_EQ(WindowsTitled("bundle", " Warning"), 0);
        }
        stop.Now();

        ASSERT_EQ(RunCommand(Inside("./bundle -e -o copy.ps", "", libraries)), 0);
        for (const char* ext : {".ps", ".psi"}) {
            const std::vector<uint8_t> original = ReadFileBytes(dir.file(std::string("rec") + ext));
            EXPECT_FALSE(original.empty()) << ext;
            EXPECT_EQ(ReadFileBytes(root + home + "/copy" + ext), original) << ext;
        }
        RunCommand("rm -f " + ShellQuote(root + home) + "/copy.*");
    }
}

// The list the quick check (PortableImageTests) holds the program to is on each machine.
TEST_P(RecipientMachine, DesktopBaseListIsTheMachines) {
    std::string out;
    ASSERT_EQ(RunCommand("bash " + ShellQuote(std::string(CLIPORA_SOURCE_DIR) + "/scripts/desktop-root") +
                             " --sonames " + ShellQuote(root),
                         &out),
              0);
    std::set<std::string> machine;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) machine.insert(line);
    std::ifstream listed(std::string(CLIPORA_SOURCE_DIR) + "/tests/app/desktop-base.sonames");
    int count = 0;
    for (std::string line; std::getline(listed, line); ++count)
        EXPECT_TRUE(machine.count(line)) << line << " is listed but not on the machine";
    EXPECT_GT(count, 100);
}

INSTANTIATE_TEST_SUITE_P(Releases, RecipientMachine, ::testing::ValuesIn(kReleases),
                         [](const ::testing::TestParamInfo<Release>& info) { return info.param.name; });

// The sound library the player carries looks for ALSA's devices only, but ALSA's own JACK device
// (where the machine has one) loads JACK, which would print pages on a terminal without a server.
TEST(PortablePlayer, StartsWithoutPrintingAnything) {
    testsupport::TempDir dir;
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(dir.file("rec.ps")) + " --video 0:mpeg4 --audio 16 --duration 5"),
              0);
    const std::string player = testsupport::BuiltTool("app/clipora");
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", dir.path().c_str(), 1);
        if (freopen(dir.file("stderr").c_str(), "w", stderr))
            execl(player.c_str(), "clipora", dir.file("rec.ps").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    unsigned long id = 0;
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
        Wait(100);
        shown = PlayerWindow("clipora", &id).width > 0;
    }
    Wait(2000);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadText(dir.file("stderr")), "");
}


// ALSA_CONFIG_PATH naming a missing or an empty file leaves ALSA without a configuration: the
// player comes up without sound (it had ended on an assertion in the sound library, its private
// folder left behind) and, told to end, ends cleanly and removes that folder.
TEST(PortablePlayer, StartsWithoutAnAlsaConfiguration) {
    testsupport::TempDir dir;
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(dir.file("rec.ps")) + " --video 0:mpeg4 --audio 16 --duration 5"),
              0);
    std::ofstream(dir.file("empty.conf")).flush();
    const std::string player = testsupport::BuiltTool("app/clipora");
    for (const std::string& config : {dir.file("missing.conf"), dir.file("empty.conf")}) {
        SCOPED_TRACE(config);
        const std::string tmp = dir.file("tmp");
        ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(tmp) + " && mkdir " + ShellQuote(tmp)), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            setenv("CLIPORA_TRACE", "1", 1);
            if (freopen(dir.file("stderr").c_str(), "w", stderr))
                execl(player.c_str(), "clipora", dir.file("rec.ps").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        bool shown = false;
        for (int i = 0; i < 300 && !shown; ++i) {
            Wait(100);
            shown = ReadText(dir.file("stderr")).find("first picture painted") != std::string::npos;
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(shown) << ReadText(dir.file("stderr"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir.file("stderr"));
        std::string left;
        RunCommand("ls -A " + ShellQuote(tmp), &left);
        EXPECT_EQ(left, "") << "left in its temporary folder";
    }
}

}  // namespace
