#pragma once
// The watermark check over a whole recording: every keyed video channel is decoded frame by
// frame through a decoder of the dialog's own, the frames the decoder reports as tampered are
// listed, and choosing one asks the main window to show that channel alone at that frame.
// The main window creates the dialog once; closing only hides it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/event.h>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/PsFrameSource.h"

class PsFile;
class wxButton;
class wxListBox;

// Sent to the main window with id ID_WATERMARK_CHANNEL; the integer is the channel to show.
wxDECLARE_EVENT(wxEVT_WATERMARK_CHANNEL, wxCommandEvent);

struct TamperedFrame {
    int32_t channel = 0;       // 0-15
    int32_t frame = 0;         // the channel's own frame index, from 0
    int32_t decoderFrame = 0;  // as the decoder numbers it
    int32_t macroblock = 0;
};

// Consecutive frames of a channel that carry a mark but could not be checked (a packet that
// cannot be read, a picture or stream the decoder refuses, a key it cannot use).
struct UnverifiedFrames {
    int32_t channel = 0;
    int32_t first = 0, last = 0;  // the channel's own frame indices, from 0
};

// Progress of one verification. The dialog uses a toolkit progress dialog; tests may supply
// their own to stop a run at a chosen step.
class WatermarkProgress {
public:
    virtual ~WatermarkProgress() = default;
    // False once the user asked to stop.
    virtual bool Update(int value, const wxString& message) = 0;
    virtual bool WasCancelled() const = 0;
};

class WaterMarkDlg : public wxDialog {
public:
    // OUTCOME_UNVERIFIED: nothing tampered was found, but frames that carry a mark could not be
    // checked; OUTCOME_TAMPERED may leave unverified frames too.
    enum Outcome { OUTCOME_NONE, OUTCOME_ERROR, OUTCOME_ABORTED, OUTCOME_TAMPERED, OUTCOME_INTACT, OUTCOME_UNVERIFIED };
    // CheckFrame's results.
    enum FrameVerdict { FRAME_TAMPERED = -1, FRAME_INTACT = 0, FRAME_NOT_CHECKED = 1, FRAME_NOT_COVERED = 2 };
    using ProgressFactory = std::function<std::unique_ptr<WatermarkProgress>(wxWindow* parent, int maximum)>;

    explicit WaterMarkDlg(wxWindow* parent);
    ~WaterMarkDlg() override;

    // Forgets any earlier results, then keeps the reader (not owned).
    void SetRecording(PsFile* reader);
    void ClearResults();
    // Another recording comes into the same reader: the results name frames of the old one.
    void DiscardResults();
    bool HasRecording() const { return m_reader != nullptr; }
    void Verify();

    // 0, or -1 when the channel cannot be checked (no description, no key).
    int OpenChannelDecoder(int channel);
    // A FrameVerdict: FRAME_NOT_COVERED for frames the mark does not cover by design (B pictures,
    // frames before the channel's first key frame, codecs other than MPEG-4), FRAME_NOT_CHECKED
    // for frames that carry a mark the check could not read. A tampered verdict's decoder frame
    // may name a picture other than frame: GetPictureFrame maps it to the channel's frame.
    int CheckFrame(int channel, int frame, int* decoderFrame, int* macroblock);
    // The channel frame index of a picture the decoder counted since OpenChannelDecoder; -1 unknown.
    int32_t GetPictureFrame(int decoderFrame) const;

    const std::vector<TamperedFrame>& GetTamperedFrames() const { return m_tamperedFrames; }
    const std::vector<UnverifiedFrames>& GetUnverifiedFrames() const { return m_unverified; }
    uint32_t GetUnverifiedCount() const;
    const wxArrayString& GetResultLines() const { return m_resultLines; }
    wxListBox* GetListBox() const { return m_listBox; }
    Outcome GetLastOutcome() const { return m_lastOutcome; }
    // The record Goto This Frame chose last; its seek event comes from this dialog.
    const TamperedFrame& GetChosenFrame() const { return m_chosenFrame; }
    void SetProgressFactory(ProgressFactory factory) { m_progressFactory = std::move(factory); }

    void OnGotoFrame(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

private:
    void ForgetRecords();
    void AddTamperedFrame(int channel, int32_t checkedFrame, int decoderFrame, int macroblock);
    void AddUnverifiedFrame(int channel, int32_t frame);
    // The count and the frames not verified, as the verdict names them.
    wxString UnverifiedText() const;
    // 0 fed (or nothing left to feed), 1 when the packet could not be read. A packet the
    // decoder rejects is noted in m_lastUndecodable.
    int FeedPacket(int channel, uint32_t index);

    PsFile* m_reader = nullptr;
    VideoDecoderWrapper m_decoder;
    bool m_keyFrameReference = false;
    int32_t m_decodedUpTo = -1;
    int32_t m_lastUndecodable = -1;  // highest packet index fed since the key that failed to decode
    std::vector<int32_t> m_pictureFrames;  // channel frame of each picture the decoder counted
    wxArrayString m_resultLines;
    std::vector<TamperedFrame> m_tamperedFrames;
    std::vector<UnverifiedFrames> m_unverified;
    std::vector<uint8_t> m_packetBuffer;
    PsFrameSource m_source;
    Outcome m_lastOutcome = OUTCOME_NONE;
    TamperedFrame m_chosenFrame;
    ProgressFactory m_progressFactory;

    wxListBox* m_listBox = nullptr;
    wxButton* m_gotoButton = nullptr;
    wxButton* m_closeButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};
