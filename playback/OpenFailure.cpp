/*
 * Turns what is known of a path into one reason a recording could not be opened, and builds the
 * translated messages for that case and for channels that cannot be played. ExamineInput fills the
 * system part of InputFacts from stat and access. The caller then adds the player and read flags,
 * ChooseOpenFailureReason picks the reason, and OpenFailureText words it together with the name
 * and the reader's result.
 */
#include "playback/OpenFailure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <wx/intl.h>

#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/ReadFailure.h"
#include "recording/PsFormat.h"

InputFacts ExamineInput(const std::string& path) {
    InputFacts facts;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Only EACCES is told apart; any other stat failure is reported as a missing file.
        facts.kind = errno == EACCES ? InputFacts::Kind::kNoAccess : InputFacts::Kind::kMissing;
        return facts;
    }
    // stat follows symbolic links, so a link is classified by its target.
    if (S_ISDIR(st.st_mode)) facts.kind = InputFacts::Kind::kFolder;
    else if (S_ISFIFO(st.st_mode)) facts.kind = InputFacts::Kind::kNamedPipe;
    else if (!S_ISREG(st.st_mode)) facts.kind = InputFacts::Kind::kOtherSpecial;
    else facts.kind = InputFacts::Kind::kRegular;
    facts.size = static_cast<uint64_t>(st.st_size);
    // Tested only for regular files; the other kinds return their reason before readable is
    // consulted.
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
    // The order decides the overlaps: an unreadable empty file reports no permission, and an empty
    // file reports empty even when a player flag is set.
    if (!facts.readable) return OpenFailureReason::kNoPermission;
    if (facts.size == 0) return OpenFailureReason::kEmptyFile;
    if (facts.playerCutShort) return OpenFailureReason::kPlayerCutShort;
    if (facts.playerHeaderDamaged) return OpenFailureReason::kPlayerHeaderDamaged;
    if (facts.readRefused) return OpenFailureReason::kReadError;
    // A readable, non-empty file with no flag set is simply not a recording.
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
        // These three reasons use shared wording rather than literals kept here.
        return RecordingCutShort();
    case OpenFailureReason::kPlayerHeaderDamaged:
        return RecordingHeaderDamaged();
    case OpenFailureReason::kReadError:
        return _("read error");
    case OpenFailureReason::kNotARecording:
        break;
    }
    // kNotARecording, and any value outside the enumeration, ends here.
    return NotARecording();
}

wxString OpenFailureText(const wxString& name, OpenFailureReason reason, long result) {
    // TRANSLATORS: a file given as a recording could not be opened: its name, then why (such as
    // "an empty file") with the reader's error number.
    return wxString::Format(_("open %s: %s"), IsolatedInMessage(DisplayFileName(name)),
                            ReasonWithCode(OpenFailureReasonText(reason), result));
}

wxString NothingToPlayText(const wxString& name) {
    // TRANSLATORS: a recording whose files are whole but hold no pictures and no sound.
    return wxString::Format(_("Nothing to play in %s: it holds no pictures and no sound."),
                            IsolatedInMessage(DisplayFileName(name)));
}

namespace {

// Audio channels 16 to 31 are named 1 to 16, as video channels 0 to 15 are.
unsigned ChannelNumber(unsigned channel) { return channel < 16 ? channel + 1 : channel - 15; }

}  // namespace

wxString UndescribedChannelText(unsigned channel) {
    // Channel 3 reads "Video channel 4" and channel 18 reads "Audio channel 3".
    return wxString::Format(channel < 16 ? _("Video channel %u is not described by the recording and is not shown.")
                                         : _("Audio channel %u is not described by the recording and is not played."),
                            ChannelNumber(channel));
}

wxString UndecodableChannelText(unsigned channel, int streamType, unsigned width, unsigned height) {
    const wxString named = PsStreamTypeText(streamType);
    // When the stream type has no name, the raw number is shown instead.
    wxString coding = named == "unknown" ? wxString::Format(_("unknown format %d"), streamType) : named;
    if (channel < 16) {
        // Only video gets the picture size appended, giving for example "H264, 1920x1080".
        coding += wxString::Format(", %ux%u", width, height);
        // TRANSLATORS: the channel's number, then its coding and picture size ("MPEG4, 704x480").
        return wxString::Format(_("Video channel %u cannot be shown: its pictures cannot be decoded (%s)."),
                                ChannelNumber(channel), LeftToRightInMessage(coding));
    }
    // TRANSLATORS: the channel's number, then its coding ("G726").
    return wxString::Format(_("Audio channel %u cannot be played: its sound cannot be decoded (%s)."),
                            ChannelNumber(channel), LeftToRightInMessage(coding));
}
