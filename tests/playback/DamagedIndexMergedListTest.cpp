// The merged list over a real recording whose channel records claim far more frames than the
// index holds.
#include <gtest/gtest.h>

#include "playback/MergedFrameList.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "recording/RecordingBuilder.h"
#include "support/TestSupport.h"

TEST(DamagedIndexMergedList, CountsAndWalksOnlyTheRealFrames) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("d.ps");
    rectest::Write(ps, rectest::Sequence({0, 1, 0, 1, 0}));
    auto psi = testsupport::ReadFileBytes(ps + "i");
    for (int c : {0, 1}) PutLE32(psi.data() + PSI_HEADER_SIZE + c * PSI_CHANNEL_RECORD_SIZE, 0xFFFFFFF0u);
    ASSERT_TRUE(testsupport::WriteFileBytes(ps + "i", psi));

    PsFile file;
    ASSERT_EQ(file.OpenStandalone(ps), 0);
    PsFrameSource source(&file);
    MergedFrameList list;
    list.SetSource(&source);
    const uint16_t panes[] = {0, 1};
    list.SetFilter(panes, 2, NO_AUDIO_CHANNEL);
    list.Recount(NO_AUDIO_CHANNEL);
    EXPECT_EQ(list.GetFrameCount(), 5u);
    EXPECT_EQ(list.GetPaneFrameCount(), 5u);

    // Forward from the start every frame is found once, then the walk ends.
    int frames = 0, channel = -1, next = 0;
    while (list.FindNextFrame(uint32_t(next), 1, true, &channel, &next) != INVALID_TIME) {
        EXPECT_EQ(channel, frames % 2) << frames;
        ++frames;
        ASSERT_LE(frames, 5);
    }
    EXPECT_EQ(frames, 5);
}
