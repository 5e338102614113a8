// The real player: the main window with the real pane panel on generated recordings, and the
// built program started as a user starts it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/ControlPanel.h"
#include "app/MainFrame.h"
#include "app/SerialGrid.h"
#include "app/VersionInfo.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "platform/ExecutableImage.h"
#include "platform/OpenGLLibrary.h"
#include "recording/AppendedDataHeader.h"
#include "recording/PsFormat.h"
#include "playback/PlaybackTypes.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/D3DRenderer.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "LogCapture.h"
#include "ToolbarTools.h"
#include "support/PumpEvents.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "tests/support/EditedRecording.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

const char* const kNames[] = {"Front Door", "Parking Lot", "Cash Desk", "Back Office"};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        std::string cmd = ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                          ShellQuote(dir->file("rec.ps")) +
                          " --video 0:mpeg4 --video 1:h264 --video 2:mjpeg --video 3:mpeg2 --audio 16"
                          " --title 'Test title' --duration 3 --fps 10";
        for (int c = 0; c < 4; ++c) cmd += " --name " + std::to_string(c) + ":" + ShellQuote(kNames[c]);
        ASSERT_EQ(RunCommand(cmd), 0) << cmd;
        ASSERT_EQ(RunCommand("cd " + ShellQuote(dir->path()) + " && " +
                             ShellQuote(testsupport::BuiltTool("app/clipora")) + " -c -i rec.ps -o bundle"),
                  0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        frame = new MainFrame("Clipora");
        frame->SetClientSize(720, 450);
        frame->Show();
        Pump(200);
    }
    void TearDown() override {
        frame->Close(true);
        Pump(100);
    }
    static void Pump(int milliseconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            wxTheApp->Yield(true);
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // The panes in use as the screen shows them.
    std::vector<wxImage> GrabPanes() {
        std::vector<wxImage> images;
        for (int pane = 0; pane < Panel()->GetPaneCount(); ++pane) {
            wxRect r = Panel()->GetVideoWindow(pane)->GetScreenRect();
            EXPECT_GT(r.width, 40);
            EXPECT_GT(r.height, 40);
            images.push_back(testsupport::GrabSettled(r));
        }
        return images;
    }
    // Near-white pixels inside each pane: the blocks of the frame-number pattern.
    static std::vector<int> WhitePixels(const std::vector<wxImage>& images) {
        std::vector<int> white;
        for (const wxImage& image : images) {
            int count = 0;
            for (int y = 8; y < image.GetHeight() - 8; ++y)
                for (int x = 8; x < image.GetWidth() - 8; ++x)
                    if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) > 200)
                        ++count;
            white.push_back(count);
        }
        return white;
    }
    void PlayPastTheFirstFrames() {
        Command(ID_PLAY);
        // Past the first frames (frame 0 shows no white block), however slow the machine.
        EXPECT_TRUE(testsupport::PumpUntil([&] { return frame->GetTimeline()->GetValue() >= 40; }));
        Command(ID_PAUSE);
    }
    VideoPanel* Panel() { return dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow()); }
    std::vector<wxString> TreeNames() {
        std::vector<wxString> names;
        wxTreeCtrl* tree = frame->GetCameraTree();
        wxTreeItemIdValue cookie;
        for (auto item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
             item = tree->GetNextChild(tree->GetRootItem(), cookie))
            names.push_back(tree->GetItemText(item));
        return names;
    }
    void ExpectRecordingShown() {
        ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
        wxTreeCtrl* tree = frame->GetCameraTree();
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "Test title");
        std::vector<wxString> names = TreeNames();
        ASSERT_GE(names.size(), 4u);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(names[c], kNames[c]);
        EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_SAVE_AS));
        EXPECT_GT(frame->GetTimeline()->GetMax(), 30);
    }

    static testsupport::TempDir* dir;
    MainFrame* frame = nullptr;
};
testsupport::TempDir* PlayerTest::dir = nullptr;

TEST_F(PlayerTest, OpensByParameterAndPlays) {
    ASSERT_TRUE(Panel());
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ExpectRecordingShown();

    Command(ID_PLAY);
    EXPECT_EQ(frame->GetView()->GetRate(), 1);
    EXPECT_TRUE(frame->GetTransportToolBar()->GetToolState(ID_PLAY));
    testsupport::PumpUntil([&] { return frame->GetTimeline()->GetValue() > 0; });
    int moved = frame->GetTimeline()->GetValue();
    EXPECT_GT(moved, 0);
    Command(ID_PAUSE);
    EXPECT_EQ(frame->GetView()->GetRate(), 0);
    EXPECT_EQ(frame->GetTransportToolBar()->GetToolShortHelp(ID_PLAY), "Play/Pause Video");

    Command(ID_GO_TO_END);
    EXPECT_EQ(frame->GetTimeline()->GetValue(), frame->GetTimeline()->GetMax() - 1);
    Command(ID_GO_TO_BEGIN);
    Command(ID_FRAME_FORWARD);
    int step = frame->GetTimeline()->GetValue();
    EXPECT_GT(step, 0);
    Command(ID_FRAME_BACK);
    EXPECT_LT(frame->GetTimeline()->GetValue(), step);

    // Fast forward three times, then the tips read the running and the next rate.
    for (int i = 0; i < 3; ++i) Command(ID_FAST_FORWARD);
    EXPECT_EQ(frame->GetView()->GetRate(), 8);
    EXPECT_EQ(frame->GetTransportToolBar()->GetToolShortHelp(ID_PLAY), "8x");
    EXPECT_EQ(frame->GetTransportToolBar()->GetToolShortHelp(ID_FAST_FORWARD), "16x");
    Command(ID_PAUSE);
    EXPECT_EQ(frame->GetTransportToolBar()->GetToolShortHelp(ID_FAST_FORWARD), "Fast Forward Video");
}

TEST_F(PlayerTest, BundleOpensItsOwnRecording) {
    EXPECT_FALSE(frame->OpenAppendedRecording(wxString::FromUTF8(testsupport::BuiltTool("app/clipora")),
                                              wxString::FromUTF8(dir->path())));
    EXPECT_FALSE(frame->GetView()->IsRecordingOpen());
    ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(dir->file("bundle")),
                                             wxString::FromUTF8(dir->path())));
    ExpectRecordingShown();
}

// A player cut short (a copy or a download that stopped early) says so when it starts, instead
// of showing an empty window without a word.
TEST_F(PlayerTest, BundleCutShortSaysSo) {
    testsupport::TempDir work;
    ASSERT_EQ(RunCommand("head -c -1000 " + ShellQuote(dir->file("bundle")) + " > " + ShellQuote(work.file("cut"))), 0);
    LogCapture log;
    EXPECT_FALSE(frame->OpenAppendedRecording(wxString::FromUTF8(work.file("cut")), wxString::FromUTF8(work.path())));
    EXPECT_FALSE(frame->GetView()->IsRecordingOpen());
    EXPECT_NE(log.text.find("Cannot open exe file!. Failing (" + work.file("cut") +
                            ": the recording in this player is cut short)"),
              std::string::npos)
        << log.text;
}

// A player with a byte of its recording's header changed plays its recording, as one started
// or opened as a file; one whose parts cannot be found any more says that its header is
// damaged, instead of showing an empty window.
TEST_F(PlayerTest, BundleWithADamagedHeaderPlaysOrSaysSo) {
    testsupport::TempDir work;
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir->file("bundle"));
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(dir->file("bundle"), &imageEnd, nullptr));
    const AppendedDataHeader header = AppendedDataHeader::Decode(&bytes[imageEnd]);
    bytes[imageEnd + 13] ^= 0x01;  // the PS's size
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("damaged"), bytes));
    {
        LogCapture log;
        ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(work.file("damaged")), wxString::FromUTF8(work.path())));
        ExpectRecordingShown();
        EXPECT_EQ(log.text, "");
    }
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    frame->OpenFile(wxString::FromUTF8(work.file("damaged")));
    ExpectRecordingShown();
    EXPECT_EQ(frame->GetView()->GetExportSource().path, wxString::FromUTF8(work.file("damaged")));

    std::fill(bytes.begin() + long(imageEnd), bytes.begin() + long(imageEnd + AppendedDataHeader::kSize), 0);
    bytes[header.psOffset + 3] = 0;
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("lost"), bytes));
    LogCapture log;
    EXPECT_FALSE(frame->OpenAppendedRecording(wxString::FromUTF8(work.file("lost")), wxString::FromUTF8(work.path())));
    EXPECT_EQ(log.text, "Cannot open exe file!. Failing (" + work.file("lost") +
                            ": the header of the recording in this player is damaged)\n");
}

// A player or a recording whose reading the system refuses (a failing disk) says so: a player
// when it starts, instead of showing an empty window as a player without a recording would; a
// recording when it opens, not called no recording; a recording without its index, whose scan
// the failing read stops, shows what comes before it and says that the rest is not shown. Reads
// fail through the read-fault fixture: the test runs itself again with the fixture preloaded.
TEST_F(PlayerTest, PlayerOrRecordingThatCannotBeReadSaysSo) {
    if (!dlsym(RTLD_DEFAULT, "clipora_read_fault_loaded")) {
        ASSERT_EQ(getenv("CLIPORA_READ_FAULT_RUN"), nullptr) << "the fixture was not preloaded";
        std::string out;
        const int rc = RunCommand("CLIPORA_READ_FAULT_RUN=1 LD_PRELOAD=" +
                                      ShellQuote(testsupport::BuiltTool("tests/libclipora_readfault.so")) + " /proc/" +
                                      std::to_string(getpid()) +
                                      "/exe --gtest_filter=PlayerTest.PlayerOrRecordingThatCannotBeReadSaysSo 2>&1",
                                  &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    testsupport::TempDir work;
    ASSERT_EQ(RunCommand("cd " + ShellQuote(work.path()) + " && cp " + ShellQuote(dir->file("bundle")) + " player && cp " +
                         ShellQuote(dir->file("rec.ps")) + " rec.ps && cp " + ShellQuote(dir->file("rec.psi")) +
                         " rec.psi && cp rec.ps noindex.ps"),
              0);
    // The unreadable place begins inside a camera's packet from the middle on: its header can be
    // read, its picture cannot.
    std::vector<uint8_t> psi = testsupport::ReadFileBytes(work.file("rec.psi"));
    uint32_t entry = GetLE32(psi.data() + 20) / 2;
    while (testsupport::IndexEntryBytes(psi, entry)[0] >= 16) ++entry;
    size_t length = 0;
    const uint64_t inside = testsupport::PacketAt(psi, entry, &length) + length / 2;
    // A player whose header has a byte changed, its index unreadable: where its recording is
    // cannot be told, and the read that failed is why.
    std::vector<uint8_t> damaged = testsupport::ReadFileBytes(work.file("player"));
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(work.file("player"), &imageEnd, nullptr));
    damaged[imageEnd + 13] ^= 0x01;
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("player-damaged"), damaged));
    struct Case {
        const char* file;
        uint64_t from;  // the first byte whose read fails
        std::string said;
        bool opens;
    } cases[] = {
        {"player", 0, "Cannot open exe file!. Failing (" + work.file("player") + ": read error)\n", false},
        {"player-damaged", imageEnd + AppendedDataHeader::kSize,
         "Cannot open exe file!. Failing (" + work.file("player-damaged") + ": read error)\n", false},
        {"rec.ps", 0, "open " + work.file("rec.ps") + ": read error (error -4)\n", false},
        {"noindex.ps", inside,
         "Only part of " + work.file("noindex.ps") + " could be read (read error): what follows is not shown.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        setenv("CLIPORA_READ_FAULT_FILE", (std::string("/") + c.file).c_str(), 1);
        setenv("CLIPORA_READ_FAULT_FROM", std::to_string(c.from).c_str(), 1);
        if (std::string(c.file).rfind("player", 0) == 0)
            EXPECT_FALSE(frame->OpenAppendedRecording(wxString::FromUTF8(work.file(c.file)), wxString::FromUTF8(work.path())));
        else
            frame->OpenFile(wxString::FromUTF8(work.file(c.file)));
        // One fault, one box: the end of what could be read plays without a second one.
        if (c.opens) Command(ID_GO_TO_END);
        unsetenv("CLIPORA_READ_FAULT_FILE");
        unsetenv("CLIPORA_READ_FAULT_FROM");
        EXPECT_EQ(log.text, c.said);
        EXPECT_EQ(frame->GetView()->IsRecordingOpen(), c.opens);
        if (c.opens) {
            // What comes before the failed read plays: part of the recording's packets.
            const uint32_t listed = Panel()->GetPsFile().GetEntryCount(PS_CHANNEL_ALL);
            EXPECT_GT(listed, 0u);
            EXPECT_LT(listed, 3u * 10 * 4);
            EXPECT_EQ(Panel()->GetPosition(), Panel()->GetFrameCount() - 1);
        }
    }
}

// A bundle handed on and opened as a file (File > Open, a drop, the command line) plays the
// recording it carries, and nothing of the recording shown before stays.
TEST_F(PlayerTest, BundleOpenedAsAFilePlaysItsRecording) {
    testsupport::TempDir work;
    const std::string xml = "<Norv><POSATM><Port Name=\"COM1\"><Result Start=\"1373536800\" End=\"1373536801\">"
                            "<Line Value=\"TOTAL 12.50\"/></Result></Port></POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("with.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dir->file("rec.ps")) + " " + ShellQuote(work.file("with.ps")) + " && cp " +
                         ShellQuote(dir->file("rec.psi")) + " " + ShellQuote(work.file("with.psi"))),
              0);
    frame->OpenFile(wxString::FromUTF8(work.file("with.ps")));
    ASSERT_EQ(frame->GetSerialNotebook()->GetPageCount(), 1u);
    Command(ID_PLAY);
    Pump(200);

    const wxString bundle = wxString::FromUTF8(dir->file("bundle"));
    frame->OpenFile(bundle);
    ExpectRecordingShown();
    EXPECT_EQ(frame->GetSerialNotebook()->GetPageCount(), 0u);
    EXPECT_FALSE(frame->GetVideoSplitter()->IsSplit());
    // Save As takes the recording out of that player.
    EXPECT_EQ(frame->GetView()->GetExportSource().path, bundle);
}

// A bundle whose index lost its entry count is rebuilt from the index alone: the entries
// rebuilt must stop at the end of the PSI instead of reading on into the PS behind it.
TEST_F(PlayerTest, BundleWithAnEmptiedIndexShowsOnlyItsOwnFrames) {
    ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(dir->file("bundle")),
                                             wxString::FromUTF8(dir->path())));
    const int intact = frame->GetTimeline()->GetMax();
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir->file("bundle"));
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(dir->file("bundle"), &imageEnd, nullptr));
    ASSERT_GE(bytes.size(), imageEnd + AppendedDataHeader::kSize);
    AppendedDataHeader header = AppendedDataHeader::Decode(&bytes[imageEnd]);
    PsIndexHeader index = PsIndexHeader::Decode(&bytes[header.psiOffset]);
    ASSERT_GT(index.entryCount, 0u);
    index.entryCount = 0;
    index.Encode(&bytes[header.psiOffset]);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir->file("bundle0"), bytes));
    ASSERT_TRUE(frame->OpenAppendedRecording(wxString::FromUTF8(dir->file("bundle0")),
                                             wxString::FromUTF8(dir->path())));
    EXPECT_EQ(frame->GetTimeline()->GetMax(), intact);
}

TEST_F(PlayerTest, PanesShowPicturesAndNames) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    // Names on for channels 0 and 2 only: their panes must show more text than the others.
    std::vector<OverlayStyle>& styles = Panel()->GetOverlayStyles();
    styles[0].showName = true;
    styles[2].showName = true;
    frame->Raise();
    PlayPastTheFirstFrames();

    std::vector<wxImage> images = GrabPanes();
    std::vector<int> white = WhitePixels(images);
    // A frame past the first shows at least one white block of its number pattern.
    for (int pane = 0; pane < 4; ++pane) EXPECT_GT(white[pane], 300) << "pane " << pane;

    // Every pane shows the same frame time; only the names tell the text rows apart.
    auto textDifference = [&](int a, int b) {
        const wxImage& p = images[a];
        const wxImage& q = images[b];
        int differ = 0;
        for (int y = 6; y < 30 && y < p.GetHeight() && y < q.GetHeight(); ++y)
            for (int x = 6; x < p.GetWidth() - 6 && x < q.GetWidth() - 6; ++x)
                if (std::abs(p.GetRed(x, y) - q.GetRed(x, y)) + std::abs(p.GetBlue(x, y) - q.GetBlue(x, y)) > 60)
                    ++differ;
        return differ;
    };
    EXPECT_EQ(textDifference(1, 3), 0);
    EXPECT_GT(textDifference(0, 1), 100);
    EXPECT_GT(textDifference(0, 2), 100);  // "Front Door" and "Cash Desk"
}

// With D3DX where the program unpacks it, the Direct3D entry plays through our software device,
// and automatic mode takes Direct3D.
TEST_F(PlayerTest, Direct3DPanesShowThePictures) {
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    frame->UpdateAccelerationMenu();
    ASSERT_TRUE(frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_DIRECT3D));
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    for (int type : {RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_AUTO}) {
        SCOPED_TRACE(type);
        Command(ID_VIDEO_ACCELERATION_FIRST + type);
        for (int pane = 0; pane < 4; ++pane)
            ASSERT_EQ(Panel()->GetVideoWindow(pane)->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
        frame->Raise();
        Command(ID_GO_TO_BEGIN);
        PlayPastTheFirstFrames();
        std::vector<int> white = WhitePixels(GrabPanes());
        for (int pane = 0; pane < 4; ++pane) EXPECT_GT(white[pane], 300) << "pane " << pane;
    }
}

// On a machine without the OpenGL library, nothing is said while OpenGL is not asked for (automatic
// mode takes Direct3D); choosing OpenGL plays in software, withdraws the entry and says, once,
// which library is missing.
TEST_F(PlayerTest, OpenGLWithoutItsLibraryPlaysInSoftwareAndSaysWhichIsMissing) {
    platform::SetOpenGLLibraryFileForTesting("libclipora-no-such-gl.so.1");
    SetOpenGLAvailable(true);
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    {
        LogCapture log;
        Command(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_AUTO);
        frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
        ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
        ASSERT_EQ(Panel()->GetVideoWindow(0)->GetSwitcher()->GetActualType(), RENDERER_TYPE_DIRECT3D);
        EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_OPENGL));
        EXPECT_EQ(log.text, "");

        Command(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_OPENGL);
        for (int pane = 0; pane < 4; ++pane)
            EXPECT_EQ(Panel()->GetVideoWindow(pane)->GetSwitcher()->GetActualType(), RENDERER_TYPE_SOFTWARE);
        EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_OPENGL));
        EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_SOFTWARE));
        Command(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_AUTO);
        frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
        EXPECT_EQ(log.records, 1) << log.text;
        EXPECT_EQ(log.text,
                  "OpenGL is unavailable: the library libclipora-no-such-gl.so.1 is missing. Video is shown without it.\n");
    }
    Command(ID_VIDEO_ACCELERATION_FIRST + RENDERER_TYPE_SOFTWARE);
    frame->Raise();
    PlayPastTheFirstFrames();
    std::vector<int> white = WhitePixels(GrabPanes());
    for (int pane = 0; pane < 4; ++pane) EXPECT_GT(white[pane], 300) << "pane " << pane;
    platform::SetOpenGLLibraryFileForTesting(nullptr);
    SetOpenGLAvailable(true);
}

// What the screen shows of every pane is what the pane paints, in each renderer: after the layout
// tools change the panes (twice in a row, to more and to fewer) with nothing open, and with a
// recording open after its panes lose or change their camera, a pane is maximised and brought
// back, and the window is resized and shown full screen. (Direct3D puts its pictures through an
// X connection of its own, beside the toolkit's.)
TEST_F(PlayerTest, TheScreenShowsWhatThePanesPaint) {
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    frame->UpdateAccelerationMenu();
    const int renderers[] = {RENDERER_TYPE_SOFTWARE, RENDERER_TYPE_OPENGL, RENDERER_TYPE_DIRECT3D};
    auto use = [&](int type) {
        Command(ID_VIDEO_ACCELERATION_FIRST + type);
        ASSERT_EQ(Panel()->GetVideoWindow(0)->GetSwitcher()->GetActualType(), type);
    };
    // Once the change has settled, the screen against the same panes painted again one by one,
    // which nothing can race.
    auto expectShownAsPainted = [&](const char* step) {
        SCOPED_TRACE(step);
        testsupport::SettleToolkit();
        const std::vector<wxImage> shown = GrabPanes();
        for (int pane = 0; pane < Panel()->GetPaneCount(); ++pane) {
            Panel()->GetVideoWindow(pane)->Refresh();
            Panel()->GetVideoWindow(pane)->Update();
        }
        const std::vector<wxImage> painted = GrabPanes();
        ASSERT_EQ(shown.size(), painted.size());
        for (size_t pane = 0; pane < shown.size(); ++pane) {
            ASSERT_TRUE(shown[pane].IsOk() && painted[pane].IsOk());
            ASSERT_EQ(shown[pane].GetSize(), painted[pane].GetSize());
            const size_t bytes = size_t(shown[pane].GetWidth()) * shown[pane].GetHeight() * 3;
            EXPECT_EQ(memcmp(shown[pane].GetData(), painted[pane].GetData(), bytes), 0) << "pane " << pane;
        }
    };
    auto doubleClickPane = [&](int pane) {
        wxUIActionSimulator input;
        const wxPoint at = Panel()->GetVideoWindow(pane)->GetScreenRect().GetPosition() + wxPoint(20, 20);
        input.MouseMove(at);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return wxGetMousePosition() == at; }));
        const int panes = Panel()->GetPaneCount();
        input.MouseDblClick();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return Panel()->GetPaneCount() != panes; }));
    };
    for (int type : renderers) {
        SCOPED_TRACE(type);
        use(type);
        expectShownAsPainted("renderer chosen");
        Command(ID_LAYOUT_BASE + 8);
        Command(ID_LAYOUT_BASE + 13);
        expectShownAsPainted("8 panes, then 13");
        Command(ID_LAYOUT_BASE + 4);
        expectShownAsPainted("4 panes");
        Command(ID_LAYOUT_BASE + 1);
        expectShownAsPainted("1 pane");
    }
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    for (int type : renderers) {
        SCOPED_TRACE(type);
        use(type);
        Command(ID_LAYOUT_BASE + 9);
        expectShownAsPainted("9 panes");
        Panel()->SetPaneChannel(0, 3);
        Panel()->SetPaneChannel(1, NO_CHANNEL);
        expectShownAsPainted("a pane changes its camera, another loses it");
        doubleClickPane(2);
        ASSERT_EQ(Panel()->GetPaneCount(), 1);
        expectShownAsPainted("maximised");
        doubleClickPane(0);
        ASSERT_EQ(Panel()->GetPaneCount(), 9);
        expectShownAsPainted("back from maximised");
        Command(ID_LAYOUT_BASE + 4);
        frame->SetClientSize(frame->GetClientSize() + wxSize(120, 80));
        expectShownAsPainted("4 panes in a larger window");
        frame->ShowFullScreen(true);
        expectShownAsPainted("full screen");
        frame->ShowFullScreen(false);
        expectShownAsPainted("back from full screen");
    }
}

TEST_F(PlayerTest, TreeCommandsReachTheRealPanes) {
    frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    wxTreeCtrl* tree = frame->GetCameraTree();
    wxTreeItemId yard = frame->FindTreeItem(tree->GetRootItem(), kNames[2]);
    wxTreeItemId door = frame->FindTreeItem(tree->GetRootItem(), kNames[0]);
    ASSERT_TRUE(yard.IsOk() && door.IsOk());

    frame->ActivateTreeItem(yard);
    for (int pane = 0; pane < 4; ++pane) EXPECT_EQ(Panel()->GetPaneChannel(pane), (2 + pane) % 4) << pane;

    // Drop the first camera where the pointer is: over pane 3.
    wxWindow* target = Panel()->GetVideoWindow(3);
    wxUIActionSimulator mouse;
    const wxPoint over = target->GetScreenRect().GetPosition() + wxPoint(20, 20);
    mouse.MouseMove(over);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return wxGetMousePosition() == over; }));
    wxTreeEvent begin(wxEVT_TREE_BEGIN_DRAG, tree, door);
    begin.Veto();
    tree->GetEventHandler()->ProcessEvent(begin);
    ASSERT_TRUE(begin.IsAllowed());
    wxTreeEvent end(wxEVT_TREE_END_DRAG, tree, wxTreeItemId());
    tree->GetEventHandler()->ProcessEvent(end);
    EXPECT_EQ(Panel()->GetPaneChannel(3), 0);
    EXPECT_EQ(Panel()->GetPaneChannel(0), 2);
}

// Counts the dialogs shown, answering each at once.
class DialogCount : public wxModalDialogHook {
public:
    int shown = 0;

protected:
    int Enter(wxDialog*) override {
        ++shown;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// What the window shows of a recording or of none: tree, clock, timeline, transport, the menu
// items that need a recording, transaction pages and panes.
std::string WindowState(MainFrame* frame) {
    std::ostringstream out;
    wxTreeCtrl* tree = frame->GetCameraTree();
    out << "tree " << tree->GetItemText(tree->GetRootItem()).utf8_string() << " with "
        << tree->GetChildrenCount(tree->GetRootItem()) << "; ";
    auto* strip = dynamic_cast<ControlPanel*>(frame->GetTimeline()->GetParent());
    out << "clock '" << (strip ? strip->m_timeLabel->GetLabel().utf8_string() : "?") << "'; timeline "
        << frame->GetTimeline()->GetValue() << " of " << frame->GetTimeline()->GetMax() << "; transport";
    for (int id : {ID_FRAME_BACK, ID_REWIND, ID_REVERSE, ID_PAUSE, ID_PLAY, ID_FAST_FORWARD, ID_FRAME_FORWARD})
        out << " " << frame->GetTransportToolBar()->GetToolEnabled(id);
    for (int id : {ID_GO_TO_BEGIN, ID_GO_TO_END}) out << " " << frame->GetExtraToolBar()->GetToolEnabled(id);
    out << "; menus";
    for (int id : {ID_AUTHENTICATE, ID_SAVE_IMAGE, ID_COPY_TO_CLIPBOARD, ID_SAVE_AS, ID_PRINT})
        out << " " << frame->GetMenuBar()->IsEnabled(id);
    out << " verify " << (frame->GetToolsMenu()->FindItem(ID_VERIFY_WATERMARK) != nullptr) << "; pages "
        << frame->GetSerialNotebook()->GetPageCount() << " shown " << frame->GetVideoSplitter()->IsSplit()
        << "; open " << frame->GetView()->IsRecordingOpen() << "; panes";
    auto* panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
    for (int pane = 0; panel && pane < panel->GetPaneCount(); ++pane) out << " " << panel->GetPaneChannel(pane);
    return out.str();
}

// An open that fails, whatever was open before, leaves the window as a fresh start shows it,
// says which file and why, and gives no authentication verdict for what is not open.
TEST_F(PlayerTest, FailedOpenLeavesTheWindowAsAtAFreshStart) {
    const std::string fresh = WindowState(frame);
    testsupport::TempDir work;
    // Before each failed open: a watermarked, signed recording with a transaction page.
    ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                         ShellQuote(work.file("wm.ps")) + " --video 0:mpeg4:176x144 --video 1:mjpeg:176x144" +
                         " --watermark 0:00112233445566778899aabbccddeeff --duration 2 --fps 10"),
              0);
    const std::string xml = "<Norv><POSATM><Port Name=\"COM1\"><Result Start=\"1373536800\" End=\"1373536801\">"
                            "<Line Value=\"TOTAL 12.50\"/></Result></Port></POSATM></Norv>";
    const std::vector<uint8_t> xmlBytes(xml.begin(), xml.end());
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("wm.xml"), xmlBytes));
    // What users open by mistake; the text file even has transactions beside it.
    const std::string text(4000, 'x');
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("text.ps"), std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("text.xml"), xmlBytes));
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("empty.ps"), {}));
    ASSERT_EQ(mkdir(work.file("dir.ps").c_str(), 0700), 0);
    // A recording whose start (pack header and stream map) is lost: its index still lists
    // packets, but nothing tells what they hold.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(work.path()) + " && cp wm.psi text.psi && cp wm.ps headless.ps && "
                         "cp wm.psi headless.psi && printf '\\000\\000\\000\\000' | dd of=headless.ps conv=notrunc status=none"),
              0);

    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"text.ps", "not a recording"},
        {"dir.ps", "a folder"},
        {"missing.ps", "no such file"},
        {"empty.ps", "an empty file"},
        {"headless.ps", "not a recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->OpenFile(wxString::FromUTF8(work.file("wm.ps")));
        ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
        Command(ID_PLAY);  // left playing
        Pump(400);
        ASSERT_NE(WindowState(frame), fresh);
        ASSERT_TRUE(frame->GetMenuBar()->IsEnabled(ID_AUTHENTICATE));

        LogCapture log;
        frame->OpenFile(wxString::FromUTF8(work.file(c.name)));
        EXPECT_EQ(WindowState(frame), fresh);
        EXPECT_NE(log.text.find(work.file(c.name)), std::string::npos) << log.text;
        EXPECT_NE(log.text.find(c.reason), std::string::npos) << log.text;

        DialogCount dialogs;
        dialogs.Register();
        Command(ID_AUTHENTICATE);
        Command(ID_ACCEL_PLAY_PAUSE);
        dialogs.Unregister();
        EXPECT_EQ(dialogs.shown, 0);
        EXPECT_EQ(frame->GetView()->GetRate(), 0);
    }
}

// A port name of megabytes is cut for its tab and tree item: measuring it whole froze the
// window for seconds.
TEST_F(PlayerTest, HugePortNameIsCutForDisplay) {
    testsupport::TempDir work;
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dir->file("rec.ps")) + " " + ShellQuote(work.file("port.ps")) + " && cp " +
                         ShellQuote(dir->file("rec.psi")) + " " + ShellQuote(work.file("port.psi"))),
              0);
    std::string breaks;
    for (int i = 0; i < 100000; ++i) breaks += "&#10;";
    const struct {
        const char* what;
        std::string name;
        wxString starts;
    } cases[] = {
        {"megabytes", std::string(4 << 20, 'P'), "PPPP"},
        // Line breaks would make the tab as tall as the notebook, leaving the page no room.
        {"line breaks", "COM1" + breaks + "&#13;&#9;X", "COM1    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = "<Norv><POSATM><Port Name=\"" + c.name + "\"><Result Start=\"1373536800\" End=\"1373536801\">"
                                "<Line Value=\"TOTAL 12.50\"/></Result></Port></POSATM></Norv>";
        ASSERT_TRUE(testsupport::WriteFileBytes(work.file("port.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
        frame->OpenFile(wxString::FromUTF8(work.file("port.ps")));
        ASSERT_EQ(frame->GetSerialNotebook()->GetPageCount(), 1u);
        const wxString tab = frame->GetSerialNotebook()->GetPageText(0);
        wxString item;
        wxTreeCtrl* tree = frame->GetCameraTree();
        wxTreeItemIdValue cookie;
        for (auto i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk(); i = tree->GetNextChild(tree->GetRootItem(), cookie))
            if (tree->GetItemImage(i) == 3) item = tree->GetItemText(i);
        for (const wxString& shown : {tab, item}) {
            EXPECT_LE(shown.length(), 64u);
            EXPECT_TRUE(shown.StartsWith(c.starts)) << shown;
            EXPECT_TRUE(shown.EndsWith(wxString(L"\u2026")));
            EXPECT_EQ(shown.find_first_of("\r\n\t"), wxString::npos);
        }
        testsupport::PumpUntil([&] {
            return frame->GetSerialNotebook()->GetPage(0)->GetSize().y > frame->GetSerialNotebook()->GetSize().y / 2;
        });
        EXPECT_GT(frame->GetSerialNotebook()->GetPage(0)->GetSize().y, frame->GetSerialNotebook()->GetSize().y / 2);
    }
}

// The recording's xml as Windows tools write it (UTF-16 with or without a byte-order mark, a
// document type declaration with an internal subset) brings its transaction page, its overlay
// style and its custom layout, as the plain UTF-8 file does; one that cannot be read is said in
// words, once, and shows none of them.
TEST_F(PlayerTest, XmlAsWindowsToolsWriteItIsReadOrSaidUnread) {
    testsupport::TempDir work;
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dir->file("rec.ps")) + " " + ShellQuote(work.file("clip.ps")) + " && cp " +
                         ShellQuote(dir->file("rec.psi")) + " " + ShellQuote(work.file("clip.psi"))),
              0);
    std::string cells;
    for (int i = 0; i < 6; ++i)
        cells += "<Item X=\"" + std::to_string(i % 3) + "\" Y=\"" + std::to_string(i / 3) + "\" Width=\"1\" Height=\"1\"/>";
    const std::string norv =
        "<Norv>\r\n <Channels><Channel Number=\"0\"><OSD Name=\"1\" Color=\"RED\"/></Channel></Channels>\r\n"
        " <View><Layout Rows=\"3\" Cols=\"2\">" + cells + "</Layout></View>\r\n"
        " <POSATM><Port Name=\"Kasse \xE2\x80\x93 Caf\xC3\xA9\"><Result Start=\"1373536800\" End=\"1373536801\">"
        "<Line Value=\"TOTAL 12,50 \xE2\x82\xAC\"/></Result></Port></POSATM>\r\n</Norv>\r\n";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
    const std::string subset = "<!DOCTYPE Norv [\r\n <!ELEMENT Norv ANY>\r\n <!ENTITY sep \" > \">\r\n]>\r\n";
    using testsupport::ToWide;
    using testsupport::WideForm;
    const char* const unread = "xml file";
    std::string nested;
    for (int i = 0; i < 3000; ++i) nested += "<a>";
    const struct {
        const char* what;
        std::string bytes;
        bool read;
    } cases[] = {
        {"UTF-8", norv, true},
        {"UTF-16 LE with a mark", ToWide(declaration + norv, WideForm::kUtf16Le, true), true},
        {"UTF-16 BE without a mark", ToWide(declaration + norv, WideForm::kUtf16Be, false), true},
        {"a document type with an internal subset", "\xEF\xBB\xBF" + subset + norv, true},
        {"the same in UTF-16 LE", ToWide(declaration + subset + norv, WideForm::kUtf16Le, true), true},
        {"not well-formed", ToWide(declaration + norv.substr(0, 200), WideForm::kUtf16Le, true), false},
        {"elements nested too deeply", "<Norv>" + nested + "</Norv>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Between the cases, a recording without xml: nothing of the last one stays.
        frame->OpenFile(wxString::FromUTF8(dir->file("rec.ps")));
        ASSERT_EQ(frame->GetSerialNotebook()->GetPageCount(), 0u);
        ASSERT_EQ(Panel()->GetCustomLayout().CellCount(), 0);
        ASSERT_FALSE(Panel()->GetOverlayStyles()[0].showName);

        ASSERT_TRUE(testsupport::WriteFileBytes(work.file("clip.xml"), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
        LogCapture log;
        frame->OpenFile(wxString::FromUTF8(work.file("clip.ps")));
        ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
        const OverlayStyle& style = Panel()->GetOverlayStyles()[0];
        if (c.read) {
            ASSERT_EQ(frame->GetSerialNotebook()->GetPageCount(), 1u);
            EXPECT_EQ(frame->GetSerialNotebook()->GetPageText(0), wxString::FromUTF8("Kasse \xE2\x80\x93 Caf\xC3\xA9"));
            EXPECT_EQ(Panel()->GetCustomLayout().CellCount(), 6);
            EXPECT_EQ(Panel()->GetLayout().m_columns, 3);
            EXPECT_EQ(Panel()->GetLayout().m_rows, 2);
            EXPECT_TRUE(style.showName);
            EXPECT_EQ(style.GetColour(), *wxRED);
            EXPECT_EQ(log.text.find(unread), std::string::npos) << log.text;
        } else {
            EXPECT_EQ(frame->GetSerialNotebook()->GetPageCount(), 0u);
            EXPECT_EQ(Panel()->GetCustomLayout().CellCount(), 0);
            EXPECT_FALSE(style.showName);
            const size_t said = log.text.find(unread);
            EXPECT_NE(said, std::string::npos) << log.text;
            EXPECT_EQ(log.text.find(unread, said + 1), std::string::npos) << "said once: " << log.text;
        }
    }
}

// The pane hint shrinks to its pane in every layout, down to sixteen panes, as the panel's
// own renderer draws it.
TEST_F(PlayerTest, EmptyPaneHintFitsItsPane) {
    for (int panes : {8, 13, 16}) {
        SCOPED_TRACE(panes);
        Command(ID_LAYOUT_BASE + panes);
        ASSERT_EQ(Panel()->GetPaneCount(), panes);
        testsupport::SettleToolkit();
        for (int pane = 0; pane < panes; ++pane) {
            const wxSize size = Panel()->GetVideoWindow(pane)->GetClientSize();
            const wxImage image = Panel()->RenderPaneToBitmap(pane, size.x, size.y).ConvertToImage();
            ASSERT_TRUE(image.IsOk());
            // The hint's dark red, and the columns it reaches.
            int count = 0, left = size.x, right = -1;
            for (int y = 0; y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    if (image.GetRed(x, y) > 100 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60) {
                        ++count;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            EXPECT_GT(count, 20) << "pane " << pane;
            EXPECT_GT(left, 1) << "pane " << pane << " of width " << size.x;
            EXPECT_LT(right, size.x - 2) << "pane " << pane << " of width " << size.x;
        }
    }
}

// The recording with a transaction page, copied into work, open in the window, which has the
// keyboard focus as a window manager gives it.
void OpenWithTransactionsInFocus(MainFrame* frame, const testsupport::TempDir& source, const testsupport::TempDir& work) {
    ASSERT_EQ(RunCommand("cp " + ShellQuote(source.file("rec.ps")) + " " + ShellQuote(work.file("pos.ps")) + " && cp " +
                         ShellQuote(source.file("rec.psi")) + " " + ShellQuote(work.file("pos.psi"))),
              0);
    const std::string xml = "<Norv><POSATM><Port Name=\"COM1\"><Result Start=\"1373536800\" End=\"1373536801\">"
                            "<Line Value=\"TOTAL 12.50\"/></Result></Port></POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(work.file("pos.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
    frame->OpenFile(wxString::FromUTF8(work.file("pos.ps")));
    ASSERT_TRUE(frame->GetView()->IsRecordingOpen());
    ASSERT_TRUE(frame->GetCurrentSerialGrid());
    using Present = void (*)(void*);
    auto present = reinterpret_cast<Present>(dlsym(RTLD_DEFAULT, "gtk_window_present"));
    ASSERT_TRUE(present);
    present(frame->GetHandle());
    testsupport::PumpUntil([&] { return frame->IsActive(); });
}

// Space plays and pauses wherever the focus is: on a clicked layout tool, the tree, the
// transaction grid.
TEST_F(PlayerTest, SpacePlaysAndPausesWhereverTheFocusIs) {
    testsupport::TempDir work;
    OpenWithTransactionsInFocus(frame, *dir, work);

    wxUIActionSimulator input;
    const wxRect nine = ToolScreenRect(frame->GetLayoutToolBar(), ID_LAYOUT_BASE + 9);
    ASSERT_FALSE(nine.IsEmpty());
    const wxRect tree = frame->GetCameraTree()->GetScreenRect();
    const wxRect grid = frame->GetCurrentSerialGrid()->GetScreenRect();
    const struct {
        const char* what;
        wxPoint click;
        bool focusTool;  // as a window manager may give the clicked tool the focus
    } places[] = {
        {"layout tool", nine.GetPosition() + wxPoint(nine.width / 2, nine.height / 2), false},
        {"layout tool with the focus", nine.GetPosition() + wxPoint(nine.width / 2, nine.height / 2), true},
        {"camera tree", tree.GetPosition() + wxPoint(20, 8), false},
        {"transaction grid", grid.GetPosition() + wxPoint(grid.width / 2, grid.height / 2), false},
    };
    using Grab = void (*)(void*);
    auto grab = reinterpret_cast<Grab>(dlsym(RTLD_DEFAULT, "gtk_widget_grab_focus"));
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        input.MouseMove(place.click);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return wxGetMousePosition() == place.click; }));
        input.MouseClick();
        testsupport::SettleToolkit();
        if (place.focusTool) {
            ASSERT_TRUE(grab);
            grab(ToolWidget(frame->GetLayoutToolBar(), ID_LAYOUT_BASE + 9));
            testsupport::SettleToolkit();
        }
        ASSERT_EQ(frame->GetView()->GetRate(), 0);
        input.Char(WXK_SPACE);
        testsupport::PumpUntil([&] { return frame->GetView()->GetRate() == 1; });
        EXPECT_EQ(frame->GetView()->GetRate(), 1);
        input.Char(WXK_SPACE);
        testsupport::PumpUntil([&] { return frame->GetView()->GetRate() == 0; });
        EXPECT_EQ(frame->GetView()->GetRate(), 0);
        // The key went to playback alone: the tool was not pressed again.
        EXPECT_EQ(Panel()->GetPaneCount(), 9);
    }
}

// F10 opens the menu bar, and F4 hides and shows the camera tree, wherever the focus is once a
// recording is open: on its transaction grid (which kept every key for itself), a pane, the tree.
TEST_F(PlayerTest, MenuBarAndShortcutKeysWorkWhereverTheFocusIs) {
    testsupport::TempDir work;
    OpenWithTransactionsInFocus(frame, *dir, work);
    int opened = 0, closed = 0;
    frame->Bind(wxEVT_MENU_OPEN, [&opened](wxMenuEvent& e) { ++opened, e.Skip(); });
    frame->Bind(wxEVT_MENU_CLOSE, [&closed](wxMenuEvent& e) { ++closed, e.Skip(); });
    const auto waitFor = [](const std::function<bool()>& done) { return testsupport::PumpUntil(done, 10000); };
    // Each clicked in its middle once the window shows it.
    wxWindow* const grid = frame->GetCurrentSerialGrid();
    wxWindow* const pane = Panel()->GetVideoWindow(0);
    wxWindow* const tree = frame->GetCameraTree();
    ASSERT_TRUE(waitFor([&] {
        for (const wxWindow* w : {grid, pane, tree})
            if (!w->IsShownOnScreen() || w->GetSize().x < 60 || w->GetSize().y < 60) return false;
        return true;
    }));
    const struct {
        const char* what;
        wxWindow* window;
    } places[] = {{"transaction grid", grid}, {"pane", pane}, {"camera tree", tree}};
    wxUIActionSimulator input;
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        const wxRect r = place.window->GetScreenRect();
        input.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
        input.MouseClick();
        // The focus on the window clicked or a part of it.
        ASSERT_TRUE(waitFor([&] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus && (focus == place.window || place.window->IsDescendant(focus));
        }));
        const int before = opened;
        input.Char(WXK_F10);
        EXPECT_TRUE(waitFor([&] { return opened > before; }));
        if (opened > before) {
            const int wasClosed = closed;
            input.Char(WXK_ESCAPE);
            ASSERT_TRUE(waitFor([&] { return closed > wasClosed; }));
        }
        input.Char(WXK_F4);
        EXPECT_TRUE(waitFor([&] { return !tree->IsShownOnScreen(); }));
        input.Char(WXK_F4);
        EXPECT_TRUE(waitFor([&] { return tree->IsShownOnScreen(); }));
    }
}

// Runs the built program in the background as a user would, waits until it holds the file,
// then ends it the way a desktop session (TERM) or a closed terminal (HUP) does. Returns the
// shell's report.
std::string RunProgram(const std::string& folder, const std::string& command, const std::string& opened,
                       const std::string& signal = "TERM", int settleSeconds = 0) {
    std::string script =
        "cd " + ShellQuote(folder) + " || exit 1; mkdir -p tmp; export TMPDIR=$PWD/tmp; (" + command +
        ") >/dev/null 2>&1 & pid=$!; seen=no; "
        "for i in $(seq 150); do if ls -l /proc/$pid/fd 2>/dev/null | grep -q " +
        ShellQuote(opened + "$") +
        "; then seen=yes; break; fi; sleep 0.1; done; sleep " + std::to_string(settleSeconds) + "; "
        "catalog=no; ls tmp/*.dir/locale/de/clipora.mo >/dev/null 2>&1 && catalog=yes; "
        "kill -" + signal + " $pid; wait $pid; rc=$?; echo \"opened=$seen catalog=$catalog exit=$rc left=$(ls -A tmp | "
        "grep -v -e '^pulse-' -e '^xvfb-run' | tr '\\n' ' ')\"";
    std::string out;
    RunCommand(script, &out);
    return out;
}

TEST_F(PlayerTest, ProgramOpensItsParameterAndCleansUpOnExit) {
    std::string player = testsupport::BuiltTool("app/clipora");
    EXPECT_EQ(RunProgram(dir->path(), ShellQuote(player) + " rec.ps", "/rec.psi"),
              "opened=yes catalog=yes exit=0 left=\n");
    EXPECT_EQ(RunProgram(dir->path(), ShellQuote(player) + " rec.ps", "/rec.psi", "HUP"),
              "opened=yes catalog=yes exit=0 left=\n");
    // Left alone until every start-up event is handled: nothing else wakes the loop then.
    EXPECT_EQ(RunProgram(dir->path(), ShellQuote(player) + " rec.ps", "/rec.psi", "TERM", 3),
              "opened=yes catalog=yes exit=0 left=\n");
}

// The name of a recording is bytes: one that is not UTF-8 opens as given.
TEST_F(PlayerTest, ProgramOpensAParameterThatIsNotUtf8) {
    const std::string name = "caf\xE9";  // Latin-1
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir->path()) + " && cp rec.ps " + ShellQuote(name + ".ps") + " && cp rec.psi " +
                         ShellQuote(name + ".psi")),
              0);
    EXPECT_EQ(RunProgram(dir->path(), ShellQuote(testsupport::BuiltTool("app/clipora")) + " " + ShellQuote(name + ".ps"),
                         "\xE9.psi"),
              "opened=yes catalog=yes exit=0 left=\n");
}

// The X server going away ends the program; its private folder goes with it.
TEST_F(PlayerTest, LostDisplayLeavesNoTemporaryDirectory) {
    const std::string script =
        "cd " + ShellQuote(dir->path()) + " || exit 1; rm -rf lost; mkdir lost; "
        "Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>lost/display 2>/dev/null & server=$!; "
        "for i in $(seq 200); do [ -s lost/display ] && break; sleep 0.05; done; "
        "DISPLAY=:$(head -n1 lost/display) TMPDIR=$PWD/lost " + ShellQuote(testsupport::BuiltTool("app/clipora")) +
        " rec.ps >/dev/null 2>&1 & pid=$!; seen=no; "
        "for i in $(seq 150); do if ls -l /proc/$pid/fd 2>/dev/null | grep -q '/rec.psi$'; then seen=yes; break; fi; "
        "sleep 0.1; done; sleep 1; kill -KILL $server; wait $server; ended=no; "
        "for i in $(seq 100); do if ! kill -0 $pid 2>/dev/null; then ended=yes; break; fi; sleep 0.1; done; "
        "[ $ended = no ] && kill -KILL $pid; wait $pid; "
        "echo \"opened=$seen ended=$ended left=$(ls -A lost | grep -v -e '^pulse-' -e '^display$' | tr '\\n' ' ')\"";
    std::string out;
    RunCommand(script, &out);
    EXPECT_EQ(out, "opened=yes ended=yes left=\n");
}

// The log's boxes carry the product's name, whatever the program file is called.
TEST_F(PlayerTest, ErrorBoxIsTitledWithTheProductName) {
    const wxString product = ReadProductName(wxString::FromUTF8(testsupport::BuiltTool("app/clipora")));
    ASSERT_FALSE(product.empty());
    const std::string script =
        "cd " + ShellQuote(dir->path()) + " || exit 1; rm -rf titled; mkdir titled; cp " +
        ShellQuote(testsupport::BuiltTool("app/clipora")) + " titled/p2; TMPDIR=$PWD/titled titled/p2 missing.ps "
        ">/dev/null 2>&1 & pid=$!; title=none; "
        "for i in $(seq 200); do t=$(xwininfo -root -tree 2>/dev/null | grep -o '\"[^\"]* Error\": (' | head -n1); "
        "if [ -n \"$t\" ]; then title=$t; break; fi; sleep 0.05; done; "
        "kill -TERM $pid; wait $pid; echo \"$title\"";
    std::string out;
    RunCommand(script, &out);
    EXPECT_EQ(out, "\"" + product.utf8_string() + " Error\": (\n");
}

// A player that cannot make its temporary folder (TMPDIR names a folder that is gone) says so in
// a box instead of ending without a word, as a double-clicked bundle would; in the user's
// language, though its catalogs had nowhere to be unpacked.
TEST_F(PlayerTest, TemporaryFolderThatCannotBeMadeIsSaid) {
    for (const auto& [lang, caption] : {std::pair<std::string, std::string>{"C.UTF-8", "Error"}, {"de_DE.UTF-8", "Fehler"}}) {
        const std::string script =
            "cd " + ShellQuote(dir->path()) + " || exit 1; env -u LC_ALL LANG=" + lang + " TMPDIR=$PWD/gone/tmp " +
            ShellQuote(testsupport::BuiltTool("app/clipora")) + " rec.ps >/dev/null 2>&1 & pid=$!; box=no; "
            "for i in $(seq 200); do if xwininfo -root -tree 2>/dev/null | grep -q ' " + caption + "\": ('; then box=yes; break; fi; "
            "kill -0 $pid 2>/dev/null || break; sleep 0.05; done; kill -TERM $pid 2>/dev/null; wait $pid; echo $box";
        std::string out;
        RunCommand(script, &out);
        EXPECT_EQ(out, "yes\n") << lang;
    }
}

TEST_F(PlayerTest, BundleProgramOpensItselfAndCleansUpOnExit) {
    EXPECT_EQ(RunProgram(dir->path(), "./bundle", "/bundle"), "opened=yes catalog=yes exit=0 left=\n");
}

// Starts the program on a recording that brings up the log's error box and signals it: once the
// box shows, or (early) as soon as the program catches the signal, while its start-up is still
// logging. Reports whether the box was seen, whether the program ended within ten seconds, its
// status and what it left in its temporary folder.
std::string SignalAroundTheErrorBox(const std::string& folder, const std::string& recording,
                                    const std::string& signal, bool early) {
    const std::string waitForBox =
        "for i in $(seq 200); do if xwininfo -root -tree 2>/dev/null | grep -q ' Error\\\": ('; then box=yes; break; fi; "
        "sleep 0.05; done; sleep 0.3; ";
    const std::string waitForHandler =
        "for i in $(seq 1000); do s=$(awk '/^SigCgt/ {print $2}' /proc/$pid/status 2>/dev/null); "
        "[ -n \"$s\" ] && [ $(( 0x$s & 0x4000 )) -ne 0 ] && break; sleep 0.002; done; ";
    std::string script =
        "cd " + ShellQuote(folder) + " || exit 1; rm -rf boxtmp; mkdir boxtmp; export TMPDIR=$PWD/boxtmp; " +
        ShellQuote(testsupport::BuiltTool("app/clipora")) + " " + ShellQuote(recording) +
        " >/dev/null 2>&1 & pid=$!; box=no; " + (early ? waitForHandler : waitForBox) + "kill -" + signal +
        " $pid; ended=no; "
        "for i in $(seq 100); do if ! kill -0 $pid 2>/dev/null; then ended=yes; break; fi; sleep 0.1; done; "
        "[ $ended = no ] && kill -KILL $pid; wait $pid; rc=$?; "
        "echo \"box=$box ended=$ended exit=$rc left=$(ls -A boxtmp | grep -v -e '^pulse-' | tr '\\n' ' ')\"";
    std::string out;
    RunCommand(script, &out);
    return out;
}

TEST_F(PlayerTest, SignalAroundAnErrorBoxEndsTheProgramCleanly) {
    // A recording whose data stops short of what its index lists: reading its pictures fails.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir->path()) +
                         " && cp rec.psi cut.psi && head -c 3000 rec.ps > cut.ps"),
              0);
    const struct {
        const char* recording;
        const char* signal;
        bool early;
    } cases[] = {
        {"missing.ps", "TERM", false}, {"missing.ps", "INT", false}, {"missing.ps", "HUP", false},
        {"cut.ps", "TERM", false},     {"cut.ps", "TERM", false},    {"cut.ps", "INT", false},
        {"missing.ps", "TERM", true},  {"missing.ps", "TERM", true}, {"cut.ps", "HUP", true},
    };
    for (const auto& c : cases) {
        const std::string out = SignalAroundTheErrorBox(dir->path(), c.recording, c.signal, c.early);
        const std::string expected = c.early ? "ended=yes exit=0 left=\n" : "box=yes ended=yes exit=0 left=\n";
        EXPECT_EQ(c.early ? out.substr(out.find(' ') + 1) : out, expected)
            << c.recording << " SIG" << c.signal << (c.early ? " early" : "");
    }
}

struct PlayerRun {
    bool ended = false;
    int status = -1;
    double seconds = 0;
    long peakKilobytes = 0;
};

// CPU time used by a process so far, in clock ticks; -1 once it is gone.
long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    return user + system;
}

// Starts the built program on a recording and sends it SIGTERM: as soon as it catches the
// signal (it is acted on once the window's loop runs), or (afterLoad) once it has opened the
// recording and its xml and sits idle. Waits up to a minute for its end.
PlayerRun RunUntilSignalled(const std::string& folder, const std::string& recording, bool afterLoad) {
    PlayerRun run;
    const std::string player = testsupport::BuiltTool("app/clipora");
    const std::string tmp = folder + "/tmp";
    mkdir(tmp.c_str(), 0700);
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        if (chdir(folder.c_str()) == 0) execl(player.c_str(), player.c_str(), recording.c_str(), nullptr);
        _exit(127);
    }
    if (pid < 0) return run;
    const auto catches = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
        return false;
    };
    int status = 0;
    struct rusage usage = {};
    pid_t done = 0;
    while (!catches() && (done = wait4(pid, &status, WNOHANG, &usage)) == 0) usleep(2000);
    // Idle: no CPU time used for half a second.
    for (int quiet = 0, i = 0; afterLoad && done == 0 && quiet < 10 && i < 1200; ++i) {
        const long long before = CpuTicks(pid);
        usleep(50000);
        quiet = CpuTicks(pid) == before ? quiet + 1 : 0;
        done = wait4(pid, &status, WNOHANG, &usage);
    }
    if (done == 0) kill(pid, SIGTERM);
    for (int i = 0; done == 0 && i < 6000; ++i) {
        done = wait4(pid, &status, WNOHANG, &usage);
        if (done == 0) usleep(10000);
    }
    run.ended = done == pid;
    if (!run.ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// Names in a folder, hidden ones included; the sound server's sockets left out.
std::string Entries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name.rfind("pulse-", 0) != 0) names.insert(name);
        }
        closedir(d);
    }
    std::string out;
    for (const std::string& name : names) out += name + " ";
    return out;
}

bool HasEntryStartingWith(const std::string& folder, const std::string& prefix) {
    bool found = false;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found = true;
        closedir(d);
    }
    return found;
}

// The whole program saving its recording through File > Save As (program: the test build of the
// player, given the typed path, or a bundle made of it) when a close signal comes: once the file named `when` appears in
// its output folder (any entry when empty). Waits up to a minute for its end.
struct SaveAsRun {
    bool sawFile = false, ended = false;
    int status = -1;
    std::string left, leftTemporary, log;
};
SaveAsRun SignalDuringSaveAs(const std::string& program, const std::string& recording, const std::string& typed,
                             const std::string& when, int signal) {
    SaveAsRun run;
    testsupport::TempDir folder;
    const std::string out = folder.file("out"), tmp = folder.file("tmp"), log = folder.file("log");
    mkdir(out.c_str(), 0700);
    mkdir(tmp.c_str(), 0700);
    const std::string target = out + "/" + typed;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        if (freopen(log.c_str(), "w", stderr))
            execl(program.c_str(), program.c_str(), target.c_str(), recording.empty() ? nullptr : recording.c_str(),
                  nullptr);
        _exit(127);
    }
    if (pid < 0) return run;
    int status = 0;
    pid_t done = 0;
    const std::string watched = out + "/" + when;
    for (int i = 0; !run.sawFile && done == 0 && i < 60000; ++i) {
        struct stat st;
        // A camera's file is written under a hidden name beside its own until it is whole.
        run.sawFile = when.empty() ? !Entries(out).empty()
                                   : stat(watched.c_str(), &st) == 0 || HasEntryStartingWith(out, "." + when + ".");
        if (!run.sawFile) {
            usleep(1000);
            done = waitpid(pid, &status, WNOHANG);
        }
    }
    if (done == 0) kill(pid, signal);
    for (int i = 0; done == 0 && i < 6000; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) usleep(10000);
    }
    run.ended = done == pid;
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.left = Entries(out);
    run.leftTemporary = Entries(tmp);
    const std::vector<uint8_t> text = testsupport::ReadFileBytes(log);
    run.log.assign(text.begin(), text.end());
    return run;
}

TEST_F(PlayerTest, SignalDuringSaveAsRemovesWhatItWasWriting) {
    // Sixteen cameras: the export opens a file per camera, then copies for a while.
    std::string cmd = ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                      ShellQuote(dir->file("sixteen.ps")) + " --audio 16 --duration 40";
    for (int c = 0; c < 16; ++c) cmd += " --video " + std::to_string(c) + ":mjpeg";
    ASSERT_EQ(RunCommand(cmd), 0) << cmd;
    const struct {
        const char* typed;
        const char* when;  // the signal comes once this file is there
        int signal;
        const char* logged;
    } cases[] = {
        // While the cameras' files are being opened, and once all are open and the copy runs.
        {"x.avi", "x - Channel 1.avi", SIGTERM, "removed: export stopped before its end"},
        {"x.avi", "x - Channel 16.avi", SIGHUP, "removed: export stopped before its end"},
        {"x.mov", "x - Channel 1.mov", SIGINT, "removed: export stopped before its end"},
        {"x.mov", "x - Channel 16.mov", SIGTERM, "removed: export stopped before its end"},
        // The self-contained player, written beside its target under a hidden name.
        {"x.exe", "", SIGTERM, ""},
        // The plain recording copied out of a player that carries it (a large one, so that the
        // copy is still running when the signal comes).
        {"x.ps", "", SIGINT, ""},
    };
    const std::string player = testsupport::BuiltTool("tests/app/saveas_player");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir->path()) +
                         " && cp sixteen.psi padded.psi && cp sixteen.ps padded.ps && head -c 150000000 /dev/zero >> padded.ps"),
              0);
    ASSERT_TRUE(CliporaPro::Combine(wxString::FromUTF8(dir->file("padded-player")), wxString::FromUTF8(dir->file("padded.ps")),
                                    wxString::FromUTF8(player)));
    for (const auto& c : cases) {
        const bool carried = std::string(c.typed) == "x.ps";
        const SaveAsRun run = carried ? SignalDuringSaveAs(dir->file("padded-player"), "", c.typed, c.when, c.signal)
                                      : SignalDuringSaveAs(player, dir->file("sixteen.ps"), c.typed, c.when, c.signal);
        const std::string which = std::string(c.typed) + " " + c.when + " signal " + std::to_string(c.signal);
        EXPECT_TRUE(run.sawFile) << which << "\n" << run.log;
        EXPECT_TRUE(run.ended) << which;
        EXPECT_EQ(run.status, 0) << which << "\n" << run.log;
        EXPECT_EQ(run.left, "") << which << "\n" << run.log;
        EXPECT_EQ(run.leftTemporary, "") << which;
        // Stopped mid-way, and ended through the window's close once the Save As returned.
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << which << "\n" << run.log;
        EXPECT_NE(run.log.find("save as ended"), std::string::npos) << which << "\n" << run.log;
    }
}

TEST_F(PlayerTest, HostileTransactionFilesOpenPromptlyInBoundedMemory) {
    testsupport::TempDir work;
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dir->file("rec.ps")) + " " + ShellQuote(dir->file("rec.psi")) + " " +
                         ShellQuote(work.path())),
              0);
    const PlayerRun plain = RunUntilSignalled(work.path(), "rec.ps", true);
    ASSERT_TRUE(plain.ended);

    std::string ports = "<Norv>";
    for (int i = 0; i < 20000; ++i)
        ports += "<POSATM><Port Name=\"Port " + std::to_string(i) +
                 "\"><Result Start=\"1373536800\" End=\"1373536801\"><Line Value=\"TOTAL 12.50&#10;CASH\"/>"
                 "</Result></Port></POSATM>";
    ports += "</Norv>";
    const std::string open = "<Norv><POSATM><Port Name=\"COM1\">", close = "</Port></POSATM></Norv>";
    std::string line = open + "<Result Start=\"1\" End=\"2\"><Line Value=\"";
    line.append(16 << 20, 'X');
    line += "\"/></Result>" + close;
    std::string results = open, others = open;
    for (int i = 0; i < (16 << 20) / 9; ++i) results += "<Result/>";
    for (int i = 0; i < (16 << 20) / 4; ++i) others += "<a/>";
    results += close;
    others += close;
    const std::string portName = "<Norv><POSATM><Port Name=\"" + std::string(4 << 20, 'P') +
                                 "\"><Result Start=\"1\" End=\"2\"><Line Value=\"CASH\"/></Result>" + close;
    const struct {
        const char* what;
        const std::string& xml;
    } cases[] = {
        {"20,000 ports", ports},
        {"one line of 16 MB", line},
        {"16 MB of empty transactions", results},
        {"16 MB of other empty elements", others},
        {"a port name of 4 MB", portName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFileBytes(work.file("rec.xml"), std::vector<uint8_t>(c.xml.begin(), c.xml.end())));
        // Generous limits: each of these took minutes and gigabytes.
        const PlayerRun run = RunUntilSignalled(work.path(), "rec.ps", true);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(run.seconds, 30.0);
        EXPECT_LT(run.peakKilobytes - plain.peakKilobytes, static_cast<long>(c.xml.size() / 1024 * 16))
            << "peak " << run.peakKilobytes << " kB, without the xml " << plain.peakKilobytes << " kB";
        // A signal while the file is read ends the program as promptly.
        const PlayerRun early = RunUntilSignalled(work.path(), "rec.ps", false);
        EXPECT_TRUE(early.ended);
        EXPECT_EQ(early.status, 0);
        EXPECT_LT(early.seconds, 30.0);
    }
    std::string left;
    RunCommand("ls -A " + ShellQuote(work.file("tmp")) + " | grep -v -e '^pulse-'", &left);
    EXPECT_EQ(left, "");
}

TEST_F(PlayerTest, RefusedStartUpLeavesNoTemporaryDirectory) {
    std::string out;
    std::string script = "cd " + ShellQuote(dir->path()) + " || exit 1; rm -rf refused; mkdir refused; TMPDIR=$PWD/refused " +
                         ShellQuote(testsupport::BuiltTool("app/clipora")) +
                         " one.ps two.ps >/dev/null 2>&1; rc=$?; [ $rc -ne 0 ] && failed=yes; echo \"failed=$failed left=$(ls -A refused | grep -v -e '^pulse-' | tr '\\n' ' ')\"";
    RunCommand(script, &out);
    EXPECT_EQ(out, "failed=yes left=\n");
}

}  // namespace
