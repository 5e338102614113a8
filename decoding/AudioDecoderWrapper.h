#pragma once
// Turns one audio packet payload of a recording into 16-bit linear PCM, whatever the channel's
// stream type. Used by one thread at a time.
#include <cstdint>

class G726Codec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;

class AudioDecoderWrapper {
public:
    AudioDecoderWrapper();
    ~AudioDecoderWrapper();
    AudioDecoderWrapper(const AudioDecoderWrapper&) = delete;
    AudioDecoderWrapper& operator=(const AudioDecoderWrapper&) = delete;

    bool Open(uint8_t streamType, int32_t sampleRate, int32_t bitRate);
    void Close();

    // Forgets what earlier payloads left in the decoder, as a decoder opened afresh. Returns how
    // many milliseconds of the sound before the next payload it must be given again to decode
    // that payload as it would have in order: AAC's overlapping windows reach one access unit
    // back; G.726's adaptation comes back in step within seconds (at 16 and 24 kbit/s half a
    // second of a steady tone still left full-scale blips); 0 for G.711 and IMA ADPCM, which
    // keep nothing between payloads.
    int Reset();

    // Decodes one payload; returns the PCM bytes written or -1 (AAC: a negative decoder status).
    int Decode(int16_t* out, int32_t outBytes, const uint8_t* payload, int32_t length);

    // Decodes the payload of a whole packet as the reader returns it (its size already less the
    // pad bytes): from the payload offset (9 + byte 8), past any side data, to the end.
    int DecodePacket(int16_t* out, int32_t outBytes, const uint8_t* packet, uint32_t packetSize);

    uint8_t GetStreamType() const { return m_streamType; }
    int GetG726Bits() const;

private:
    int DecodeAac(int16_t* out, int32_t outBytes, const uint8_t* data, int32_t length);

    AVCodecContext* m_aac = nullptr;
    AVFrame* m_aacFrame = nullptr;
    AVPacket* m_aacPacket = nullptr;
    AVBufferRef* m_aacBuffer = nullptr;  // reused padded copy of the access unit
    uint8_t m_streamType = 0;
    G726Codec* m_g726 = nullptr;
};
