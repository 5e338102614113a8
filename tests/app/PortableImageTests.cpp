// The built player is what every bundle carries: it and the libraries it carries in its archive
// must need nothing beyond a desktop's base, and its image must stay small enough to hand over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ExecutableImage.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// The sonames of a desktop-base machine (scripts/desktop-root lists them from the machine itself).
std::set<std::string> DesktopBase() {
    std::ifstream in(std::string(CLIPORA_SOURCE_DIR) + "/tests/app/desktop-base.sonames");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

// The libraries an ELF file names as needed, and its search paths.
void DynamicEntries(const std::string& path, std::set<std::string>* needed, std::string* paths) {
    std::string out;
    ASSERT_EQ(RunCommand("readelf -d " + ShellQuote(path), &out), 0) << path;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find('['), close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string value = line.substr(open + 1, close - open - 1);
        if (line.find("(NEEDED)") != std::string::npos) needed->insert(value);
        if (line.find("PATH)") != std::string::npos) *paths += value + " ";
    }
}

// The highest version of each versioned interface (GLIBC, GLIBCXX, ...) the file asks for, as
// numbers: GLIBC_2.31 is {2, 31}.
std::map<std::string, std::vector<int>> HighestVersions(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunCommand("objdump -T " + ShellQuote(path), &out), 0) << path;
    std::map<std::string, std::vector<int>> highest;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // 0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.2.5) memcpy
        const size_t open = line.find('('), close = line.find(')', open);
        if (line.find("*UND*") == std::string::npos || open == std::string::npos || close == std::string::npos)
            continue;
        const std::string tag = line.substr(open + 1, close - open - 1);
        const size_t cut = tag.rfind('_');
        if (cut == std::string::npos) continue;
        std::vector<int> version;
        std::istringstream parts(tag.substr(cut + 1));
        for (std::string part; std::getline(parts, part, '.');) version.push_back(std::atoi(part.c_str()));
        std::vector<int>& best = highest[tag.substr(0, cut)];
        best = std::max(best, version);
    }
    return highest;
}

// The program, and the lens library and D3DX it unpacks from its archive and loads (those of the
// portable build: the ones in its archive).
const char* const kCarried[] = {"app/clipora", "portable/image/app/dewarp.so", "portable/image/app/d3dx9_43.so"};

TEST(PortableImage, NeedsOnlyTheDesktopBase) {
    const std::set<std::string> base = DesktopBase();
    ASSERT_GT(base.size(), 100u) << "the desktop-base list is missing or cut short";
    ASSERT_TRUE(base.count("libgtk-3.so.0") && base.count("libc.so.6"));
    for (const char* file : kCarried) {
        std::set<std::string> needed;
        std::string paths;
        DynamicEntries(testsupport::BuiltTool(file), &needed, &paths);
        EXPECT_FALSE(needed.empty()) << file;
        for (const std::string& name : needed) EXPECT_TRUE(base.count(name)) << file << " needs " << name;
        // Debian 11's libstdc++ is older than the compiler's: the compiler's is linked in.
        EXPECT_FALSE(needed.count("libstdc++.so.6") || needed.count("libgcc_s.so.1")) << file;
        // GL and ALSA are loaded when first needed: a machine without them still runs the player
        // (and extracts its recording).
        for (const char* loadedLater : {"libGL.so.1", "libGLX.so.0", "libOpenGL.so.0", "libasound.so.2"})
            EXPECT_FALSE(needed.count(loadedLater)) << file << " needs " << loadedLater << " to start";
        // A search path into this machine's folders would find nothing on the recipient's.
        if (std::string(file) == "app/clipora") EXPECT_EQ(paths, "") << file;
    }
}

// Debian 11 has glibc 2.31: nothing may ask for a newer symbol version of the C library, and none
// of libstdc++'s or libgcc's, which are linked in.
TEST(PortableImage, AsksForNothingNewerThanDebian11Has) {
    for (const char* file : kCarried) {
        const std::map<std::string, std::vector<int>> highest = HighestVersions(testsupport::BuiltTool(file));
        ASSERT_TRUE(highest.count("GLIBC")) << file;
        EXPECT_LE(highest.at("GLIBC"), (std::vector<int>{2, 31})) << file;
        for (const char* linkedIn : {"GLIBCXX", "CXXABI", "GCC"})
            EXPECT_FALSE(highest.count(linkedIn)) << file << " asks the system for " << linkedIn;
    }
}

TEST(PortableImage, PlayerPartFitsTheBundleBudget) {
    uint64_t end = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(testsupport::BuiltTool("app/clipora"), &end));
    EXPECT_LE(end, 20u << 20);
    // Debug information lives beside the program, not in what a bundle copies.
    std::string out;
    ASSERT_EQ(RunCommand("readelf -S -W " + ShellQuote(testsupport::BuiltTool("app/clipora")), &out), 0);
    EXPECT_EQ(out.find(".debug_info"), std::string::npos);
    EXPECT_NE(out.find(".gnu_debuglink"), std::string::npos);
}

}  // namespace
