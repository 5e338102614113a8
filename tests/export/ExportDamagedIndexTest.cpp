// An export of a recording whose index claims far more frames for a channel than it holds.
#include <gtest/gtest.h>

#include <string>

#include "export/ExportJob.h"
#include "recording/PsFile.h"
#include "recording/PsFormat.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ExportDamagedIndexTest, FrameRateEstimateWalksOnlyTheRealFrames) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("r.ps");
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(ps) + " --video 0:mjpeg --video 1:mjpeg --fps 15 --duration 2"),
              0);
    uint32_t frames = 0;
    {
        PsFile reader;
        ASSERT_EQ(reader.OpenStandalone(ps), 0);
        frames = reader.GetEntryCount(0);
        ASSERT_GT(frames, 10u);
    }
    // Channel 0's record claims 0xFFFFFFF0 entries: iterated, that is hours of failing reads.
    auto psi = testsupport::ReadFileBytes(ps + "i");
    ASSERT_GT(psi.size(), size_t(PSI_HEADER_SIZE + 4));
    PutLE32(psi.data() + PSI_HEADER_SIZE, 0xFFFFFFF0u);
    ASSERT_TRUE(testsupport::WriteFileBytes(ps + "i", psi));

    PsFile reader;
    ASSERT_EQ(reader.OpenStandalone(ps), 0);
    ASSERT_EQ(reader.GetEntryCount(0), frames);
    EXPECT_EQ(EstimateFrameRate(reader, 0, reader.GetEntryCount(0)), 15u);
    const uint16_t both[] = {0, 1};
    EXPECT_EQ(reader.GetEntryCountInSet(2, both), reader.GetEntryCount(PS_CHANNEL_ALL));
}

}  // namespace
