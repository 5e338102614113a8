// What a packet holds of a picture, and the codec it is of, told by its start codes.
#include <gtest/gtest.h>

#include <vector>

#include "decoding/KeyPicture.h"
#include "recording/PsFormat.h"

TEST(PacketRole, StartCodesTellPicturesTheirPiecesHeadersAndCodec) {
    using B = std::vector<uint8_t>;
    // Each case gives what the stream map declares, the packet bytes, the role expected, and the
    // codec expected from the bytes alone.
    struct Case {
        const char* what;
        int type;  // as the stream map says
        B bytes;
        // Whether the packet starts a picture, continues one, holds only headers, or cannot be
        // told.
        PacketRole role;
        uint8_t told;  // the codec the bitstream alone tells, 0: none
    } cases[] = {
        {"H.264 parameter sets", PS_STREAM_H264, {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80},
         PacketRole::HEADERS, PS_STREAM_H264},
        {"H.264 parameter sets and a key picture's first slice", PS_STREAM_H264,
         {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}, PacketRole::PICTURE_START, PS_STREAM_H264},
        {"H.264 a slice from macroblock 1 on", PS_STREAM_H264, {0, 0, 0, 1, 0x41, 0x40, 0x9A, 0x00}, PacketRole::CONTINUATION,
         PS_STREAM_H264},
        {"H.264 an access unit delimiter", PS_STREAM_H264, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x40},
         PacketRole::PICTURE_START, PS_STREAM_H264},
        {"H.264 without a start code", PS_STREAM_H264, {0x12, 0x34, 0x56, 0x78}, PacketRole::UNKNOWN, 0},
        {"MPEG-4 sequence, object and VOL", PS_STREAM_MPEG4,
         {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0xC8}, PacketRole::HEADERS,
         PS_STREAM_MPEG4},
        {"MPEG-4 VOL and a VOP", PS_STREAM_MPEG4, {0, 0, 1, 0x20, 0x08, 0xC8, 0, 0, 1, 0xB6, 0x10, 0x60},
         PacketRole::PICTURE_START, PS_STREAM_MPEG4},
        {"MPEG-4 the rest of a VOP after a resync marker", PS_STREAM_MPEG4, {0x12, 0x00, 0x81, 0x23, 0x45},
         PacketRole::CONTINUATION, 0},
        {"MPEG-2 sequence header", PS_STREAM_MPEG2, {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13}, PacketRole::HEADERS,
         PS_STREAM_MPEG2},
        {"MPEG-2 sequence header, GOP and picture", PS_STREAM_MPEG2,
         {0, 0, 1, 0xB3, 0x0B, 0, 0, 1, 0xB8, 0x00, 0, 0, 1, 0x00, 0x00, 0x0F}, PacketRole::PICTURE_START, PS_STREAM_MPEG2},
        {"MPEG-2 slices alone", PS_STREAM_MPEG2, {0, 0, 1, 0x05, 0x12, 0x34}, PacketRole::CONTINUATION, 0},
        {"H.263 picture", PS_STREAM_H263, {0x00, 0x00, 0x80, 0x02, 0x0A, 0x0C, 0x00}, PacketRole::PICTURE_START,
         PS_STREAM_H263},
        {"JPEG a picture", PS_STREAM_JPEG, {0xFF, 0xD8, 0xFF, 0xE0}, PacketRole::PICTURE_START, PS_STREAM_JPEG},
        {"JPEG the rest of one", PS_STREAM_JPEG, {0x12, 0x34, 0xFF, 0xD9}, PacketRole::CONTINUATION, 0},
        {"a stream type without pictures", PS_STREAM_PCM, {0xFF, 0xD8}, PacketRole::UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        // The role is judged with the declared type, so JPEG markers in a PCM stream still give
        // UNKNOWN.
        EXPECT_EQ(int(RoleOfPacket(c.type, c.bytes.data(), int(c.bytes.size()))), int(c.role)) << c.what;
        // By the bytes alone, a tail without a start code, or MPEG-2 slices on their own, name no
        // codec and give 0. In H.264 the byte after the slice header decides the role: 0x40 begins
        // with the Exp-Golomb bits 010, which is macroblock 1, so the packet is a continuation.
        // 0x88 begins with 1, which is macroblock 0, so the table expects a picture start.
        EXPECT_EQ(VideoStreamTypeOfPacket(c.bytes.data(), int(c.bytes.size())), c.told) << c.what;
    }
}
