/*
 * Splits encoded elementary streams into one packet per picture with libavcodec's parsers, runs
 * packets through a VideoDecoderWrapper, and flattens each delivered picture into its planes'
 * bytes with no row padding. SplitRaw cuts ffmpeg's raw output into pictures of the same flattened
 * layout, so the two lists can be compared picture by picture. DecodeAll relies on FlattenPicture;
 * SplitStream and SplitRaw stand alone.
 */
#include "VideoTestUtil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "recording/PsFormat.h"

namespace decodingtest {

Packets SplitStream(int streamType, const std::vector<uint8_t>& stream) {
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (streamType) {
        case PS_STREAM_JPEG: id = AV_CODEC_ID_MJPEG; break;
        case PS_STREAM_MPEG1: id = AV_CODEC_ID_MPEG1VIDEO; break;
        case PS_STREAM_MPEG2: id = AV_CODEC_ID_MPEG2VIDEO; break;
        case PS_STREAM_H263: id = AV_CODEC_ID_H263; break;
        case PS_STREAM_MPEG4: id = AV_CODEC_ID_MPEG4; break;
        case PS_STREAM_H264: id = AV_CODEC_ID_H264; break;
        // A stream type outside this list gives an empty packet list rather than an error.
        default: return {};
    }
    Packets packets;
    AVCodecParserContext* parser = av_parser_init(id);
    const AVCodec* codec = avcodec_find_decoder(id);
    // av_parser_parse2 takes a codec context even though nothing is decoded here.
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    std::vector<uint8_t> padded(stream);
    // libavcodec may read up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the input, so the copy
    // carries that many zero bytes after the real data.
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* data = padded.data();
    int left = int(stream.size());
    while (true) {
        uint8_t* out = nullptr;
        int outSize = 0;
        // Once all input is consumed, null data with size 0 asks the parser to flush the picture
        // it still buffers.
        int used = av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? data : nullptr, left,
                                    AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // The range constructor copies the bytes, so packets stay valid after the parser's buffer
        // is reused or closed.
        if (outSize > 0) packets.emplace_back(out, out + outSize);
        if (left <= 0) {
            // In the flush phase, the loop ends at the first call that returns no packet.
            if (outSize <= 0) break;
            continue;
        }
        data += used;
        left -= used;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return packets;
}

std::vector<uint8_t> FlattenPicture(const PictureFrame& p) {
    std::vector<uint8_t> out;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(p.format));
    if (!d) return out;
    int lineBytes[4];
    // These line sizes are the unpadded bytes per row, for example 176 for the luma of a 176-wide
    // 8-bit picture; p.linesize may be larger, and only these bytes are copied.
    av_image_fill_linesizes(lineBytes, AVPixelFormat(p.format), p.width);
    // The plane loop stops at the first null plane pointer.
    for (int i = 0; i < 4 && p.data[i]; ++i) {
        // Planes 1 and 2 are chroma with rounded-up subsampled height: a height of 145 with
        // log2_chroma_h 1 gives 73 rows.
        int rows = (i == 1 || i == 2) ? AV_CEIL_RSHIFT(p.height, d->log2_chroma_h) : p.height;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row = p.data[i] + r * p.linesize[i];
            out.insert(out.end(), row, row + lineBytes[i]);
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> DecodeAll(VideoDecoderWrapper& w, const Packets& packets,
                                            int* errors) {
    std::vector<std::vector<uint8_t>> pictures;
    if (errors) *errors = 0;
    // A picture is taken only when the call reports one and the wrapper then hands it out.
    auto take = [&](int got) {
        PictureFrame p;
        if (got && w.GetSourcePicture(&p)) pictures.push_back(FlattenPicture(p));
    };
    for (const auto& packet : packets) {
        int got = 0;
        int r = w.Decompress(&got, packet.data(), int32_t(packet.size()));
        if (r < 0 && errors) ++*errors;
        take(got);
    }
    // This drains held pictures by calling with no input, capped at 64 calls so a count that never
    // drops cannot hang the test. Results of these calls are not counted in *errors.
    for (int guard = 0; w.GetPending() > 0 && guard < 64; ++guard) {
        int got = 0;
        w.Decompress(&got, nullptr, 0);
        take(got);
    }
    return pictures;
}

std::vector<std::vector<uint8_t>> SplitRaw(const std::vector<uint8_t>& raw, int width, int height,
                                           int format) {
    std::vector<std::vector<uint8_t>> pictures;
    // An alignment of 1 gives the packed size, for example 176x144 yuv420p gives 38016 bytes; a
    // size of 0 or an error yields no pictures.
    int size = av_image_get_buffer_size(AVPixelFormat(format), width, height, 1);
    if (size <= 0) return pictures;
    // A trailing partial picture is dropped.
    for (size_t at = 0; at + size_t(size) <= raw.size(); at += size_t(size))
        pictures.emplace_back(raw.begin() + long(at), raw.begin() + long(at) + size);
    return pictures;
}

}  // namespace decodingtest
