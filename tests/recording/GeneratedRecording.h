#pragma once
// Recordings written by tools/mkrecording for the recording tests.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace rectest {

// Writes the recording `out` (and its index) with the generator's options; its exit status.
inline int MakeRecording(const std::string& out, const std::string& args) {
    std::string log;
    int rc = testsupport::RunCommand(testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                         " --quiet --out " + testsupport::ShellQuote(out) + " " + args + " 2>&1",
                                     &log);
    if (rc != 0) ADD_FAILURE() << log;
    return rc;
}

}  // namespace rectest
