// scripts/install-deps run against stand-ins for apt-get, dpkg-query, id and locale on PATH, so
// that nothing is installed: another package manager holding the lock is waited for, within a
// bound, and said in words.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::ShellQuote;

// What apt-get says when another apt or dpkg holds the lock it needs.
const char* const kLocked =
    "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4321 (unattended-upgr)\n"
    "N: Be aware that removing the lock file is not a solution and may break your system.\n"
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n";

class InstallDeps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0700), 0);
        // Every package installed but mpv; not root, but no sudo either (id says root).
        Tool("dpkg-query", "[ \"${@: -1}\" = mpv ] && exit 1; printf 'install ok installed'");
        Tool("id", "echo 0");
        Tool("locale",
             "for l in ar_EG cs_CZ da_DK de_DE el_GR en_US es_ES fi_FI fr_FR he_IL hu_HU it_IT ja_JP ko_KR nb_NO "
             "nl_NL pl_PL pt_BR pt_PT ru_RU sv_SE tr_TR zh_CN zh_TW; do echo $l.utf8; done");
        // Each run is noted; while the file "locked" holds a number, that many more runs find the
        // lock held; "fails" makes every run fail otherwise.
        Tool("apt-get", "echo \"$*\" >> " + ShellQuote(dir.file("runs")) + "; "
             "n=$(cat " + ShellQuote(dir.file("locked")) + " 2>/dev/null || echo 0); "
             "if [ \"$n\" != 0 ]; then [ \"$n\" != forever ] && echo $((n - 1)) > " + ShellQuote(dir.file("locked")) +
             "; printf '%s' " + ShellQuote(kLocked) + " >&2; exit 100; fi; "
             "if [ -e " + ShellQuote(dir.file("fails")) + " ]; then echo 'E: Unable to locate package mpv' >&2; exit 100; fi");
    }

    void Tool(const std::string& name, const std::string& body) {
        const std::string path = dir.file("bin/" + name);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, Bytes("#!/bin/bash\n" + body + "\n")));
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    // The script's exit status; its standard error into *err.
    int Run(const std::string& waitSeconds, std::string* err) {
        return testsupport::RunCommand("PATH=" + ShellQuote(dir.file("bin")) + ":$PATH INSTALL_DEPS_LOCK_WAIT=" +
                                           waitSeconds + " INSTALL_DEPS_LOCK_POLL=0.05 bash " +
                                           ShellQuote(std::string(CLIPORA_SOURCE_DIR) + "/scripts/install-deps") +
                                           " 2>&1 >/dev/null",
                                       err);
    }
    std::string Runs() {
        const auto bytes = testsupport::ReadFileBytes(dir.file("runs"));
        return {bytes.begin(), bytes.end()};
    }

    testsupport::TempDir dir;
};

}  // namespace

TEST_F(InstallDeps, WaitsForAnotherPackageManagerThenInstalls) {
    struct Case {
        const char* locked;  // runs that find the lock held
        int status;
        std::string runs;  // what apt-get was asked
        std::vector<std::string> said;
    } cases[] = {
        {"0", 0, "update -qq\ninstall -y -qq --no-install-recommends mpv\n", {}},
        // The update waits, then the install; said once.
        {"3", 0,
         "update -qq\nupdate -qq\nupdate -qq\nupdate -qq\ninstall -y -qq --no-install-recommends mpv\n",
         {"install-deps: the package system is locked by process 4321 (unattended-upgr) (a machine's own updates "
          "run at start-up); waiting for it, at most 600 s\n"}},
        // Never let go: the bound ends the wait, saying so; nothing is installed.
        {"forever", 100, "",
         {"waiting for it, at most 1 s\n",
          "install-deps: the package system is still locked by process 4321 (unattended-upgr) after 1 s; run "
          "scripts/install-deps again once it has finished\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locked);
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("locked"), Bytes(c.locked)));
        unlink(dir.file("runs").c_str());
        std::string err;
        const bool forever = std::string(c.locked) == "forever";
        EXPECT_EQ(Run(forever ? "1" : "600", &err), c.status) << err;
        if (forever) {
            EXPECT_EQ(Runs().find("install"), std::string::npos);
            EXPECT_EQ(err.find(kLocked), std::string::npos) << "apt's own words replaced by the script's";
        } else {
            EXPECT_EQ(Runs(), c.runs);
        }
        size_t at = 0;
        for (const std::string& line : c.said) {
            at = err.find(line, at);
            EXPECT_NE(at, std::string::npos) << "missing: " << line << "in:\n" << err;
            if (at == std::string::npos) break;
        }
        if (c.said.size() < 2) {
            EXPECT_EQ(err, c.said.empty() ? "" : c.said[0]);
        }
    }
}

// Any other failure of apt-get ends the run at once, with apt's own words.
TEST_F(InstallDeps, OtherFailuresAreNotWaitedFor) {
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("fails"), {}));
    std::string err;
    EXPECT_NE(Run("600", &err), 0);
    EXPECT_EQ(Runs(), "update -qq\n");
    EXPECT_EQ(err, "E: Unable to locate package mpv\n");
}
