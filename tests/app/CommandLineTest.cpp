/*
 * Tests command-line handling end to end. Parse feeds an argument list through a wxCmdLineParser
 * configured by DescribeCommandLine, then ReadParsedCommandLine turns the result into
 * CommandLineOptions. Two verdicts are kept apart. parseResult is the parser's own verdict, such
 * as an unknown switch or an extra parameter. accepted and error come from ReadParsedCommandLine,
 * whose refusals arrive as log messages that CaptureLog collects.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/cmdline.h>
#include <wx/log.h>

namespace {

// accepted stays false whenever the parser itself fails, because ReadParsedCommandLine is then
// never called.
struct Parsed {
    int parseResult = 0;
    bool accepted = false;
    CommandLineOptions options;
    std::string error;
};

// This log target appends every message to text as UTF-8 instead of showing it, so a test can
// search for the refusal wording.
class CaptureLog : public wxLog {
public:
    std::string text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { text += msg.utf8_string(); }
};

Parsed Parse(std::vector<std::string> args) {
    // The parser takes argv[0] as the program name, so one is put in front of the test's
    // arguments.
    args.insert(args.begin(), "clipora");
    std::vector<char*> argv;
    // argv points into the strings held by args, which lives until Parse returns and so outlives
    // the parser.
    for (std::string& a : args) argv.push_back(a.data());
    wxCmdLineParser parser(static_cast<int>(argv.size()), argv.data());
    DescribeCommandLine(parser);
    Parsed result;
    CaptureLog* log = new CaptureLog;
    wxLog* old = wxLog::SetActiveTarget(log);
    {
        // wxLogNull mutes logging only inside this block, so parser complaints are dropped while
        // messages logged later by ReadParsedCommandLine still reach the capture.
        wxLogNull usage;  // the parser's own complaints
        result.parseResult = parser.Parse(false);
    }
    if (result.parseResult == 0) result.accepted = ReadParsedCommandLine(parser, result.options);
    result.error = log->text;
    // The previous target is restored before log is deleted, so the active target never points at
    // freed memory.
    wxLog::SetActiveTarget(old);
    delete log;
    return result;
}

TEST(CommandLine, AcceptedCombinations) {
    Parsed play = Parse({"/data/rec.ps"});
    ASSERT_TRUE(play.accepted);
    EXPECT_FALSE(play.options.combine);
    EXPECT_FALSE(play.options.extract);
    EXPECT_EQ(play.options.psFileParameter, "/data/rec.ps");

    Parsed combine = Parse({"-c", "-i", "rec.ps"});
    ASSERT_TRUE(combine.accepted);
    EXPECT_TRUE(combine.options.combine);
    EXPECT_EQ(combine.options.inputPath, "rec.ps");
    EXPECT_EQ(combine.options.outputPath, "cliporaOut.ps");  // the default output

    Parsed extract = Parse({"--extract", "--output", "out.ps"});
    ASSERT_TRUE(extract.accepted);
    EXPECT_TRUE(extract.options.extract);
    EXPECT_TRUE(extract.options.inputPath.empty());
    EXPECT_EQ(extract.options.outputPath, "out.ps");

    Parsed none = Parse({});
    ASSERT_TRUE(none.accepted);
    EXPECT_TRUE(none.options.psFileParameter.empty());
}

TEST(CommandLine, RefusedCombinations) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"-c", "-e", "-i", "a.ps", "-o", "b.exe"}, "Cannot combine and extract in the same run"},
        {{"-c", "-o", "b.exe"},
         "Combining a video with the player requires an input and output filename."},
        {{"-c", "-i", "a.ps", "-o", ""},
         "Combining a video with the player requires an input and output filename."},
        {{"-e", "-o", ""},
         "Extracting a video from the player requires at least an output filename."},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        // Every case here is syntactically valid, so the parser accepts it and the refusal must
        // come from ReadParsedCommandLine.
        EXPECT_EQ(p.parseResult, 0);
        EXPECT_FALSE(p.accepted) << c.message;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    }
    // An unknown switch and a second file parameter both fail inside the parser, before any
    // options are read.
    EXPECT_NE(Parse({"-x"}).parseResult, 0);
    EXPECT_NE(Parse({"a.ps", "b.ps"}).parseResult, 0);
}

}  // namespace
