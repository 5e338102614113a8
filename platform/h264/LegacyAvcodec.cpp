// Our stand-in for the optional outside H.264 library: the old-style entry points implemented
// on the installed libavcodec. Built as a module that the player loads from its own folder.
#include <climits>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/h264/LegacyAvcodecAbi.h"

#ifndef LEGACY_VERSION
#define LEGACY_VERSION ((52u << 16) | (10u << 8) | 0u)
#endif

#define LEGACY_API extern "C" __attribute__((visibility("default")))

struct LegacyCodec {
    int id;
};

namespace {

LegacyCodec g_h264{LEGACY_CODEC_ID_H264};

struct State {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* shown = nullptr;  // the picture the caller's frame block describes
    AVPacket* packet = nullptr;
    uint8_t* buffer = nullptr;  // packet copy with zeroed padding
    int capacity = 0;
    bool draining = false;
};

void Describe(LegacyCodecContext* ctx, LegacyFrame* out, State* s) {
    av_frame_unref(s->shown);
    av_frame_move_ref(s->shown, s->frame);
    AVFrame* f = s->shown;
    for (int i = 0; i < 4; ++i) {
        out->data[i] = f->data[i];
        out->linesize[i] = f->linesize[i];
    }
    out->pictType = f->pict_type == AV_PICTURE_TYPE_NONE ? 1 : int(f->pict_type);
    out->keyFrame = f->key_frame;
    out->format = f->format;
    out->fullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    ctx->width = f->width;
    ctx->height = f->height;
    ctx->sampleAspectNum = f->sample_aspect_ratio.num;
    ctx->sampleAspectDen = f->sample_aspect_ratio.den;
}

}  // namespace

LEGACY_API unsigned avcodec_version(void) { return LEGACY_VERSION; }
LEGACY_API void avcodec_init(void) {}
LEGACY_API void avcodec_register_all(void) {}

LEGACY_API void avcodec_get_context_defaults(LegacyCodecContext* ctx) {
    if (ctx) std::memset(ctx, 0, sizeof *ctx);
}

LEGACY_API void avcodec_get_frame_defaults(LegacyFrame* frame) {
    if (!frame) return;
    std::memset(frame, 0, sizeof *frame);
}

// Two entry points share their names with today's library, whose header is included here: they
// are defined under other names and exported under the old ones.
LEGACY_API LegacyCodec* LegacyFindDecoder(int id) __asm__("avcodec_find_decoder");
LEGACY_API int LegacyClose(LegacyCodecContext* ctx) __asm__("avcodec_close");

#ifndef LEGACY_OMIT_FIND
LEGACY_API LegacyCodec* LegacyFindDecoder(int id) {
    return id == LEGACY_CODEC_ID_H264 ? &g_h264 : nullptr;
}
#endif

LEGACY_API int avcodec_open(LegacyCodecContext* ctx, LegacyCodec* codec) {
    if (!ctx || codec != &g_h264 || ctx->priv) return -1;
    const AVCodec* dec = avcodec_find_decoder_by_name("h264");
    if (!dec) return -1;
    State* s = new (std::nothrow) State;
    if (!s) return -1;
    s->codec = avcodec_alloc_context3(dec);
    s->frame = av_frame_alloc();
    s->shown = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->codec) {
        s->codec->thread_count = 1;
        s->codec->thread_type = FF_THREAD_SLICE;
    }
    if (!s->codec || !s->frame || !s->shown || !s->packet || avcodec_open2(s->codec, dec, nullptr) < 0) {
        avcodec_free_context(&s->codec);
        av_frame_free(&s->frame);
        av_frame_free(&s->shown);
        av_packet_free(&s->packet);
        delete s;
        return -1;
    }
    ctx->priv = s;
    return 0;
}

#ifndef LEGACY_OMIT_DECODE
LEGACY_API int avcodec_decode_video(LegacyCodecContext* ctx, LegacyFrame* frame, int* gotPicture,
                                    const uint8_t* data, int length) {
    // A length that leaves no room for the padding would make the copy's size wrap.
    if (!ctx || !ctx->priv || !frame || !gotPicture || length < 0 ||
        length > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return -1;
    State* s = static_cast<State*>(ctx->priv);
    *gotPicture = 0;
    int ret;
    if (!data || length == 0) {
        // No data: hand out a picture still held for reordering.
        if (!s->draining) {
            avcodec_send_packet(s->codec, nullptr);
            s->draining = true;
        }
        ret = avcodec_receive_frame(s->codec, s->frame);
        if (ret == 0) {
            Describe(ctx, frame, s);
            *gotPicture = 1;
        }
        return 0;
    }
    if (s->draining) {
        avcodec_flush_buffers(s->codec);
        s->draining = false;
    }
    int need = length + AV_INPUT_BUFFER_PADDING_SIZE;
    if (need > s->capacity) {
        uint8_t* grown = static_cast<uint8_t*>(av_realloc(s->buffer, size_t(need)));
        if (!grown) return AVERROR(ENOMEM);
        s->buffer = grown;
        s->capacity = need;
    }
    std::memcpy(s->buffer, data, size_t(length));
    std::memset(s->buffer + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    s->packet->data = s->buffer;
    s->packet->size = length;
    ret = avcodec_send_packet(s->codec, s->packet);
    if (ret == AVERROR(EAGAIN)) {
        // A picture is waiting: take it, then the data.
        if (avcodec_receive_frame(s->codec, s->frame) == 0) {
            Describe(ctx, frame, s);
            *gotPicture = 1;
        }
        ret = avcodec_send_packet(s->codec, s->packet);
        if (ret < 0) return ret;
        return length;
    }
    if (ret < 0) return ret;
    ret = avcodec_receive_frame(s->codec, s->frame);
    if (ret == 0) {
        Describe(ctx, frame, s);
        *gotPicture = 1;
    }
    return length;
}
#endif

LEGACY_API int LegacyClose(LegacyCodecContext* ctx) {
    if (!ctx || !ctx->priv) return 0;
    State* s = static_cast<State*>(ctx->priv);
    avcodec_free_context(&s->codec);
    av_frame_free(&s->frame);
    av_frame_free(&s->shown);
    av_packet_free(&s->packet);
    av_free(s->buffer);
    delete s;
    ctx->priv = nullptr;
    return 0;
}
