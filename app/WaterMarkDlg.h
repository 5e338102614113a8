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

#include "app/WatermarkVerification.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/PsFrameSource.h"

class PsFile;
class wxButton;
class wxListBox;

// Sent to the main window with id ID_WATERMARK_CHANNEL; the integer is the channel to show.
wxDECLARE_EVENT(wxEVT_WATERMARK_CHANNEL, wxCommandEvent);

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
    // CheckFrame's results (WatermarkFrameVerdict).
    enum FrameVerdict {
        FRAME_TAMPERED = WATERMARK_FRAME_TAMPERED,
        FRAME_INTACT = WATERMARK_FRAME_INTACT,
        FRAME_NOT_CHECKED = WATERMARK_FRAME_NOT_CHECKED,
        FRAME_NOT_COVERED = WATERMARK_FRAME_NOT_COVERED
    };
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
    // A FrameVerdict on the frame's own picture (see WatermarkFrameCheck::Check).
    int CheckFrame(int channel, int frame, int* decoderFrame, int* macroblock);
    // The channel frame index of a picture the decoder counted since OpenChannelDecoder; -1 unknown.
    int32_t GetPictureFrame(int decoderFrame) const;

    const std::vector<TamperedFrame>& GetTamperedFrames() const { return m_results.GetTamperedFrames(); }
    const std::vector<UnverifiedFrames>& GetUnverifiedFrames() const { return m_results.GetUnverifiedFrames(); }
    uint32_t GetUnverifiedCount() const { return m_results.GetUnverifiedCount(); }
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
    // The count and the frames not verified, as the verdict names them.
    wxString UnverifiedText() const;
    // In words, why none of a channel's frames could be verified; empty for no reason.
    static wxString ChannelReasonText(int reason);

    PsFile* m_reader = nullptr;
    VideoDecoderWrapper m_decoder;
    WrapperWatermarkDecoder m_watermarkDecoder{m_decoder};
    PsFrameSource m_source;
    WatermarkFrameCheck m_check{m_source, m_watermarkDecoder};
    WatermarkResults m_results;
    wxArrayString m_resultLines;
    Outcome m_lastOutcome = OUTCOME_NONE;
    TamperedFrame m_chosenFrame;
    ProgressFactory m_progressFactory;

    wxListBox* m_listBox = nullptr;
    wxButton* m_gotoButton = nullptr;
    wxButton* m_closeButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};
