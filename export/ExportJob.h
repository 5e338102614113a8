#pragma once
// What the AVI and movie exports share: one output file per video channel, named from the
// chosen path and the channel's camera name, the chosen audio channel in every file, and the
// packet pass in file order behind a cancellable progress dialog.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

#include "export/ExportOutcome.h"
#include "recording/PsFile.h"

class wxWindow;

// The job's progress display.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Shows the position; false once the user asked to stop.
    virtual bool Update(int value) = 0;
};

using ExportProgressFactory = std::function<std::unique_ptr<ExportProgress>(
    wxWindow* parent, const wxString& title, const wxString& message, int maximum)>;

// The modal progress dialog with elapsed and estimated time and a Cancel button. It shows a new
// position at most once an interval (and always the maximum); a cancel is reported at once.
std::unique_ptr<ExportProgress> CreateExportProgressDialog(wxWindow* parent, const wxString& title,
                                                           const wxString& message, int maximum,
                                                           std::chrono::milliseconds interval =
                                                               std::chrono::milliseconds(50));

// The audio that goes into every file of a run.
struct ExportAudio {
    bool accepted = false;    // a type the format can store
    bool rejected = false;    // the channel has packets of a type the format cannot store
    uint8_t type = 0;         // PsStreamType, when accepted
    bool imaAdpcm = false;
    uint16_t bufferSize = 0;
    uint16_t sampleRate = 0;
    int64_t recordedMs = 0;   // recorded time the channel's packets cover (CoveredMilliseconds)
    bool HasStream() const { return accepted && bufferSize != 0; }
};

// Everything a format needs to set up one channel's file.
struct ExportChannel {
    unsigned channel = 0;
    std::string path;         // where the file is written: a hidden name beside the target
    std::string target;       // the name it is to have, for messages
    wxString label;           // the camera, for messages (ExportCameraLabel)
    uint32_t fourcc = 0;      // "DIVX", "MJPG" or "H264"
    uint32_t width = 0, height = 0;
    uint32_t frames = 0;
    uint32_t frameRate = 0;
    int64_t recordedMs = 0;   // recorded time the channel's packets cover (CoveredMilliseconds)
};

// The format-specific steps of a job.
class ExportFormat {
public:
    virtual ~ExportFormat() = default;
    virtual bool AcceptsAudioType(uint8_t type) const = 0;
    // Whether channel c can be exported at all (else it lacks a text style).
    virtual bool CanExportChannel(unsigned c) const {
        (void)c;
        return true;
    }
    // What the format's own log says of a channel it cannot export, after the reason in words.
    virtual wxString RefusalCode(unsigned c) const {
        (void)c;
        return wxString();
    }
    // The permission bits a file of the format gets (less the umask).
    virtual unsigned FileMode() const = 0;
    // Opens the channel's file and creates its streams, reporting failures.
    virtual void SetUpChannel(const ExportChannel& channel, const PsChannelInfo& info,
                              const ExportAudio& audio) = 0;
    virtual bool IsChannelOpen(unsigned c) const = 0;
    // The system's error number behind the first failure of channel c's file (made, written or
    // finished); 0 while none failed.
    virtual int FileError(unsigned c) const = 0;
    // Writes one packet's payload; false ends the pass (the failure is reported).
    virtual bool WriteVideo(unsigned c, const uint8_t* data, uint32_t length, uint32_t flags,
                            const PsFrameInfo& frame) = 0;
    virtual bool WriteAudio(const ExportAudio& audio, uint8_t* data, uint32_t length, uint32_t flags) = 0;
    // After the pass, also after errors and cancel: completes every open file.
    virtual void FinishRun() {}
    // Instead of FinishRun when the files are about to be removed. A writer that finds its file
    // again by name when it closes must close it here, before the name goes.
    virtual void CloseForRemoval() {}
};

// The job state both kinds hold; Run is the common frame over a format.
class ExportJob {
public:
    ExportJob(wxWindow* parent, const wxString& path, const wxString& defaultExtension);

    void SetAudioChannel(uint16_t channel) { m_audioChannel = channel; }
    uint16_t GetAudioChannel() const { return m_audioChannel; }
    // The recording's PS file: its PS, index and xml files are never written over.
    void SetSourcePath(const wxString& path) { m_sourcePath = path; }
    void SetProgressFactory(ExportProgressFactory factory) { m_progressFactory = std::move(factory); }
    // Asked before each channel's set-up and each packet: true stops the run and removes every
    // file it opened, as the program is about to end and a half-written file must not stay.
    void SetStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    bool WasStopped() const { return m_stopped; }
    const wxFileName& GetOutputName() const { return m_outputName; }
    // What the last run came to, the worst first (ExportOutcome); empty when every camera was
    // exported in full. The run logs it last, as an error or a warning as GetSummaryKind says.
    const wxString& GetSummary() const { return m_summary; }
    ExportOutcome::Kind GetSummaryKind() const { return m_summaryKind; }

protected:
    // 0 after a run (also after errors and cancel), -1 when the reader has no open recording.
    int RunFrame(PsFile& reader, const wxString& title, ExportFormat& format);
    // The files a run would write, in channel order.
    std::vector<std::string> PlannedPaths(PsFile& reader, ExportFormat& format);

private:
    // One video channel with packets, as the run would take it.
    struct PlannedChannel {
        unsigned channel = 0;
        uint32_t frames = 0;
        PsChannelInfo info;
        int infoResult = 0;
        ExportProblem problem = ExportProblem::NONE;
        wxString detail;
        std::string path;
    };
    std::vector<PlannedChannel> Plan(PsFile& reader, ExportFormat& format);
    ExportAudio ChooseAudio(PsFile& reader, ExportFormat& format, ExportOutcome& outcome);
    bool IsSourceFile(const std::string& path) const;

    wxWindow* m_parent;
    wxFileName m_outputName;
    uint16_t m_audioChannel = 32;
    wxString m_sourcePath;
    ExportProgressFactory m_progressFactory;
    std::function<bool()> m_stopCheck;
    bool m_stopped = false;
    wxString m_summary;
    ExportOutcome::Kind m_summaryKind = ExportOutcome::NOTHING_TO_SAY;
};

// The frame rate for the most frequent interval between consecutive frame times (the smallest
// among equally frequent ones): 1000 / interval rounded, at least 1; 30 without any interval.
uint32_t FrameRateFromIntervals(const std::map<int64_t, uint32_t>& histogram);
// The histogram of intervals between consecutive entry times of a channel (zero intervals and
// unreadable entries left out).
std::map<int64_t, uint32_t> EntryIntervals(PsFile& reader, uint16_t channel, uint32_t entries);
// FrameRateFromIntervals of the channel's EntryIntervals.
uint32_t EstimateFrameRate(PsFile& reader, uint16_t channel, uint32_t frames);
// Recorded time covered by entries with these intervals: the intervals plus one typical (most
// frequent) interval for the last entry, where a pause in recording (an interval above 2 s and
// above 10 typical ones) counts as one typical interval and a backward step as none. 0 without
// intervals.
int64_t CoveredMilliseconds(const std::map<int64_t, uint32_t>& histogram);

// Name part of a channel's output file: the base name alone when the camera name (forbidden
// path characters made blanks) equals it, else "base - camera", "Channel N" standing in for an
// empty camera name. name may be unterminated within its 32 bytes, or null.
wxString ExportChannelName(const wxString& baseName, const char* name, unsigned channel);
