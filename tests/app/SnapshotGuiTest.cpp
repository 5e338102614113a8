// Snapshot composition with a fake set of panes whose pictures are solid colours, and the main
// window's snapshot commands on a fake pane panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

#include "FakePlaybackView.h"
#include "GeneratedRecording.h"
#include "LogCapture.h"
#include "app/CommandIds.h"
#include "decoding/PictureFrame.h"
#include "decoding/VideoDecoderWrapper.h"
#include "app/MainFrame.h"
#include "app/PrinterWrapper.h"
#include "app/SerialGrid.h"
#include "app/Snapshot.h"
#include "playback/Layout.h"
#include "playback/PlaybackTypes.h"
#include "playback/VideoPanel.h"
#include "tests/support/EditedRecording.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

extern "C" int clipora_write_fault_loaded;

namespace {

class FakePanes : public SnapshotPanes {
public:
    struct Pane {
        int channel = NO_CHANNEL;
        bool picture = false;
        int sourceWidth = 0;
        float aspect = 1.0f;
        wxColour colour;
    };
    std::vector<Pane> panes;
    Layout layout = GetPredefinedLayout(1, false);
    int aspectX = 4, aspectY = 3;
    std::vector<wxSize> rendered;  // sizes asked of RenderPaneToBitmap

    int GetPaneCount() const override { return static_cast<int>(panes.size()); }
    int GetPaneChannel(int pane) const override { return panes[pane].channel; }
    bool PaneHasPicture(int pane) const override { return panes[pane].picture; }
    wxRect GetPaneSourceRect(int pane) override { return wxRect(0, 0, panes[pane].sourceWidth, 100); }
    float GetPaneAspectRatio(int pane) override { return panes[pane].aspect; }
    void GetContentAspect(int* x, int* y) override {
        *x = aspectX;
        *y = aspectY;
    }
    const Layout& GetLayout() const override { return layout; }
    wxBitmap RenderPaneToBitmap(int pane, int width, int height) override {
        rendered.emplace_back(width, height);
        wxImage image(width, height);
        const wxColour& c = panes[pane].colour;
        image.SetRGB(wxRect(0, 0, width, height), c.Red(), c.Green(), c.Blue());
        return wxBitmap(image);
    }
    int64_t GetLastDecodedTime() const override { return 1373536801000LL; }
};

// Counts message boxes and answers them without showing them.
class MessageCounter : public wxModalDialogHook {
public:
    MessageCounter() { Register(); }
    ~MessageCounter() override { Unregister(); }
    std::vector<wxString> messages;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        messages.push_back(box ? box->GetMessage() + "|" + box->GetTitle() : "other dialog");
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

bool Near(const wxImage& image, int x, int y, const wxColour& c) {
    return std::abs(image.GetRed(x, y) - c.Red()) < 8 && std::abs(image.GetGreen(x, y) - c.Green()) < 8 &&
           std::abs(image.GetBlue(x, y) - c.Blue()) < 8;
}

TEST(SnapshotTest, GridSizeFromThePicturesAtTheirDisplayAspect) {
    // 704 / 1.3333334f is just below 528.
    FakePanes one;
    one.panes = {{0, true, 704, 1.3333334f, *wxRED}};
    SnapshotResult result;
    wxBitmap bitmap = ComposeSnapshot(one, nullptr, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    EXPECT_EQ(bitmap.GetSize(), wxSize(704, 527));
    EXPECT_EQ(one.rendered, std::vector<wxSize>{wxSize(704, 527)});

    // Two pictures: the smaller height, the later pane's width; 2 x 263 x 4 / 3 across.
    FakePanes four;
    four.layout = GetPredefinedLayout(4, false);
    four.panes = {{0, true, 704, 1.3333334f, *wxRED},
                  {1, true, 352, 1.3333334f, *wxBLUE},
                  {2, false, 704, 1.3333334f, *wxGREEN},
                  {NO_CHANNEL, false, 0, 1.0f, *wxGREEN}};
    bitmap = ComposeSnapshot(four, nullptr, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    ASSERT_EQ(bitmap.GetSize(), wxSize(701, 526));
    const wxImage image = bitmap.ConvertToImage();
    int x, y, w, h;
    const wxColour colours[] = {*wxRED, *wxBLUE, *wxLIGHT_GREY, *wxLIGHT_GREY};
    for (int pane = 0; pane < 4; ++pane) {
        SCOPED_TRACE(pane);
        ASSERT_TRUE(four.layout.GetPaneRect(pane, 701, 526, x, y, w, h));
        // A pane without a picture, with or without a channel, is a grey box with an outline.
        EXPECT_TRUE(Near(image, x + w / 2, y + h / 2, colours[pane]));
        if (pane >= 2) EXPECT_LT(image.GetRed(x, y + h / 2), 100);
    }
    EXPECT_EQ(four.rendered.size(), 2u);
}

TEST(SnapshotTest, NothingWithoutChannelsOrPictures) {
    const struct {
        const char* what;
        std::vector<FakePanes::Pane> panes;
        SnapshotResult result;
    } cases[] = {
        {"no pane shows a video channel", {{NO_CHANNEL}, {20}}, SnapshotResult::kNoChannel},
        {"channels without pictures", {{0, false, 704}, {NO_CHANNEL}}, SnapshotResult::kNoPicture},
        {"a picture without width", {{0, true, 0}}, SnapshotResult::kNoPicture},
        {"a picture without aspect", {{0, true, 704, 0.0f}}, SnapshotResult::kNoPicture},
        // A stretched pane squeezed to a sliver: taller than the toolkit can draw into.
        {"a grid too tall for any bitmap", {{0, true, 704, 0.01f}}, SnapshotResult::kNoPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePanes panes;
        panes.panes = c.panes;
        SnapshotResult result = SnapshotResult::kOk;
        EXPECT_FALSE(ComposeSnapshot(panes, nullptr, "", &result).IsOk());
        EXPECT_EQ(result, c.result);
    }
}

TEST(SnapshotTest, TransactionTextBesideTheGrid) {
    FakePanes panes;
    panes.panes = {{0, true, 64, 1.0f, *wxRED}};
    // Taller than the picture, with carriage returns as well as line feeds.
    wxString text = "TOTAL 12.50";
    for (int i = 0; i < 12; ++i) text += "\r\nLINE";
    text += "\rLAST";
    SnapshotResult result;
    const wxBitmap bitmap = ComposeSnapshot(panes, &text, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    ASSERT_GT(bitmap.GetWidth(), 64 + 10);
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_TRUE(Near(image, 32, 32, *wxRED));

    // Rows holding ink right of the picture: 14 lines of text, the last one inside the picture.
    std::vector<bool> ink(image.GetHeight(), false);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 64 + 5; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) < 128) ink[y] = true;
    int runs = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        if (ink[y] && (y == 0 || !ink[y - 1])) ++runs;
    EXPECT_EQ(runs, 14);
    EXPECT_FALSE(ink[image.GetHeight() - 1]);
    // White below the picture on the left.
    EXPECT_TRUE(Near(image, 10, image.GetHeight() - 2, *wxWHITE));
}

TEST(SnapshotTest, TextTallerThanAnyBitmapIsCutAtTheLargestOne) {
    FakePanes panes;
    panes.panes = {{0, true, 64, 1.0f, *wxRED}};
    wxString text = "FIRST";
    for (int i = 0; i < 5000; ++i) text += "\nLINE";
    SnapshotResult result;
    const wxBitmap bitmap = ComposeSnapshot(panes, &text, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetHeight(), 32767);
    // Drawn, not left black: the picture, the paper and the first line of text.
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_TRUE(Near(image, 32, 32, *wxRED));
    EXPECT_TRUE(Near(image, 10, 32000, *wxWHITE));
    bool ink = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 64 + 5; x < image.GetWidth(); ++x) ink |= image.GetRed(x, y) < 128;
    EXPECT_TRUE(ink);
}

TEST(SnapshotTest, JpegDecodesWithThePanes) {
    FakePanes panes;
    panes.layout = GetPredefinedLayout(4, false);
    panes.panes = {{0, true, 320, 1.3333334f, *wxRED}, {1, true, 320, 1.3333334f, *wxBLUE}, {NO_CHANNEL}, {NO_CHANNEL}};
    SnapshotResult result;
    const wxBitmap bitmap = ComposeSnapshot(panes, nullptr, "", &result);
    ASSERT_TRUE(bitmap.IsOk());
    testsupport::TempDir dir;
    const std::string path = dir.file("shot.jpg");
    ASSERT_TRUE(SaveSnapshotJpeg(bitmap, wxString::FromUTF8(path)));
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    wxImage decoded;
    ASSERT_TRUE(decoded.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_JPEG));
    ASSERT_EQ(decoded.GetSize(), bitmap.GetSize());
    int x, y, w, h;
    const wxColour colours[] = {*wxRED, *wxBLUE, *wxLIGHT_GREY};
    for (int pane = 0; pane < 3; ++pane) {
        ASSERT_TRUE(panes.layout.GetPaneRect(pane, bitmap.GetWidth(), bitmap.GetHeight(), x, y, w, h));
        EXPECT_TRUE(Near(decoded, x + w / 2, y + h / 2, colours[pane])) << pane;
    }
    EXPECT_FALSE(SaveSnapshotJpeg(wxNullBitmap, wxString::FromUTF8(path)));
}

// The picture reaches the disk before it takes its name, and its name before the save returns:
// a crash or a power cut finds the picture whole or the one before it (the linked write
// fixture notes syncs and renames in call order).
TEST(SnapshotTest, JpegReachesTheDiskBeforeItsName) {
    FakePanes panes;
    panes.layout = GetPredefinedLayout(1, false);
    panes.panes = {{0, true, 320, 1.3333334f, *wxRED}};
    SnapshotResult result;
    const wxBitmap bitmap = ComposeSnapshot(panes, nullptr, "", &result);
    ASSERT_TRUE(bitmap.IsOk());
    testsupport::TempDir dir, logs;
    ASSERT_EQ(clipora_write_fault_loaded, 1);
    setenv("CLIPORA_WRITE_LOG", logs.file("log").c_str(), 1);
    const bool saved = SaveSnapshotJpeg(bitmap, wxString::FromUTF8(dir.file("shot.jpg")));
    unsetenv("CLIPORA_WRITE_LOG");
    ASSERT_TRUE(saved);
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(logs.file("log"));
    const wxArrayString lines = wxSplit(wxString::FromUTF8(std::string(bytes.begin(), bytes.end())).Trim(), '\n', '\0');
    ASSERT_EQ(lines.size(), 3u);
    const wxString hidden = lines[1].BeforeLast(' ').AfterFirst(' ');
    EXPECT_EQ(lines[1], "rename " + hidden + " " + dir.file("shot.jpg"));
    EXPECT_TRUE(hidden.StartsWith(dir.file(".shot.jpg."))) << hidden;
    // The fixture names a synced file by its path as the system resolves it.
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const wxString folder = wxString::FromUTF8(real);
    free(real);
    EXPECT_EQ(lines[0], "fsync " + folder + "/" + hidden.AfterLast('/'));
    EXPECT_EQ(lines[2], "fsync " + folder);
}

class SnapshotFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame("Clipora", FakeViewFactory(&view));
        frame->SetSize(1000, 700);
        frame->Show();
        view->snapshotPanes = &panes;
        wxYield();
    }
    void TearDown() override {
        frame->Destroy();
        wxYield();
    }
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    MainFrame* frame = nullptr;
    FakePlaybackView* view = nullptr;
    FakePanes panes;
};

TEST_F(SnapshotFrameTest, TextOfTheFramedRecordOnlyWhenTheDisplayIsShown) {
    panes.panes = {{0, true, 64, 1.0f, *wxRED}};
    EXPECT_EQ(frame->GetSnapshotBitmap().GetSize(), wxSize(64, 64));

    testsupport::TempDir dir;
    const std::string xml = "<Norv><POSATM><Port Name=\"COM1\"><Result Start=\"1\" End=\"2\"><Line Value=\"PAID\"/>"
                            "</Result></Port></POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("r.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));
    ASSERT_TRUE(frame->LoadRecordingXml(wxString::FromUTF8(dir.file("r.xml"))));
    SerialGrid* grid = frame->GetCurrentSerialGrid();
    ASSERT_NE(grid, nullptr);
    grid->FollowTime(5000);  // no record framed
    EXPECT_EQ(frame->GetSnapshotBitmap().GetSize(), wxSize(64, 64));
    grid->FollowTime(1500);
    ASSERT_EQ(grid->GetCurrentRow(), 0);
    EXPECT_GT(frame->GetSnapshotBitmap().GetWidth(), 64 + 10);
    frame->ShowSerialPanel(false);
    EXPECT_EQ(frame->GetSnapshotBitmap().GetSize(), wxSize(64, 64));
}

TEST_F(SnapshotFrameTest, ClipboardTakesTheSnapshot) {
    MessageCounter counter;
    panes.panes = {{0, true, 48, 1.0f, *wxBLUE}};
    Command(ID_COPY_TO_CLIPBOARD);
    EXPECT_TRUE(counter.messages.empty());
    ASSERT_TRUE(wxTheClipboard->Open());
    ASSERT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
    wxBitmapDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    const wxImage copied = data.GetBitmap().ConvertToImage();
    ASSERT_EQ(copied.GetSize(), wxSize(48, 48));
    EXPECT_TRUE(Near(copied, 24, 24, *wxBLUE));

    // No picture: the message once, the clipboard keeps what it held and is closed again.
    panes.panes = {{0, false, 48}};
    Command(ID_COPY_TO_CLIPBOARD);
    EXPECT_EQ(counter.messages, std::vector<wxString>{"Could not find valid image to save|Message"});
    EXPECT_FALSE(wxTheClipboard->IsOpened());
    ASSERT_TRUE(wxTheClipboard->Open());
    wxBitmapDataObject again;
    EXPECT_TRUE(wxTheClipboard->GetData(again));
    wxTheClipboard->Close();
    EXPECT_EQ(again.GetBitmap().GetSize(), wxSize(48, 48));

    // No channel on any pane: no message, no dialog of any kind from save or print.
    panes.panes = {{NO_CHANNEL}};
    Command(ID_COPY_TO_CLIPBOARD);
    Command(ID_SAVE_IMAGE);
    Command(ID_PRINT);
    EXPECT_EQ(counter.messages.size(), 1u);
}

// A picture that cannot be written whole (the disk full, its folder missing) is not left behind
// cut short, a picture saved there before stays as it was, and the window says why in words.
TEST_F(SnapshotFrameTest, SaveImageThatCannotBeWrittenLeavesNothingAndSaysWhy) {
    // Detail that does not compress to nothing.
    panes.panes = {{0, true, 640, 1.0f, *wxRED}};
    enum Fault { DISK_FULL, FOLDER_MISSING };
    struct Case {
        const char* what;
        Fault fault;
        bool before;  // a picture of that name is there already
        const char* why;
    } cases[] = {
        {"disk full", DISK_FULL, false, "no space left"},
        {"disk full, a picture there before", DISK_FULL, true, "no space left"},
        {"folder missing", FOLDER_MISSING, false, "folder missing"},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir work;
        const std::string folder = work.file("out");
        if (c.fault != FOLDER_MISSING) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::unique_ptr<testsupport::SmallDisk> disk;
        if (c.fault == DISK_FULL) {
            disk = std::make_unique<testsupport::SmallDisk>(folder, 64 * 1024);
            if (!disk->Mounted()) {
                skipped = disk->WhyNot();
                continue;
            }
        }
        const std::string path = folder + "/shot.jpg";
        const std::vector<uint8_t> earlier = {0xFF, 0xD8, 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        if (c.before) ASSERT_TRUE(testsupport::WriteFileBytes(path, earlier));
        if (c.fault == DISK_FULL) testsupport::FillUp(folder);

        frame->SetSaveDialogHook([&](wxFileDialog&, wxString* chosen, int*) {
            *chosen = wxString::FromUTF8(path);
            return int(wxID_OK);
        });
        LogCapture log;
        Command(ID_SAVE_IMAGE);
        frame->SetSaveDialogHook(nullptr);
        EXPECT_EQ(log.text, "Cannot save the image \"" + path + "\": " + c.why + ".\n");
        if (c.fault == DISK_FULL) {
            std::set<std::string> left;
            wxArrayString files;
            wxDir::GetAllFiles(wxString::FromUTF8(folder), &files, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
            for (const wxString& f : files) left.insert(wxFileName(f).GetFullName().utf8_string());
            const std::set<std::string> want =
                c.before ? std::set<std::string>{"filler", "shot.jpg"} : std::set<std::string>{"filler"};
            EXPECT_EQ(left, want);
        }
        if (c.before) EXPECT_EQ(testsupport::ReadFileBytes(path), earlier);
    }
    if (!skipped.empty()) GTEST_SKIP() << "full-disk cases need a small tmpfs (root, private mount namespace): " << skipped;
}

// Cancels the save dialog after noting how it was set up. (The toolkit's dialog reads its path
// from the chooser only once shown, so the path written to is not set from here.)
class SaveCancel : public wxModalDialogHook {
public:
    SaveCancel() { Register(); }
    ~SaveCancel() override { Unregister(); }
    int shown = 0;
    wxString title, wildcard;
    long style = 0;

protected:
    int Enter(wxDialog* dialog) override {
        ++shown;
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
            title = files->GetMessage();
            wildcard = files->GetWildcard();
            style = files->GetWindowStyle();
        }
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(SnapshotFrameTest, SaveImageAsksForAJpegPath) {
    SaveCancel answer;
    panes.panes = {{NO_CHANNEL}};
    Command(ID_SAVE_IMAGE);
    EXPECT_EQ(answer.shown, 0);  // no snapshot, no dialog

    panes.panes = {{0, true, 80, 1.0f, *wxGREEN}};
    Command(ID_SAVE_IMAGE);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.title, "Save Screenshot As");
    EXPECT_EQ(answer.wildcard, "JPEG Files (*.jpg)|*.jpg|All Files (*.*)|*.*");
    EXPECT_TRUE(answer.style & wxFD_SAVE);
    EXPECT_TRUE(answer.style & wxFD_OVERWRITE_PROMPT);
}

TEST_F(SnapshotFrameTest, PrintoutHeaderTexts) {
    view->names[0] = "Door";
    view->names[1] = "Till";
    panes.layout = GetPredefinedLayout(4, false);
    panes.panes = {{1, true, 64, 1.0f, *wxRED}, {0, true, 64, 1.0f, *wxRED}, {1, true, 64, 1.0f, *wxRED}, {2, false, 64}};
    frame->GetCameraTree()->DeleteAllItems();
    frame->GetCameraTree()->AddRoot("Store 12");
    PrinterWrapper printout;
    ASSERT_TRUE(frame->PreparePrintout(&printout));
    EXPECT_TRUE(printout.GetBitmap().IsOk());
    EXPECT_EQ(printout.GetFileName(), "Store 12");
    EXPECT_EQ(printout.GetCameraName(), "Till, Door");
    EXPECT_EQ(printout.GetCaptureTime(), "07/11/13 10:00:01 (GMT+0:00)");
    EXPECT_TRUE(printout.GetPrintTime().EndsWith(" (GMT+0:00)"));

    panes.panes = {{NO_CHANNEL}};
    PrinterWrapper none;
    EXPECT_FALSE(frame->PreparePrintout(&none));
    EXPECT_FALSE(none.GetBitmap().IsOk());
}

// Frame number a picture region shows, read from its luma.
int FrameIn(const wxImage& image, const wxRect& r) {
    std::vector<uint8_t> luma(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            luma[y * r.width + x] = static_cast<uint8_t>(
                (image.GetRed(r.x + x, r.y + y) + image.GetGreen(r.x + x, r.y + y) + image.GetBlue(r.x + x, r.y + y)) / 3);
    return framepattern::Decode(luma.data(), r.width, r.width, r.height);
}

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The whole road on the real pane panel: a recording with its transaction file, clicks on
// records moving the video, and the snapshot of what is shown.
TEST(TransactionsOnThePlayer, ClicksSeekAndTheSnapshotShowsThePanes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("rec.ps");
    std::string log;
    ASSERT_EQ(testsupport::RunCommand(testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                          " --quiet --out " + testsupport::ShellQuote(path) +
                                          " --duration 8 --video 0:mpeg4:352x288 --name 0:Door 2>&1",
                                      &log),
              0)
        << log;
    // 2013-07-11 10:00:00 UTC is the recording's first frame; 25 frames a second.
    const int64_t t0 = 1373536800;
    const std::string xml = "<Norv><POSATM><Port Name=\"COM1\">"
                            "<Result Start=\"" + std::to_string(t0 + 1) + "\" End=\"" + std::to_string(t0 + 2) +
                            "\"><Line Value=\"FIRST\"/></Result>"
                            "<Result Start=\"" + std::to_string(t0 + 5) + "\" End=\"" + std::to_string(t0 + 5) +
                            "\"><Line Value=\"SECOND&#10;LINE 2\"/></Result></Port></POSATM></Norv>";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("rec.xml"), std::vector<uint8_t>(xml.begin(), xml.end())));

    MessageCounter counter;
    auto* frame = new MainFrame("Clipora");
    frame->SetSize(1100, 700);
    frame->Show();
    wxYield();
    frame->OpenFile(wxString::FromUTF8(path));
    auto* panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(frame->GetVideoSplitter()->IsSplit());
    ASSERT_TRUE(WaitFor([&] { return panel->GetVideoWindow(0) != nullptr; }));
    SerialGrid* grid = frame->GetCurrentSerialGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetNumberRows(), 2);
    EXPECT_EQ(grid->GetCurrentRow(), -1);  // the first frame comes before the first record

    // A later record: forwards to its first frame. Showing it sends a time just past the
    // record's instant, which must not take the frame away while the grid seeks.
    wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, 1, 0);
    grid->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(ShownFrame(*panel, 0), 125);
    EXPECT_EQ(panel->GetRate(), 0);
    EXPECT_EQ(grid->GetCurrentRow(), 1);
    // The next time shown is followed again.
    frame->FollowTime((t0 + 5) * 1000 + 40);
    EXPECT_EQ(grid->GetCurrentRow(), -1);

    // An earlier record: backwards to the frame at its start.
    wxGridEvent back(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, 0, 0);
    grid->GetEventHandler()->ProcessEvent(back);
    EXPECT_EQ(ShownFrame(*panel, 0), 25);
    EXPECT_EQ(grid->GetCurrentRow(), 0);

    // The snapshot: the grid picture with the framed record's text to its right. The pane
    // knows its picture's geometry once it has painted it.
    auto painted = [&] { return panel->GetPaneSourceRect(0).width > 0 && panel->GetPaneAspectRatio(0) > 0.0f; };
    ASSERT_TRUE(WaitFor(painted));
    SnapshotResult result;
    const wxBitmap panes = ComposeSnapshot(*frame->GetView()->GetSnapshotPanes(), nullptr, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    // Rendering the pane for the snapshot leaves its renderer without geometry until it paints.
    ASSERT_TRUE(WaitFor(painted));
    const wxBitmap snapshot = frame->GetSnapshotBitmap();
    ASSERT_TRUE(snapshot.IsOk());
    EXPECT_GT(snapshot.GetWidth(), panes.GetWidth() + 10);
    EXPECT_GE(snapshot.GetHeight(), panes.GetHeight());

    const std::string jpeg = dir.file("shot.jpg");
    ASSERT_TRUE(SaveSnapshotJpeg(snapshot, wxString::FromUTF8(jpeg)));
    wxImage decoded;
    ASSERT_TRUE(decoded.LoadFile(wxString::FromUTF8(jpeg), wxBITMAP_TYPE_JPEG));
    int x, y, w, h;
    const Layout& layout = panel->GetLayout();
    ASSERT_TRUE(layout.GetPaneRect(0, panes.GetWidth(), panes.GetHeight(), x, y, w, h));
    EXPECT_EQ(FrameIn(decoded, wxRect(x, y, w, h)), 25);

    // The clipboard gets the same picture.
    ASSERT_TRUE(WaitFor(painted));
    wxCommandEvent copy(wxEVT_MENU, ID_COPY_TO_CLIPBOARD);
    frame->GetEventHandler()->ProcessEvent(copy);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxBitmapDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetBitmap().GetSize(), snapshot.GetSize());

    // The print header names the camera shown and the time of the frame decoded last.
    ASSERT_TRUE(WaitFor(painted));
    PrinterWrapper printout;
    ASSERT_TRUE(frame->PreparePrintout(&printout));
    EXPECT_EQ(printout.GetCameraName(), "Door");
    EXPECT_EQ(printout.GetCaptureTime(), "07/11/13 10:00:01 (GMT+0:00)");
    EXPECT_TRUE(counter.messages.empty());

    frame->Close(true);
    wxYield();
}

// A camera that has not started yet at the time shown is "No Video" on screen; its decoder still
// holds a picture from after that time, which must not reach the snapshot or the printout.
TEST(SnapshotOnThePlayer, APaneWithoutVideoIsEmptyInTheSnapshotAndThePrint) {
    testsupport::TempDir dir;
    const std::string path = testsupport::MakeLateCameraRecording(dir, "--name 0:Door --name 1:Till --name 2:Gate");
    ASSERT_FALSE(path.empty());
    MessageCounter counter;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(WaitFor([&] { return panel->GetVideoWindow(2) != nullptr; }));
    for (int pane = 0; pane < 3; ++pane) ASSERT_EQ(panel->GetPaneChannel(pane), pane);
    panel->GoToFrame(panel->GetFrameCount() - 1);
    panel->GoToFrame(10);  // 200 ms: channels 0 and 1 at frames 5 and 4, channel 2 not for 1240 ms
    ASSERT_TRUE(panel->IsPaneNoVideo(2));
    ASSERT_TRUE(panel->ChannelHasPicture(2));
    auto painted = [&] {
        for (int pane = 0; pane < 2; ++pane)
            if (panel->GetPaneSourceRect(pane).width <= 0 || !(panel->GetPaneAspectRatio(pane) > 0.0f)) return false;
        return true;
    };

    ASSERT_TRUE(WaitFor(painted));
    SnapshotResult result;
    const wxBitmap snapshot = ComposeSnapshot(*frame->GetView()->GetSnapshotPanes(), nullptr, "", &result);
    ASSERT_EQ(result, SnapshotResult::kOk);
    const wxImage image = snapshot.ConvertToImage();
    const int frames[] = {5, 4};
    for (int pane = 0; pane < 3; ++pane) {
        SCOPED_TRACE(pane);
        int x, y, w, h;
        ASSERT_TRUE(panel->GetLayout().GetPaneRect(pane, image.GetWidth(), image.GetHeight(), x, y, w, h));
        if (pane < 2) {
            EXPECT_EQ(FrameIn(image, wxRect(x, y, w, h)), frames[pane]);
        } else {
            EXPECT_TRUE(Near(image, x + w / 2, y + h / 2, *wxLIGHT_GREY));  // as a pane without a picture
        }
    }

    ASSERT_TRUE(WaitFor(painted));
    PrinterWrapper printout;
    ASSERT_TRUE(frame->PreparePrintout(&printout));
    EXPECT_EQ(printout.GetCameraName(), "Door, Till");
    EXPECT_TRUE(counter.messages.empty());
    EXPECT_TRUE(panel->IsPaneNoVideo(2));

    frame->Close(true);
    wxYield();
}

}  // namespace
