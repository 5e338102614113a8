// File > Save As on the real main window and pane panel: the dialog it shows, and the four
// conversions it runs (the dialog itself answered by the test).
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/PlaybackView.h"
#include "export/ExportJob.h"
#include "playback/VideoPanel.h"
#include "InLanguage.h"
#include "LogCapture.h"
#include "support/ProgressDialog.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(folder), &files, wxEmptyString, wxDIR_FILES);
    for (const wxString& f : files) names.insert(wxFileName(f).GetFullName().utf8_string());
    return names;
}

std::string Streams(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + ShellQuote(path), &out);
    return out;
}

class SaveAsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                             ShellQuote(dir->file("rec.ps")) +
                             " --video 0:mpeg4 --video 1:mjpeg --audio 16 --duration 1 --name 0:Gate --name 1:Yard"),
                  0);
        ASSERT_EQ(RunCommand("cd " + ShellQuote(dir->path()) + " && " + ShellQuote(testsupport::BuiltTool("app/clipora")) +
                             " -c -i rec.ps -o bundle"),
                  0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        frame = new MainFrame("Clipora");
        frame->Show();
        frame->SetSaveDialogHook([this](wxFileDialog& dialog, wxString* path, int* filterIndex) {
            ++dialogs;
            message = dialog.GetMessage();
            wildcard = dialog.GetWildcard();
            defaultName = dialog.GetFilename();
            style = dialog.GetWindowStyle();
            *path = wxString::FromUTF8(out.file(answer));
            *filterIndex = answerFilter;
            return answerResult;
        });
    }
    void TearDown() override {
        frame->Close(true);
        wxTheApp->ProcessPendingEvents();
    }
    void SaveAs(const std::string& typed, int filter, int result = wxID_OK) {
        answer = typed;
        answerFilter = filter;
        answerResult = result;
        wxCommandEvent event(wxEVT_MENU, ID_SAVE_AS);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    static testsupport::TempDir* dir;
    testsupport::TempDir out;
    MainFrame* frame = nullptr;
    int dialogs = 0;
    wxString message, wildcard, defaultName;
    long style = 0;
    std::string answer;
    int answerFilter = 0;
    int answerResult = wxID_OK;
};
testsupport::TempDir* SaveAsTest::dir = nullptr;

TEST_F(SaveAsTest, RecordingFromDiskAsMoviesAviFilesOrNothing) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    // The recording's audio channel goes into every file, also on a machine without sound
    // (as under Xvfb), where the panel plays none.
    const std::string sound = "audio\n";

    SaveAs("backup", 1);  // no extension: the QuickTime filter's
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(message, "Save As...");
    EXPECT_EQ(wildcard, "AVI Files (*.avi)|*.avi|QuickTime Files (*.mov)|*.mov|Standalone Executable (*.exe)|*.exe");
    EXPECT_EQ(defaultName, "rec");
    EXPECT_EQ(style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(FilesIn(out.path()), std::set<std::string>({"backup - Gate.mov", "backup - Yard.mov"}));
    EXPECT_EQ(Streams(out.file("backup - Gate.mov")), sound + "video\nsubtitle\n");

    SaveAs("backup.AVI", 0);  // the chosen type's ending, in any case
    EXPECT_EQ(FilesIn(out.path()), std::set<std::string>({"backup - Gate.mov", "backup - Yard.mov",
                                                          "backup - Gate.AVI", "backup - Yard.AVI"}));
    EXPECT_EQ(Streams(out.file("backup - Yard.AVI")), sound + "video\n");

    // The chosen type decides: another type's ending gives way to it.
    SaveAs("other.avi", 1);
    EXPECT_EQ(Streams(out.file("other - Gate.mov")), sound + "video\nsubtitle\n");
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(out.file("other - Gate.avi"))));
    const size_t written = FilesIn(out.path()).size();
    EXPECT_EQ(written, 6u);

    // A name the chosen type cannot take is refused with a message naming it, and no file.
    SaveAs("cancelled", 0, wxID_CANCEL);
    // A name that is only an ending is no name: not a hidden ".exe.exe" or ".avi - Gate.avi".
    const std::pair<const char*, int> refused[] = {{"backup.txt", 0}, {"backup.ps", 2}, {"clip.mpg", 1},
                                                   {".exe", 2},        {".avi", 0},     {".MOV", 1}};
    for (const auto& [typed, filter] : refused) {
        SCOPED_TRACE(typed);
        LogCapture log;
        SaveAs(typed, filter);
        EXPECT_NE(log.text.find(std::string("Cannot save \"") + typed + "\""), std::string::npos) << log.text;
        EXPECT_EQ(FilesIn(out.path()).size(), written);
    }
    wxArrayString all;
    wxDir::GetAllFiles(wxString::FromUTF8(out.path()), &all, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_EQ(all.size(), written);
    EXPECT_EQ(dialogs, 10);
}

TEST_F(SaveAsTest, RecordingFromDiskAsARunningPlayer) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    frame->SetSaveAsPlayerPath(wxString::FromUTF8(testsupport::BuiltTool("app/clipora")));
    // The player is what the dialog's type asked for, whatever ending was typed.
    SaveAs("player.avi", 2);
    ASSERT_EQ(FilesIn(out.path()), std::set<std::string>({"player.exe"}));
    // The executable starts and hands out the recording it carries.
    EXPECT_EQ(RunCommand("cd " + ShellQuote(out.path()) + " && ./player.exe -e -i player.exe -o back.ps"), 0);
    EXPECT_EQ(ReadFileBytes(out.file("back.ps")), ReadFileBytes(dir->file("rec.ps")));
    EXPECT_EQ(ReadFileBytes(out.file("back.psi")), ReadFileBytes(dir->file("rec.psi")));
}

// Answers every message box with the given button and notes what it asked.
class MessageReply : public wxModalDialogHook {
public:
    explicit MessageReply(int reply) : m_reply(reply) { Register(); }
    ~MessageReply() override { Unregister(); }
    wxString asked;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) asked += box->GetMessage();
        return m_reply;
    }
    void Exit(wxDialog*) override {}

private:
    int m_reply;
};

// The dialog asks before replacing the name typed; a name whose ending Save As adds or changes
// for the chosen type is asked about again when that file exists.
TEST_F(SaveAsTest, NameWithTheTypesEndingAddedAsksBeforeReplacing) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    frame->SetSaveAsPlayerPath(wxString::FromUTF8(testsupport::BuiltTool("app/clipora")));
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    ASSERT_TRUE(testsupport::WriteFileBytes(out.file("player.exe"), mine));
    for (const char* typed : {"player", "player.avi"}) {
        SCOPED_TRACE(typed);
        MessageReply no(wxID_NO);
        SaveAs(typed, 2);
        EXPECT_EQ(no.asked, "\"player.exe\" already exists. Replace it?");
        EXPECT_EQ(ReadFileBytes(out.file("player.exe")), mine);
    }
    {
        MessageReply yes(wxID_YES);
        SaveAs("player", 2);
        EXPECT_NE(ReadFileBytes(out.file("player.exe")), mine);
    }
    // The name as typed: the dialog itself asked.
    ASSERT_TRUE(testsupport::WriteFileBytes(out.file("player.exe"), mine));
    MessageReply none(wxID_NO);
    SaveAs("player.exe", 2);
    EXPECT_EQ(none.asked, "");
    EXPECT_NE(ReadFileBytes(out.file("player.exe")), mine);
}

TEST_F(SaveAsTest, PlayerRecordingAsPlainRecording) {
    ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(dir->file("bundle")), wxString::FromUTF8(out.path())));
    SaveAs("plain", 2);
    EXPECT_EQ(wildcard, "AVI Files (*.avi)|*.avi|QuickTime Files (*.mov)|*.mov|PS Files (*.ps)|*.ps");
    EXPECT_EQ(defaultName, "bundle");
    EXPECT_EQ(ReadFileBytes(out.file("plain.ps")), ReadFileBytes(dir->file("rec.ps")));
    EXPECT_EQ(ReadFileBytes(out.file("plain.psi")), ReadFileBytes(dir->file("rec.psi")));

    // The index and the xml beside the PS are written too: the dialog asked only about the PS.
    // This player's recording has no xml, so an xml there stays out of it.
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    ASSERT_TRUE(testsupport::WriteFileBytes(out.file("plain.psi"), mine));
    ASSERT_TRUE(testsupport::WriteFileBytes(out.file("plain.xml"), mine));
    {
        MessageReply no(wxID_NO);
        SaveAs("plain.ps", 2);
        EXPECT_EQ(no.asked, "\"plain.psi\" already exists. Replace it?");
        EXPECT_EQ(ReadFileBytes(out.file("plain.psi")), mine);
    }
    {
        MessageReply no(wxID_NO);
        SaveAs("plain", 2);
        EXPECT_EQ(no.asked, "These files already exist:\nplain.ps\nplain.psi\nReplace them?");
    }

    LogCapture log;
    SaveAs("again.exe", 2);  // no player is built from a player's own recording
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(out.file("again.exe"))));
    EXPECT_NE(log.text.find("Cannot save \"again.exe\""), std::string::npos) << log.text;

    // A player whose recording has an xml writes that too.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(out.path()) + " && cp " + ShellQuote(dir->file("rec.ps")) + " x.ps && cp " +
                         ShellQuote(dir->file("rec.psi")) + " x.psi && echo '<x/>' > x.xml && " +
                         ShellQuote(testsupport::BuiltTool("app/clipora")) + " -c -i x.ps -o withxml"),
              0);
    ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(out.file("withxml")), wxString::FromUTF8(out.path())));
    MessageReply no(wxID_NO);
    SaveAs("plain.ps", 2);
    EXPECT_EQ(no.asked, "These files already exist:\nplain.psi\nplain.xml\nReplace them?");
    EXPECT_EQ(ReadFileBytes(out.file("plain.xml")), mine);
}

// A camera the format cannot hold is named, and the end of the run says what was written.
TEST_F(SaveAsTest, CameraThatCannotBeExportedIsNamed) {
    const std::string mixed = out.file("mixed.ps");
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(mixed) + " --video 0:mpeg4 --video 1:mpeg2 --video 2:mjpeg --duration 1" +
                         " --name 0:Gate --name 1:'Back Office' --name 2:Yard"),
              0);
    frame->OpenFile(wxString::FromUTF8(mixed));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    for (const char* typed : {"first.avi", "first.mov"}) {
        SCOPED_TRACE(typed);
        LogCapture log;
        SaveAs(typed, std::string(typed).find(".mov") != std::string::npos ? 1 : 0);
        const std::string ext = std::string(typed).substr(6);
        // One box, what went wrong first and whole: the log's box shows its last message as its
        // headline, cut at its width, and hides the others.
        EXPECT_EQ(log.records, 1);
        // The others were written: a warning, not an error.
        EXPECT_EQ(log.level, wxLOG_Warning);
        EXPECT_EQ(log.text.rfind("Camera 2 \"Back Office\" not exported (codec MPEG2 not exportable)\n", 0), 0u)
            << log.text;
        EXPECT_NE(log.text.find("\nCamera 2 \"Back Office\": codec MPEG2 not exportable (stream type MPEG2 not "
                                "supported)"),
                  std::string::npos)
            << log.text;
        EXPECT_NE(log.text.find("2 of 3 cameras exported; files written:\n" + out.file("first - Gate." + ext) + "\n" +
                                out.file("first - Yard." + ext)),
                  std::string::npos)
            << log.text;
    }
    // Every camera written: no summary.
    LogCapture log;
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    SaveAs("all.avi", 0);
    EXPECT_EQ(log.text.find("files written"), std::string::npos) << log.text;
}

// A camera's file that cannot be made says why; the others are still written.
TEST_F(SaveAsTest, CameraFileThatCannotBeMadeSaysWhy) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    for (const auto& [ext, words] : {std::pair<std::string, std::string>{"avi", "avi open "}, {"mov", "MOV open "}}) {
        SCOPED_TRACE(ext);
        ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(out.file("in the way - Gate." + ext))));
        LogCapture log;
        SaveAs("in the way." + ext, ext == "mov" ? 1 : 0);
        EXPECT_EQ(log.records, 1);
        EXPECT_EQ(log.level, wxLOG_Error);
        // What is wrong with a folder there, said in words.
        EXPECT_EQ(log.text.rfind("Export failed: a folder has the file's name.\nCamera 1 \"Gate\" not written (a folder "
                                 "has the file's name): " +
                                     out.file("in the way - Gate." + ext) + "\n",
                                 0),
                  0u)
            << log.text;
        EXPECT_NE(log.text.find("1 of 2 cameras exported; files written:\n" + out.file("in the way - Yard." + ext)),
                  std::string::npos)
            << log.text;
        // Found before any work: no file was begun for it.
        EXPECT_EQ(log.text.find(words), std::string::npos) << log.text;
    }
}

// A save asks before it replaces any file it would write, naming them; the one the save dialog
// asked about is not asked about again.
TEST_F(SaveAsTest, AsksBeforeReplacingEveryFileItWouldWrite) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    for (const std::string ext : {"avi", "mov"}) {
        SCOPED_TRACE(ext);
        const int filter = ext == "mov" ? 1 : 0;
        SaveAs("again." + ext, filter);
        const std::string gate = "again - Gate." + ext, yard = "again - Yard." + ext;
        ASSERT_TRUE(testsupport::WriteFileBytes(out.file(gate), mine));
        ASSERT_TRUE(testsupport::WriteFileBytes(out.file(yard), mine));
        {
            MessageReply no(wxID_NO);
            SaveAs("again." + ext, filter);
            EXPECT_EQ(no.asked, "These files already exist:\n" + gate + "\n" + yard + "\nReplace them?");
            EXPECT_EQ(ReadFileBytes(out.file(gate)), mine);
            EXPECT_EQ(ReadFileBytes(out.file(yard)), mine);
        }
        {
            MessageReply yes(wxID_YES);
            SaveAs("again." + ext, filter);
            EXPECT_EQ(yes.asked, "These files already exist:\n" + gate + "\n" + yard + "\nReplace them?");
            EXPECT_NE(ReadFileBytes(out.file(gate)), mine);
            EXPECT_NE(ReadFileBytes(out.file(yard)), mine);
        }
        // Camera Gate writes the very name chosen, which the dialog asked about.
        ASSERT_TRUE(testsupport::WriteFileBytes(out.file("Gate." + ext), mine));
        ASSERT_TRUE(testsupport::WriteFileBytes(out.file("Gate - Yard." + ext), mine));
        MessageReply no(wxID_NO);
        SaveAs("Gate." + ext, filter);
        EXPECT_EQ(no.asked, "\"Gate - Yard." + ext + "\" already exists. Replace it?");
        EXPECT_EQ(ReadFileBytes(out.file("Gate." + ext)), mine);
    }
}

// Answers every dialog with OK.
class MessageAnswer : public wxModalDialogHook {
protected:
    int Enter(wxDialog*) override { return wxID_OK; }
    void Exit(wxDialog*) override {}
};

// The audio channel chosen in the tree is the one exported, also where it cannot be played.
TEST_F(SaveAsTest, ChosenAudioChannelWithoutSoundDevice) {
    const std::string two = out.file("two.ps");
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(two) + " --video 0:mpeg4 --audio 16 --audio 17:adpcm --duration 1 --name 0:Gate"),
              0);
    frame->OpenFile(wxString::FromUTF8(two));
    MessageAnswer answer;  // "Unable to play audio", without a sound device
    answer.Register();
    frame->GetView()->SetAudioChannel(17);
    answer.Unregister();
    SaveAs("chosen.mov", 1);
    SaveAs("chosen.avi", 0);
    for (const char* file : {"chosen - Gate.mov", "chosen - Gate.avi"}) {
        SCOPED_TRACE(file);
        std::string codecs;
        RunCommand("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 " +
                       ShellQuote(out.file(file)),
                   &codecs);
        EXPECT_EQ(codecs, "adpcm_ima_wav\n");
    }
}

// Every file in the folder, hidden ones too.
std::set<std::string> AllFilesIn(const std::string& folder) {
    std::set<std::string> names;
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(folder), &files, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    for (const wxString& f : files) names.insert(wxFileName(f).GetFullName().utf8_string());
    return names;
}

// Presses Cancel on the export's real progress dialog at its given update, as a user would.
class CancelAt : public ExportProgress {
public:
    CancelAt(std::unique_ptr<ExportProgress> real, int at) : m_real(std::move(real)), m_at(at) {}
    bool Update(int value) override {
        if (++m_updates == m_at) EXPECT_TRUE(testsupport::PressCancel(testsupport::ShownProgressDialog()));
        return m_real->Update(value);
    }

private:
    std::unique_ptr<ExportProgress> m_real;
    int m_at;
    int m_updates = 0;
};

// The user agrees to replace three cameras' files, then the export fails: the disk fills, the
// recording cannot be read on, or the user cancels. The three earlier files are all still there
// as they were (what was written stands beside them as incomplete, or is gone), nothing hidden
// is left, and the box says which earlier files were kept.
TEST_F(SaveAsTest, ReplacingThenFailingKeepsTheEarlierFiles) {
    testsupport::TempDir source;
    const std::string ps = source.file("rec.ps");
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(ps) + " --video 0:mjpeg --video 1:mpeg4 --video 2:h264 --audio 16 --duration 4" +
                         " --name 0:Door --name 1:Yard --name 2:Gate"),
              0);
    const size_t psSize = ReadFileBytes(ps).size();
    enum Fault { DISK_FILLS, UNREADABLE, CANCELLED };
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    std::string skipped;
    for (const std::string ext : {"avi", "mov"}) {
        for (const Fault fault : {DISK_FILLS, UNREADABLE, CANCELLED}) {
            SCOPED_TRACE(ext + (fault == DISK_FILLS ? ": disk fills" : fault == UNREADABLE ? ": unreadable" : ": cancel"));
            testsupport::TempDir work;
            const std::string folder = work.file("out");
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            std::unique_ptr<testsupport::SmallDisk> disk;
            if (fault == DISK_FILLS) {
                disk = std::make_unique<testsupport::SmallDisk>(folder, psSize / 4);
                if (!disk->Mounted()) {
                    skipped = disk->WhyNot();
                    continue;
                }
            }
            ASSERT_EQ(RunCommand("cp " + ShellQuote(ps) + " " + ShellQuote(ps + "i") + " " + ShellQuote(work.path())), 0);
            frame->OpenFile(wxString::FromUTF8(work.file("rec.ps")));
            ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
            std::string kept;
            for (const char* camera : {"Door", "Yard", "Gate"}) {
                const std::string earlier = folder + "/x - " + camera + "." + ext;
                ASSERT_TRUE(testsupport::WriteFileBytes(earlier, mine));
                kept += "\n" + earlier;
            }
            const std::set<std::string> before = AllFilesIn(folder);
            // The recording cut under the open player: its index still lists what is gone.
            if (fault == UNREADABLE) {
                ASSERT_EQ(truncate(work.file("rec.ps").c_str(), off_t(psSize * 3 / 5)), 0);
            }
            if (fault == CANCELLED) {
                frame->SetExportProgressHook([](wxWindow* parent, const wxString& t, const wxString& m, int maximum) {
                    return std::unique_ptr<ExportProgress>(
                        std::make_unique<CancelAt>(CreateExportProgressDialog(parent, t, m, maximum), 40));
                });
            }
            MessageReply yes(wxID_YES);
            LogCapture log;
            frame->SaveAs(wxString::FromUTF8(folder + "/x." + ext), ext == "mov" ? 1 : 0);
            frame->SetExportProgressHook(nullptr);
            EXPECT_EQ(yes.asked, "These files already exist:\nx - Door." + ext + "\nx - Yard." + ext + "\nx - Gate." + ext +
                                     "\nReplace them?");

            for (const char* camera : {"Door", "Yard", "Gate"})
                EXPECT_EQ(ReadFileBytes(folder + "/x - " + camera + "." + ext), mine) << camera;
            std::set<std::string> added;
            for (const std::string& name : AllFilesIn(folder))
                if (!before.count(name)) added.insert(name);
            for (const std::string& name : added)
                EXPECT_NE(name.find(" (incomplete)." + ext), std::string::npos) << name;
            EXPECT_EQ(log.records, 1);
            EXPECT_NE(log.text.find("Earlier files kept as they were:" + kept + "\n"), std::string::npos) << log.text;
            const std::string headline = fault == DISK_FILLS ? "Export failed: no space left.\n"
                                         : fault == UNREADABLE
                                             ? "Export stopped: the recording cannot be read at packet "
                                             : folder + "/x - Door (incomplete)." + ext + " holds only packets before ";
            EXPECT_EQ(log.text.rfind(headline, 0), 0u) << log.text;
            // A cancel is what the user asked for.
            EXPECT_EQ(log.level, fault == CANCELLED ? wxLOG_Warning : wxLOG_Error);
            if (fault != DISK_FILLS) {
                EXPECT_EQ(added.size(), 3u);
            }
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "full-disk cases need a small tmpfs (root, private mount namespace): " << skipped;
}

// The text without the marks that keep names in their order when it reads right to left.
std::string WithoutIsolates(const std::string& utf8) {
    wxString text = wxString::FromUTF8(utf8);
    for (wxUniChar c : {0x2066, 0x2067, 0x2068, 0x2069}) text.Replace(wxString(c), "");
    return text.utf8_string();
}

// The words of four letters or more of a text.
std::set<std::string> WordsOf(const std::string& text) {
    std::set<std::string> words;
    const std::regex word("[A-Za-z]{4,}");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.insert(it->str());
    return words;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (const wxString& line : wxSplit(wxString::FromUTF8(text), '\n', '\0')) lines.push_back(line.utf8_string());
    return lines;
}

// A save in which 3 of 4 cameras were written, without their AAC sound, which AVI cannot carry:
// a warning that says so; in Japanese, German and Arabic every line of the box is in the
// language, the log lines of each step among them.
TEST_F(SaveAsTest, SummaryIsInTheLanguageThroughoutAndAsGraveAsWhatHappened) {
    const std::string rec = out.file("four.ps");
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(rec) + " --video 0:mpeg4 --video 1:mjpeg --video 2:mpeg2 --video 3:h264" +
                         " --audio 16:aac --duration 1 --name 0:Tor --name 1:Hof --name 2:Lager --name 3:Rampe"),
              0);
    frame->OpenFile(wxString::FromUTF8(rec));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    const auto save = [&](const std::string& folder, wxLogLevel* level) {
        EXPECT_EQ(mkdir(out.file(folder).c_str(), 0700), 0);
        LogCapture log;
        SaveAs(folder + "/x.avi", 0);
        EXPECT_EQ(log.records, 1);
        *level = log.level;
        return LinesOf(WithoutIsolates(log.text));
    };
    wxLogLevel level = 0;
    const std::vector<std::string> english = save("en", &level);
    EXPECT_EQ(level, wxLOG_Warning);
    const std::string en = out.file("en");
    const std::vector<std::string> expected = {
        "Camera 3 \"Lager\" not exported (codec MPEG2 not exportable)",
        "The files were written without sound (codec AAC not exportable).",
        "3 of 4 cameras exported; files written:",
        en + "/x - Tor.avi",
        en + "/x - Hof.avi",
        en + "/x - Rampe.avi",
        "",
        "Sound: codec AAC not exportable (audio stream type AAC not supported)",
        "Camera 3 \"Lager\": codec MPEG2 not exportable (stream type MPEG2 not supported)",
        "",
    };
    EXPECT_EQ(english, expected);
    EXPECT_EQ(AllFilesIn(en), std::set<std::string>({"x - Tor.avi", "x - Hof.avi", "x - Rampe.avi"}));

    for (const auto& [lang, rightToLeft] : {std::pair<const char*, bool>{"ja_JP.UTF-8", false}, {"de_DE.UTF-8", false},
                                            {"ar_EG.UTF-8", true}}) {
        SCOPED_TRACE(lang);
        inlanguage::InLanguage in(lang, rightToLeft);
        const std::vector<std::string> translated = save(std::string(lang, 2), &level);
        EXPECT_EQ(level, wxLOG_Warning);
        ASSERT_EQ(translated.size(), english.size());
        for (size_t i = 0; i < english.size(); ++i) {
            // Only the file names, camera names and codecs stay as they are.
            if (english[i].empty() || english[i][0] == '/') continue;
            std::set<std::string> left = WordsOf(english[i]);
            for (const char* name : {"Lager", "Rampe", "MPEG"}) left.erase(name);
            for (const std::string& word : WordsOf(translated[i]))
                EXPECT_EQ(left.count(word), 0u) << word << " in " << translated[i];
        }
        EXPECT_EQ(translated[3], out.file(std::string(lang, 2)) + "/x - Tor.avi");
    }
}

}  // namespace
