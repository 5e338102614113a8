#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace {

// Whether a child can have mounts of its own: not in a chroot whose root is no mount point.
bool PrivateMountsPossible() {
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a child process: mounts `dir` noexec in a mount namespace of its own, copies the two
// libraries there and loads them twice, saying on stderr how each load went.
[[noreturn]] void LoadFromNoexecFolder(const std::string& lens, const std::string& d3dx, const std::string& dir) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", dir.c_str(), "tmpfs", MS_NOEXEC, "mode=0700") != 0 ||
        testsupport::RunCommand("cp " + testsupport::ShellQuote(lens) + " " + testsupport::ShellQuote(d3dx) + " " +
                                testsupport::ShellQuote(dir)) != 0) {
        fprintf(stderr, "no noexec folder\n");
        std::exit(2);
    }
    const std::string inLens = dir + "/dewarp.so", inD3dx = dir + "/d3dx9_43.so";
    void* plain = dlopen(inLens.c_str(), RTLD_NOW | RTLD_LOCAL);
    fprintf(stderr, "plain load %s\n", plain ? "maps code" : "refused");
    for (int round = 0; round < 2; ++round) {
        platform::LibraryHandle first = platform::SafeLoadLibrary((round ? inD3dx : inLens).c_str());
        platform::LibraryHandle second = platform::SafeLoadLibrary((round ? inLens : inD3dx).c_str());
        platform::LibraryHandle lensLibrary = round ? second : first;
        platform::LibraryHandle d3dxLibrary = round ? first : second;
        void* loaded = platform::SafeGetProcAddress(lensLibrary, "DewarperLoaded");
        void* buffer = platform::SafeGetProcAddress(d3dxLibrary, "D3DXCreateBuffer");
        const bool own = loaded && buffer && platform::IsAddressInLibrary(lensLibrary, loaded) &&
                         platform::IsAddressInLibrary(d3dxLibrary, buffer) &&
                         !platform::SafeGetProcAddress(lensLibrary, "D3DXCreateBuffer");
        // Its code runs: the first lens kind is always there.
        const bool runs = loaded && reinterpret_cast<bool (*)(int)>(loaded)(0);
        fprintf(stderr, "round %d: %s, %s\n", round, own ? "each itself" : "mixed up or missing",
                runs ? "runs" : "does not run");
        platform::SafeFreeLibrary(first);
        platform::SafeFreeLibrary(second);
    }
    std::exit(0);
}

}  // namespace

// The program unpacks the lens library and D3DX into its temporary folder and loads them from
// there; a hardened system mounts that folder noexec, where the loader may read a library but not
// map its code. Both load all the same, each as itself, also when loaded again after a release
// (in the other order, so that the second takes the first one's place).
TEST(DynamicLibrary, LoadsFromAFolderThatRefusesToRunCode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a folder noexec; CI runs it as root";
    if (!PrivateMountsPossible()) GTEST_SKIP() << "no mount namespace of its own can be made here (a chroot?)";
    testsupport::TempDir dir;
    EXPECT_EXIT(LoadFromNoexecFolder(testsupport::BuiltTool("app/dewarp.so"), testsupport::BuiltTool("app/d3dx9_43.so"),
                                     dir.path()),
                ::testing::ExitedWithCode(0), "plain load refused\nround 0: each itself, runs\nround 1: each itself, runs\n");
}

// The library the loader could not find, from its words in any language: a bare name is one it
// looked for everywhere; a path is one it found and could not use.
TEST(MissingLibrary, IsTheBareNameTheLoaderLookedFor) {
    const struct {
        const char* error;
        const char* missing;
    } cases[] = {
        {"libGL.so.1: cannot open shared object file: No such file or directory", "libGL.so.1"},
        // A library it needs, not the one asked for.
        {"libGLdispatch.so.0: cannot open shared object file: No such file or directory", "libGLdispatch.so.0"},
        {"libasound.so.2: Kann die Shared-Object-Datei nicht öffnen: Datei oder Verzeichnis nicht gefunden",
         "libasound.so.2"},
        {"libfoo.so: cannot open shared object file: No such file or directory", "libfoo.so"},
        {"/usr/lib/x86_64-linux-gnu/libGL.so.1: wrong ELF class: ELFCLASS32", ""},
        {"/lib/x86_64-linux-gnu/libasound.so.2: version `ALSA_0.9' not found (required by x)", ""},
        {"/tmp/libGL.so.1: cannot open shared object file: No such file or directory", ""},
        {"libGL.so.1x: cannot open shared object file", ""},
        {"cannot open shared object file: No such file or directory", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::MissingLibraryIn(c.error), c.missing) << c.error;
}
