#pragma once
// The binary interface between the player and an outside H.264 decoder library in the old
// libavcodec style: the caller allocates zeroed context and frame blocks of fixed sizes and
// calls six entry points. Only the fields declared here are read by the caller; the rest of
// each block belongs to the library.
#include <cstdint>

constexpr int LEGACY_CODEC_ID_H264 = 28;
constexpr int LEGACY_CONTEXT_BLOCK = 888;
constexpr int LEGACY_FRAME_BLOCK = 208;

struct LegacyCodec;

struct LegacyCodecContext {
    int32_t width;
    int32_t height;
    int32_t sampleAspectNum;
    int32_t sampleAspectDen;
    void* priv;  // library state
    uint8_t reserved[LEGACY_CONTEXT_BLOCK - 4 * 4 - sizeof(void*)];
};
static_assert(sizeof(LegacyCodecContext) == LEGACY_CONTEXT_BLOCK, "context block size");

struct LegacyFrame {
    uint8_t* data[4];
    int32_t linesize[4];
    int32_t pictType;  // non-zero: a picture is present (1 I, 2 P, 3 B)
    int32_t keyFrame;
    int32_t format;    // libavutil pixel format of the planes
    int32_t fullRange;
    void* priv;        // library state
    uint8_t reserved[LEGACY_FRAME_BLOCK - 4 * sizeof(void*) - 8 * 4 - sizeof(void*)];
};
static_assert(sizeof(LegacyFrame) == LEGACY_FRAME_BLOCK, "frame block size");

extern "C" {
typedef unsigned (*LegacyVersionFn)(void);
typedef void (*LegacyInitFn)(void);
typedef void (*LegacyRegisterAllFn)(void);
typedef void (*LegacyGetContextDefaultsFn)(LegacyCodecContext*);
typedef LegacyCodec* (*LegacyFindDecoderFn)(int codecId);
typedef int (*LegacyOpenFn)(LegacyCodecContext*, LegacyCodec*);
typedef int (*LegacyDecodeVideoFn)(LegacyCodecContext*, LegacyFrame*, int* gotPicture,
                                   const uint8_t* data, int length);
typedef int (*LegacyCloseFn)(LegacyCodecContext*);
typedef void (*LegacyGetFrameDefaultsFn)(LegacyFrame*);
}
