// The parts of the export job that decide per channel: frame rate and output name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "export/ExportJob.h"
#include "recording/PsFile.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ExportJobTest, FrameRateFollowsTheCommonestInterval) {
    struct Case {
        std::map<int64_t, uint32_t> histogram;
        uint32_t rate;
    };
    const Case cases[] = {
        {{{40, 3}, {80, 1}}, 25},   // 40, 40, 80, 40 ms apart
        {{}, 30},                   // a single frame: 33 ms
        {{{67, 5}}, 15},
        {{{33, 2}, {40, 2}}, 30},   // a tie goes to the smaller interval
        {{{-40, 2}, {40, 2}}, 1},   // ... ordered as signed numbers
        {{{2001, 9}}, 1},           // slower than one a second still gives 1
        {{{1, 4}}, 1000},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& [interval, count] : c.histogram) text += std::to_string(interval) + "x" + std::to_string(count) + " ";
        EXPECT_EQ(FrameRateFromIntervals(c.histogram), c.rate) << text;
    }
}

TEST(ExportJobTest, CoveredTimeLeavesOutPausesButNotDroppedFrames) {
    struct Case {
        std::map<int64_t, uint32_t> histogram;
        int64_t covered;
    };
    const Case cases[] = {
        {{}, 0},
        {{{40, 99}}, 4000},                            // 100 frames at 25 per second
        {{{40, 95}, {80, 2}, {120, 1}}, 4120},         // frames dropped: still recorded time
        {{{40, 98}, {4000, 1}}, 4000},                 // a 4 s pause in recording counts as one frame
        {{{40, 98}, {2000, 1}}, 5960},                 // 2 s is not yet a pause
        {{{1000, 5}, {9000, 1}}, 15000},               // at 1 per second, 10 intervals make a pause
        {{{1000, 5}, {11000, 1}}, 7000},
        {{{40, 98}, {-3000, 1}}, 3960},                // a clock stepping back adds nothing
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& [interval, count] : c.histogram) text += std::to_string(interval) + "x" + std::to_string(count) + " ";
        EXPECT_EQ(CoveredMilliseconds(c.histogram), c.covered) << text;
    }
}

TEST(ExportJobTest, ChannelNamesBecomeFileNames) {
    struct Case {
        const char* name;
        unsigned channel;
        const char* expected;
    };
    const Case cases[] = {
        {"Gate: east", 0, "clip - Gate  east"},
        {"clip", 3, "clip"},                      // named like the chosen file: the file itself
        {"Clip", 3, "clip - Clip"},               // compared case-sensitively
        {"??", 1, "clip -   "},                   // blanks are a name, not an empty one
        {"", 6, "clip - Channel 7"},
        {nullptr, 0, "clip - Channel 1"},
        {"a*b?c\\d/e\"f<g>h|i", 0, "clip - a b c d e f g h i"},
        {"0123456789012345678901234567890123456789", 0, "clip - 01234567890123456789012345678901"},  // 32 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(ExportChannelName("clip", c.name, c.channel), c.expected) << (c.name ? c.name : "null");
}

// Recordings written at known rates: the estimate reads their index times back.
TEST(ExportJobTest, FrameRateEstimateReadsTheIndexTimes) {
    testsupport::TempDir dir;
    struct Case {
        std::string args;
        uint32_t rate;
    };
    const Case cases[] = {
        {"--fps 15 --duration 3 --gap 1:20", 15},  // one long jump does not count
        {"--fps 25 --duration 0.04", 30},          // a single frame
        {"--fps 1 --duration 4", 1},
    };
    for (const Case& c : cases) {
        std::string ps = dir.file("r.ps");
        ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                             ShellQuote(ps) + " --video 0:mjpeg " + c.args),
                  0);
        PsFile reader;
        ASSERT_EQ(reader.OpenStandalone(ps), 0);
        EXPECT_EQ(EstimateFrameRate(reader, 0, reader.GetEntryCount(0)), c.rate) << c.args;
    }
}

}  // namespace
