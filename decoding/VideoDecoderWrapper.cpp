#include "decoding/VideoDecoderWrapper.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "decoding/AvcodecLoader.h"
#include "decoding/DebugTrace.h"
#include "decoding/KeyPicture.h"
#include "recording/PsFormat.h"

namespace {

// Contexts of the outside library share no decoding state, but its open and close may touch the
// library's own registry; decoders are restarted on the batch workers, so those two calls take turns.
std::mutex g_outsideOpenClose;

// The own core's picture stores hold at most this size; its output buffer is sized for it
// whatever the opened size, so a stream header that names another size cannot overrun it.
constexpr int kDecoreMaxWidth = DECORE_MAX_MB_COLS * 16;
constexpr int kDecoreMaxHeight = DECORE_MAX_MB_ROWS * 16;

AVCodecID CodecFor(uint8_t type) {
    switch (type) {
        case PS_STREAM_JPEG: return AV_CODEC_ID_MJPEG;
        case PS_STREAM_MPEG1:
        case PS_STREAM_MPEG2: return AV_CODEC_ID_MPEG2VIDEO;
        case PS_STREAM_H263: return AV_CODEC_ID_H263;
        case PS_STREAM_MPEG4: return AV_CODEC_ID_MPEG4;
        case PS_STREAM_H264: return AV_CODEC_ID_H264;
        default: return AV_CODEC_ID_NONE;
    }
}

int Fail(int code, const char* text) {
    DebugTrace("%s", text);
    return code;
}

// Where the data of the first picture ends: at the first start code after its VOP start code
// (none can occur inside a picture's data). The own core decodes one picture a call, and a
// packet may hold more.
int32_t FirstPictureEnd(const uint8_t* data, int32_t length) {
    bool inPicture = false;
    for (int32_t i = 0; i + 3 < length; ++i) {
        if (data[i] || data[i + 1] || data[i + 2] != 1) continue;
        if (inPicture) return i;
        inPicture = data[i + 3] == 0xB6;
        i += 3;
    }
    return length;
}

}  // namespace

VideoDecoderWrapper::VideoDecoderWrapper() = default;

VideoDecoderWrapper::~VideoDecoderWrapper() {
    Close();
    av_buffer_unref(&m_packetBuffer);
    av_buffer_pool_uninit(&m_packetPool);
    sws_freeContext(m_sws);
}

bool VideoDecoderWrapper::Open(uint8_t streamType, int32_t width, int32_t height,
                               int32_t threadCount) {
    Close();
    m_streamType = streamType;
    m_width = width;
    m_height = height;
    m_threadCount = threadCount;
    m_pending = 0;
    m_pictureReady = false;
    if (streamType == PS_STREAM_MPEG4 && m_watermarkKey.flags != 0) return OpenDecore();
    if (streamType == PS_STREAM_H264 && GetAvcodecLoader().IsLoaded()) return OpenOutsideLibrary();
    if (streamType >= PS_STREAM_JPEG && streamType <= PS_STREAM_H264) return OpenLibavcodec();
    return false;
}

bool VideoDecoderWrapper::OpenDecore() {
    // The core's per-macroblock stores stop at 720 x 576; it must not be opened beyond that.
    if (m_width <= 0 || m_height <= 0 || m_width > kDecoreMaxWidth || m_height > kDecoreMaxHeight)
        return false;
    std::memset(&m_decoreParams, 0, sizeof m_decoreParams);
    m_decoreParams.streamType = DECORE_STREAM_MPEG4;
    m_decoreParams.width = m_width;
    m_decoreParams.height = m_height;
    m_decoreParams.outputFormat = DECORE_OUTPUT_YV12;
    DecoreMemorySizes sizes{};
    if (decore(1, DECORE_GET_MEMORY_SIZES, &m_decoreParams, &sizes) != DECORE_OK) return false;
    const int32_t all[7] = {sizes.pictureBuffer[0], sizes.pictureBuffer[1], sizes.pictureBuffer[2],
                            sizes.scratchBuffer,    sizes.state,            sizes.tables,
                            sizes.bitReader};
    for (int i = 0; i < 7; ++i) {
        if (all[i] < 0) return false;
        size_t n = size_t(all[i]) ? size_t(all[i]) : 1;
        m_decoreBuffers[i] = i < 4 ? av_malloc(n) : av_mallocz(n);
        if (!m_decoreBuffers[i]) return false;
    }
    m_decoreParams.pictureBuffer[0] = m_decoreBuffers[0];
    m_decoreParams.pictureBuffer[1] = m_decoreBuffers[1];
    m_decoreParams.pictureBuffer[2] = m_decoreBuffers[2];
    m_decoreParams.scratchBuffer = m_decoreBuffers[3];
    m_decoreParams.state = m_decoreBuffers[4];
    m_decoreParams.tables = m_decoreBuffers[5];
    m_decoreParams.bitReader = m_decoreBuffers[6];
    int32_t keyFrameReference = m_keyFrameReference ? 1 : 0;
    if (decore(1, DECORE_INIT, &m_decoreParams, &keyFrameReference) != DECORE_OK) return false;
    // A key the core refuses (an unusable level) leaves its check off: remember it, so the
    // status never reports unchecked pictures as intact.
    m_watermarkKeyUsable =
        decore(1, DECORE_SET_WATERMARK_KEY, &m_decoreParams, &m_watermarkKey) == DECORE_OK;
    int width = m_width > kDecoreMaxWidth ? m_width : kDecoreMaxWidth;
    m_decoreStride = (width + 31) & ~31;
    m_decoreOutput = static_cast<uint8_t*>(
        av_malloc(size_t(m_decoreStride) * size_t(kDecoreMaxHeight) * 3 / 2));
    return m_decoreOutput != nullptr;
}

bool VideoDecoderWrapper::OpenOutsideLibrary() {
    AvcodecLoader& lib = GetAvcodecLoader();
    LegacyCodec* codec = lib.findDecoder(LEGACY_CODEC_ID_H264);
    if (!codec) return false;
    // Two blocks each, as the library's own allocations expect room to grow.
    m_legacyContext = static_cast<LegacyCodecContext*>(av_mallocz(2 * sizeof(LegacyCodecContext)));
    if (!m_legacyContext) return false;
    lib.getContextDefaults(m_legacyContext);
    int opened;
    {
        std::lock_guard<std::mutex> turn(g_outsideOpenClose);
        opened = lib.open(m_legacyContext, codec);
    }
    if (opened < 0) {
        av_freep(&m_legacyContext);
        return false;
    }
    m_legacyFrame = static_cast<LegacyFrame*>(av_mallocz(2 * sizeof(LegacyFrame)));
    if (!m_legacyFrame) {
        std::lock_guard<std::mutex> turn(g_outsideOpenClose);
        lib.close(m_legacyContext);
        av_freep(&m_legacyContext);
        return false;
    }
    lib.getFrameDefaults(m_legacyFrame);
    return true;
}

bool VideoDecoderWrapper::OpenLibavcodec() {
    const AVCodec* decoder = avcodec_find_decoder(CodecFor(m_streamType));
    if (!decoder) return false;
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec) return false;
    if (m_streamType == PS_STREAM_H264) {
        // Slice threads only: frame threads hold pictures back and break the pending count.
        long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        int threads = cpus > 0 ? int(cpus) : 1;
        if (m_threadCount > 0 && m_threadCount < threads) threads = m_threadCount;
        m_codec->thread_count = threads;
        m_codec->thread_type = FF_THREAD_SLICE;
        m_codec->skip_loop_filter = m_deblocking ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    } else {
        m_codec->thread_count = 1;
    }
    if (m_streamType == PS_STREAM_H263 || m_streamType == PS_STREAM_MPEG4) {
        m_codec->width = m_width;
        m_codec->height = m_height;
    }
    // A context that fails to open stays until Close: the wrapper counts as open and
    // Decompress reports that it has no decoder.
    m_codecReady = avcodec_open2(m_codec, decoder, nullptr) >= 0;
    if (!m_codecReady) return false;
    m_frame = av_frame_alloc();
    m_scratch = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_scratch || !m_packet) {
        av_frame_free(&m_frame);
        av_frame_free(&m_scratch);
        av_packet_free(&m_packet);
        return false;
    }
    return true;
}

void VideoDecoderWrapper::FreeLibavcodec() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_frame_free(&m_scratch);
    av_packet_free(&m_packet);
    m_codecReady = false;
    m_hasFrame = false;
    m_draining = false;
    m_keyPacket.clear();
}

void VideoDecoderWrapper::Close() {
    ++m_pictureSerial;
    if (m_decoreOutput || m_decoreBuffers[4]) decore(1, DECORE_RELEASE, nullptr, nullptr);
    for (void*& buffer : m_decoreBuffers) av_freep(&buffer);
    av_freep(&m_decoreOutput);
    m_decoreStride = 0;
    std::memset(&m_decoreParams, 0, sizeof m_decoreParams);

    if (m_legacyContext) {
        AvcodecLoader& lib = GetAvcodecLoader();
        std::lock_guard<std::mutex> turn(g_outsideOpenClose);
        if (lib.close) lib.close(m_legacyContext);
        av_freep(&m_legacyContext);
    }
    av_freep(&m_legacyFrame);

    FreeLibavcodec();
    m_streamType = 0;
    m_width = 0;
    m_height = 0;
    m_pending = 0;
    m_pictureReady = false;
}

const uint8_t* VideoDecoderWrapper::CopyToPacketBuffer(const uint8_t* data, int32_t length) {
    // Decoders read ahead in whole words: the copy ends in zeroed padding. The copies come from
    // a pool, because some decoders keep the previous packet until the next call.
    size_t need = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
    av_buffer_unref(&m_packetBuffer);
    if (!m_packetPool || m_packetPoolSize < need) {
        size_t size = need < 65536 ? 65536 : need;
        if (size < 2 * m_packetPoolSize) size = 2 * m_packetPoolSize;
        // Buffers still held by a decoder stay valid until it lets them go.
        av_buffer_pool_uninit(&m_packetPool);
        m_packetPool = av_buffer_pool_init(size, av_buffer_alloc);
        m_packetPoolSize = m_packetPool ? size : 0;
        if (!m_packetPool) return nullptr;
    }
    m_packetBuffer = av_buffer_pool_get(m_packetPool);
    if (!m_packetBuffer) return nullptr;
    std::memcpy(m_packetBuffer->data, data, size_t(length));
    std::memset(m_packetBuffer->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return m_packetBuffer->data;
}

int VideoDecoderWrapper::Decompress(int* gotPicture, const uint8_t* data, int32_t length) {
    if (!gotPicture || length < 0 || (!data && length > 0))
        return Fail(VDW_BAD_ARGUMENT, "got picture pointer is NULL or buffer size is negative!");
    *gotPicture = 0;
    if (m_pending == 0 && length == 0)
        return Fail(VDW_NOTHING_PENDING, "first frame and buffer pointer is NULL!");
    if (m_streamType == PS_STREAM_MPEG4 && data && length > 2 &&
        !(data[0] == 0 && data[1] == 0 && data[2] == 1))
        return Fail(VDW_NO_START_CODE, "decompress buffer does not start with 0x000001!");
    const int result = m_decoreOutput    ? DecompressDecore(gotPicture, data, length)
                       : m_legacyContext ? DecompressOutside(gotPicture, data, length)
                                         : DecompressLibavcodec(gotPicture, data, length);
    // Also a call that fails may have taken a waiting picture first: any call counts.
    ++m_pictureSerial;
    return result;
}

int VideoDecoderWrapper::DecompressDecore(int* gotPicture, const uint8_t* data, int32_t length) {
    if (length == 0) return Fail(VDW_UNSUPPORTED, "decore does not support zero length frames!");
    const uint8_t* copy = CopyToPacketBuffer(data, length);
    if (!copy) return VDW_BAD_ARGUMENT;
    DecoreFrame frame{};
    frame.outputBuffer = m_decoreOutput;
    frame.bitstream = copy;
    frame.length = length;
    frame.renderFlag = 1;
    frame.outputStride = m_decoreStride;
    int32_t result = decore(1, DECORE_DECODE, &frame, &m_decoreParams);
    if (result != DECORE_OK) return -result;
    // The core hands each picture out one call late.
    if (m_pending != 0) {
        *gotPicture = 1;
        m_pictureReady = true;
    }
    m_pending = 1;
    return FirstPictureEnd(data, length);
}

int VideoDecoderWrapper::DecompressOutside(int* gotPicture, const uint8_t* data, int32_t length) {
    AvcodecLoader& lib = GetAvcodecLoader();
    if (!lib.decodeVideo) return Fail(VDW_NO_DECODER, "decompress has no decoder!");
    const uint8_t* copy = nullptr;
    if (length > 0) {
        copy = CopyToPacketBuffer(data, length);
        if (!copy) return AVERROR(ENOMEM);
    }
    int result = lib.decodeVideo(m_legacyContext, m_legacyFrame, gotPicture, copy, length);
    // Count pictures held back for reordering, so that they can be asked for at the end.
    if (length == 0) {
        if (m_pending > 0) --m_pending;
        if (!*gotPicture) m_pending = 0;
    } else if (result >= 0 && !*gotPicture) {
        ++m_pending;
    }
    return result;
}

int VideoDecoderWrapper::SendAndReceive(const uint8_t* data, int32_t length, bool* got) {
    *got = false;
    const uint8_t* copy = CopyToPacketBuffer(data, length);
    if (!copy) return AVERROR(ENOMEM);
    m_packet->data = m_packetBuffer->data;
    m_packet->size = length;
    m_packet->buf = m_packetBuffer;  // the packet takes the reference
    m_packetBuffer = nullptr;
    int ret = avcodec_send_packet(m_codec, m_packet);
    if (ret == AVERROR(EAGAIN)) {
        // A picture is still waiting: take it first, then the data.
        if (avcodec_receive_frame(m_codec, m_scratch) == 0) {
            av_frame_unref(m_frame);
            av_frame_move_ref(m_frame, m_scratch);
            *got = true;
        }
        ret = avcodec_send_packet(m_codec, m_packet);
    }
    av_packet_unref(m_packet);
    if (ret < 0) return ret;
    if (*got) return 0;
    ret = avcodec_receive_frame(m_codec, m_scratch);
    if (ret == 0) {
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_scratch);
        *got = true;
        return 0;
    }
    return (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) ? 0 : ret;
}

int VideoDecoderWrapper::DecompressLibavcodec(int* gotPicture, const uint8_t* data,
                                              int32_t length) {
    if (!m_codecReady || !m_frame) return Fail(VDW_NO_DECODER, "decompress has no decoder!");
    if (length == 0) {
        if (!m_draining) {
            avcodec_send_packet(m_codec, nullptr);
            m_draining = true;
        }
        int ret = avcodec_receive_frame(m_codec, m_scratch);
        if (ret == 0) {
            av_frame_unref(m_frame);
            av_frame_move_ref(m_frame, m_scratch);
            m_hasFrame = true;
            *gotPicture = 1;
            if (m_pending > 0) --m_pending;
        } else {
            m_pending = 0;  // nothing is left inside the decoder
        }
        return 0;
    }
    if (m_draining) {
        avcodec_flush_buffers(m_codec);
        m_draining = false;
        m_pending = 0;
    }
    bool got = false;
    if (m_keyFrameReference && m_streamType != PS_STREAM_JPEG) {
        bool key = IsKeyPicture(m_streamType, data, length);
        if (key) m_keyPacket.assign(data, data + length);
        if (key || !m_keyPacket.empty()) return DecompressFromKey(gotPicture, data, length, key);
    }
    int ret = SendAndReceive(data, length, &got);
    if (ret < 0) return ret;
    if (got) {
        m_hasFrame = true;
        *gotPicture = 1;
    } else if (m_streamType != PS_STREAM_JPEG) {
        // libavcodec holds back at most its reorder delay; a packet it dropped (damaged, or
        // missing its references) must not count as a picture still to come.
        if (m_pending < m_codec->has_b_frames) ++m_pending;
    }
    return length;
}

// Every P picture refers to the preceding key picture: each picture is decoded on its own from
// the key picture, and drained at once so that a decoder's reordering delay does not hold it.
int VideoDecoderWrapper::DecompressFromKey(int* gotPicture, const uint8_t* data, int32_t length,
                                           bool isKey) {
    avcodec_flush_buffers(m_codec);
    m_pending = 0;
    bool got = false;
    if (!isKey) {
        int ret = SendAndReceive(m_keyPacket.data(), int32_t(m_keyPacket.size()), &got);
        if (ret < 0) return ret;
    }
    int ret = SendAndReceive(data, length, &got);
    if (ret < 0) return ret;
    avcodec_send_packet(m_codec, nullptr);
    while (avcodec_receive_frame(m_codec, m_scratch) == 0) {
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_scratch);
        got = true;
    }
    avcodec_flush_buffers(m_codec);
    if (got) {
        m_hasFrame = true;
        *gotPicture = 1;
    }
    return length;
}

int VideoDecoderWrapper::SetWatermarkKey(uint8_t flags, uint8_t level, const uint8_t key[16]) {
    m_watermarkKey.flags = flags;
    m_watermarkKey.level = level;
    for (int i = 0; i < 16; ++i) m_watermarkKey.key[i] = key ? key[i] : 0;
    return 0;
}

int VideoDecoderWrapper::GetWatermarkStatus(int* frame, int* macroblock) {
    if (m_watermarkKey.flags == 0) return WATERMARK_NO_KEY;
    if (m_streamType != PS_STREAM_MPEG4) return WATERMARK_NOT_MPEG4;
    if (!m_decoreOutput || !m_watermarkKeyUsable) return WATERMARK_NO_KEY;
    int32_t counter = 0, index = 0;
    int32_t result = decore(1, DECORE_GET_WATERMARK_STATUS, &counter, &index);
    if (frame) *frame = counter;
    if (macroblock) *macroblock = index;
    return result == DECORE_WATERMARK_TAMPERED ? WATERMARK_TAMPERED : WATERMARK_INTACT;
}

int VideoDecoderWrapper::GetWatermarkComparisons() {
    int32_t comparisons = 0;
    if (!m_decoreOutput || !m_watermarkKeyUsable ||
        decore(1, DECORE_GET_WATERMARK_COMPARISONS, &comparisons, nullptr) != DECORE_OK)
        return 0;
    return comparisons;
}

bool VideoDecoderWrapper::IsOpen() const {
    return m_decoreOutput || m_codec || m_legacyContext;
}

bool VideoDecoderWrapper::HasPicture() const {
    if (m_decoreOutput) return m_pictureReady;
    if (m_legacyContext) return m_legacyFrame && m_legacyFrame->pictType != 0;
    return m_hasFrame;
}

void VideoDecoderWrapper::GetDecodedSize(int* width, int* height) const {
    *width = m_width;
    *height = m_height;
    if (m_decoreOutput) return;
    if (m_legacyContext) {
        if (m_legacyContext->width > 0 && m_legacyContext->height > 0) {
            *width = m_legacyContext->width;
            *height = m_legacyContext->height;
        }
        return;
    }
    if (m_hasFrame) {
        *width = m_frame->width;
        *height = m_frame->height;
    }
}

int VideoDecoderWrapper::GetWidth() const {
    int w, h;
    GetDecodedSize(&w, &h);
    return w;
}

int VideoDecoderWrapper::GetHeight() const {
    int w, h;
    GetDecodedSize(&w, &h);
    return h;
}

void VideoDecoderWrapper::SetDeblocking(bool on) {
    m_deblocking = on;
    if (m_codec && m_streamType == PS_STREAM_H264)
        m_codec->skip_loop_filter = on ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}
