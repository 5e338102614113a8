// The main window's side of the pane menu's transaction display item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/splitter.h>

#include "FakePlaybackView.h"
#include "app/MainFrame.h"
#include "tests/support/TestSupport.h"

// The frame is driven through the VideoPanelHost side the pane menu uses, with a FakeViewFactory
// view in place of real playback.
TEST(PaneMenuHost, TheTransactionItemFollowsTheDisplay) {
    FakePlaybackView* view = nullptr;
    auto* frame = new MainFrame("Clipora", FakeViewFactory(&view));
    frame->SetSize(1000, 700);
    frame->Show();
    wxYield();
    VideoPanelHost& host = *frame;
    // With nothing loaded there is no transaction page, so the display cannot count as shown.
    EXPECT_FALSE(host.HasTransactionPage());
    EXPECT_FALSE(host.IsTransactionDisplayShown());

    testsupport::TempDir dir;
    const std::string path = dir.file("rec.xml");
    // One port with one result line is the least that makes the frame build a transaction page.
    const std::string xml =
        "<Norv><POSATM><Port Name=\"COM1\"><Result Start=\"1\" End=\"2\"><Line Value=\"A\"/></Result></Port>"
        "</POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end())));
    ASSERT_TRUE(frame->LoadRecordingXml(wxString::FromUTF8(path)));
    EXPECT_TRUE(host.HasTransactionPage());
    EXPECT_TRUE(host.IsTransactionDisplayShown());

    // Hiding the display unsplits the video splitter, and showing it splits it again.
    host.ShowTransactionDisplay(false);
    EXPECT_FALSE(frame->GetVideoSplitter()->IsSplit());
    EXPECT_FALSE(host.IsTransactionDisplayShown());
    EXPECT_TRUE(host.HasTransactionPage()) << "hidden, the page is still there to show";
    host.ShowTransactionDisplay(true);
    EXPECT_TRUE(frame->GetVideoSplitter()->IsSplit());

    // Destroy is deferred, so the yield lets the frame go before the test ends.
    frame->Destroy();
    wxYield();
}
