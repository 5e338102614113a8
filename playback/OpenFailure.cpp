#include "playback/OpenFailure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <wx/intl.h>

#include "playback/FileNames.h"

InputFacts ExamineInput(const std::string& path) {
    InputFacts facts;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        facts.kind = errno == EACCES ? InputFacts::Kind::kNoAccess : InputFacts::Kind::kMissing;
        return facts;
    }
    if (S_ISDIR(st.st_mode)) facts.kind = InputFacts::Kind::kFolder;
    else if (S_ISFIFO(st.st_mode)) facts.kind = InputFacts::Kind::kNamedPipe;
    else if (!S_ISREG(st.st_mode)) facts.kind = InputFacts::Kind::kOtherSpecial;
    else facts.kind = InputFacts::Kind::kRegular;
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.readable = facts.kind == InputFacts::Kind::kRegular && access(path.c_str(), R_OK) == 0;
    return facts;
}

OpenFailureReason ChooseOpenFailureReason(const InputFacts& facts) {
    switch (facts.kind) {
    case InputFacts::Kind::kMissing:
        return OpenFailureReason::kNoSuchFile;
    case InputFacts::Kind::kNoAccess:
        return OpenFailureReason::kNoPermission;
    case InputFacts::Kind::kFolder:
        return OpenFailureReason::kFolder;
    case InputFacts::Kind::kNamedPipe:
        return OpenFailureReason::kNamedPipe;
    case InputFacts::Kind::kOtherSpecial:
        return OpenFailureReason::kNotAFile;
    case InputFacts::Kind::kRegular:
        break;
    }
    if (!facts.readable) return OpenFailureReason::kNoPermission;
    if (facts.size == 0) return OpenFailureReason::kEmptyFile;
    if (facts.playerCutShort) return OpenFailureReason::kPlayerCutShort;
    if (facts.readRefused) return OpenFailureReason::kReadError;
    return OpenFailureReason::kNotARecording;
}

wxString OpenFailureReasonText(OpenFailureReason reason) {
    switch (reason) {
    case OpenFailureReason::kNoSuchFile:
        return _("no such file");
    case OpenFailureReason::kNoPermission:
        return _("no permission");
    case OpenFailureReason::kFolder:
        return _("a folder");
    case OpenFailureReason::kNamedPipe:
        return _("a named pipe");
    case OpenFailureReason::kNotAFile:
        return _("not a regular file");
    case OpenFailureReason::kEmptyFile:
        return _("an empty file");
    case OpenFailureReason::kPlayerCutShort:
        return RecordingCutShort();
    case OpenFailureReason::kReadError:
        return _("read error");
    case OpenFailureReason::kNotARecording:
        break;
    }
    return NotARecording();
}
