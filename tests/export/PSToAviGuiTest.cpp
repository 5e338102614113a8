// The export jobs on generated recordings, behind the real progress dialog: which files come
// out, what readers find in them, and what happens on cancel and on failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include "export/PSToAvi.h"
#include "export/PSToQuickTime.h"
#include "recording/PsFormat.h"
#include "support/EditedRecording.h"
#include "support/ProgressDialog.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

extern "C" int clipora_write_fault_loaded;

namespace {

using testsupport::ReadFileBytes;
using testsupport::ShownProgressDialog;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// Collects the log lines a run gives.
class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }
    std::string Text() const { return m_text; }
    bool Has(const std::string& part) const { return m_text.find(part) != std::string::npos; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        m_text += (level == wxLOG_Error ? "E " : level == wxLOG_Warning ? "W " : "I ") + msg.utf8_string() + "\n";
    }

private:
    wxLog* m_previous;
    std::string m_text;
};

bool MakeRecording(const std::string& ps, const std::string& args) {
    return RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                      ShellQuote(ps) + " " + args) == 0;
}

std::set<std::string> FilesIn(const std::string& folder, int which = wxDIR_FILES) {
    std::set<std::string> names;
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(folder), &files, wxEmptyString, which);
    for (const wxString& f : files) names.insert(wxFileName(f).GetFullName().utf8_string());
    return names;
}

// Hidden files too.
std::set<std::string> AllFilesIn(const std::string& folder) { return FilesIn(folder, wxDIR_FILES | wxDIR_HIDDEN); }

std::string Probe(const std::string& path, const std::string& entries) {
    std::string out;
    RunCommand("ffprobe -v error -count_packets -show_entries " + entries + " -of csv=p=0 " + ShellQuote(path), &out);
    return out;
}

// Frame numbers of the decoded pictures of a video stream.
std::vector<int> DecodedFrames(const std::string& path, const std::string& map, int width, int height) {
    std::string raw = path + ".gray";
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -i " + ShellQuote(path) + " -map " + map +
                         " -f rawvideo -pix_fmt gray " + ShellQuote(raw)),
              0);
    std::vector<uint8_t> bytes = ReadFileBytes(raw);
    std::vector<int> frames;
    for (size_t o = 0; o + size_t(width * height) <= bytes.size(); o += size_t(width * height))
        frames.push_back(framepattern::Decode(bytes.data() + o, width, width, height));
    return frames;
}

std::vector<int> Sequence(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = i;
    return v;
}

class ExportJobGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        // Channel 1 is named like the chosen file, 4 repeats 0's name, 3 has a codec AVI
        // cannot carry, 6 has no name.
        ASSERT_TRUE(MakeRecording(dir->file("rec.ps"),
                                  "--video 0:mpeg4 --video 1:h264 --video 2:mjpeg --video 3:mpeg2 --video 4:mpeg4 "
                                  "--video 5:mjpeg --video 6:mjpeg --audio 16 --duration 2 --fps 25 "
                                  "--name 0:'Front Door' --name 1:out --name 2:'Gate: east' --name 3:Mpeg2 "
                                  "--name 4:'Front Door' --name 5:'??' --name 6:''"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(reader.OpenStandalone(dir->file("rec.ps")), 0); }

    static testsupport::TempDir* dir;
    testsupport::TempDir out;
    PsFile reader;
};
testsupport::TempDir* ExportJobGuiTest::dir = nullptr;

TEST_F(ExportJobGuiTest, AviFilePerChannelWithTheChosenAudio) {
    LogCapture log;
    {
        PSToAvi job(nullptr, wxString::FromUTF8(out.file("out")));
        job.SetAudioChannel(16);
        EXPECT_EQ(job.Run(reader), 0);
        EXPECT_EQ(job.GetOutputName().GetFullName(), "out.avi");  // restored after the run
    }
    EXPECT_EQ(FilesIn(out.path()),
              std::set<std::string>({"out.avi", "out - Front Door.avi", "out - Gate  east.avi",
                                     "out - Front Door (5).avi", "out -   .avi", "out - Channel 7.avi"}));
    EXPECT_TRUE(log.Has("E Camera 4 \"Mpeg2\": codec MPEG2 not exportable (stream type MPEG2 not supported)\n"))
        << log.Text();

    struct Expect {
        const char* file;
        const char* tag;
    };
    const Expect files[] = {{"out - Front Door.avi", "DIVX"}, {"out.avi", "H264"}, {"out - Gate  east.avi", "MJPG"}};
    for (const Expect& e : files) {
        SCOPED_TRACE(e.file);
        std::string path = out.file(e.file);
        // Audio first, then the video; 2 s of each once the audio scale is rewritten.
        EXPECT_EQ(Probe(path, "stream=codec_type,codec_tag_string,sample_rate,nb_read_packets"),
                  std::string("audio,[7][0][0][0],8000,50\nvideo,") + e.tag + ",50\n");
        EXPECT_EQ(Probe(path, "stream=r_frame_rate,width,height"), "0/0\n176,144,25/1\n");
        EXPECT_EQ(DecodedFrames(path, "0:1", 176, 144), Sequence(50));
        std::string lastAudio;
        RunCommand("ffprobe -v error -select_streams 0 -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(path) +
                       " | tail -1",
                   &lastAudio);
        EXPECT_EQ(lastAudio, "1.960000\n");
    }
}

TEST_F(ExportJobGuiTest, AudioTypesAndChannelsOutsideTheRange) {
    ASSERT_TRUE(MakeRecording(out.file("audio.ps"), "--video 0:mjpeg --name 0:cam --audio 16:pcmu --audio 17:adpcm "
                                                     "--audio 18:g726-4 --audio 19:aac --duration 1"));
    PsFile audioReader;
    ASSERT_EQ(audioReader.OpenStandalone(out.file("audio.ps")), 0);
    struct Case {
        uint16_t channel;
        const char* streams;  // codec types and tags read back
        const char* warning;  // the step's warning, then the summary's
    };
    const Case cases[] = {
        {16, "audio,[7][0][0][0]\nvideo,MJPG\n", nullptr},
        {17, "audio,[17][0][0][0]\nvideo,MJPG\n", nullptr},
        {18, "audio,E[0][0][0]\nvideo,MJPG\n", nullptr},
        // The files are written without the sound, and the summary says so.
        {19, "video,MJPG\n",
         "W Sound: codec AAC not exportable (audio stream type AAC not supported)\n"
         "W The files were written without sound (codec AAC not exportable).\n1 of 1 cameras exported"},
        {32, "video,MJPG\n", nullptr},
        {15, "video,MJPG\n", nullptr},
        {20, "video,MJPG\n", nullptr},  // no such channel in the recording
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        LogCapture log;
        std::string path = out.file("a" + std::to_string(c.channel) + ".avi");
        {
            PSToAvi job(nullptr, wxString::FromUTF8(path));
            job.SetAudioChannel(c.channel);
            job.Run(audioReader);
        }
        std::string base = path.substr(0, path.size() - 4);
        EXPECT_EQ(Probe(base + " - cam.avi", "stream=codec_type,codec_tag_string"), c.streams);
        if (c.warning) EXPECT_TRUE(log.Has(c.warning)) << log.Text();
        else EXPECT_FALSE(log.Has("W ")) << log.Text();
        // Whatever the code, the 25 packets of 40 ms line up with the second of video.
        if (std::string(c.streams).rfind("audio", 0) == 0) {
            std::string last;
            RunCommand("ffprobe -v error -select_streams 0 -show_entries packet=pts_time -of csv=p=0 " +
                           ShellQuote(base + " - cam.avi") + " | tail -1",
                       &last);
            EXPECT_EQ(last, "0.960000\n");
        }
    }
    // The IMA ADPCM blocks are whole: every one decodes to its samples.
    std::string decoded;
    RunCommand("ffmpeg -v error -i " + ShellQuote(out.file("a17 - cam.avi")) + " -map 0:0 -f s16le - | wc -c", &decoded);
    uint32_t chunks = audioReader.GetEntryCount(17);
    EXPECT_EQ(decoded, std::to_string(chunks * 321 * 2) + "\n");
}

// The name a repeated camera gets may be another camera's own: every channel still gets a file of
// its own (told apart here by picture size), none written over by another.
TEST_F(ExportJobGuiTest, RenamedRepeatsNeverShareAFile) {
    ASSERT_TRUE(MakeRecording(out.file("names.ps"), "--video 0:mjpeg:176x144 --video 1:mjpeg:320x240 "
                                                     "--video 2:mjpeg:352x288 --name 0:Door --name 1:'Door (3)' "
                                                     "--name 2:Door --duration 1"));
    PsFile names;
    ASSERT_EQ(names.OpenStandalone(out.file("names.ps")), 0);
    testsupport::TempDir to;
    {
        PSToAvi job(nullptr, wxString::FromUTF8(to.file("x.avi")));
        EXPECT_EQ(job.Run(names), 0);
    }
    const std::pair<const char*, const char*> files[] = {
        {"x - Door.avi", "176,144,25\n"}, {"x - Door (3).avi", "320,240,25\n"}, {"x - Door (3-2).avi", "352,288,25\n"}};
    std::set<std::string> expected;
    for (const auto& [file, streams] : files) {
        SCOPED_TRACE(file);
        expected.insert(file);
        EXPECT_EQ(Probe(to.file(file), "stream=width,height,nb_read_packets"), streams);
    }
    EXPECT_EQ(FilesIn(to.path()), expected);
}

// Sound recorded at 16 kHz keeps its rate: a second of it decodes to 16,000 samples a second
// spread over the second of video, not to a second's samples at half speed.
TEST_F(ExportJobGuiTest, SoundKeepsTheChannelsSampleRate) {
    ASSERT_TRUE(MakeRecording(out.file("fast.ps"), "--video 0:mjpeg --name 0:cam --audio 16:pcmu --audio 17:adpcm "
                                                    "--audio-rate 16000 --duration 1"));
    PsFile fast;
    ASSERT_EQ(fast.OpenStandalone(out.file("fast.ps")), 0);
    const std::pair<uint16_t, uint32_t> cases[] = {{16, 25 * 640}, {17, 25 * 641}};  // samples decoded
    for (const auto& [channel, samples] : cases) {
        SCOPED_TRACE(channel);
        std::string base = out.file("f" + std::to_string(channel));
        {
            PSToAvi job(nullptr, wxString::FromUTF8(base + ".avi"));
            job.SetAudioChannel(channel);
            job.Run(fast);
        }
        std::string path = base + " - cam.avi";
        EXPECT_EQ(Probe(path, "stream=codec_type,sample_rate"), "audio,16000\nvideo\n");
        std::string decoded, last;
        RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:0 -f s16le - | wc -c", &decoded);
        EXPECT_EQ(decoded, std::to_string(samples * 2) + "\n");
        RunCommand("ffprobe -v error -select_streams 0 -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(path) +
                       " | tail -1",
                   &last);
        EXPECT_EQ(last, "0.960000\n");
    }
}

TEST_F(ExportJobGuiTest, SoundIsStretchedOnlyOverVideoOfTheSameRecordedTime) {
    // Each case: which channel stops early and when, in a recording of 8 s; the audio's last
    // packet time and the video's duration that follow.
    struct Case {
        const char* stop;
        const char* lastAudio;
        const char* videoDuration;
    };
    const Case cases[] = {
        {"0:4", "7.960000\n", "4.000000\n"},    // camera stops early: the sound keeps its speed
        {"16:4", "3.960000\n", "8.000000\n"},   // microphone stops early: likewise
        {"0:7.9", "7.885375\n", "7.920000\n"},  // a few frames short: the sound follows the video
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        const std::string base = out.file(std::string("s") + c.stop);
        ASSERT_TRUE(MakeRecording(base + ".ps", std::string("--video 0:mjpeg --name 0:cam --audio 16 --duration 8 --stop ") +
                                                    c.stop));
        PsFile recording;
        ASSERT_EQ(recording.OpenStandalone(base + ".ps"), 0);
        {
            PSToAvi job(nullptr, wxString::FromUTF8(base + ".avi"));
            job.SetAudioChannel(16);
            job.Run(recording);
        }
        const std::string path = base + " - cam.avi";
        std::string lastAudio, videoDuration;
        RunCommand("ffprobe -v error -select_streams 0 -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(path) +
                       " | tail -1",
                   &lastAudio);
        RunCommand("ffprobe -v error -select_streams 1 -show_entries stream=duration -of csv=p=0 " + ShellQuote(path),
                   &videoDuration);
        EXPECT_EQ(lastAudio, c.lastAudio);
        EXPECT_EQ(videoDuration, c.videoDuration);
    }
}

TEST_F(ExportJobGuiTest, NoRecordingNoDialogNoFiles) {
    PsFile closed;
    int dialogs = 0;
    PSToAvi job(nullptr, wxString::FromUTF8(out.file("x.avi")));
    job.SetProgressFactory([&](wxWindow* parent, const wxString& title, const wxString& message, int maximum) {
        ++dialogs;
        return CreateExportProgressDialog(parent, title, message, maximum);
    });
    EXPECT_EQ(job.Run(closed), -1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(FilesIn(out.path()).empty());
}

// Presses the real dialog's Cancel button at the given update.
class CancellingProgress : public ExportProgress {
public:
    // Where the dialog's title and message go (they outlive the progress, which the run ends).
    CancellingProgress(std::unique_ptr<ExportProgress> real, int cancelAt, std::string* title = nullptr,
                       std::string* message = nullptr)
        : m_real(std::move(real)), m_cancelAt(cancelAt), m_title(title), m_message(message) {}
    bool Update(int value) override {
        if (++m_updates == m_cancelAt) {
            wxProgressDialog* dialog = testsupport::ShownProgressDialog();
            EXPECT_NE(dialog, nullptr);
            if (dialog) {
                if (m_title) *m_title = dialog->GetTitle().utf8_string();
                if (m_message) *m_message = dialog->GetMessage().utf8_string();
                EXPECT_TRUE(testsupport::PressCancel(dialog));
            }
        }
        return m_real->Update(value);
    }

private:
    std::unique_ptr<ExportProgress> m_real;
    int m_cancelAt;
    std::string* m_title;
    std::string* m_message;
    int m_updates = 0;
};

wxGauge* GaugeOf(wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* gauge = dynamic_cast<wxGauge*>(child)) return gauge;
        if (wxGauge* inner = GaugeOf(child)) return inner;
    }
    return nullptr;
}

// Bringing the dialog up to date runs the pending window events, which costs far more than a
// packet (an export ran some 40 times slower for it): within an interval the dialog keeps its
// position, but the first and last positions and a cancel are never held back.
TEST(ExportProgressDialogGuiTest, CatchesUpOnceAnInterval) {
    struct Case {
        std::chrono::milliseconds interval;
        int shownAfterSecond;
    };
    const Case cases[] = {{std::chrono::hours(1), 3}, {std::chrono::milliseconds(0), 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval.count());
        std::unique_ptr<ExportProgress> progress = CreateExportProgressDialog(nullptr, "t", "m", 100, c.interval);
        wxProgressDialog* dialog = ShownProgressDialog();
        ASSERT_NE(dialog, nullptr);
        wxGauge* gauge = GaugeOf(dialog);
        ASSERT_NE(gauge, nullptr);
        EXPECT_TRUE(progress->Update(3));
        EXPECT_EQ(gauge->GetValue(), 3);
        EXPECT_TRUE(progress->Update(40));
        EXPECT_EQ(gauge->GetValue(), c.shownAfterSecond);
        EXPECT_TRUE(progress->Update(100));
        EXPECT_EQ(gauge->GetValue(), 100);
    }
    std::unique_ptr<ExportProgress> progress =
        CreateExportProgressDialog(nullptr, "t", "m", 100, std::chrono::hours(1));
    EXPECT_TRUE(progress->Update(1));
    ASSERT_TRUE(testsupport::PressCancel(ShownProgressDialog()));
    EXPECT_FALSE(progress->Update(2));
}

TEST_F(ExportJobGuiTest, CancelLeavesPlayableFilesAndSaysSo) {
    LogCapture log;
    {
        PSToAvi job(nullptr, wxString::FromUTF8(out.file("cut.avi")));
        job.SetAudioChannel(16);
        job.SetProgressFactory([&](wxWindow* parent, const wxString& t, const wxString& m, int maximum) {
            return std::make_unique<CancellingProgress>(CreateExportProgressDialog(parent, t, m, maximum), 100);
        });
        EXPECT_EQ(job.Run(reader), 0);
    }
    std::string path = out.file("cut - Front Door.avi");
    std::string counts = Probe(path, "stream=nb_read_packets");
    int audio = 0, video = 0;
    ASSERT_EQ(sscanf(counts.c_str(), "%d\n%d", &audio, &video), 2) << counts;
    EXPECT_GT(video, 5);
    EXPECT_LT(video, 50);
    EXPECT_EQ(DecodedFrames(path, "0:1", 176, 144), Sequence(video));
    EXPECT_TRUE(log.Has("\n" + path + " holds only packets before 100 of ")) << log.Text();
    EXPECT_TRUE(log.Has("(export cancelled)")) << log.Text();
}

// A stop (the program is ending) removes every file the run opened, unlike a cancel, and
// leaves the files around alone, the earlier file of a camera among them; the stop is seen
// during set-up as well as mid-pass.
TEST_F(ExportJobGuiTest, StopRemovesWhatTheRunWrote) {
    const struct {
        bool mov;
        int stopAtCheck;  // the stop check's answer turns true at this call
    } cases[] = {{false, 1}, {false, 3}, {false, 400}, {true, 3}, {true, 400}};
    for (const auto& c : cases) {
        testsupport::TempDir folder;
        const std::string earlier = c.mov ? "s - Front Door.mov" : "s - Front Door.avi";
        ASSERT_EQ(RunCommand("echo keep > " + ShellQuote(folder.file("other.avi"))), 0);
        ASSERT_EQ(RunCommand("echo keep > " + ShellQuote(folder.file(earlier))), 0);
        LogCapture log;
        int checks = 0;
        bool stopped = false;
        const auto stop = [&] { return ++checks >= c.stopAtCheck; };
        if (c.mov) {
            PSToQuickTime job(nullptr, wxString::FromUTF8(folder.file("s")));
            job.SetAudioChannel(16);
            job.SetStopCheck(stop);
            EXPECT_EQ(job.Run(reader, std::vector<OverlayStyle>(16)), 0);
            stopped = job.WasStopped();
        } else {
            PSToAvi job(nullptr, wxString::FromUTF8(folder.file("s")));
            job.SetAudioChannel(16);
            job.SetStopCheck(stop);
            EXPECT_EQ(job.Run(reader), 0);
            stopped = job.WasStopped();
        }
        const std::string which = std::string(c.mov ? "mov" : "avi") + " at " + std::to_string(c.stopAtCheck);
        EXPECT_TRUE(stopped) << which;
        EXPECT_EQ(checks, c.stopAtCheck) << which;  // asked no more once it said stop
        // Nothing the run wrote stays, hidden or not, and the earlier file is as it was.
        EXPECT_EQ(AllFilesIn(folder.path()), std::set<std::string>({"other.avi", earlier})) << which;
        EXPECT_EQ(ReadFileBytes(folder.file(earlier)), std::vector<uint8_t>({'k', 'e', 'e', 'p', '\n'})) << which;
        // Closing a file whose name is gone must not fail either.
        EXPECT_FALSE(log.Has("Remove it by hand") || log.Has(" close ")) << which << "\n" << log.Text();
    }
}

TEST_F(ExportJobGuiTest, ProgressDialogShowsTheJobAndTheBaseName) {
    LogCapture log;
    std::string title, message;
    PSToQuickTime job(nullptr, wxString::FromUTF8(out.file("movie")));
    job.SetProgressFactory([&](wxWindow* parent, const wxString& t, const wxString& m, int maximum) {
        return std::make_unique<CancellingProgress>(CreateExportProgressDialog(parent, t, m, maximum), 1, &title,
                                                    &message);
    });
    std::vector<OverlayStyle> styles(16);
    EXPECT_EQ(job.Run(reader, styles), 0);
    EXPECT_EQ(title, "Save As MOV...");
    EXPECT_EQ(message, "movie");
}

TEST_F(ExportJobGuiTest, MovFilePerChannelWithItsStyle) {
    LogCapture log;
    std::vector<OverlayStyle> styles(2);  // channels from 2 on have none
    {
        PSToQuickTime job(nullptr, wxString::FromUTF8(out.file("m")));
        job.SetAudioChannel(16);
        EXPECT_EQ(job.Run(reader, styles), 0);
    }
    EXPECT_EQ(FilesIn(out.path()), std::set<std::string>({"m - Front Door.mov", "m - out.mov"}));
    EXPECT_TRUE(log.Has("E Camera 3 \"Gate: east\": no text style for it (no text overlay syle for chan 2)\n"))
        << log.Text();
    std::string path = out.file("m - Front Door.mov");
    EXPECT_EQ(Probe(path, "stream=codec_type,nb_read_packets"), "audio,50\nvideo,50\nsubtitle,50\n");
    EXPECT_EQ(DecodedFrames(path, "0:v", 176, 144), Sequence(50));
}

using testsupport::FillUp;
using testsupport::SmallDisk;

// Calls a hook at the given update, then passes on to the real dialog.
class HookedProgress : public ExportProgress {
public:
    HookedProgress(std::unique_ptr<ExportProgress> real, int at, std::function<void()> hook)
        : m_real(std::move(real)), m_at(at), m_hook(std::move(hook)) {}
    bool Update(int value) override {
        if (++m_updates == m_at) m_hook();
        return m_real->Update(value);
    }

private:
    std::unique_ptr<ExportProgress> m_real;
    int m_at;
    std::function<void()> m_hook;
    int m_updates = 0;
};

// What goes wrong under an export: the disk full from the start, the disk filling, the output
// folder removed, the recording unreadable half way. Whatever it is, the summary says it first,
// in words, names every camera's file and why; no file that was not finished stays under its
// own name: one that could not be written is removed, one cut short by the fault is kept as
// incomplete and plays.
TEST(ExportFaultsGuiTest, SaidFirstAndNothingUnfinishedKeptAsComplete) {
    testsupport::TempDir source;
    const std::string ps = source.file("rec.ps");
    ASSERT_TRUE(MakeRecording(ps, "--video 0:mjpeg --video 1:mpeg4 --audio 16 --duration 4 --fps 25 --name 0:Door "
                                  "--name 1:Yard"));
    const uint64_t psSize = ReadFileBytes(ps).size();
    enum Fault { FULL_AT_START, FILLS, FOLDER_REMOVED, READ_ERROR };
    struct Case {
        const char* what;
        Fault fault;
        bool mov;
        const char* headline;  // the summary's first line, up to any packet numbers
    };
    const Case cases[] = {
        {"full disk, AVI", FULL_AT_START, false, "Export failed: no space left."},
        {"full disk, MOV", FULL_AT_START, true, "Export failed: no space left."},
        {"disk fills, AVI", FILLS, false, "Export failed: no space left."},
        {"disk fills, MOV", FILLS, true, "Export failed: no space left."},
        {"folder removed, AVI", FOLDER_REMOVED, false, "Export failed: folder missing."},
        {"folder removed, MOV", FOLDER_REMOVED, true, "Export failed: folder missing."},
        {"read error, AVI", READ_ERROR, false, "Export stopped: the recording cannot be read at packet "},
        {"read error, MOV", READ_ERROR, true, "Export stopped: the recording cannot be read at packet "},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir work;
        const std::string folder = work.file("out");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::unique_ptr<SmallDisk> disk;
        if (c.fault == FULL_AT_START || c.fault == FILLS) {
            disk = std::make_unique<SmallDisk>(folder, c.fault == FILLS ? psSize / 4 : 65536);
            if (!disk->Mounted()) {
                skipped = disk->WhyNot();
                continue;
            }
            if (c.fault == FULL_AT_START) FillUp(folder);
        }
        const std::string recording = work.file("rec.ps");
        ASSERT_EQ(RunCommand("cp " + ShellQuote(ps) + " " + ShellQuote(ps + "i") + " " + ShellQuote(work.path())), 0);
        PsFile reader;
        ASSERT_EQ(reader.OpenStandalone(recording), 0);
        // The recording cut under the open reader: its index still lists what is gone.
        if (c.fault == READ_ERROR) ASSERT_EQ(truncate(recording.c_str(), off_t(psSize * 3 / 5)), 0);
        const std::set<std::string> before = FilesIn(folder);

        LogCapture log;
        wxString summary;
        const auto progress = [&](wxWindow* parent, const wxString& t, const wxString& m, int maximum) {
            const auto removeFolder = [&] { ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(folder)), 0); };
            std::unique_ptr<ExportProgress> real = CreateExportProgressDialog(parent, t, m, maximum);
            if (c.fault != FOLDER_REMOVED) return real;
            return std::unique_ptr<ExportProgress>(std::make_unique<HookedProgress>(std::move(real), 40, removeFolder));
        };
        const std::string base = folder + "/x";
        if (c.mov) {
            PSToQuickTime job(nullptr, wxString::FromUTF8(base));
            job.SetAudioChannel(16);
            job.SetProgressFactory(progress);
            EXPECT_EQ(job.Run(reader, std::vector<OverlayStyle>(16)), 0);
            summary = job.GetSummary();
        } else {
            PSToAvi job(nullptr, wxString::FromUTF8(base));
            job.SetAudioChannel(16);
            job.SetProgressFactory(progress);
            EXPECT_EQ(job.Run(reader), 0);
            summary = job.GetSummary();
        }
        const std::string text = summary.utf8_string();
        const std::string ext = c.mov ? ".mov" : ".avi";
        // Said first, and the last thing the log was told, as an error.
        EXPECT_EQ(text.rfind(c.headline, 0), 0u) << text;
        // The recording was cut under the reader: that is why, not a read error of the disk.
        if (c.fault == READ_ERROR) {
            EXPECT_NE(text.find(" (the recording was changed or cut short while it was open).\n"), std::string::npos)
                << text;
        }
        const std::string last = "E " + text + "\n";
        EXPECT_TRUE(log.Text().size() >= last.size() &&
                    log.Text().compare(log.Text().size() - last.size(), last.size(), last) == 0)
            << log.Text();
        EXPECT_EQ(text.find("cameras exported"), std::string::npos) << text;

        const std::set<std::string> after = c.fault == FOLDER_REMOVED ? std::set<std::string>() : FilesIn(folder);
        std::set<std::string> left;
        for (const std::string& name : after)
            if (!before.count(name)) left.insert(name);
        for (const auto& [number, camera] : {std::pair<int, std::string>{1, "Door"}, {2, "Yard"}}) {
            const std::string file = "x - " + camera + ext;
            const std::string label = "Camera " + std::to_string(number) + " \"" + camera + "\"";
            SCOPED_TRACE(file);
            EXPECT_FALSE(left.count(file)) << "kept under its own name";
            const std::string incomplete = "x - " + camera + " (incomplete)" + ext;
            if (left.count(incomplete)) {
                // Kept, said, and it plays up to where the fault came.
                EXPECT_NE(text.find(label + " incomplete: " + folder + "/" + incomplete + " holds only packets before "),
                          std::string::npos)
                    << text;
                ASSERT_EQ(RunCommand("cp " + ShellQuote(folder + "/" + incomplete) + " " + ShellQuote(work.file("kept"))), 0);
                EXPECT_FALSE(DecodedFrames(work.file("kept"), "0:v", 176, 144).empty());
            } else {
                const std::string why = c.fault == FOLDER_REMOVED ? "folder missing" : "no space left";
                EXPECT_NE(c.fault, READ_ERROR) << "a file cut short by a read error is kept as incomplete";
                EXPECT_NE(text.find(label + " not written (" + why + "): " + folder + "/" + file), std::string::npos)
                    << text;
            }
        }
        if (c.fault == READ_ERROR) EXPECT_EQ(left.size(), 2u);
        for (const std::string& name : left) EXPECT_NE(name.find(" (incomplete)"), std::string::npos) << name;
    }
    if (!skipped.empty()) GTEST_SKIP() << "full-disk cases need a small tmpfs (root, private mount namespace): " << skipped;
}

// The recording cut under the reader and the output folder made unchangeable while the run
// writes into it: the files cut short can be neither renamed as incomplete nor removed. The
// summary says that they stay, holding only part of the run, and not that no file was written.
TEST(ExportFaultsGuiTest, FileThatCanBeNeitherKeptAsIncompleteNorRemovedIsSaid) {
    testsupport::TempDir source;
    const std::string ps = source.file("rec.ps");
    ASSERT_TRUE(MakeRecording(ps, "--video 0:mjpeg --audio 16 --duration 4 --fps 25 --name 0:Door"));
    const uint64_t psSize = ReadFileBytes(ps).size();
    // What chattr +i does, undone before the folder is removed.
    const auto setImmutable = [](const std::string& folder, bool on) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) close(fd);
        return done;
    };
    for (const bool mov : {false, true}) {
        SCOPED_TRACE(mov ? "MOV" : "AVI");
        testsupport::TempDir work;
        const std::string folder = work.file("out");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (!setImmutable(folder, true) || !setImmutable(folder, false))
            GTEST_SKIP() << "the folder's file system cannot make it unchangeable (or this is not root)";
        ASSERT_EQ(RunCommand("cp " + ShellQuote(ps) + " " + ShellQuote(ps + "i") + " " + ShellQuote(work.path())), 0);
        PsFile reader;
        ASSERT_EQ(reader.OpenStandalone(work.file("rec.ps")), 0);
        ASSERT_EQ(truncate(work.file("rec.ps").c_str(), off_t(psSize * 3 / 5)), 0);
        bool made = false;
        const auto progress = [&](wxWindow* parent, const wxString& t, const wxString& m, int maximum) {
            return std::unique_ptr<ExportProgress>(std::make_unique<HookedProgress>(
                CreateExportProgressDialog(parent, t, m, maximum), 5, [&] { made = setImmutable(folder, true); }));
        };
        wxString summary;
        {
            LogCapture log;
            if (mov) {
                PSToQuickTime job(nullptr, wxString::FromUTF8(folder + "/x"));
                job.SetAudioChannel(16);
                job.SetProgressFactory(progress);
                job.Run(reader, std::vector<OverlayStyle>(16));
                summary = job.GetSummary();
            } else {
                PSToAvi job(nullptr, wxString::FromUTF8(folder + "/x"));
                job.SetAudioChannel(16);
                job.SetProgressFactory(progress);
                job.Run(reader);
                summary = job.GetSummary();
            }
        }
        ASSERT_TRUE(setImmutable(folder, false));
        ASSERT_TRUE(made);
        // The file stays under the hidden name it was written as, and is named.
        const std::set<std::string> left = AllFilesIn(folder);
        ASSERT_EQ(left.size(), 1u);
        const std::string name = *left.begin();
        EXPECT_EQ(name.rfind(std::string(".x - Door") + (mov ? ".mov." : ".avi."), 0), 0u) << name;
        const std::string text = summary.utf8_string();
        EXPECT_EQ(text.rfind("Export failed: no permission.\nCamera 1 \"Door\" not written (no permission): " + folder +
                                 "/" + name + " could not be removed and holds only part of it\nExport stopped: ",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.find("No file was written"), std::string::npos) << text;
    }
}

// Files that cannot be made or written: the run goes on where it can and reports the rest, the
// reason in words first, the code of the failing step after it.
TEST_F(ExportJobGuiTest, FailuresAreReported) {
    {
        LogCapture log;
        {
            PSToAvi job(nullptr, wxString::FromUTF8(out.file("missing/x.avi")));
            EXPECT_EQ(job.Run(reader), 0);
        }
        EXPECT_TRUE(log.Has("E Camera 1 \"Front Door\": folder missing (" + out.file("missing/x - Front Door.avi") + ")\n"))
            << log.Text();
        EXPECT_FALSE(log.Has("avi init")) << log.Text();
    }
    {
        // The channel named like the file writes into a full disk (the linked write fixture
        // fails the writes to its file, still under its hidden name).
        ASSERT_EQ(clipora_write_fault_loaded, 1);
        setenv("CLIPORA_WRITE_FAULT_FILE", "/.out.avi.", 1);
        LogCapture log;
        {
            PSToAvi job(nullptr, wxString::FromUTF8(out.file("out.avi")));
            job.SetAudioChannel(16);
            EXPECT_EQ(job.Run(reader), 0);
        }
        unsetenv("CLIPORA_WRITE_FAULT_FILE");
        EXPECT_TRUE(log.Has("E Camera 2 \"out\": no space left (avi write video error 0x8004406e)\n")) << log.Text();
        EXPECT_TRUE(log.Has("E Camera 2 \"out\": no space left (avi close " + out.file("out.avi") +
                            " error 0x8004406e)\n"))
            << log.Text();
        EXPECT_TRUE(log.Has("E Export failed: no space left.\nCamera 2 \"out\" not written (no space left): " +
                            out.file("out.avi")))
            << log.Text();
        // The others, cut short by it, are kept as incomplete, and what was written still reads.
        EXPECT_TRUE(log.Has("Camera 1 \"Front Door\" incomplete: " + out.file("out - Front Door (incomplete).avi") +
                            " holds only packets before 1 of "))
            << log.Text();
        EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(out.file("out - Front Door.avi"))));
        EXPECT_EQ(DecodedFrames(out.file("out - Front Door (incomplete).avi"), "0:1", 176, 144), Sequence(1));
    }
}

// Each file an export writes reaches the disk before its name does, and its folder's new entry
// after: a crash or a power cut finds it whole or not at all. The linked write fixture notes
// the syncs and renames in call order.
TEST_F(ExportJobGuiTest, FilesReachTheDiskBeforeTheirNames) {
    for (const bool mov : {false, true}) {
        SCOPED_TRACE(mov ? "MOV" : "AVI");
        testsupport::TempDir folder, logs;
        ASSERT_EQ(clipora_write_fault_loaded, 1);
        setenv("CLIPORA_WRITE_LOG", logs.file("log").c_str(), 1);
        if (mov) {
            PSToQuickTime job(nullptr, wxString::FromUTF8(folder.file("w")));
            job.SetAudioChannel(16);
            job.Run(reader, std::vector<OverlayStyle>(16));
        } else {
            PSToAvi job(nullptr, wxString::FromUTF8(folder.file("w")));
            job.SetAudioChannel(16);
            job.Run(reader);
        }
        unsetenv("CLIPORA_WRITE_LOG");
        std::vector<std::string> lines;
        const std::vector<uint8_t> written = ReadFileBytes(logs.file("log"));
        std::istringstream log(std::string(written.begin(), written.end()));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        char* real = realpath(folder.path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string synced = std::string("fsync ") + real;
        free(real);
        const std::set<std::string> files = AllFilesIn(folder.path());
        EXPECT_EQ(files.size(), 6u);
        for (const std::string& name : files) {
            SCOPED_TRACE(name);
            const std::string ending = " " + folder.file(name);
            const auto rename = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind("rename ", 0) == 0 && line.size() > ending.size() &&
                       line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
            });
            ASSERT_NE(rename, lines.end());
            const std::string hidden = rename->substr(7, rename->size() - 7 - ending.size());
            EXPECT_NE(std::find(lines.begin(), rename, synced + hidden.substr(hidden.rfind('/'))), rename);
            EXPECT_NE(std::find(rename, lines.end(), synced), lines.end());
        }
    }
}

// Damaged data in a readable recording (20 kB of zeros in the middle of the PS, one byte of a
// start code changed) is said to be damaged data, not a read error; the export passes over it
// and goes on to the end: every frame after it is written, the files keep their names, and the
// summary, a warning, says how many frames of each camera (and packets of sound) were left out.
TEST(ExportDamagedDataGuiTest, DamagedPacketsArePassedOverAndCounted) {
    testsupport::TempDir source;
    const std::string original = source.file("rec.ps");
    ASSERT_TRUE(MakeRecording(original, "--video 0:mjpeg --video 1:mjpeg --audio 16 --duration 4 --fps 25 "
                                        "--name 0:Door --name 1:Yard"));
    const std::vector<uint8_t> ps = ReadFileBytes(original);
    std::vector<uint8_t> psi = ReadFileBytes(original + "i");
    const uint32_t total = GetLE32(psi.data() + 20);
    ASSERT_EQ(total, 300u);
    size_t length = 0;
    const struct {
        const char* what;
        size_t from, bytes;  // bytes made 0 from there (one byte: 0x55)
    } cases[] = {
        {"20 kB of zeros in the middle", testsupport::PacketAt(psi, total / 2, &length), 20480},
        {"one byte of a start code changed", testsupport::PacketAt(psi, total / 3, &length) + 2, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = ps;
        std::fill(damaged.begin() + long(c.from), damaged.begin() + long(c.from + c.bytes), c.bytes == 1 ? 0x55 : 0);
        // Which packets lost their start: each camera's frame numbers, the sound's count, the first.
        std::map<int, std::vector<int>> lost;
        std::map<int, int> frames;
        uint32_t first = UINT32_MAX;
        for (uint32_t i = 0; i < total; ++i) {
            const int channel = testsupport::IndexEntryBytes(psi, i)[0];
            const size_t at = testsupport::PacketAt(psi, i, &length);
            if (damaged[at] != 0 || damaged[at + 1] != 0 || damaged[at + 2] != 1) {
                lost[channel].push_back(frames[channel]);
                first = std::min(first, i);
            }
            ++frames[channel];
        }
        ASSERT_NE(first, UINT32_MAX);
        for (const bool mov : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mov ? ", MOV" : ", AVI"));
            testsupport::TempDir work;
            ASSERT_TRUE(testsupport::WriteFileBytes(work.file("rec.ps"), damaged));
            ASSERT_TRUE(testsupport::WriteFileBytes(work.file("rec.psi"), psi));
            PsFile reader;
            ASSERT_EQ(reader.OpenStandalone(work.file("rec.ps")), 0);
            const std::string base = work.file("x"), ext = mov ? ".mov" : ".avi";
            LogCapture log;
            wxString summary;
            ExportOutcome::Kind kind = ExportOutcome::NOTHING_TO_SAY;
            if (mov) {
                PSToQuickTime job(nullptr, wxString::FromUTF8(base));
                job.SetAudioChannel(16);
                job.Run(reader, std::vector<OverlayStyle>(16));
                summary = job.GetSummary();
                kind = job.GetSummaryKind();
            } else {
                PSToAvi job(nullptr, wxString::FromUTF8(base));
                job.SetAudioChannel(16);
                job.Run(reader);
                summary = job.GetSummary();
                kind = job.GetSummaryKind();
            }
            EXPECT_EQ(kind, ExportOutcome::WARNING);
            const int firstChannel = testsupport::IndexEntryBytes(psi, first)[0];
            const std::string who = firstChannel == 0 ? "Camera 1 \"Door\"" : firstChannel == 1 ? "Camera 2 \"Yard\"" : "Sound";
            EXPECT_TRUE(log.Has("W " + who + ": damaged data (read packet " + std::to_string(first) + " error -1)\n"))
                << log.Text();
            EXPECT_FALSE(log.Has("read error")) << log.Text();
            std::string expected;
            for (const auto& [channel, camera] : {std::pair<int, const char*>{0, "Camera 1 \"Door\""}, {1, "Camera 2 \"Yard\""}}) {
                const size_t n = lost[channel].size();
                if (n > 0) expected += camera + (": " + std::to_string(n)) + (n == 1 ? " frame" : " frames") +
                                       " left out (damaged data)\n";
            }
            const size_t sound = lost[16].size();
            if (sound > 0) expected += std::to_string(sound) + (sound == 1 ? " sound packet" : " sound packets") +
                                       " left out (damaged data)\n";
            expected += "2 of 2 cameras exported; files written:\n" + base + " - Door" + ext + "\n" + base + " - Yard" + ext;
            EXPECT_EQ(summary.utf8_string(), expected);
            EXPECT_EQ(FilesIn(work.path()), std::set<std::string>({"rec.ps", "rec.psi", "x - Door" + ext, "x - Yard" + ext}));
            for (const auto& [channel, camera] : {std::pair<int, const char*>{0, "Door"}, {1, "Yard"}}) {
                std::vector<int> shown = Sequence(frames[channel]);
                for (int gone : lost[channel]) shown.erase(std::find(shown.begin(), shown.end(), gone));
                EXPECT_EQ(DecodedFrames(base + " - " + camera + ext, "0:v", 176, 144), shown) << camera;
            }
        }
    }
}

TEST_F(ExportJobGuiTest, NeverWritesOverTheRecording) {
    testsupport::TempDir src;
    std::string ps = src.file("cam.avi");  // a recording that happens to carry the extension
    ASSERT_TRUE(MakeRecording(ps, "--video 0:mjpeg --name 0:cam --video 1:mjpeg --name 1:side --duration 1"));
    std::vector<uint8_t> before = ReadFileBytes(ps);
    PsFile source;
    ASSERT_EQ(source.OpenStandalone(ps), 0);
    LogCapture log;
    {
        PSToAvi job(nullptr, wxString::FromUTF8(ps));
        job.SetSourcePath(wxString::FromUTF8(ps));
        job.Run(source);
    }
    EXPECT_EQ(ReadFileBytes(ps), before);
    EXPECT_TRUE(log.Has("E Camera 1 \"cam\": its file would be a file of the recording (" + ps + ")\n")) << log.Text();
    EXPECT_EQ(Probe(src.file("cam - side.avi"), "stream=nb_read_packets"), "25\n");
}

}  // namespace

// Frames whose date is damaged have no time to show. Their text samples must still hold their
// places, or every later text shows against an earlier picture: each subtitle's clock reads
// the time at which it is shown (frame n at 10:00:00 + n x 40 ms), and the text track holds one
// sample per frame, lasting as long as the video.
TEST(MovTextTrackGuiTest, TextsStayWithTheirFramesPastFramesWithoutText) {
    testsupport::TempDir dir;
    const std::string ps = dir.file("r.ps");
    ASSERT_TRUE(MakeRecording(ps, "--video 0:mjpeg --audio 16 --duration 2 --fps 25"));
    std::vector<uint8_t> psi = ReadFileBytes(ps + "i");
    const PsIndexHeader header = PsIndexHeader::Decode(psi.data());
    const size_t entries = header.headerSize + size_t(header.channelRecordCount) * header.channelRecordSize;
    ASSERT_LE(entries + size_t(header.entryCount) * header.entrySize, psi.size());
    uint32_t frame = 0;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        uint8_t* e = psi.data() + entries + size_t(i) * header.entrySize;
        if (e[0] != 0) continue;
        if (frame >= 10 && frame < 15) {
            const uint16_t date = uint16_t(e[6] | e[7] << 8) & ~(0x0F << 5);  // month 0
            PutLE16(e + 6, date);
        }
        ++frame;
    }
    ASSERT_EQ(frame, 50u);
    ASSERT_TRUE(testsupport::WriteFileBytes(ps + "i", psi));

    PsFile reader;
    ASSERT_EQ(reader.OpenStandalone(ps), 0);
    std::vector<OverlayStyle> styles(1);
    styles[0].showName = false;
    styles[0].flags = OVERLAY_GMT_TIME;
    testsupport::TempDir out;
    {
        PSToQuickTime job(nullptr, wxString::FromUTF8(out.file("m.mov")));
        job.SetAudioChannel(16);
        ASSERT_EQ(job.Run(reader, styles), 0);
    }
    const std::string mov = out.file("m - Channel 1.mov");
    EXPECT_EQ(Probe(mov, "stream=codec_type,nb_read_packets,duration"),
              "audio,2.000000,50\nvideo,2.000000,50\nsubtitle,2.000000,50\n");

    std::string srt;
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuote(mov) + " -map 0:s -f srt -", &srt), 0);
    std::istringstream cues(srt);
    std::vector<int> shown;
    for (std::string line; std::getline(cues, line);) {
        int h, m, s, ms;
        if (line.find(" --> ") == std::string::npos || sscanf(line.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms) != 4)
            continue;
        std::string text;
        std::getline(cues, text);
        const int at = ((h * 60 + m) * 60 + s) * 1000 + ms;
        int th, tm, ts, tms;
        ASSERT_EQ(sscanf(text.c_str(), "%d:%d:%d.%d", &th, &tm, &ts, &tms), 4) << text;
        EXPECT_EQ((((th - 10) * 60 + tm) * 60 + ts) * 1000 + tms, at) << text;
        shown.push_back(at / 40);
    }
    std::vector<int> expected = Sequence(50);
    expected.erase(expected.begin() + 10, expected.begin() + 15);
    EXPECT_EQ(shown, expected);
}
