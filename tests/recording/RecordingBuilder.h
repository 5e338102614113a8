/*
 * Builds short recordings for the recording tests. Sequence lays out Frame descriptions. Write
 * opens a PsFile with every channel from DefaultChannels and the DefaultFileInfo header, turns
 * each Frame in vector order into a PsFrameInfo with a generated payload, writes it, and then
 * closes the file.
 */
#pragma once
// Writes small recordings through PsFile's writer for the recording tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/PsFile.h"

namespace rectest {

struct Frame {
    int channel = 0;
    int type = PS_FRAME_I;
    uint32_t msOfDay = 36000000;  // 10:00:00.000
    uint32_t payloadSize = 100;
    uint8_t events = 0;
    std::vector<uint8_t> side;    // multiple of 3
    int day = 11;
};

inline std::vector<PsChannelInfo> DefaultChannels() {
    std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
    static const char* names[] = {"Front door", "Yard", "Garage"};
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
        ch[c].streamId = PsStreamIdForChannel(c);
        // Channels below 16 are MPEG-4 video, and only the first three get names; the rest are
        // 8000 Hz PCM audio.
        if (c < 16) {
            ch[c].streamType = PS_STREAM_MPEG4;
            ch[c].width16 = 22;
            ch[c].height16 = 18;
            ch[c].name = c < 3 ? names[c] : nullptr;
            ch[c].input = uint8_t(c);
        } else {
            ch[c].streamType = PS_STREAM_PCM;
            ch[c].audioBufferSize = 1024;
            ch[c].sampleRate = 8000;
            ch[c].audioFlag = 1;
        }
    }
    return ch;
}

inline PsFileInfo DefaultFileInfo(uint8_t keyLength = 32) {
    PsFileInfo fi;
    fi.title = "Test title";
    fi.hmacKeyLength = keyLength;
    fi.keyFrameRef = 1;
    return fi;
}

// Payload bytes depend on the channel and the frame number so that packets differ.
inline std::vector<uint8_t> Payload(const Frame& f, size_t n) {
    std::vector<uint8_t> p(f.payloadSize);
    // n is the frame's index in the written vector and each byte wraps modulo 256, so frame 1 on
    // channel 2 starts 9, 40, 71.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 31 + n * 7 + f.channel);
    return p;
}

inline void Write(const std::string& path, const std::vector<Frame>& frames, uint8_t keyLength = 32) {
    PsFile w;
    PsFileInfo fi = DefaultFileInfo(keyLength);
    auto ch = DefaultChannels();
    ASSERT_EQ(w.Create(path, &fi, PS_MAX_CHANNELS, ch.data()), 0);
    for (size_t n = 0; n < frames.size(); ++n) {
        const Frame& f = frames[n];
        std::vector<uint8_t> payload = Payload(f, n);
        std::vector<uint8_t> side = f.side;
        PsFrameInfo info;
        info.channel = uint16_t(f.channel);
        info.frameType = uint16_t(f.type);
        info.year = 2013;
        info.month = 7;
        info.day = uint16_t(f.day);
        // The time of day is split from milliseconds: 36000040 gives 10:00:00 and 40 ms.
        info.hour = f.msOfDay / 3600000;
        info.minute = f.msOfDay / 60000 % 60;
        info.second = f.msOfDay / 1000 % 60;
        info.millisecond = f.msOfDay % 1000;
        info.eventFlags = f.events;
        info.payload = payload.data();
        info.payloadSize = uint32_t(payload.size());
        // An empty side vector is passed as a null pointer with size 0.
        info.sideData = side.empty() ? nullptr : side.data();
        info.sideDataSize = uint32_t(side.size());
        // A failed ASSERT returns from Write alone and leaves the file unclosed; the streamed
        // index names the frame that failed.
        ASSERT_EQ(w.WriteFrame(&info), 0) << n;
    }
    ASSERT_EQ(w.Close(), 0);
}

// Frames of the given channels in this order, 40 ms apart, a key frame every `gop`.
inline std::vector<Frame> Sequence(const std::vector<int>& channels, int gop = 4) {
    std::vector<Frame> frames;
    // Frame counts are kept per channel, so every channel value must be below 32. A channel's own
    // count picks its key frames, so channels {0, 1, 0} with gop 2 give I, I, P.
    int count[32] = {};
    for (size_t i = 0; i < channels.size(); ++i) {
        Frame f;
        f.channel = channels[i];
        f.type = count[f.channel] % gop == 0 ? PS_FRAME_I : PS_FRAME_P;
        f.msOfDay = 36000000 + uint32_t(i) * 40;
        // Sizes range from 50 to 349 bytes; frame 9 gets 50 + 333 % 300 = 83.
        f.payloadSize = 50 + uint32_t(i * 37 % 300);
        ++count[f.channel];
        frames.push_back(f);
    }
    return frames;
}

}  // namespace rectest
