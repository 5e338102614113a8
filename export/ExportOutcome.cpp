/*
 * Records what happened to each camera of an export run and turns it into a fate for each file and
 * a text for the user. The job adds the cameras, then reports as the run goes: cameras left out,
 * paths, failures, packets passed and how the pass ended. Decide then gives each file's fate, and
 * PutInPlace, KeptAs, NotKept and NotRemoved record what was done with it, which Summary and
 * GetKind read last. Every per-camera call looks the camera up by channel and does nothing for a
 * channel never added.
 */
#include "export/ExportOutcome.h"

#include <cerrno>

#include <wx/arrstr.h>
#include <wx/intl.h>

#include "playback/BidiText.h"
#include "playback/FileNames.h"

ExportOutcome::ExportOutcome(uint32_t totalPackets, uint32_t audioPackets)
    : m_total(totalPackets), m_audioPackets(audioPackets) {}

// A linear search that returns the first camera with this channel.
ExportOutcome::Camera* ExportOutcome::Find(unsigned channel) {
    for (Camera& c : m_cameras)
        if (c.channel == channel) return &c;
    return nullptr;
}

const ExportOutcome::Camera* ExportOutcome::Find(unsigned channel) const {
    // Reuses the non-const search; the search only reads, so no member changes through the cast.
    return const_cast<ExportOutcome*>(this)->Find(channel);
}

void ExportOutcome::AddCamera(unsigned channel, const wxString& name, uint32_t frames) {
    Camera camera;
    camera.channel = channel;
    camera.name = name;
    camera.frames = frames;
    m_cameras.push_back(camera);
}

void ExportOutcome::LeftOut(unsigned channel, ExportProblem problem, const wxString& detail) {
    if (Camera* c = Find(channel)) {
        c->problem = problem;
        c->detail = detail;
    }
}

void ExportOutcome::Writing(unsigned channel, const std::string& path, bool replacing) {
    if (Camera* c = Find(channel)) {
        c->path = path;
        c->replacing = replacing;
    }
}

void ExportOutcome::SoundLeftOut(ExportProblem problem, const wxString& detail) {
    m_soundProblem = problem;
    m_soundDetail = detail;
}

void ExportOutcome::FileFailed(unsigned channel, ExportProblem problem, int error) {
    Camera* c = Find(channel);
    // The first failure is the reason; what follows from it says nothing new.
    if (!c || c->failed) return;
    c->failed = true;
    c->problem = problem;
    c->error = error;
}

void ExportOutcome::VideoPassed(unsigned channel) {
    if (Camera* c = Find(channel)) ++c->passed;
}

void ExportOutcome::AudioPassed() { ++m_audioPassed; }

void ExportOutcome::PassEnded(End end, uint32_t packet) {
    m_end = end;
    m_endedAt = packet;
}

bool ExportOutcome::Finished(const Camera& camera) const {
    // A pass that reached the end finishes every camera, even one whose damaged frames were not
    // passed on. An early end still counts as finished when all of the camera's frames and all
    // audio packets went through. For example, 100 of 100 frames and 20 of 20 sound packets passed
    // before a cancel means finished. m_end starts as TO_THE_END, so a camera counts as finished
    // until PassEnded says otherwise.
    return m_end == TO_THE_END || (camera.passed >= camera.frames && m_audioPassed >= m_audioPackets);
}

ExportOutcome::Disposition ExportOutcome::Decide(unsigned channel) const {
    const Camera* c = Find(channel);
    // NOTHING for a camera that never got a path, or was left out before writing (a problem
    // without a failure). A GONE file no longer exists, so there is nothing to remove.
    if (!c || c->path.empty() || (c->problem != ExportProblem::NONE && !c->failed)) return NOTHING;
    if (c->failed) return c->problem == ExportProblem::GONE ? NOTHING : REMOVE;
    // An unfinished file stays in place after a cancel only when no earlier file stood there. Read
    // or write failures, and a cancel over an earlier file, keep it as incomplete.
    if (Finished(*c) || (m_end == CANCELLED && !c->replacing)) return KEEP;
    return KEEP_AS_INCOMPLETE;
}

void ExportOutcome::PutInPlace(unsigned channel) {
    if (Camera* c = Find(channel)) c->inPlace = true;
}

void ExportOutcome::KeptAs(unsigned channel, const std::string& path) {
    if (Camera* c = Find(channel)) c->keptAs = path;
}

// Counted as a WRITE failure, so Decide then gives REMOVE and Summary lists it with the failures.
// If the camera had already failed, the earlier reason stays.
void ExportOutcome::NotKept(unsigned channel, int error) { FileFailed(channel, ExportProblem::WRITE, error); }

void ExportOutcome::NotRemoved(unsigned channel, const std::string& left) {
    if (Camera* c = Find(channel)) c->leftBehind = left;
}

// WRITE and NONE fall through to the words for the error number.
wxString ExportOutcome::Reason(ExportProblem problem, const wxString& detail, int error) {
    switch (problem) {
        case ExportProblem::CODEC: return wxString::Format(_("codec %s not exportable"), detail);
        case ExportProblem::NO_DESCRIPTION: return _("its description cannot be read");
        case ExportProblem::NO_TEXT_STYLE: return _("no text style for it");
        case ExportProblem::SOURCE_FILE: return _("its file would be a file of the recording");
        case ExportProblem::GONE: return _("removed while it was being written");
        case ExportProblem::WRITE:
        case ExportProblem::NONE: break;
    }
    // Said of a file: "a folder" alone would not tell what is wrong with it.
    if (error == EISDIR) return _("a folder has the file's name");
    return FileWriteProblem(error);
}

wxString ExportCameraLabel(unsigned channel, const wxString& name) {
    // Channels count from 0, so channel 0 reads "Camera 1"; a name is added in quotes.
    wxString label = wxString::Format(_("Camera %u"), channel + 1);
    if (!name.empty()) label += " \"" + IsolatedInMessage(name) + "\"";
    return label;
}

wxString ExportLogLine(const wxString& who, const wxString& why, const wxString& code) {
    // TRANSLATORS: why an export step failed, then in brackets the code or file that step gave.
    if (who.empty()) return wxString::Format(_("%s (%s)"), IsolatedInMessage(why), IsolatedInMessage(code));
    // TRANSLATORS: a camera (or the sound), why an export step failed for it, then in brackets
    // the code or file that step gave.
    return wxString::Format(_("%s: %s (%s)"), who, IsolatedInMessage(why), IsolatedInMessage(code));
}

ExportOutcome::Kind ExportOutcome::GetKind() const {
    // Summary is built first, so a run with nothing to tell is NOTHING_TO_SAY before any failure
    // is checked. After that, a read failure or any failed camera is FAILURE, and so is an
    // incomplete file not due to a cancel. Otherwise the run is a WARNING when some file stays
    // (kept or incomplete). It is a FAILURE when none does, for instance when every camera was
    // left out.
    if (Summary().empty()) return NOTHING_TO_SAY;
    if (m_end == READ_FAILED) return FAILURE;
    bool anyFile = false;
    for (const Camera& c : m_cameras) {
        if (c.failed) return FAILURE;
        const Disposition d = Decide(c.channel);
        if (d == KEEP_AS_INCOMPLETE && m_end != CANCELLED) return FAILURE;
        anyFile = anyFile || d == KEEP || d == KEEP_AS_INCOMPLETE;
    }
    return anyFile ? WARNING : FAILURE;
}

wxString ExportOutcome::Summary() const {
    wxArrayString failed, incomplete, leftOut, damaged, cut, written, replaced, kept;
    wxArrayString reasons;
    size_t leftBehind = 0;
    // Each camera lands in one group: failed, left out, written, kept as incomplete, or cut in
    // place. A replacing camera is also listed under replaced or kept.
    for (const Camera& c : m_cameras) {
        const wxString path = IsolatedInMessage(DisplayFileNameBytes(c.path));
        const wxString label = ExportCameraLabel(c.channel, c.name);
        // An earlier file counts as replaced only once the new file took its place.
        if (c.replacing) (c.inPlace ? replaced : kept).Add(path);
        if (c.failed) {
            const wxString reason = IsolatedInMessage(Reason(c.problem, c.detail, c.error));
            // Reasons are collected without repeats, so two cameras failing the same way give one
            // reason in the heading.
            if (reasons.Index(reason) == wxNOT_FOUND) reasons.Add(reason);
            if (c.leftBehind.empty()) {
                failed.Add(wxString::Format(_("%s not written (%s): %s"), label, reason, path));
            } else {
                failed.Add(wxString::Format(_("%s not written (%s): %s could not be removed and holds only part of it"),
                                            label, reason, IsolatedInMessage(DisplayFileNameBytes(c.leftBehind))));
                ++leftBehind;
            }
        } else if (c.problem != ExportProblem::NONE) {
            leftOut.Add(wxString::Format(_("%s not exported (%s)"), label,
                                         IsolatedInMessage(Reason(c.problem, c.detail, c.error))));
        } else if (Finished(c)) {
            written.Add(path);
            // A finished camera with fewer frames passed than it has was finished by reaching the
            // end. For example, 117 of 120 frames passed gives "3 frames left out".
            if (c.passed < c.frames) {
                const unsigned missing = c.frames - c.passed;
                damaged.Add(wxString::Format(
                    wxPLURAL("%s: %u frame left out (damaged data)", "%s: %u frames left out (damaged data)", missing),
                    label, missing));
            }
        } else if (!c.keptAs.empty() && m_end == CANCELLED) {
            cut.Add(wxString::Format(_("%s holds only packets before %u of %u (export cancelled)"),
                                     IsolatedInMessage(DisplayFileNameBytes(c.keptAs)), m_endedAt, m_total));
        } else if (!c.keptAs.empty()) {
            incomplete.Add(wxString::Format(_("%s incomplete: %s holds only packets before %u of %u"), label,
                                            IsolatedInMessage(DisplayFileNameBytes(c.keptAs)), m_endedAt, m_total));
        } else {
            cut.Add(wxString::Format(_("%s holds only packets before %u of %u (export cancelled)"), path, m_endedAt,
                                     m_total));
        }
    }
    const bool anyFile = !written.empty() || !incomplete.empty() || !cut.empty();
    // The sound line appears only when some file stays to be without sound.
    if (anyFile && m_soundProblem != ExportProblem::NONE)
        damaged.Add(wxString::Format(_("The files were written without sound (%s)."),
                                     IsolatedInMessage(Reason(m_soundProblem, m_soundDetail, 0))));
    // Missing sound packets are counted only for a pass that reached the end with the sound
    // accepted. For example, 38 of 40 packets passed gives "2 sound packets left out".
    if (!written.empty() && m_end == TO_THE_END && m_soundProblem == ExportProblem::NONE &&
        m_audioPassed < m_audioPackets) {
        const unsigned missing = m_audioPackets - m_audioPassed;
        damaged.Add(wxString::Format(
            wxPLURAL("%u sound packet left out (damaged data)", "%u sound packets left out (damaged data)", missing),
            missing));
    }
    const bool unreadable = m_end == READ_FAILED;
    // Replaced earlier files alone do not make a summary. Neither does a run where every camera
    // was written, nothing was damaged and the recording was read to its end.
    if (m_cameras.empty() ||
        (written.size() == m_cameras.size() && !unreadable && damaged.empty()))
        return wxString();

    wxArrayString lines;
    if (!failed.empty()) {
        wxString why;
        for (const wxString& reason : reasons) why += (why.empty() ? "" : ", ") + reason;
        lines.Add(wxString::Format(_("Export failed: %s."), why));
    }
    for (const wxString& line : failed) lines.Add(line);
    if (unreadable)
        lines.Add(wxString::Format(_("Export stopped: the recording cannot be read at packet %u of %u (%s)."), m_endedAt,
                                   m_total, IsolatedInMessage(m_readProblem.empty() ? _("read error") : m_readProblem)));
    // The order of these groups sets what the user reads first, after the failures and the read
    // stop.
    for (const wxArrayString* group : {&incomplete, &leftOut, &damaged, &cut})
        for (const wxString& line : *group) lines.Add(line);
    if (!written.empty()) {
        lines.Add(wxString::Format(_("%u of %u cameras exported; files written:"), unsigned(written.size()),
                                   unsigned(m_cameras.size())));
        for (const wxString& path : written) lines.Add(path);
    } else if (incomplete.empty() && cut.empty() && leftBehind == 0) {
        lines.Add(_("No file was written."));
    }
    for (const auto& [heading, paths] : {std::make_pair(_("Earlier files replaced:"), &replaced),
                                         std::make_pair(_("Earlier files kept as they were:"), &kept)}) {
        if (paths->empty()) continue;
        lines.Add(heading);
        for (const wxString& path : *paths) lines.Add(path);
    }
    return wxJoin(lines, '\n', '\0');
}

// The extension starts at the last dot after the last slash. A name starting with a dot keeps that
// dot in the stem. Attempts 0 and 1 give the same unnumbered name. Examples: "/v/cam.mov" with
// attempt 2 gives "/v/cam (incomplete 2).mov", and "/v/.cam" gives "/v/.cam (incomplete)".
std::string IncompleteFileName(const std::string& path, unsigned attempt) {
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameAt) dot = path.size();
    const wxString stem = FileNameFromBytes(path.substr(nameAt, dot - nameAt));
    const wxString name = attempt <= 1 ? wxString::Format(_("%s (incomplete)"), stem)
                                       : wxString::Format(_("%s (incomplete %u)"), stem, attempt);
    return path.substr(0, nameAt) + FileNameBytes(name) + path.substr(dot);
}
