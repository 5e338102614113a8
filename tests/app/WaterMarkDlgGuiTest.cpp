// The watermark verification over generated recordings: marked MPEG-4 channels, some with a
// flipped marked coefficient, checked through the dialog's own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/WaterMarkDlg.h"
#include "playback/Layout.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "GeneratedRecording.h"
#include "InLanguage.h"
#include "tests/support/EditedRecording.h"
#include "support/TestSupport.h"

namespace {


const char* const kKey = "00112233445566778899aabbccddeeff";

// Answers every message box instead of the user, noting what it said.
class MessageAnswer : public wxModalDialogHook {
public:
    std::vector<wxString> messages, captions;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box) return wxID_NONE;
        messages.push_back(box->GetMessage());
        captions.push_back(box->GetCaption());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Stops the scan when asked at a chosen step, or claims a stop only once the scan is over.
class ScriptedProgress : public WatermarkProgress {
public:
    ScriptedProgress(int stopAt, bool cancelAtEnd, int* updates) : m_stopAt(stopAt), m_cancelAtEnd(cancelAtEnd), m_updates(updates) {}
    bool Update(int, const wxString&) override {
        ++*m_updates;
        if (m_stopAt >= 0 && *m_updates > m_stopAt) m_cancelled = true;
        return !m_cancelled;
    }
    bool WasCancelled() const override { return m_cancelled || m_cancelAtEnd; }

private:
    int m_stopAt;
    bool m_cancelAtEnd;
    int* m_updates;
    bool m_cancelled = false;
};

// The main window's side: the events the dialog posts, in order.
struct PostedEvent {
    wxEventType type;
    int id;
    int value;  // integer of the channel event, position of the scroll event
};

// The frames of channel whose packets differ between two recordings written alike.
std::vector<int32_t> ChangedFrames(const std::string& a, const std::string& b, int channel) {
    PsFile first, second;
    std::vector<int32_t> changed;
    if (first.Open(a, 0, 0) != 0 || second.Open(b, 0, 0) != 0) return changed;
    std::vector<uint8_t> x(0x200000), y(0x200000);
    for (uint32_t i = 0; i < first.GetEntryCount(channel); ++i) {
        PsFrameInfo p, q;
        p.channel = q.channel = static_cast<uint16_t>(channel);
        p.index = q.index = i;
        p.buffer = x.data();
        q.buffer = y.data();
        p.size = q.size = static_cast<uint32_t>(x.size());
        if (first.ReadPacket(&p) != 0 || second.ReadPacket(&q) != 0 || p.size != q.size ||
            std::memcmp(x.data(), y.data(), p.size) != 0)
            changed.push_back(static_cast<int32_t>(i));
    }
    return changed;
}

class WaterMarkDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "owner");
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { posted.push_back({e.GetEventType(), e.GetId(), 0}); });
        frame->Bind(wxEVT_WATERMARK_CHANNEL,
                    [this](wxCommandEvent& e) { posted.push_back({e.GetEventType(), e.GetId(), e.GetInt()}); });
        frame->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) {
            posted.push_back({e.GetEventType(), e.GetId(), e.GetPosition()});
        });
        frame->Show();
        dialog = new WaterMarkDlg(frame);
        answer.Register();
    }
    void TearDown() override {
        answer.Unregister();
        frame->Destroy();
        wxYield();
    }

    std::string Make(const std::string& name, const std::string& options, std::string* log = nullptr) {
        return MakeRecording(dir, name, options, log);
    }
    void Open(const std::string& path) {
        ASSERT_EQ(reader.Open(path, 0, 0), 0);
        dialog->SetRecording(&reader);
    }
    void Flush() {
        for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();
    }

    testsupport::TempDir dir;
    PsFile reader;
    wxFrame* frame = nullptr;
    WaterMarkDlg* dialog = nullptr;
    MessageAnswer answer;
    std::vector<PostedEvent> posted;
};

// A keyed MPEG-4 channel beside an unkeyed H.264 one, which carries no mark and is passed over,
// verifies; beside an unkeyed MPEG-4 one, which could carry a mark, the result names that channel.
TEST_F(WaterMarkDlgTest, IntactRecordingReportsSuccess) {
    const std::string keyed = std::string(" --video 2:mpeg4:176x144 --picture camera --watermark 2:") + kKey;
    Open(Make("intact.ps", "--video 0:h264:176x144" + keyed));
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_INTACT);
    EXPECT_TRUE(dialog->GetResultLines().empty());
    EXPECT_FALSE(dialog->IsShown());
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], "Watermark Verification Successful!");
    EXPECT_EQ(answer.captions[0], "Success");

    reader.Close();
    Open(Make("unkeyed.ps", "--video 0:mpeg4:176x144" + keyed));
    answer.messages.clear();
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_UNVERIFIED);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], wxString::Format("Watermark Verification Incomplete: the recording could not be "
                                                   "verified\n\nFrames not verified: %u\nChannel: 1, Frames: 1-%u (no "
                                                   "watermark key)",
                                                   reader.GetEntryCount(0), reader.GetEntryCount(0)));
}

TEST_F(WaterMarkDlgTest, TamperedFramesAreListedExactly) {
    // Two pictures of channel 2 are changed (one of them a key frame); channel 5 is marked under
    // another key and left alone. Recordings whose P pictures refer to the key picture alone
    // list the same frames.
    for (const char* reference : {"0", "1"}) {
        SCOPED_TRACE(reference);
        std::string log;
        reader.Close();
        const std::string options = std::string("--key-frame-ref ") + reference +
                                    " --video 2:mpeg4:176x144 --video 5:mpeg4:176x144 --picture camera --watermark 2:" + kKey +
                                    " --watermark 5:ffeeddccbbaa99887766554433221100";
        const std::string path = Make(std::string("tampered") + reference + ".ps",
                                      options + " --tamper 2:5:17 --tamper 2:13:0", &log);
        // The frames listed must be the very packets that were changed.
        const std::vector<int32_t> changedFrames =
            ChangedFrames(path, Make(std::string("original") + reference + ".ps", options), 2);
        ASSERT_EQ(changedFrames, (std::vector<int32_t>{5, 13}));
        Open(path);
        int picture[2] = {}, changed[2] = {};
        const char* at = log.c_str();
        for (int i = 0; i < 2; ++i) {
            at = strstr(at, "tampered channel 2 picture ");
            ASSERT_TRUE(at) << log;
            ASSERT_EQ(sscanf(at, "tampered channel 2 picture %d macroblock %d", &picture[i], &changed[i]), 2);
            ++at;
        }
        ASSERT_EQ(picture[0], 5);
        ASSERT_EQ(picture[1], 13);

        dialog->Verify();
        EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_TAMPERED);
        EXPECT_TRUE(answer.messages.empty());
        EXPECT_TRUE(dialog->IsShown());
        const std::vector<TamperedFrame>& frames = dialog->GetTamperedFrames();
        ASSERT_EQ(frames.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(frames[i].channel, 2);
            EXPECT_EQ(frames[i].frame, changedFrames[i]);
            EXPECT_EQ(frames[i].decoderFrame, picture[i]);
            // Reported where the group holding the change is checked: at or after it.
            EXPECT_GE(frames[i].macroblock, changed[i]);
            EXPECT_LT(frames[i].macroblock, changed[i] + 11);
        }
        ASSERT_EQ(dialog->GetListBox()->GetCount(), 2u);
        EXPECT_EQ(dialog->GetListBox()->GetString(0),
                  wxString::Format("Channel: 3, Frame: 6, Macroblock: %d", frames[0].macroblock));
        EXPECT_EQ(dialog->GetListBox()->GetString(1),
                  wxString::Format("Channel: 3, Frame: 14, Macroblock: %d", frames[1].macroblock));
        dialog->Hide();
    }

    // Going to the second one asks for one pane, channel 2 and its frame index, in that order.
    dialog->GetListBox()->SetSelection(1);
    wxCommandEvent go(wxEVT_BUTTON, 6032);
    dialog->GetEventHandler()->ProcessEvent(go);
    Flush();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].type, wxEVT_MENU);
    EXPECT_EQ(posted[0].id, ID_LAYOUT_BASE + 1);
    EXPECT_EQ(posted[1].type, wxEVT_WATERMARK_CHANNEL);
    EXPECT_EQ(posted[1].id, ID_WATERMARK_CHANNEL);
    EXPECT_EQ(posted[1].value, 2);
    EXPECT_EQ(posted[2].type, wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_EQ(posted[2].value, 13);

    // Close only hides; the results stay for the next look.
    dialog->Show();
    wxCommandEvent close(wxEVT_BUTTON, 6033);
    dialog->GetEventHandler()->ProcessEvent(close);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetTamperedFrames().size(), 2u);
}

TEST_F(WaterMarkDlgTest, StoppedScanIsNeitherSuccessNorResult) {
    Open(Make("stop.ps", std::string("--video 0:mpeg4:176x144 --watermark 0:") + kKey + " --tamper 0:20:0"));
    struct Case {
        int stopAt;  // updates answered before the stop; -1 never
        bool cancelAtEnd;
    };
    for (const Case& c : {Case{3, false}, Case{-1, true}}) {
        int updates = 0;
        dialog->SetProgressFactory([&](wxWindow*, int) { return std::make_unique<ScriptedProgress>(c.stopAt, c.cancelAtEnd, &updates); });
        dialog->Verify();
        EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_ABORTED) << c.stopAt;
        EXPECT_FALSE(dialog->IsShown()) << c.stopAt;
        EXPECT_TRUE(answer.messages.empty()) << c.stopAt;
        if (c.stopAt >= 0) {
            EXPECT_EQ(updates, c.stopAt + 2);  // the refused update, then the final one
        }
    }
}

TEST_F(WaterMarkDlgTest, StaleListNeverReachesPastTheRecords) {
    Open(Make("stale.ps", std::string("--video 0:mpeg4:176x144 --watermark 0:") + kKey + " --tamper 0:5:0"));
    dialog->Verify();
    ASSERT_EQ(dialog->GetListBox()->GetCount(), 1u);
    dialog->Hide();
    // A new run that is stopped at once leaves no records; the old line must go with them.
    int updates = 0;
    dialog->SetProgressFactory([&](wxWindow*, int) { return std::make_unique<ScriptedProgress>(0, false, &updates); });
    dialog->Verify();
    EXPECT_EQ(dialog->GetListBox()->GetCount(), 0u);
    dialog->GetListBox()->SetSelection(wxNOT_FOUND);
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, 6034);
    dialog->GetEventHandler()->ProcessEvent(dclick);
    Flush();
    EXPECT_TRUE(posted.empty());
}

// Nothing checked is no success, and the result says why in words.
TEST_F(WaterMarkDlgTest, WithoutAReaderOrAKeyNothingIsChecked) {
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_ERROR);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], "Watermark Verification Encountered an Error\n\nNo recording is open.");
    EXPECT_EQ(answer.captions[0], "Message");

    // No key anywhere: the MPEG-4 channel is named as not verified, the H.264 one carries no mark.
    Open(Make("plain.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144"));
    EXPECT_EQ(dialog->OpenChannelDecoder(0), -1);
    EXPECT_EQ(dialog->OpenChannelDecoder(7), -1);  // no such channel
    answer.messages.clear();
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_UNVERIFIED);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(answer.messages[0].EndsWith(wxString::Format("Channel: 1, Frames: 1-%u (no watermark key)",
                                                             reader.GetEntryCount(0))))
        << answer.messages[0];

    // A key whose level the decoder cannot use checks nothing either, but that is no success.
    const std::string path = Make("level.ps", std::string("--quiet --video 0:mpeg4:176x144 --watermark 0:") + kKey);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const uint8_t key[4] = {0x00, 0x11, 0x22, 0x33};
    auto at = std::search(bytes.begin(), bytes.end(), key, key + 4);
    ASSERT_TRUE(at != bytes.end() && at != bytes.begin());
    at[-1] = 200;  // the channel's level byte, just before its key
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    reader.Close();
    Open(path);
    answer.messages.clear();
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_UNVERIFIED);
    EXPECT_EQ(dialog->GetUnverifiedCount(), reader.GetEntryCount(0));
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(answer.messages[0].StartsWith("Watermark Verification Incomplete: the recording could not be verified"));
    EXPECT_TRUE(answer.messages[0].EndsWith("(watermark check not switched on)")) << answer.messages[0];
}

// Frames the decoder could not check never add up to a success: packets that cannot be read and
// a packet the decoder rejects are counted and named apart from success and tampering. A keyed
// channel of a codec that carries no mark is not checked at all, which alone proves nothing.
TEST_F(WaterMarkDlgTest, UncheckedFramesAreNoSuccess) {
    struct Case {
        const char* name;
        std::string options;
        void (*damage)(const std::string& path, PsFile& reader);
        WaterMarkDlg::Outcome outcome;
    };
    const Case cases[] = {
        {"h264-file-key", "--title FILEKEYTITLE --video 0:h264:176x144",
         [](const std::string& path, PsFile&) {
             // The file-level key applies to every channel; it sits just before the title.
             std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
             const char title[] = "FILEKEYTITLE";
             auto at = std::search(bytes.begin(), bytes.end(), title, title + 12);
             ASSERT_TRUE(at != bytes.end() && at - bytes.begin() >= 18);
             at[-18] = 1;  // flags
             at[-17] = 4;  // level
             for (int i = 0; i < 16; ++i) at[-16 + i] = static_cast<uint8_t>(0x11 * i);
             ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
         },
         WaterMarkDlg::OUTCOME_ERROR},
        {"cut-short", std::string("--video 0:mpeg4:176x144 --picture camera --watermark 0:") + kKey,
         [](const std::string& path, PsFile&) {
             // The index still lists every packet; the later ones are gone from the file.
             std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
             bytes.resize(bytes.size() * 6 / 10);
             ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
         },
         WaterMarkDlg::OUTCOME_UNVERIFIED},
        {"no-key-flags", std::string("--video 0:mpeg4:176x144 --picture camera --watermark 0:") + kKey,
         [](const std::string& path, PsFile&) {
             // An index that calls no frame a key frame: nothing can be decoded from it.
             ASSERT_TRUE(testsupport::RewriteRecording(path, [](testsupport::RewrittenPacket& p) {
                 if (p.frameType == PS_FRAME_I) p.frameType = PS_FRAME_P;
             }));
         },
         WaterMarkDlg::OUTCOME_UNVERIFIED},
        {"rejected-packet", std::string("--video 0:mpeg4:176x144 --picture camera --watermark 0:") + kKey,
         [](const std::string& path, PsFile& reader) {
             // Frame 7's payload loses its start code, so the decoder takes none of it.
             ASSERT_EQ(reader.Open(path, 0, 0), 0);
             std::vector<uint8_t> packet(0x200000);
             PsFrameInfo info;
             info.channel = 0;
             info.index = 7;
             info.buffer = packet.data();
             info.size = static_cast<uint32_t>(packet.size());
             ASSERT_EQ(reader.ReadPacket(&info), 0);
             reader.Close();
             const uint8_t* payload = packet.data() + 9 + packet[8];
             ASSERT_EQ(payload[2], 1);
             std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
             auto at = std::search(bytes.begin(), bytes.end(), payload, payload + 64);
             ASSERT_TRUE(at != bytes.end());
             at[2] = 0;
             ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
         },
         WaterMarkDlg::OUTCOME_UNVERIFIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.Close();
        const std::string path = Make(std::string(c.name) + ".ps", c.options);
        c.damage(path, reader);
        Open(path);
        answer.messages.clear();
        dialog->Verify();
        EXPECT_EQ(dialog->GetLastOutcome(), c.outcome);
        EXPECT_TRUE(dialog->GetResultLines().empty());
        EXPECT_FALSE(dialog->IsShown());
        ASSERT_EQ(answer.messages.size(), 1u);
        if (c.outcome == WaterMarkDlg::OUTCOME_ERROR)
            EXPECT_EQ(answer.messages[0], "Watermark Verification Encountered an Error\n\n"
                                          "The recording has no MPEG-4 video: only MPEG-4 video carries a watermark.");
        else
            EXPECT_TRUE(answer.messages[0].StartsWith("Watermark Verification Incomplete")) << answer.messages[0];
        if (std::string(c.name) == "no-key-flags") {
            EXPECT_TRUE(answer.messages[0].EndsWith(wxString::Format("Channel: 1, Frames: 1-%u (no key frame in the index)",
                                                                     reader.GetEntryCount(0))))
                << answer.messages[0];
        }
    }
    // The rejected picture alone: every verdict is read from its own picture.
    EXPECT_EQ(answer.messages[0],
              "Watermark Verification Incomplete: the recording could not be verified\n\n"
              "Frames not verified: 1\nChannel: 1, Frame: 8");

    // The pictures after it are predicted from the wrong one, but their marks are still read.
    ASSERT_EQ(dialog->OpenChannelDecoder(0), 0);
    const uint32_t count = reader.GetEntryCount(0);
    ASSERT_GT(count, 12u);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        int decoderFrame = 0, macroblock = 0;
        EXPECT_EQ(dialog->CheckFrame(0, static_cast<int>(i), &decoderFrame, &macroblock),
                  i == 7 ? WaterMarkDlg::FRAME_NOT_CHECKED : WaterMarkDlg::FRAME_INTACT)
            << i;
    }
}

// B pictures carry no mark: they are passed over, so an intact recording with B pictures verifies,
// and the stale report read while one is checked must not put another line in the list.
TEST_F(WaterMarkDlgTest, BPicturesAreNeitherListedNorVouchedFor) {
    const std::string options = std::string("--video 0:mpeg4:176x144 --b-frames 2 --picture camera --watermark 0:") + kKey;
    const std::string original = Make("b.ps", options);
    const std::string tampered = Make("b-tampered.ps", options + " --tamper 0:4:0");
    const std::vector<int32_t> changed = ChangedFrames(tampered, original, 0);
    ASSERT_EQ(changed.size(), 1u);

    Open(tampered);
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_TAMPERED);
    ASSERT_EQ(dialog->GetTamperedFrames().size(), 1u);
    EXPECT_EQ(dialog->GetTamperedFrames()[0].frame, changed[0]);
    dialog->Hide();

    reader.Close();
    Open(original);
    answer.messages.clear();
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_INTACT);
    EXPECT_TRUE(dialog->GetResultLines().empty());
    EXPECT_EQ(dialog->GetUnverifiedCount(), 0u);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], "Watermark Verification Successful!");
    int bPictures = 0;
    for (uint32_t i = 0; i + 1 < reader.GetEntryCount(0); ++i) {
        PsFrameInfo info;
        info.channel = 0;
        info.index = i;
        ASSERT_EQ(reader.ReadPacket(&info), 0);
        if ((info.frameType & 3) != PS_FRAME_B) continue;
        ++bPictures;
        int decoderFrame = 0, macroblock = 0;
        EXPECT_EQ(dialog->CheckFrame(0, static_cast<int>(i), &decoderFrame, &macroblock), WaterMarkDlg::FRAME_NOT_COVERED);
    }
    EXPECT_GT(bPictures, 0);
}

// A recording cut from a longer one starts with P pictures that no decoder can decode: they are
// passed over like B pictures, and the rest verifies.
TEST_F(WaterMarkDlgTest, FramesBeforeTheFirstKeyFrameAreNotCovered) {
    const std::string path =
        Make("cut.ps", std::string("--video 0:mpeg4:176x144 --gop 10 --picture camera --watermark 0:") + kKey);
    // The first five packets go, and the index with them: the reader rebuilds it by scanning.
    std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i");
    std::vector<uint8_t> ps = testsupport::ReadFileBytes(path);
    for (int n = 4; n >= 0; --n) {
        size_t length = 0;
        const size_t at = testsupport::PacketAt(psi, static_cast<uint32_t>(n), &length);
        ASSERT_LE(at + length, ps.size());
        ps.erase(ps.begin() + static_cast<long>(at), ps.begin() + static_cast<long>(at + length));
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
    ASSERT_EQ(std::remove((path + "i").c_str()), 0);
    Open(path);
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_INTACT);
    EXPECT_EQ(dialog->GetUnverifiedCount(), 0u);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], "Watermark Verification Successful!");
    int decoderFrame = 0, macroblock = 0;
    EXPECT_EQ(dialog->CheckFrame(0, 0, &decoderFrame, &macroblock), WaterMarkDlg::FRAME_NOT_COVERED);
}

// Each picture's verdict reaches the list with its own frame number, whatever surrounds it: the
// channel's first key picture (no call comes before it), also where P pictures refer to the key
// picture alone, an anchor that follows a B picture and is followed by another anchor (an
// encoder deciding its B pictures as it goes), and the channel's last picture. A change in a
// picture's last group, which comparisons across pictures find at the start of the next one, is
// that picture's; the next one, compared no further, is named as not verified beside the list. A
// key whose flags do not switch the check on checks nothing: never "Successful!".
TEST_F(WaterMarkDlgTest, EveryPictureGetsItsOwnVerdict) {
    const std::string mark = std::string(" --picture camera --watermark 0:") + kKey;
    // Where the encoder put an anchor between a B picture and another anchor.
    const std::string adaptive = "--video 0:mpeg4:352x288 --b-frames 3 --encoder-options 0:b_strategy=2" + mark;
    Open(Make("adaptive.ps", adaptive));
    std::vector<uint16_t> types;
    for (uint32_t i = 0; i < reader.GetEntryCount(0); ++i) {
        PsFrameInfo info;
        info.channel = 0;
        info.index = i;
        ASSERT_EQ(reader.ReadPacket(&info), 0);
        types.push_back(info.frameType & 3);
    }
    int anchor = -1;
    for (size_t i = 1; i + 2 < types.size() && anchor < 0; ++i)
        if (types[i - 1] == PS_FRAME_B && types[i] == PS_FRAME_P && types[i + 1] == PS_FRAME_P) anchor = static_cast<int>(i);
    ASSERT_GT(anchor, 0) << "the encoder made no such anchor";
    reader.Close();

    struct Case {
        const char* name;
        std::string options;
        WaterMarkDlg::Outcome outcome;
        std::vector<int32_t> frames;  // listed
        const char* unverified = "";  // named beside the list
    };
    const Case cases[] = {
        {"first key picture", "--video 0:mpeg4:176x144 --tamper 0:0:30" + mark, WaterMarkDlg::OUTCOME_TAMPERED, {0}},
        {"first key picture, key-frame reference", "--key-frame-ref 1 --video 0:mpeg4:176x144 --tamper 0:0:30" + mark,
         WaterMarkDlg::OUTCOME_TAMPERED, {0}},
        {"anchor after B", adaptive + " --tamper 0:" + std::to_string(anchor) + ":40", WaterMarkDlg::OUTCOME_TAMPERED,
         {anchor}},
        {"last picture", "--video 0:mpeg4:176x144 --tamper 0:24:30" + mark, WaterMarkDlg::OUTCOME_TAMPERED, {24}},
        {"a channel of one picture", "--video 0:mpeg4:176x144 --duration 0.04 --tamper 0:0:30" + mark,
         WaterMarkDlg::OUTCOME_TAMPERED, {0}},
        {"last picture, key-frame reference", "--key-frame-ref 1 --video 0:mpeg4:176x144 --tamper 0:24:30" + mark,
         WaterMarkDlg::OUTCOME_TAMPERED, {24}},
        {"last group, comparisons across pictures",
         std::string("--video 0:mpeg4:176x144 --picture camera --tamper 0:10:93 --watermark 0:") + kKey + ":4:3",
         WaterMarkDlg::OUTCOME_TAMPERED, {10}, "Frames not verified: 1\nChannel: 1, Frame: 12"},
        {"flags 2", std::string("--video 0:mpeg4:176x144 --picture camera --tamper 0:5:30 --watermark 0:") + kKey + ":4:2",
         WaterMarkDlg::OUTCOME_UNVERIFIED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.Close();
        std::string log;
        Open(Make("own.ps", c.options, &log));
        ASSERT_NE(log.find("tampered channel 0"), std::string::npos) << log;
        answer.messages.clear();
        dialog->Verify();
        EXPECT_EQ(dialog->GetLastOutcome(), c.outcome);
        std::vector<int32_t> listed;
        for (const TamperedFrame& t : dialog->GetTamperedFrames()) listed.push_back(t.frame);
        EXPECT_EQ(listed, c.frames);
        if (c.outcome == WaterMarkDlg::OUTCOME_TAMPERED) {
            EXPECT_EQ(dialog->GetListBox()->GetCount(), c.frames.size());
            if (dialog->GetListBox()->GetCount() > 0) {
                EXPECT_TRUE(dialog->GetListBox()->GetString(0).StartsWith(
                    wxString::Format("Channel: 1, Frame: %d, Macroblock: ", c.frames[0] + 1)));
            }
            if (*c.unverified) {
                ASSERT_EQ(answer.messages.size(), 1u);
                EXPECT_EQ(answer.messages[0], c.unverified);
            } else {
                EXPECT_TRUE(answer.messages.empty());
            }
            dialog->Hide();
        } else {
            EXPECT_EQ(answer.messages.size(), 1u);
            if (!answer.messages.empty()) {
                EXPECT_TRUE(answer.messages[0].StartsWith("Watermark Verification Incomplete")) << answer.messages[0];
            }
            EXPECT_EQ(dialog->GetUnverifiedCount(), reader.GetEntryCount(0));
        }
    }
}

// Gives channel CH (named NAME) the watermark key without marking its pictures: a recorder whose
// stream the decoder cannot read.
void KeyChannel(const std::string& path, const char* name) {
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    auto at = std::search(bytes.begin(), bytes.end(), name, name + std::strlen(name));
    ASSERT_TRUE(at != bytes.end() && at - bytes.begin() >= 18);
    at[-18] = 1;  // flags
    at[-17] = 4;  // level
    for (int i = 0; i < 16; ++i) at[-16 + i] = static_cast<uint8_t>(0x11 * i);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// Its map's size in whole macroblocks, as a recorder that rounds up writes it.
void SetMapWidth16(const std::string& path, uint8_t width16) {
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const uint8_t key[4] = {0x00, 0x11, 0x22, 0x33};
    auto at = std::search(bytes.begin(), bytes.end(), key, key + 4);
    ASSERT_TRUE(at != bytes.end() && at - bytes.begin() >= 6);
    at[-6] = width16;  // the map entry: size at 4 and 5, key from 10
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// Streams written with coding tools the decoder reads, or refuses: on the real dialog an intact
// recording verifies, a tampered one lists the changed frame, and a refused stream is named as
// not verified, never as tampered or successful.
TEST_F(WaterMarkDlgTest, CodingToolsGiveTheirVerdict) {
    const std::string mark = std::string(" --picture camera --name 0:CAMERA --watermark 0:") + kKey;
    struct Case {
        const char* name;
        std::string options;
        void (*edit)(const std::string& path);
        WaterMarkDlg::Outcome outcome;
        int tampered;  // the frame listed, -1 none
    };
    const Case cases[] = {
        {"resync markers", "--video 0:mpeg4:176x144 --encoder-options 0:ps=300" + mark, nullptr,
         WaterMarkDlg::OUTCOME_INTACT, -1},
        {"resync markers, tampered", "--video 0:mpeg4:176x144 --encoder-options 0:ps=300" + mark + " --tamper 0:7:30",
         nullptr, WaterMarkDlg::OUTCOME_TAMPERED, 7},
        {"alternate scan", "--video 0:mpeg4:352x288 --encoder-options 0:flags=+ildct+ilme,alternate_scan=1" + mark,
         nullptr, WaterMarkDlg::OUTCOME_INTACT, -1},
        {"alternate scan, tampered",
         "--video 0:mpeg4:352x288 --encoder-options 0:flags=+ildct+ilme,alternate_scan=1" + mark + " --tamper 0:5:40",
         nullptr, WaterMarkDlg::OUTCOME_TAMPERED, 5},
        // The map keeps 11 macroblocks of the 11.5 a row has: the decoder refuses the stream.
        {"width 184, map rounded down", "--video 0:mpeg4:184x144" + mark, nullptr, WaterMarkDlg::OUTCOME_UNVERIFIED, -1},
        {"width 184, map rounded up", "--video 0:mpeg4:184x144" + mark, [](const std::string& p) { SetMapWidth16(p, 12); },
         WaterMarkDlg::OUTCOME_INTACT, -1},
        {"data partitioning", "--video 0:mpeg4:176x144 --name 0:CAMERA --encoder-options 0:ps=300,data_partitioning=1",
         [](const std::string& p) { KeyChannel(p, "CAMERA"); }, WaterMarkDlg::OUTCOME_UNVERIFIED, -1},
        {"quarter sample", "--video 0:mpeg4:176x144 --name 0:CAMERA --encoder-options 0:flags=+qpel",
         [](const std::string& p) { KeyChannel(p, "CAMERA"); }, WaterMarkDlg::OUTCOME_UNVERIFIED, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.Close();
        const std::string path = Make("tools.ps", c.options);
        ASSERT_FALSE(path.empty());
        if (c.edit) c.edit(path);
        Open(path);
        answer.messages.clear();
        dialog->Verify();
        EXPECT_EQ(dialog->GetLastOutcome(), c.outcome);
        if (c.tampered >= 0) {
            ASSERT_EQ(dialog->GetTamperedFrames().size(), 1u);
            EXPECT_EQ(dialog->GetTamperedFrames()[0].frame, c.tampered);
            EXPECT_TRUE(answer.messages.empty());
            dialog->Hide();
            continue;
        }
        EXPECT_TRUE(dialog->GetTamperedFrames().empty());
        ASSERT_EQ(answer.messages.size(), 1u);
        if (c.outcome == WaterMarkDlg::OUTCOME_INTACT) {
            EXPECT_EQ(answer.messages[0], "Watermark Verification Successful!");
            continue;
        }
        // Every frame is named, and why.
        const uint32_t frames = reader.GetEntryCount(0);
        EXPECT_EQ(dialog->GetUnverifiedCount(), frames);
        EXPECT_EQ(answer.messages[0], wxString::Format("Watermark Verification Incomplete: the recording could not be "
                                                       "verified\n\nFrames not verified: %u\nChannel: 1, Frames: 1-%u "
                                                       "(no picture could be decoded)",
                                                       frames, frames));
    }
}

// Tampered frames and frames that could not be checked in one recording: the list names the
// tampered ones, and the others are named beside it.
TEST_F(WaterMarkDlgTest, TamperedAndUnverifiedFramesAreBothNamed) {
    const std::string path = Make("both.ps", std::string("--video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --name 1:REFUSED "
                                                         "--encoder-options 1:flags=+qpel --picture camera --watermark 0:") +
                                                 kKey + " --tamper 0:4:30");
    KeyChannel(path, "REFUSED");
    Open(path);
    dialog->Verify();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_TAMPERED);
    EXPECT_TRUE(dialog->IsShown());
    ASSERT_EQ(dialog->GetTamperedFrames().size(), 1u);
    EXPECT_EQ(dialog->GetTamperedFrames()[0].channel, 0);
    ASSERT_EQ(dialog->GetUnverifiedFrames().size(), 1u);
    EXPECT_EQ(dialog->GetUnverifiedFrames()[0].channel, 1);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], wxString::Format("Frames not verified: %u\nChannel: 2, Frames: 1-%u (no picture "
                                                   "could be decoded)",
                                                   reader.GetEntryCount(1), reader.GetEntryCount(1)));
    EXPECT_EQ(answer.captions[0], "Watermark Results");
}

// The whole road on the real pane panel: Verify Watermark from the Tools menu, then Goto This
// Frame shows the tampered channel alone at the listed frame, also when the timeline counts
// an audio channel's packets as well (ALSA's null device stands in for a sound card).
TEST(WatermarkOnThePlayer, ChosenFrameIsShownAlone) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("asound.conf")) << "pcm.!default {\n  type null\n}\n";
    setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    const std::string path = MakeRecording(dir, "player.ps",
                                           std::string("--video 0:h264:176x144 --video 3:mpeg4:176x144 --audio 16 "
                                                       "--picture camera --watermark 3:") + kKey + " --tamper 3:9:0");
    MessageAnswer answer;
    answer.Register();
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetPaneCount(), 4);
    frame->GetView()->SetAudioChannel(16);
    ASSERT_EQ(panel->GetAudioChannel(), 16) << "no audio device";

    wxCommandEvent verify(wxEVT_MENU, ID_VERIFY_WATERMARK);
    frame->GetEventHandler()->ProcessEvent(verify);
    WaterMarkDlg* dialog = frame->GetWatermarkDialog();
    EXPECT_TRUE(answer.messages.empty());
    ASSERT_EQ(dialog->GetTamperedFrames().size(), 1u);
    EXPECT_EQ(dialog->GetTamperedFrames()[0].channel, 3);
    EXPECT_EQ(dialog->GetTamperedFrames()[0].frame, 9);

    dialog->GetListBox()->SetSelection(0);
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, 6034);
    dialog->GetEventHandler()->ProcessEvent(dclick);
    for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();

    EXPECT_EQ(panel->GetPaneCount(), 1);
    EXPECT_TRUE(panel->GetLayout() == GetPredefinedLayout(1, false));
    EXPECT_EQ(panel->GetPaneChannel(0), 3);
    // The position shown holds channel 3's frame 9, the changed one.
    PsFrameInfo entry;
    entry.channel = 3;
    entry.index = 9;
    ASSERT_EQ(panel->GetPsFile().ReadPacket(&entry), 0);
    uint16_t channel = NO_CHANNEL;
    EXPECT_EQ(panel->GetFrameTime(panel->GetPosition(), &channel), GetIndexEntryTime(entry));
    EXPECT_EQ(channel, 3);
    EXPECT_GT(panel->GetPosition(), 9u) << "audio packets come before it in the list";
    EXPECT_EQ(frame->GetTimeline()->GetValue(), static_cast<int>(panel->GetPosition()));

    // Opening a recording again drops the results: they name frames of what was open before.
    dialog->Show();
    frame->OpenFile(path);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(dialog->GetTamperedFrames().empty());
    EXPECT_EQ(dialog->GetListBox()->GetCount(), 0u);
    EXPECT_TRUE(dialog->HasRecording());

    answer.Unregister();
    frame->Close(true);
    wxYield();
}

}  // namespace

namespace {

// In Arabic and Hebrew a range of frames not verified reads in order, "1-25", where the box draws
// it: a hyphen between numbers in right-to-left text would otherwise turn the range round.
TEST_F(WaterMarkDlgTest, UnverifiedRangeReadsInOrderRightToLeft) {
    const std::string path = Make("range.ps", "--video 0:mpeg4:176x144 --name 0:CAMERA --encoder-options 0:flags=+qpel");
    KeyChannel(path, "CAMERA");
    Open(path);
    const wxString last = wxString::Format("%u", reader.GetEntryCount(0));
    for (const char* lang : {"ar_EG.UTF-8", "he_IL.UTF-8"}) {
        SCOPED_TRACE(lang);
        inlanguage::InLanguage in(lang, true);
        answer.messages.clear();
        dialog->Verify();
        ASSERT_EQ(answer.messages.size(), 1u);
        const wxString line = answer.messages[0].AfterLast('\n');
        const int range = line.Find("1-" + last);
        ASSERT_NE(range, wxNOT_FOUND) << line.utf8_string();

        const inlanguage::DrawnText drawn(line);
        EXPECT_LT(drawn.At(range), drawn.At(range + 1)) << line.utf8_string();
        EXPECT_LT(drawn.At(range + 1), drawn.At(range + 2)) << line.utf8_string();
    }
}

}  // namespace
