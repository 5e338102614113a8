// Key-frame-reference recordings: every P picture is predicted from the preceding key picture,
// not from the picture before it. A fresh encoder codes the key picture and then the wanted
// one, and only the second packet is kept; the key packet is the same every time.
#include "tools/mkrecording/Sources.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mkrec {

bool VideoSource::EncodeAfterKey(uint32_t key, uint32_t number, EncodedPacket* out, std::string* error) {
    VideoSource pair;
    pair.m_camera = m_camera;
    pair.m_scene = m_scene;
    pair.m_ramp = m_ramp;
    if (!pair.Open(m_codec, m_width, m_height, m_fps, 1 << 20, error)) return false;
    std::vector<std::vector<uint8_t>> packets;
    if (!pair.Encode(key, error)) return false;
    if (number != key && !pair.Encode(number, error)) return false;
    avcodec_send_frame(pair.m_ctx, nullptr);
    while (avcodec_receive_packet(pair.m_ctx, pair.m_packet) == 0) {
        packets.emplace_back(pair.m_packet->data, pair.m_packet->data + pair.m_packet->size);
        av_packet_unref(pair.m_packet);
    }
    size_t want = number == key ? 1 : 2;
    if (packets.size() != want) {
        *error = "key-frame reference: the encoder gave " + std::to_string(packets.size()) + " packets";
        return false;
    }
    if (number == key) {
        m_keyData = packets[0];
    } else if (packets[0] != m_keyData) {
        *error = "key-frame reference: the " + m_codec + " encoder does not repeat its key picture";
        return false;
    }
    out->data = packets.back();
    out->key = number == key;
    out->bidirectional = false;
    out->number = number;
    out->timeMs = int64_t(number) * 1000 / m_fps;
    return true;
}

bool VideoSource::NextFromKey(int64_t durationMs, EncodedPacket* out, std::string* error) {
    uint32_t number = m_nextFrame;
    if (int64_t(number) * 1000 / m_fps >= durationMs) return false;
    ++m_nextFrame;
    uint32_t key = number - number % uint32_t(m_gop > 0 ? m_gop : 1);
    return EncodeAfterKey(key, number, out, error);
}

}  // namespace mkrec
