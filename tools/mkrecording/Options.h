#pragma once
// What mkrecording is asked to write.
#include <cstdint>
#include <string>
#include <vector>

namespace mkrec {

struct VideoChannel {
    int channel = 0;            // 0-15
    std::string codec;          // a name from the video codec table (VideoSource.cpp)
    int width = 176, height = 144;
    std::string encoderOptions; // KEY=VALUE,... for the libavcodec encoder
};

struct AudioChannel {
    int channel = 16;           // 16-31
    std::string codec;          // a name from the audio codec table (AudioSource.cpp)
};

struct Gap {
    double at = 0;              // seconds of recording time after which the clock jumps
    double length = 0;          // seconds skipped
};

struct EventRange {
    int channel = -1;           // -1: every channel
    double from = 0, to = 0;    // seconds from the start, from inclusive, to exclusive
    uint8_t flags = 0;
};

struct Options {
    std::string out;
    std::vector<VideoChannel> video;
    std::vector<AudioChannel> audio;
    int fps = 25;
    int gop = 12;
    int bFrames = 0;             // B pictures between anchors
    double duration = 2.0;       // seconds
    double stop[32] = {};        // seconds after which a channel writes nothing; 0: the duration
    int64_t startMs = 1373536800000;  // 2013-07-11 10:00:00 UTC
    std::vector<Gap> gaps;
    std::vector<EventRange> events;
    std::string names[32];
    bool nameSet[32] = {};
    int inputs[32];
    std::string title = "mkrecording";
    int keyLength = 32;
    int sideData[32] = {};       // side-data bytes per packet, a multiple of 3
    int audioRate = 8000;
    int audioPacketMs = 40;
    int keyFrameRef = 0;
    struct Watermark {
        bool on = false;
        uint8_t flags = 1, level = 4;
        uint8_t key[16] = {};
    };
    Watermark watermark[16];     // per video channel: stored in the map, MPEG-4 packets marked
    struct Tamper {
        int channel, picture, macroblock;
    };
    std::vector<Tamper> tampers; // marked coefficients flipped after marking
    std::vector<std::string> damage;
    bool quiet = false;
    bool camera = false;         // camera-like pictures instead of the whole-picture block pattern
    bool ramp = false;           // level ramps instead of the whole-picture block pattern
    uint32_t seed = 1;           // of the camera-like scenes

    Options() {
        for (int c = 0; c < 32; ++c) inputs[c] = c & 15;
    }
};

}  // namespace mkrec
