// The reason a refused input is given: what the system says of the file first, then what the
// caller knows of it, and only then "not a recording". (FileNamesTest reads real files.)
#include <gtest/gtest.h>

#include "playback/OpenFailure.h"
#include "playback/ReadFailure.h"
#include "recording/PsFile.h"

namespace {

using Kind = InputFacts::Kind;
using Reason = OpenFailureReason;

InputFacts Facts(Kind kind, bool readable, uint64_t size, bool cutShort, bool headerDamaged = false) {
    InputFacts f;
    f.kind = kind;
    f.readable = readable;
    f.size = size;
    f.playerCutShort = cutShort;
    f.playerHeaderDamaged = headerDamaged;
    return f;
}

TEST(OpenFailure, FirstReasonThatHoldsIsGiven) {
    const struct {
        InputFacts facts;
        Reason reason;
    } cases[] = {
        {Facts(Kind::kMissing, false, 0, false), Reason::kNoSuchFile},
        {Facts(Kind::kNoAccess, false, 0, false), Reason::kNoPermission},
        {Facts(Kind::kFolder, false, 4096, false), Reason::kFolder},
        {Facts(Kind::kNamedPipe, false, 0, false), Reason::kNamedPipe},
        {Facts(Kind::kOtherSpecial, false, 0, false), Reason::kNotAFile},
        {Facts(Kind::kRegular, false, 44, false), Reason::kNoPermission},
        {Facts(Kind::kRegular, false, 0, false), Reason::kNoPermission},
        {Facts(Kind::kRegular, true, 0, false), Reason::kEmptyFile},
        // An empty file is no player, whatever the caller thought.
        {Facts(Kind::kRegular, true, 0, true), Reason::kEmptyFile},
        {Facts(Kind::kRegular, true, 44, false), Reason::kNotARecording},
        {Facts(Kind::kRegular, true, 5000000, true), Reason::kPlayerCutShort},
        {Facts(Kind::kRegular, true, 5000000, false, true), Reason::kPlayerHeaderDamaged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(ChooseOpenFailureReason(c.facts)), static_cast<int>(c.reason))
            << static_cast<int>(c.facts.kind) << " readable " << c.facts.readable << " size " << c.facts.size
            << " cut " << c.facts.playerCutShort;
}

// What the player says of a recording it cannot open, read or play gives the reason in words
// first, a code only after it, and no name of the program's insides.
TEST(OpenFailure, MessagesGiveTheReasonInWordsFirst) {
    PsFile closed;
    const struct {
        wxString text;
        const char* expected;
    } cases[] = {
        {OpenFailureText("/r/a.ps", OpenFailureReason::kEmptyFile, -4), "open /r/a.ps: an empty file (error -4)"},
        {OpenFailureText("/r/a.ps", OpenFailureReason::kNotARecording, -1), "open /r/a.ps: not a recording (error -1)"},
        {NothingToPlayText("/r/a.ps"), "Nothing to play in /r/a.ps: it holds no pictures and no sound."},
        {PacketReadFailureText(0, 40, PacketReadProblem(closed, PS_ERR_INVALID), PS_ERR_INVALID),
         "Read channel[0] num[40]: damaged data (error -1)"},
        {PacketReadFailureText(3, 7, PacketReadProblem(closed, PS_ERR_READ), PS_ERR_READ),
         "Read channel[3] num[7]: cut short (error -4)"},
        {IndexReadFailureText("/r/a.psi", "the index was changed or cut short while the recording was open", -4),
         "Read index /r/a.psi: the index was changed or cut short while the recording was open (error -4)"},
        {UndescribedChannelText(2), "Video channel 3 is not described by the recording and is not shown."},
        {UndescribedChannelText(17), "Audio channel 2 is not described by the recording and is not played."},
        {UndecodableChannelText(0, 132, 704, 480), "Video channel 1 cannot be shown: its pictures cannot be decoded "
                                                   "(MPEG4, 704x480)."},
        {UndecodableChannelText(15, 200, 0, 0), "Video channel 16 cannot be shown: its pictures cannot be decoded "
                                                "(unknown format 200, 0x0)."},
        {UndecodableChannelText(31, 147, 0, 0), "Audio channel 16 cannot be played: its sound cannot be decoded (MP3)."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text.utf8_string(), c.expected);
}

}  // namespace
