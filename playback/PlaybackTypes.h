#pragma once
// Values shared by the playback view's parts.
#include <cstdint>

constexpr int64_t INVALID_TIME = -1;
constexpr uint16_t NO_CHANNEL = 0xFFFF;
constexpr uint16_t NO_AUDIO_CHANNEL = 15;
constexpr int ID_PLAYBACK_TIMER = 6000;

constexpr int MAX_PANES = 16;
constexpr int CHANNEL_FILTER_SIZE = 17;  // pane channels in pane order, then the audio channel
constexpr int AUDIO_FILTER_SLOT = 16;
constexpr int MAX_CHANNELS = 32;
constexpr int VIDEO_CHANNELS = 16;

constexpr int TIMELAPSE_REAL_TIME = 86400;
constexpr int TIMELAPSE_INFINITE = -1;

// Event flags of a frame (bits 5-7 of the packet's frame flags).
constexpr uint8_t EVENT_MOTION = 0x80;
constexpr uint8_t EVENT_ALARM = 0x40;
constexpr uint8_t EVENT_OTHER = 0x20;

constexpr uint8_t FRAME_TYPE_I = 1;  // and 0: key frames
constexpr uint8_t FRAME_TYPE_B = 3;

// The picture a camera's pane shows: its entry within the camera (the last packet of the
// picture) and the time it plays at.
struct ShownPicture {
    uint32_t index = 0;
    int64_t time = INVALID_TIME;  // INVALID_TIME: no picture
    bool Valid() const { return time != INVALID_TIME; }
};
