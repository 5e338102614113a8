#pragma once
// Why a file given as a recording was refused. The reader only says that it could not open or
// read the file; what the user is told comes from what the system says of the file itself, so
// an empty file, a named pipe or a player cut short are each named as such.
#include <cstdint>
#include <string>

#include <wx/string.h>

// What the system tells of a path, and what the caller knows beyond it.
struct InputFacts {
    enum class Kind { kMissing, kNoAccess, kFolder, kNamedPipe, kOtherSpecial, kRegular };
    Kind kind = Kind::kMissing;
    bool readable = false;  // a regular file this process may read
    uint64_t size = 0;
    // A self-contained player whose recording ends past the end of the file (the caller's
    // check: it needs the executable's layout).
    bool playerCutShort = false;
    // A self-contained player whose recording's header is damaged past finding its parts.
    bool playerHeaderDamaged = false;
    // The system refused a read of it (a failing disk: EIO); the reader's report.
    bool readRefused = false;
};

// stat() and access() of the path; playerCutShort and playerHeaderDamaged are left false.
InputFacts ExamineInput(const std::string& path);

enum class OpenFailureReason {
    kNoSuchFile,
    kNoPermission,
    kFolder,
    kNamedPipe,
    kNotAFile,  // a device or socket
    kEmptyFile,
    kPlayerCutShort,
    kPlayerHeaderDamaged,
    kReadError,
    kNotARecording,
};

// The one reason that holds first, in the order of the enumeration.
OpenFailureReason ChooseOpenFailureReason(const InputFacts& facts);

// The reason for a message, translated ("no such file", "an empty file", ...).
wxString OpenFailureReasonText(OpenFailureReason reason);

// What is said of a file that was not opened as a recording: its name, then the reason and the
// reader's result.
wxString OpenFailureText(const wxString& name, OpenFailureReason reason, long result);

// What is said of a recording that opens but holds no packets: nothing in it to play.
wxString NothingToPlayText(const wxString& name);

// What is said of a channel of a recording that cannot be played: one the stream map does not
// describe, or whose coding (stream type, and for video the picture size) cannot be decoded.
// channel counts from 0; the texts count video channels from 1 and audio channels from 1 too.
wxString UndescribedChannelText(unsigned channel);
wxString UndecodableChannelText(unsigned channel, int streamType, unsigned width, unsigned height);
