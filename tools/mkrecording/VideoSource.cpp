/*
 * Encodes generated video pictures with libavcodec and hands out their packets one at a time. Open
 * finds the codec row, sets up and opens an encoder context, and allocates one frame and one
 * packet that are reused for every picture. Next pulls packets from the encoder and, whenever none
 * is ready, calls Encode (which calls Draw and sends the picture), then flushes once the next
 * frame would start at or after the requested end. Grey JPEG is diverted in Open and in Next, and
 * key-frame-reference channels in Next. Frame numbers are the pts in a 1/fps time base, so a
 * packet's time is pts * 1000 / fps ms.
 */
#include "tools/mkrecording/FramePattern.h"
#include "tools/mkrecording/Sources.h"

#include "recording/PsFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace mkrec {

// Open takes the row whose name equals the option; the three mjpeg rows share one stream type and
// differ in the pixel format Open chooses, and the mjpeggrey row goes to OpenGreyJpeg before its
// encoder name is looked up.
const std::vector<CodecRow>& VideoCodecs() {
    static const std::vector<CodecRow> rows = {
        {"mpeg4", PS_STREAM_MPEG4, "mpeg4", "MPEG-4 part 2 (simple profile, no B frames)"},
        {"h264", PS_STREAM_H264, "libx264", "H.264 (libx264, Annex B, headers before each IDR)"},
        {"mjpeg", PS_STREAM_JPEG, "mjpeg", "Motion JPEG (every frame a key frame)"},
        {"mjpeg422", PS_STREAM_JPEG, "mjpeg", "Motion JPEG with 4:2:2 chroma"},
        {"mjpeggrey", PS_STREAM_JPEG, "libjpeg", "Motion JPEG in grey (one component, as night cameras write)"},
        {"mpeg2i", PS_STREAM_MPEG2, "mpeg2video", "MPEG-2 video, interlaced coding, top field first"},
        {"mpeg2", PS_STREAM_MPEG2, "mpeg2video", "MPEG-2 video"},
        {"mpeg1", PS_STREAM_MPEG1, "mpeg1video", "MPEG-1 video"},
        {"h263", PS_STREAM_H263, "h263", "H.263 (sizes 128x96, 176x144, 352x288, 704x576)"},
    };
    return rows;
}

std::string AvError(int code) {
    // Zeroed, so the returned string is empty should av_strerror write nothing.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

VideoSource::~VideoSource() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

bool VideoSource::Open(const std::string& codec, int width, int height, int fps, int gop, std::string* error,
                       int bFrames, bool keyFrameRef, const std::string& encoderOptions) {
    const CodecRow* row = nullptr;
    for (const auto& r : VideoCodecs()) {
        if (codec == r.name) row = &r;
    }
    if (!row) {
        *error = "unknown video codec '" + codec + "'";
        return false;
    }
    m_streamType = row->streamType;
    m_fps = fps;
    m_codec = codec;
    m_width = width;
    m_height = height;
    m_gop = gop;
    // Returns before any libavcodec set-up, so m_ctx, m_frame and m_packet stay null on this path.
    if (codec == "mjpeggrey") return OpenGreyJpeg(error);
    const AVCodec* enc = avcodec_find_encoder_by_name(row->encoder);
    if (!enc) {
        *error = std::string("libavcodec has no encoder ") + row->encoder;
        return false;
    }
    // JPEG pictures are all key pictures already, so the flag is dropped for them; with the flag
    // on, B pictures are turned off, because each P picture must refer only to its key picture.
    m_keyFrameRef = keyFrameRef && row->streamType != PS_STREAM_JPEG;
    if (m_keyFrameRef) bFrames = 0;
    m_ctx = avcodec_alloc_context3(enc);
    m_ctx->width = width;
    m_ctx->height = height;
    m_ctx->time_base = AVRational{1, fps};
    m_ctx->framerate = AVRational{fps, 1};
    m_ctx->gop_size = gop;
    // These encoders are given no B pictures whatever --b-frames says, and Next uses m_bFrames to
    // decide whether packets come in decoding order.
    m_bFrames = (codec == "mjpeg" || codec == "mjpeg422" || codec == "h263") ? 0 : bFrames;
    m_ctx->max_b_frames = m_bFrames;
    m_ctx->thread_count = 1;
    m_ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    m_ctx->pix_fmt = codec == "mjpeg" ? AV_PIX_FMT_YUVJ420P
                     : codec == "mjpeg422" ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
    if (codec == "mpeg2i") {
        m_ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        m_ctx->field_order = AV_FIELD_TT;
    }
    if (codec == "h264") {
        av_opt_set(m_ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
        // Keep the IDR spacing exactly the GOP length.
        av_opt_set(m_ctx->priv_data, "x264-params", ("scenecut=0:min-keyint=" + std::to_string(gop)).c_str(), 0);
    } else {
        // A fixed quantiser keeps the pattern legible and the output independent of rate control.
        m_ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // Camera pictures take quantiser 3 (about 4 Mbit/s at D1, a recorder's high quality).
        m_ctx->global_quality = FF_QP2LAMBDA * (m_camera ? 3 : 4);
        if (codec == "mpeg1" || codec == "mpeg2" || codec == "mpeg2i")
            m_ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    AVDictionary* options = nullptr;
    // An empty option string gives an empty dictionary; a string that cannot be split into
    // KEY=VALUE pairs fails before the encoder is opened.
    if (av_dict_parse_string(&options, encoderOptions.c_str(), "=", ",", 0) < 0) {
        av_dict_free(&options);
        *error = "cannot read the encoder options '" + encoderOptions + "'";
        return false;
    }
    int rc = avcodec_open2(m_ctx, enc, &options);
    // The encoder takes the options it knows and leaves the others.
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unknownName = unknown ? unknown->key : "";
    av_dict_free(&options);
    // An unknown option is reported only when the open itself succeeded; otherwise the libavcodec
    // error below is reported.
    if (rc >= 0 && !unknownName.empty()) {
        *error = "the " + codec + " encoder has no option '" + unknownName + "'";
        return false;
    }
    if (rc < 0) {
        *error = "cannot open " + codec + " encoder at " + std::to_string(width) + "x" +
                 std::to_string(height) + ", " + std::to_string(fps) + " fps: " + AvError(rc);
        return false;
    }
    // The scene is built once, at the encoder's size, from the seed given to UseCameraScene.
    if (m_camera && !m_scene) m_scene = std::make_shared<CameraScene>(width, height, m_cameraSeed);
    m_frame = av_frame_alloc();
    m_frame->format = m_ctx->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    // Alignment 0 lets libavcodec choose it, so linesize can be wider than the picture width, and
    // Draw steps rows by linesize.
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    m_packet = av_packet_alloc();
    return true;
}

bool VideoSource::Encode(uint32_t number, std::string* error) {
    // The encoder may still hold a reference to the buffer of the last picture sent; this gives
    // m_frame a buffer it can be drawn into without changing that picture.
    if (av_frame_make_writable(m_frame) < 0) {
        *error = "frame not writable";
        return false;
    }
    Draw(number);
    // With time_base 1/fps, pts counts frames: frame 50 at 25 fps is 2000 ms.
    m_frame->pts = number;
    // The encoders take a fixed quantiser from the picture, not from the context. (Block
    // pictures keep the encoder's finest quantiser they have always had.)
    if (m_camera && (m_ctx->flags & AV_CODEC_FLAG_QSCALE)) m_frame->quality = m_ctx->global_quality;
    // Clears any type left on the reused frame, so the encoder chooses I, P or B by itself from
    // gop and max_b_frames.
    m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (m_ctx->flags & AV_CODEC_FLAG_INTERLACED_DCT) {
        m_frame->interlaced_frame = 1;
        m_frame->top_field_first = 1;
    }
    int rc = avcodec_send_frame(m_ctx, m_frame);
    if (rc < 0) {
        *error = "encoding failed: " + AvError(rc);
        return false;
    }
    return true;
}

void VideoSource::Draw(uint32_t number) {
    // 4:2:2 keeps full-height chroma; 4:2:0 halves it, rounded up: height 144 gives 72 rows, or
    // 144 in 4:2:2. Chroma width is halved in both.
    const int chromaRows = m_frame->format == AV_PIX_FMT_YUVJ422P ? m_height : (m_height + 1) / 2;
    if (m_scene) {
        m_scene->Draw(number, m_frame->data, m_frame->linesize, chromaRows);
        return;
    }
    if (m_ramp) {
        framepattern::DrawRampLuma(m_frame->data[0], m_frame->linesize[0], m_width, m_height);
        framepattern::DrawCornerLuma(m_frame->data[0], m_frame->linesize[0], m_width, m_height, number);
    } else {
        framepattern::DrawLuma(m_frame->data[0], m_frame->linesize[0], m_width, m_height, number);
    }
    // Block and ramp pictures get neutral chroma (128) in both chroma planes, so only luma carries
    // the pattern.
    for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < chromaRows; ++row) {
            std::fill_n(m_frame->data[plane] + row * m_frame->linesize[plane], (m_width + 1) / 2, 128);
        }
    }
}

bool VideoSource::Next(int64_t durationMs, EncodedPacket* out, std::string* error) {
    if (m_greyJpeg) return NextGreyJpeg(durationMs, out, error);
    if (m_keyFrameRef) return NextFromKey(durationMs, out, error);
    // Each pass either returns a ready packet or feeds the encoder one more picture (or the
    // flush), so B-picture delay is absorbed here.
    for (;;) {
        int rc = avcodec_receive_packet(m_ctx, m_packet);
        if (rc == 0) {
            out->data.assign(m_packet->data, m_packet->data + m_packet->size);
            out->key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
            out->number = uint32_t(m_packet->pts);
            out->timeMs = int64_t(m_packet->pts) * 1000 / m_fps;
            if (m_bFrames > 0) {
                // Packets come in decoding order: time them by their decoding time.
                int64_t dts = m_packet->dts == AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
                // With B pictures the first packets can have a negative dts; such packets are
                // timed at 0 ms.
                out->timeMs = dts < 0 ? 0 : dts * 1000 / m_fps;
                size_t size = 0;
                const uint8_t* stats = av_packet_get_side_data(m_packet, AV_PKT_DATA_QUALITY_STATS, &size);
                // Byte 4 of the quality-stats side data is the picture type, which marks B
                // pictures.
                out->bidirectional = stats && size > 4 && stats[4] == AV_PICTURE_TYPE_B;
            }
            av_packet_unref(m_packet);
            return true;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            *error = "encoding failed: " + AvError(rc);
            return false;
        }
        // After the flush, EAGAIN or EOF means the encoder is drained, so the channel is at its
        // end.
        if (m_flushed) return false;
        // Frames are encoded while they start before the end: at 25 fps and 2000 ms that is frames
        // 0 to 49, since frame 50 starts at 2000.
        if (int64_t(m_nextFrame) * 1000 / m_fps >= durationMs) {
            avcodec_send_frame(m_ctx, nullptr);
            m_flushed = true;
            continue;
        }
        if (!Encode(m_nextFrame++, error)) return false;
    }
}

}  // namespace mkrec
