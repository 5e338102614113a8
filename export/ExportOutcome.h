#pragma once
// What an export run came to, camera by camera, and the words that tell it: the worst first.
// The job reports what happened; this part decides what becomes of each file (kept, kept under
// a name that says it is incomplete, removed) and what the user reads first.
//
// Each file is written under a hidden name beside its own and put in place only at the end. A
// camera's file is finished when every write and its completion succeeded, it is still the
// file written, and the run went through to the end of the recording (damaged packets passed
// over and counted). A finished file takes its place, replacing any earlier one; one that
// could not be finished is removed; one cut short by an error (the recording unreadable,
// another file's write failed) is kept as incomplete beside it; one cut short by a cancel takes
// its place as it is, as the user asked, unless that would replace an earlier file, which the
// user still has: then it too is kept as incomplete.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

// Why a camera was not exported, or why its file failed.
enum class ExportProblem {
    NONE,
    CODEC,           // its stream type cannot go into the format (detail: the type's name)
    NO_DESCRIPTION,  // its description cannot be read
    NO_TEXT_STYLE,   // no text overlay style for it
    SOURCE_FILE,     // its file would be a file of the recording being exported
    WRITE,           // its file could not be made, written or finished (error: why)
    GONE,            // its file was removed while it was written (the folder is still there)
};

class ExportOutcome {
public:
    enum Disposition { NOTHING, KEEP, KEEP_AS_INCOMPLETE, REMOVE };
    // How the packet pass ended early.
    enum End { TO_THE_END, READ_FAILED, WRITE_FAILED, CANCELLED };
    // What the summary tells of: nothing (every camera exported in full), what the user should
    // know of a run that did its work (cameras or sound left out, damaged data passed over, a
    // cancel), or a failure (a file not written or cut short by a fault, nothing written).
    enum Kind { NOTHING_TO_SAY, WARNING, FAILURE };

    // totalPackets: of all channels; audioPackets: of the audio every file gets (0 without).
    ExportOutcome(uint32_t totalPackets, uint32_t audioPackets);

    // A video channel with packets, in channel order; name as shown (may be empty).
    void AddCamera(unsigned channel, const wxString& name, uint32_t frames);
    void LeftOut(unsigned channel, ExportProblem problem, const wxString& detail = wxString());
    // Its file is to be written at path; replacing: a file stood there when the run began.
    void Writing(unsigned channel, const std::string& path, bool replacing = false);
    // The exported audio's packets go into no file (CODEC with the type's name, or
    // NO_DESCRIPTION).
    void SoundLeftOut(ExportProblem problem, const wxString& detail = wxString());
    // Its file failed: WRITE with the system's error number (also when it could not be made),
    // or GONE.
    void FileFailed(unsigned channel, ExportProblem problem, int error = 0);
    // The pass handed on a packet of this video channel, or of the audio.
    void VideoPassed(unsigned channel);
    void AudioPassed();
    // The pass ended early at this packet (the first one not handled).
    void PassEnded(End end, uint32_t packet);
    // Why the recording could not be read on, in words (READ_FAILED); "read error" when not set.
    void ReadFailedBecause(const wxString& why) { m_readProblem = why; }

    // What becomes of the camera's file once the run has ended.
    Disposition Decide(unsigned channel) const;
    // The file took its place (KEEP).
    void PutInPlace(unsigned channel);
    // The file was kept as incomplete under this path.
    void KeptAs(unsigned channel, const std::string& path);
    // The file could not be kept (the system's error number) and was removed.
    void NotKept(unsigned channel, int error);
    // A file to be removed could not be: it stays under the name it was written as (left),
    // holding part of the run.
    void NotRemoved(unsigned channel, const std::string& left);

    // One text, the worst first; empty when every camera was exported in full.
    wxString Summary() const;
    Kind GetKind() const;

private:
    struct Camera {
        unsigned channel = 0;
        wxString name;
        uint32_t frames = 0;
        uint32_t passed = 0;
        ExportProblem problem = ExportProblem::NONE;
        wxString detail;
        int error = 0;
        bool failed = false;
        std::string path;
        bool replacing = false;
        bool inPlace = false;
        std::string keptAs;
        std::string leftBehind;  // failed, but could not be removed
    };
    Camera* Find(unsigned channel);
    const Camera* Find(unsigned channel) const;
    // Went through: every packet handed on, or the pass reached the recording's end.
    bool Finished(const Camera& camera) const;
    static wxString Reason(ExportProblem problem, const wxString& detail, int error);

    uint32_t m_total;
    uint32_t m_audioPackets;
    uint32_t m_audioPassed = 0;
    End m_end = TO_THE_END;
    uint32_t m_endedAt = 0;
    wxString m_readProblem;
    ExportProblem m_soundProblem = ExportProblem::NONE;
    wxString m_soundDetail;
    std::vector<Camera> m_cameras;
};

// "Camera N", with the camera's name when it has one, for the export's messages.
wxString ExportCameraLabel(unsigned channel, const wxString& name);
// One line of an export's log: who (a camera's label; may be empty), why in words, then the
// code or file the failing step gave.
wxString ExportLogLine(const wxString& who, const wxString& why, const wxString& code);

// The name a file cut short is kept under: "NAME (incomplete).EXT", with a number after the
// word from the second attempt on, for when that name is taken.
std::string IncompleteFileName(const std::string& path, unsigned attempt);
