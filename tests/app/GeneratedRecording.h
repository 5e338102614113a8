#pragma once
// Recordings written by tools/mkrecording for the window tests, and the real main window
// opened on one.
#include <gtest/gtest.h>

#include <string>

#include <wx/app.h>

#include "app/MainFrame.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/PictureFrame.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/VideoPanel.h"
#include "support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

// Writes dir/name with the options (one second long); "" on failure. *log receives what the
// tool printed, e.g. "tampered channel C picture P macroblock M" for each --tamper applied.
inline std::string MakeRecording(const testsupport::TempDir& dir, const std::string& name, const std::string& options,
                                 std::string* log = nullptr) {
    const std::string path = dir.file(name);
    std::string out;
    const int rc = testsupport::RunCommand(testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                               " --out " + testsupport::ShellQuote(path) + " --duration 1 " + options +
                                               " 2>&1",
                                           &out);
    EXPECT_EQ(rc, 0) << out;
    if (log) *log = out;
    return rc == 0 ? path : std::string();
}

// A shown main window with the real pane panel, the recording at path opened in it.
inline MainFrame* OpenPlayer(const std::string& path, VideoPanel** panel) {
    auto* frame = new MainFrame("Clipora");
    frame->Show();
    wxYield();
    frame->OpenFile(path);
    *panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
    return frame;
}

// Frame number shown by a channel's decoded picture, -1 when none can be read.
inline int ShownFrame(const VideoPanel& panel, int channel) {
    PictureFrame pic;
    if (!panel.GetVideoDecoder(channel).GetSourcePicture(&pic) || !pic.data[0]) return -1;
    return framepattern::Decode(pic.data[0], pic.linesize[0], pic.width, pic.height);
}
