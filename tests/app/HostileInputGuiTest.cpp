// Damaged and hostile inputs of the player: names, titles and xml texts that are not UTF-8 (a
// code point past U+10FFFF here), which the window shows as CP1252, and inputs that are not
// regular files. The program started as a user starts it neither stops, waits on them nor opens
// a dialog over them.
#include <gtest/gtest.h>

#include <string>

#include <wx/treectrl.h>

#include "app/MainFrame.h"
#include "app/VersionInfo.h"
#include "GeneratedRecording.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

const char kPastUnicode[] = "\xF4\x90\x80\x80";
const wchar_t kPastUnicodeAsCp1252[] = L"\u00F4\u0090\u20AC\u20AC";

// rec.ps with camera name and title holding the sequence, and its xml with it in the overlay
// font face, colour name, port name and transaction text.
void MakeHostileRecording(const testsupport::TempDir& dir) {
    const std::string bad = kPastUnicode;
    ASSERT_NE(MakeRecording(dir, "rec.ps",
                            "--video 0:mpeg4 --video 1:mjpeg --fps 5 --name " + ShellQuote("0:Cam" + bad) +
                                " --title " + ShellQuote("T" + bad)),
              "");
    const std::string xml =
        "<?xml version=\"1.0\"?><Norv><Channels><Channel Number=\"0\"><OSD Name=\"1\" FontFace=\"Sans" + bad +
        "\" Color=\"RED" + bad + "\"/></Channel></Channels><POSATM><Port Name=\"COM" + bad +
        "\"><Result Start=\"1373536800\" End=\"1373536801\"><Line Value=\"TOTAL" + bad +
        " 12.50\"/></Result></Port></POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("rec.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
}

// Any toolkit assertion fails this test (the test main's handler).
TEST(HostileNames, TreeShowsNamesThatAreNotUtf8AsCp1252) {
    testsupport::TempDir dir;
    MakeHostileRecording(dir);
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(dir.file("rec.ps"), &panel);
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    wxTreeCtrl* tree = frame->GetCameraTree();
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), wxString(L"T") + kPastUnicodeAsCp1252);
    wxTreeItemIdValue cookie;
    wxTreeItemId first = tree->GetFirstChild(tree->GetRootItem(), cookie);
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(tree->GetItemText(first), wxString(L"Cam") + kPastUnicodeAsCp1252);
    frame->Update();
    wxYield();
    frame->Close(true);
    wxYield();
}

// Starts the built program on this test's display with args in dir (its own TMPDIR), waits for
// its main window, gives it settleSeconds to open the recording and paint, then ends it with
// SIGTERM the way a desktop session does. Returns the shell's report.
std::string RunPlayer(const testsupport::TempDir& dir, const std::string& args, int settleSeconds) {
    const std::string player = testsupport::BuiltTool("app/clipora");
    // The main window's title as the program gives it, quoted as xwininfo shows it.
    const std::string title = ShellQuote("\"" + ReadProductName(wxString::FromUTF8(player)).utf8_string() + "\"");
    const std::string script =
        "cd " + ShellQuote(dir.path()) + " || exit 1; mkdir -p tmp; export TMPDIR=$PWD/tmp; (" +
        ShellQuote(player) + " " + args +
        ") >/dev/null 2>&1 & pid=$!; shown=no; "
        "for i in $(seq 100); do "
        "  if xwininfo -root -children 2>/dev/null | grep -q -F " + title + "; then shown=yes; break; fi; "
        "  sleep 0.1; done; "
        "sleep " + std::to_string(settleSeconds) + "; alive=no; kill -0 $pid 2>/dev/null && alive=yes; "
        // The program's top-level windows (this test's own have another class) but the main
        // window and the toolkit's unnamed helpers.
        "others=$(xwininfo -root -children | grep '(\"clipora\" ' | grep -o '^ *0x[0-9a-f]* \"[^\"]*\"' | "
        "  sed 's/^ *0x[0-9a-f]* //' | grep -v -x -F -e '\"clipora\"' -e " + title + " | "
        "  tr '\\n' ' '); "
        "kill -TERM $pid 2>/dev/null; for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill -KILL $pid 2>/dev/null; wait $pid; rc=$?; "
        "echo \"shown=$shown alive=$alive others=$others exit=$rc left=$(ls -A tmp | tr '\\n' ' ')\"";
    std::string out;
    RunCommand(script, &out);
    return out;
}

const char kCleanRun[] = "shown=yes alive=yes others= exit=0 left=\n";

TEST(HostileNames, ProgramPaintsThemWithoutStoppingOrADialog) {
    testsupport::TempDir dir;
    MakeHostileRecording(dir);
    // Time to open the recording, its xml, and paint the tree and the panes.
    EXPECT_EQ(RunPlayer(dir, "rec.ps", 2), kCleanRun);
}

// A named pipe in place of any part of the recording is refused as a missing file is, with a
// box of the same kind, instead of waiting for a writer that never comes.
TEST(NonRegularInputs, PlayerTakesANamedPipeForAMissingFile) {
    for (const char* part : {"rec.ps", "rec.psi", "rec.xml"}) {
        SCOPED_TRACE(part);
        std::string reports[2];
        for (const char* replace : {"true", "mkfifo"}) {
            testsupport::TempDir dir;
            ASSERT_NE(MakeRecording(dir, "rec.ps", "--video 0:mpeg4 --fps 5"), "");
            const std::string xml = "<Norv/>";
            ASSERT_TRUE(
                testsupport::WriteFileBytes(dir.file("rec.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
            ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && rm " + part + " && " + replace + " " + part), 0);
            reports[replace[0] == 'm'] = RunPlayer(dir, "rec.ps", 1);
        }
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_NE(reports[1].find("shown=yes alive=yes"), std::string::npos) << reports[1];
        EXPECT_NE(reports[1].find("exit=0 left=\n"), std::string::npos) << reports[1];
    }
}

}  // namespace
