#pragma once
// The video decoders as the decode path needs them: a picture decoder over a
// VideoDecoderWrapper, and the channels' bitstreams telling key pictures and a picture's packets.
#include <algorithm>

#include "decoding/KeyPicture.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/DecodeStarts.h"
#include "playback/FeedSchedule.h"
#include "recording/PsFormat.h"

// The feeding works on this view of a video decoder. Restarting at a key frame must drop the
// pictures held back for the old position; the wrapper has no flush of its own, so a decoder
// that holds pictures is reopened with the same settings. One that holds none starts cleanly at
// the key frame as it is.
class WrapperPictureDecoder : public PictureDecoder {
public:
    explicit WrapperPictureDecoder(VideoDecoderWrapper& d) : m_decoder(d) {}
    void Opened(uint8_t type, int width, int height) {
        m_type = type;
        m_width = width;
        m_height = height;
        m_fed = false;
        m_held = 0;
    }
    bool IsOpen() const override { return m_decoder.IsOpen(); }
    bool HasPicture() const override { return m_decoder.HasPicture(); }
    int Pending() const override { return HoldsAtMostOne() ? m_held : m_decoder.GetPending(); }
    int Decompress(int* got, const uint8_t* data, uint32_t length) override {
        m_fed = true;
        const int r = m_decoder.Decompress(got, data, static_cast<int32_t>(length));
        // The wrapper counts every packet that brought no picture as held back, also one the
        // decoder threw away (damaged data, a B picture without its references). MPEG-1, -2,
        // -4 and H.263 decoders hold back at most the later anchor, so the count is kept here
        // within that; the wrapper's count is never too low.
        if (length == 0)
            m_held = *got ? m_held - 1 : 0;
        else if (!*got && r >= 0)
            ++m_held;
        m_held = std::max(std::min({m_held, m_decoder.GetPending(), 1}), 0);
        return r;
    }
    void Restart() override {
        if (!m_fed || !m_decoder.IsOpen() || m_decoder.GetPending() <= 0) return;
        m_decoder.Close();
        m_decoder.Open(m_type, m_width, m_height, 1);
        m_fed = false;
        m_held = 0;
    }

private:
    bool HoldsAtMostOne() const {
        return m_type == PS_STREAM_MPEG1 || m_type == PS_STREAM_MPEG2 || m_type == PS_STREAM_MPEG4 ||
               m_type == PS_STREAM_H263;
    }

    VideoDecoderWrapper& m_decoder;
    uint8_t m_type = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_fed = false;
    int m_held = 0;  // pictures held back, for decoders that hold at most one
};

// A channel's key pictures as its codec tells them.
class StreamKeyTest : public KeyPictureTest {
public:
    explicit StreamKeyTest(const VideoDecoderWrapper* decoders) : m_decoders(decoders) {}
    bool Tells(uint16_t channel) const override {
        if (channel >= VIDEO_CHANNELS || !m_decoders[channel].IsOpen()) return false;
        switch (m_decoders[channel].GetStreamType()) {
            case PS_STREAM_MPEG1:
            case PS_STREAM_MPEG2:
            case PS_STREAM_H263:
            case PS_STREAM_MPEG4:
            case PS_STREAM_H264:
                return true;
            default:
                return false;
        }
    }
    PictureCoding Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const override {
        return CodingOfPicture(m_decoders[channel & 15].GetStreamType(), payload, static_cast<int>(length));
    }
    PacketRole Role(uint16_t channel, const uint8_t* payload, uint32_t length) const override {
        return RoleOfPacket(m_decoders[channel & 15].GetStreamType(), payload, static_cast<int>(length));
    }

private:
    const VideoDecoderWrapper* m_decoders;
};
