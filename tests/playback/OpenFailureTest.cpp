// The reason a refused input is given: what the system says of the file first, then what the
// caller knows of it, and only then "not a recording". (FileNamesTest reads real files.)
#include <gtest/gtest.h>

#include "playback/OpenFailure.h"

namespace {

using Kind = InputFacts::Kind;
using Reason = OpenFailureReason;

InputFacts Facts(Kind kind, bool readable, uint64_t size, bool cutShort) {
    InputFacts f;
    f.kind = kind;
    f.readable = readable;
    f.size = size;
    f.playerCutShort = cutShort;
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(ChooseOpenFailureReason(c.facts)), static_cast<int>(c.reason))
            << static_cast<int>(c.facts.kind) << " readable " << c.facts.readable << " size " << c.facts.size
            << " cut " << c.facts.playerCutShort;
}

}  // namespace
