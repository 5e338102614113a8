// The built player is what every bundle carries: it and the libraries it carries in its archive
// must need nothing beyond a desktop's base, and its image must stay small enough to hand over.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

TEST(PortableImage, NeedsOnlyTheDesktopBase) {
    const std::set<std::string> base = DesktopBase();
    ASSERT_GT(base.size(), 100u) << "the desktop-base list is missing or cut short";
    ASSERT_TRUE(base.count("libgtk-3.so.0") && base.count("libc.so.6"));
    // The program, and the lens library and D3DX it unpacks from its archive and loads.
    for (const char* file : {"app/clipora", "app/dewarp.so", "app/d3dx9_43.so"}) {
        std::set<std::string> needed;
        std::string paths;
        DynamicEntries(testsupport::BuiltTool(file), &needed, &paths);
        EXPECT_FALSE(needed.empty()) << file;
        for (const std::string& name : needed) EXPECT_TRUE(base.count(name)) << file << " needs " << name;
        // A search path into this machine's folders would find nothing on the recipient's.
        if (std::string(file) == "app/clipora") EXPECT_EQ(paths, "") << file;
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
