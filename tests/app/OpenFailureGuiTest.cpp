// Files opened in the window that are no recording: each is refused with its own true reason,
// not one "not a recording" for everything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <wx/menu.h>

#include "app/CommandIds.h"
#include "platform/ExecutableImage.h"
#include "recording/AppendedDataHeader.h"
#include "GeneratedRecording.h"
#include "LogCapture.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(OpenFailure, EachFileIsRefusedForItsOwnReason) {
    testsupport::TempDir dir;
    ASSERT_NE(MakeRecording(dir, "rec.ps", "--video 0:mpeg4 --fps 5"), "");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(testsupport::BuiltTool("app/clipora")) +
                         " -c -i rec.ps -o bundle >/dev/null 2>&1 && head -c -1000 bundle > cut"),
              0);
    // Its header lost, and the start of its PS too: nothing says where its parts lie.
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(dir.file("bundle"), &imageEnd));
    std::vector<uint8_t> lost = testsupport::ReadFileBytes(dir.file("bundle"));
    const AppendedDataHeader header = AppendedDataHeader::Decode(&lost[imageEnd]);
    std::fill(lost.begin() + long(imageEnd), lost.begin() + long(imageEnd + AppendedDataHeader::kSize), 0);
    lost[header.psOffset + 3] = 0;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("lost"), lost));
    const std::string text = "This is a text file, not a recording at all.";
    ASSERT_EQ(text.size(), 44u);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("text.ps"), std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("empty.ps"), {}));
    ASSERT_EQ(mkdir(dir.file("dir.ps").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.ps").c_str(), 0600), 0);

    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(dir.file("rec.ps"), &panel);
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    const struct {
        const char* name;
        const char* line;  // what follows "open <path>: ", the reason first
    } cases[] = {
        {"text.ps", "not a recording (error -1)"},
        {"empty.ps", "an empty file (error -4)"},
        {"pipe.ps", "a named pipe (error -2)"},
        {"missing.ps", "no such file (error -2)"},
        {"dir.ps", "a folder (error -2)"},
        // A player cut short and opened as a file says what starting it says.
        {"cut", "the recording in this player is cut short (error -1)"},
        {"lost", "the header of the recording in this player is damaged (error -1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        frame->OpenFile(wxString::FromUTF8(dir.file(c.name)));
        EXPECT_EQ(log.text, "open " + dir.file(c.name) + ": " + c.line + "\n");
        EXPECT_FALSE(frame->GetView()->IsRecordingOpen());
        // Nothing of the recording shown before stays.
        EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_SAVE_AS));
    }
    frame->Destroy();
    wxYield();
}

}  // namespace
