// Grey Motion JPEG, as night and black-and-white cameras write it: one component, baseline,
// coded by libjpeg (libavcodec's JPEG encoder codes colour only).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "tools/mkrecording/Sources.h"

extern "C" {
#include <jpeglib.h>
#include <libavutil/frame.h>
}

namespace mkrec {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorExit*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

}  // namespace

bool VideoSource::OpenGreyJpeg(std::string* error) {
    m_greyJpeg = true;
    m_keyFrameRef = false;
    m_bFrames = 0;
    if (m_camera && !m_scene) m_scene = std::make_shared<CameraScene>(m_width, m_height, m_cameraSeed);
    // The pictures are drawn as for the colour codecs; only their luma is coded.
    m_frame = av_frame_alloc();
    if (!m_frame) {
        *error = "out of memory";
        return false;
    }
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_width;
    m_frame->height = m_height;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool VideoSource::NextGreyJpeg(int64_t durationMs, EncodedPacket* out, std::string* error) {
    const uint32_t number = m_nextFrame;
    if (int64_t(number) * 1000 / m_fps >= durationMs) return false;
    ++m_nextFrame;
    Draw(number);

    jpeg_compress_struct info{};
    ErrorExit errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnError;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(bytes);
        *error = std::string("grey JPEG: ") + errors.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = JDIMENSION(m_width);
    info.image_height = JDIMENSION(m_height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    // A recorder's high quality; fixed, so the output is the same for the same options.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = m_frame->data[0] + size_t(info.next_scanline) * m_frame->linesize[0];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->data.assign(bytes, bytes + size);
    std::free(bytes);
    out->key = true;
    out->bidirectional = false;
    out->number = number;
    out->timeMs = int64_t(number) * 1000 / m_fps;
    return true;
}

}  // namespace mkrec
