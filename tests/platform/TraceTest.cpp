/*
 * Checks that a callback set through SetTraceCapture receives each traced line ending in exactly
 * one newline, and that passing nullptr stops capture.
 */
#include <gtest/gtest.h>

#include "platform/Trace.h"

TEST(Trace, CaptureReceivesLinesWithOneNewline) {
    std::vector<std::string> lines;
    platform::SetTraceCapture([&](const std::string& l) { lines.push_back(l); });
    platform::TraceLine("first");
    platform::TraceLine("second\n");
    platform::SetTraceCapture(nullptr);
    platform::TraceLine("not captured");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "first\n");
    EXPECT_EQ(lines[1], "second\n");
}
