// The player on recordings as other writers leave them, made by patching the bytes of
// generated ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/treectrl.h>

#include "GeneratedRecording.h"
#include "recording/PsFormat.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Collects what the player logs while it lives.
class CapturedLog {
public:
    CapturedLog() : m_previous(wxLog::SetActiveTarget(&m_buffer)) {}
    ~CapturedLog() { wxLog::SetActiveTarget(m_previous); }
    std::string Text() const { return m_buffer.GetBuffer().utf8_string(); }

private:
    wxLogBuffer m_buffer;
    wxLog* m_previous;
};

std::vector<std::string> TreeTexts(wxTreeCtrl* tree) {
    std::vector<std::string> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
         i = tree->GetNextChild(tree->GetRootItem(), cookie))
        texts.push_back(tree->GetItemText(i).utf8_string());
    return texts;
}

}  // namespace

// Slot 0 of the stream map all zero, as writers leave unused slots: every camera keeps its
// name, codec and size, and plays.
TEST(ForeignRecordingOnThePlayer, ZeroedFirstMapSlot) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "slot0.ps",
                                           "--quiet --video 1:mpeg4:320x240 --video 2:h264:176x144 --audio 17 "
                                           "--name 1:Gate --name 2:Yard --name 17:Mic");
    ASSERT_FALSE(path.empty());
    auto bytes = ReadFileBytes(path);
    std::memset(bytes.data() + PS_PACK_HEADER_SIZE + 106, 0, PS_ES_ENTRY_SIZE);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    CapturedLog log;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    EXPECT_EQ(TreeTexts(frame->GetCameraTree()), std::vector<std::string>({"Gate", "Yard", "Mic"}));
    EXPECT_EQ(panel->GetPaneChannel(0), 1);
    EXPECT_EQ(panel->GetPaneChannel(1), 2);
    EXPECT_EQ(panel->GetVideoDecoder(1).GetStreamType(), PS_STREAM_MPEG4);
    EXPECT_EQ(panel->GetVideoDecoder(2).GetStreamType(), PS_STREAM_H264);
    EXPECT_EQ(panel->GetAudioDecoder(17).GetStreamType(), PS_STREAM_PCM);
    EXPECT_EQ(ShownFrame(*panel, 1), 0);
    EXPECT_EQ(ShownFrame(*panel, 2), 0);
    panel->GoToFrame(30);
    EXPECT_GT(ShownFrame(*panel, 1), 0);
    EXPECT_GT(ShownFrame(*panel, 2), 0);
    EXPECT_EQ(log.Text().find("failed to initialize"), std::string::npos) << log.Text();

    frame->Close(true);
    wxYield();
}

// An index copied from another recording beside this one: the player shows this recording's
// cameras and pictures, found by scanning, instead of reading packets that are not there.
TEST(ForeignRecordingOnThePlayer, IndexOfAnotherRecording) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "a.ps", "--quiet --video 2:mpeg4:176x144 --name 2:Gate");
    const std::string other =
        MakeRecording(dir, "b.ps", "--quiet --video 0:mjpeg:176x144 --video 1:mpeg4:176x144 --duration 3");
    ASSERT_FALSE(path.empty() || other.empty());
    ASSERT_TRUE(WriteFileBytes(path + "i", ReadFileBytes(other + "i")));

    CapturedLog log;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    EXPECT_EQ(TreeTexts(frame->GetCameraTree()), std::vector<std::string>({"Gate"}));
    EXPECT_EQ(panel->GetPaneChannel(0), 2);
    EXPECT_EQ(panel->GetFrameCount(), 25u);
    EXPECT_EQ(ShownFrame(*panel, 2), 0);
    panel->GoToFrame(12);
    EXPECT_EQ(ShownFrame(*panel, 2), 12);
    EXPECT_EQ(log.Text(), "");

    frame->Close(true);
    wxYield();
}
