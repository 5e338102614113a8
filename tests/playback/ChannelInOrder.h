#pragma once
// An audio channel of a recording decoded packet by packet in file order by a decoder of its
// own: what the player must play for each packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"

inline std::vector<std::vector<int16_t>> DecodeChannelInOrder(const std::string& path, uint16_t channel) {
    PsFile file;
    PsChannelInfo info{};
    AudioDecoderWrapper decoder;
    EXPECT_EQ(file.Open(path, 0, 0), 0);
    EXPECT_EQ(file.GetChannelInfo(channel, &info), 0);
    EXPECT_TRUE(decoder.Open(info.streamType, info.sampleRate, 0));
    PsFrameSource source(&file);
    std::vector<uint8_t> packet(AudioOutput::PACKET_BUFFER_SIZE);
    std::vector<std::vector<int16_t>> pcm;
    for (uint32_t i = 0; i < file.GetEntryCount(channel); ++i) {
        FrameEntry e;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(source.ReadPayload(channel, i, packet.data(), uint32_t(packet.size()), e, &payload, &length), 0);
        std::vector<int16_t> out(AudioOutput::PCM_BUFFER_SIZE / 2);
        const int bytes = decoder.Decode(out.data(), AudioOutput::PCM_BUFFER_SIZE, payload, length);
        EXPECT_GT(bytes, 0) << "packet " << i;
        out.resize(size_t(std::max(bytes, 0)) / 2);
        pcm.push_back(out);
    }
    return pcm;
}
