#pragma once
// The text sample that a MOV export writes after each video frame: the camera name and the
// frame's time and date as the channel's overlay style asks for them.
#include <string>

class OverlayStyle;
struct PsFrameInfo;

namespace quicktime {

// UTF-8 text for one video packet, empty when the style shows nothing (the frame's text sample
// is then empty). frame: the packet's recorded date and time, taken as UTC. channelName: the
// channel's 32-byte name field from its PsChannelInfo (may be unterminated, may be null).
std::string BuildFrameText(const OverlayStyle& style, const PsFrameInfo& frame,
                           const char* channelName);

}  // namespace quicktime
