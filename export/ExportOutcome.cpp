#include "export/ExportOutcome.h"

#include <wx/arrstr.h>
#include <wx/intl.h>

#include "playback/BidiText.h"
#include "playback/FileNames.h"

ExportOutcome::ExportOutcome(uint32_t totalPackets, uint32_t audioPackets)
    : m_total(totalPackets), m_audioPackets(audioPackets) {}

ExportOutcome::Camera* ExportOutcome::Find(unsigned channel) {
    for (Camera& c : m_cameras)
        if (c.channel == channel) return &c;
    return nullptr;
}

const ExportOutcome::Camera* ExportOutcome::Find(unsigned channel) const {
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

void ExportOutcome::Writing(unsigned channel, const std::string& path) {
    if (Camera* c = Find(channel)) c->path = path;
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

bool ExportOutcome::Complete(const Camera& camera) const {
    return camera.passed >= camera.frames && m_audioPassed >= m_audioPackets;
}

ExportOutcome::Disposition ExportOutcome::Decide(unsigned channel) const {
    const Camera* c = Find(channel);
    if (!c || c->path.empty() || (c->problem != ExportProblem::NONE && !c->failed)) return NOTHING;
    if (c->failed) return c->problem == ExportProblem::GONE ? NOTHING : REMOVE;
    if (Complete(*c) || m_end == CANCELLED) return KEEP;
    return KEEP_AS_INCOMPLETE;
}

void ExportOutcome::KeptAs(unsigned channel, const std::string& path) {
    if (Camera* c = Find(channel)) c->keptAs = path;
}

void ExportOutcome::NotKept(unsigned channel, int error) { FileFailed(channel, ExportProblem::WRITE, error); }

void ExportOutcome::NotRemoved(unsigned channel) {
    if (Camera* c = Find(channel)) c->leftBehind = true;
}

wxString ExportOutcome::Reason(const Camera& camera) {
    switch (camera.problem) {
        case ExportProblem::CODEC: return wxString::Format(_("codec %s not exportable"), camera.detail);
        case ExportProblem::NO_DESCRIPTION: return _("its description cannot be read");
        case ExportProblem::NO_TEXT_STYLE: return _("no text style for it");
        case ExportProblem::SOURCE_FILE: return _("its file would be a file of the recording");
        case ExportProblem::GONE: return _("removed while it was being written");
        case ExportProblem::WRITE:
        case ExportProblem::NONE: break;
    }
    return FileWriteProblem(camera.error);
}

wxString ExportOutcome::Label(const Camera& camera) {
    wxString label = wxString::Format(_("Camera %u"), camera.channel + 1);
    if (!camera.name.empty()) label += " \"" + IsolatedInMessage(camera.name) + "\"";
    return label;
}

bool ExportOutcome::IsFailure() const {
    if (m_end == READ_FAILED) return true;
    for (const Camera& c : m_cameras) {
        if (c.problem != ExportProblem::NONE) return true;
        if (Decide(c.channel) == KEEP_AS_INCOMPLETE) return true;
    }
    return false;
}

wxString ExportOutcome::Summary() const {
    wxArrayString failed, incomplete, leftOut, cut, written;
    wxArrayString reasons;
    size_t leftBehind = 0;
    for (const Camera& c : m_cameras) {
        const wxString path = IsolatedInMessage(DisplayFileNameBytes(c.path));
        if (c.failed) {
            const wxString reason = IsolatedInMessage(Reason(c));
            if (reasons.Index(reason) == wxNOT_FOUND) reasons.Add(reason);
            failed.Add(c.leftBehind ? wxString::Format(_("%s not written (%s): %s could not be removed and holds only "
                                                         "part of it"),
                                                       Label(c), reason, path)
                                    : wxString::Format(_("%s not written (%s): %s"), Label(c), reason, path));
            if (c.leftBehind) ++leftBehind;
        } else if (c.problem != ExportProblem::NONE) {
            leftOut.Add(wxString::Format(_("%s not exported (%s)"), Label(c), IsolatedInMessage(Reason(c))));
        } else if (Complete(c)) {
            written.Add(path);
        } else if (!c.keptAs.empty()) {
            incomplete.Add(wxString::Format(_("%s incomplete: %s holds only packets before %u of %u"), Label(c),
                                            IsolatedInMessage(DisplayFileNameBytes(c.keptAs)), m_endedAt, m_total));
        } else {
            cut.Add(wxString::Format(_("%s holds only packets before %u of %u (export cancelled)"), path, m_endedAt,
                                     m_total));
        }
    }
    const bool unreadable = m_end == READ_FAILED;
    if (m_cameras.empty() || (written.size() == m_cameras.size() && !unreadable)) return wxString();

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
    for (const wxArrayString* group : {&incomplete, &leftOut, &cut})
        for (const wxString& line : *group) lines.Add(line);
    if (!written.empty()) {
        lines.Add(wxString::Format(_("%u of %u cameras exported; files written:"), unsigned(written.size()),
                                   unsigned(m_cameras.size())));
        for (const wxString& path : written) lines.Add(path);
    } else if (incomplete.empty() && cut.empty() && leftBehind == 0) {
        lines.Add(_("No file was written."));
    }
    return wxJoin(lines, '\n', '\0');
}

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
