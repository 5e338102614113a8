#pragma once
// One video decoder per channel behind a small interface: open by stream type and size, feed
// packets, convert the decoded picture into a renderer frame buffer, and (for watermark
// verification) select the own MPEG-4 core with a key and read the watermark status.
// Not thread-safe: each wrapper belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/scaler/BgrScaler.h"
#include "decoding/PictureFrame.h"
#include "decoding/decore/Decore.h"

class ViewTransform;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;
struct AVBufferPool;
struct SwsContext;
struct LegacyCodecContext;
struct LegacyFrame;

// Result codes of Decompress and ConvertPicture.
enum VideoDecoderResult : int {
    VDW_BAD_ARGUMENT = -2,       // Decompress: no gotPicture or negative length; Convert: no planes
    VDW_NOTHING_PENDING = -3,    // Decompress: flush with nothing pending; Convert: no Y plane
    VDW_NO_START_CODE = -4,      // Decompress: MPEG-4 data not starting 00 00 01; Convert: bad size
    VDW_UNSUPPORTED = -5,        // Decompress: decore flush; Convert: unsupported pixel type
    VDW_NO_DECODER = -6,         // Decompress: no decoder; Convert: no source picture
    VDW_BAD_SOURCE_RECT = -7,    // Convert: source rectangle outside the picture
};

// Watermark status codes.
enum WatermarkStatus : int {
    WATERMARK_INTACT = 0,
    WATERMARK_NOT_MPEG4 = -11,
    WATERMARK_NO_KEY = -12,
    WATERMARK_TAMPERED = -13,
};

// Sizes treated as standard-definition video (4:3 display when no sample aspect is known).
bool IsKnownVideoSize(int width, int height);

class VideoDecoderWrapper {
public:
    VideoDecoderWrapper();
    ~VideoDecoderWrapper();
    VideoDecoderWrapper(const VideoDecoderWrapper&) = delete;
    VideoDecoderWrapper& operator=(const VideoDecoderWrapper&) = delete;

    // Every P picture is predicted from the preceding key picture; set before Open.
    void SetKeyFrameReference(bool on) { m_keyFrameReference = on; }
    bool GetKeyFrameReference() const { return m_keyFrameReference; }

    bool Open(uint8_t streamType, int32_t width, int32_t height, int32_t threadCount);
    void Close();

    // Returns bytes consumed (>= 0) or a negative code; length 0 with null data asks for a
    // picture still held inside the decoder. The own core takes one picture a call: of a packet
    // that holds more, it consumes up to the start code of the next.
    int Decompress(int* gotPicture, const uint8_t* data, int32_t length);

    // Must precede Open to select the own MPEG-4 core. The key survives Close.
    int SetWatermarkKey(uint8_t flags, uint8_t level, const uint8_t key[16]);
    int GetWatermarkStatus(int* frame, int* macroblock);
    // Comparisons of its own marks the picture the status names made; 0 without the own core.
    int GetWatermarkComparisons();

    bool IsOpen() const;
    bool HasPicture() const;
    int GetWidth() const;
    int GetHeight() const;
    uint8_t GetStreamType() const { return m_streamType; }
    int GetPending() const { return m_pending; }
    // A libavcodec or outside-library decoder keeps its decoding state to itself, so decoders of
    // different channels may run on different threads at once (the own core's state is global).
    bool DecodesOnAnyThread() const { return m_codec != nullptr || m_legacyContext != nullptr; }
    // Changes whenever the picture the decoder holds may have changed (every Decompress, Close).
    uint64_t GetPictureSerial() const { return m_pictureSerial; }
    void SetDeblocking(bool on);

    void GetSampleAspect(int* num, int* den) const;
    void GetDisplayAspect(int* x, int* y) const;
    // screen: where given, BGR24 pixels may go there instead, as 32-bit words 0xFFRRGGBB
    // (screenPitch in bytes); *screenWritten tells whether this conversion wrote them, and then
    // wrote nothing into planes.
    int ConvertPicture(uint8_t* planes[3], const int pitches[3], int pixelType, int outWidth,
                       int outHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                       ViewTransform* transform, uint32_t* screen = nullptr, int screenPitch = 0,
                       bool* screenWritten = nullptr);

    // The decoded picture as the converter sees it (false when there is none).
    bool GetSourcePicture(PictureFrame* picture) const;
    // The own core's output (YV12 order: Y, Cr, Cb) and its luma stride.
    const uint8_t* GetDecoreOutput() const { return m_decoreOutput; }
    int GetDecoreStride() const { return m_decoreStride; }

private:
    bool OpenDecore();
    bool OpenOutsideLibrary();
    bool OpenLibavcodec();
    int DecompressDecore(int* gotPicture, const uint8_t* data, int32_t length);
    int DecompressOutside(int* gotPicture, const uint8_t* data, int32_t length);
    int DecompressLibavcodec(int* gotPicture, const uint8_t* data, int32_t length);
    int DecompressFromKey(int* gotPicture, const uint8_t* data, int32_t length, bool isKey);
    int SendAndReceive(const uint8_t* data, int32_t length, bool* got);
    const uint8_t* CopyToPacketBuffer(const uint8_t* data, int32_t length);
    void FreeLibavcodec();
    void GetDecodedSize(int* width, int* height) const;

    uint8_t m_streamType = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_keyFrameReference = false;
    bool m_deblocking = false;
    int32_t m_threadCount = 0;
    int32_t m_pending = 0;
    bool m_pictureReady = false;
    uint64_t m_pictureSerial = 0;

    // Own MPEG-4 core
    DecoreParams m_decoreParams{};
    WatermarkKeyBlock m_watermarkKey{};
    bool m_watermarkKeyUsable = false;  // the open core accepted the key
    void* m_decoreBuffers[7] = {};
    uint8_t* m_decoreOutput = nullptr;
    int32_t m_decoreStride = 0;

    // Outside H.264 library
    LegacyCodecContext* m_legacyContext = nullptr;
    LegacyFrame* m_legacyFrame = nullptr;

    // libavcodec
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;    // the picture shown
    AVFrame* m_scratch = nullptr;  // receives the next picture
    AVPacket* m_packet = nullptr;
    AVBufferRef* m_packetBuffer = nullptr;
    AVBufferPool* m_packetPool = nullptr;
    size_t m_packetPoolSize = 0;
    bool m_codecReady = false;  // false: the context exists but did not open
    bool m_hasFrame = false;
    bool m_draining = false;
    // Key-frame-reference streams: the last key picture's packet, decoded again before each P.
    std::vector<uint8_t> m_keyPacket;

    // One cached scaler per wrapper, rebuilt only when its parameters change.
    SwsContext* m_sws = nullptr;
    int m_swsKey[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Destination rows are written in whole vector widths: a buffer without that much slack
    // after its rows is filled through this copy instead.
    std::vector<uint8_t> m_convertScratch;
    // Packed B,G,R frames of 4:2:0 pictures.
    BgrScaler m_bgrScaler;
};
