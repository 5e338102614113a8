// The README's examples of running one group of tests select tests: a name that matches none
// runs nothing and still exits 0, so an example that drifted from the tests' names would go
// unnoticed by whoever follows it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;

// The commands of the README's block of test-selection examples, comments cut off.
std::vector<std::string> SelectionExamples() {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(std::string(CLIPORA_SOURCE_DIR) + "/README.md");
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> commands;
    std::string line;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line.rfind("One test group or case", 0) == 0) inBlock = true;
        if (!inBlock) continue;
        if (line.rfind("    ", 0) == 0) {
            std::string command = line.substr(4, line.find(" #") == std::string::npos ? std::string::npos : line.find(" #") - 4);
            command.erase(command.find_last_not_of(' ') + 1);
            commands.push_back(command);
        } else if (!commands.empty()) {
            break;  // the block ended
        }
    }
    return commands;
}

// How many tests the example selects, run from the source tree on this build (listed, not run).
int SelectedTests(std::string command, std::string* output) {
    const std::string build = std::string(CLIPORA_BINARY_DIR);
    for (size_t at = command.find("--test-dir build"); at != std::string::npos; at = command.find("--test-dir build"))
        command.replace(at, 16, "--test-dir " + testsupport::ShellQuote(build));
    for (size_t at = command.find(" build/"); at != std::string::npos; at = command.find(" build/", at + 1))
        command.replace(at + 1, 6, build + "/");
    if (command.rfind("build/", 0) == 0) command.replace(0, 6, build + "/");
    const bool ctest = command.rfind("ctest ", 0) == 0;
    command += ctest ? " -N" : " --gtest_list_tests";
    if (RunCommand("cd " + testsupport::ShellQuote(CLIPORA_SOURCE_DIR) + " && " + command + " 2>&1", output) != 0)
        return -1;
    std::smatch m;
    if (ctest) return std::regex_search(*output, m, std::regex("Total Tests: ([0-9]+)")) ? std::stoi(m[1]) : -1;
    // gtest lists each case indented under its group.
    int cases = 0;
    std::istringstream listed(*output);
    for (std::string line; std::getline(listed, line);)
        if (line.rfind("  ", 0) == 0) ++cases;
    return cases;
}

TEST(Readme, TestSelectionExamplesSelectTests) {
    const std::vector<std::string> examples = SelectionExamples();
    ASSERT_GE(examples.size(), 3u);
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        std::string output;
        EXPECT_GT(SelectedTests(example, &output), 0) << output;
    }
}

// The count above is what it seems: a name that matches nothing selects nothing.
TEST(Readme, ANameThatMatchesNothingSelectsNoTest) {
    std::string output;
    EXPECT_EQ(SelectedTests("ctest --test-dir build -R 'NoSuchGroupOfTests'", &output), 0) << output;
    EXPECT_EQ(SelectedTests("build/tests/recording/recording_tests --gtest_filter='NoSuchGroupOfTests*'", &output), 0)
        << output;
}

}  // namespace
