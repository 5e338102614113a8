#pragma once
// Encoded media for mkrecording: one source per channel, each handing out its packets in time
// order. Codecs are rows of the tables in VideoSource.cpp and AudioSource.cpp; adding a codec
// is adding a row (and, for a codec that needs it, a case in the encoder set-up).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/mkrecording/CameraScene.h"
#include "tools/mkrecording/OwnAudioEncoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mkrec {

struct EncodedPacket {
    std::vector<uint8_t> data;
    bool key = true;
    bool bidirectional = false;  // a B picture
    int64_t timeMs = 0;          // from the start of the recording, before gaps
    uint32_t number = 0;         // frame or packet number within the channel
};

struct CodecRow {
    const char* name;            // option value
    uint8_t streamType;          // PsStreamType stored in the stream map
    const char* encoder;         // libavcodec encoder name
    const char* help;
};

const std::vector<CodecRow>& VideoCodecs();
const std::vector<CodecRow>& AudioCodecs();

class VideoSource {
public:
    ~VideoSource();
    // Before Open: pictures become camera-like scenes of this seed (frame pattern in a corner).
    void UseCameraScene(uint32_t seed) {
        m_camera = true;
        m_cameraSeed = seed;
    }
    // Before Open: pictures become level ramps (frame pattern in a corner).
    void UseRamp() { m_ramp = true; }
    // keyFrameRef: every P picture is predicted from the preceding key picture. encoderOptions:
    // libavcodec options for the encoder, KEY=VALUE separated by commas.
    bool Open(const std::string& codec, int width, int height, int fps, int gop, std::string* error,
              int bFrames = 0, bool keyFrameRef = false, const std::string& encoderOptions = "");
    // Next packet of a picture (showing its frame pattern) that starts before durationMs; false
    // at the end (error set on failure). Encoders that hold pictures back are drained at the end.
    bool Next(int64_t durationMs, EncodedPacket* out, std::string* error);
    uint8_t StreamType() const { return m_streamType; }

private:
    bool Encode(uint32_t number, std::string* error);
    // The picture of frame `number` into m_frame.
    void Draw(uint32_t number);
    // Grey Motion JPEG (GreyJpeg.cpp): libavcodec has no grey JPEG encoder, libjpeg codes them.
    bool OpenGreyJpeg(std::string* error);
    bool NextGreyJpeg(int64_t durationMs, EncodedPacket* out, std::string* error);
    // Key-frame-reference pictures (KeyFrameReference.cpp): picture `number` coded by a fresh
    // encoder right after picture `key`, so that it refers to nothing but the key picture.
    bool NextFromKey(int64_t durationMs, EncodedPacket* out, std::string* error);
    bool EncodeAfterKey(uint32_t key, uint32_t number, EncodedPacket* out, std::string* error);
    std::string m_codec;
    int m_width = 0, m_height = 0, m_gop = 12;
    bool m_keyFrameRef = false;
    std::vector<uint8_t> m_keyData;  // the key picture every P of its group refers to
    bool m_camera = false;
    uint32_t m_cameraSeed = 0;
    bool m_ramp = false;
    bool m_greyJpeg = false;
    std::shared_ptr<const CameraScene> m_scene;  // null: whole-picture block pattern or a ramp
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    uint8_t m_streamType = 0;
    int m_fps = 25;
    uint32_t m_nextFrame = 0;
    bool m_flushed = false;
    int m_bFrames = 0;
};

class AudioSource {
public:
    ~AudioSource();
    bool Open(const std::string& codec, int channel, int rate, int packetMs, std::string* error);
    // Next packet that starts before durationMs; false at the end (error set on failure).
    bool Next(int64_t durationMs, EncodedPacket* out, std::string* error);
    uint8_t StreamType() const { return m_streamType; }
    int SampleRate() const { return m_rate; }

private:
    bool Receive(EncodedPacket* out, std::string* error, bool* got);
    bool NextOwn(int64_t durationMs, EncodedPacket* out);
    void Tone(int16_t* s, int count) const;
    std::unique_ptr<OwnAudioEncoder> m_own;  // the player's own codecs
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    uint8_t m_streamType = 0;
    int m_channel = 16;
    int m_rate = 8000;
    int m_samples = 320;         // samples per frame sent to the encoder
    int64_t m_nextSample = 0;
    bool m_flushed = false;
    uint32_t m_count = 0;
};

std::string AvError(int code);

}  // namespace mkrec
