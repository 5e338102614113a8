#pragma once
// Whether a packet of a video stream type starts a key (intra) picture, from its first
// picture header. Used to keep the reference picture of key-frame-reference streams, and to
// restart decoding only where a picture needs no earlier one (an index's key flags may lie).
#include <cstdint>

enum class PictureKind {
    KEY,      // a key picture: decoding can start here
    NOT_KEY,  // its picture header names a predicted picture
    UNKNOWN,  // no picture header found, or a stream type without one
};

// How a packet's first picture is coded, by its picture header.
enum class PictureCoding {
    INTRA,
    PREDICTED,
    BIDIRECTIONAL,  // a B picture: shown before the later picture it refers to
    UNKNOWN,
};

// What a packet holds of a picture, by its start codes: writers put a picture's slices in
// packets of their own, or its parameter sets in one before it.
enum class PacketRole {
    PICTURE_START,  // the start of a picture (its header or first slice)
    CONTINUATION,   // more of a picture begun before (a slice after the first)
    HEADERS,        // stream headers alone (parameter sets, VOL, sequence header), no picture
    UNKNOWN,
};

// The video stream type (PS_STREAM_JPEG to PS_STREAM_H264) a packet's bitstream is of, told by
// its start codes and headers; 0 when it cannot be told. For packets whose stream map does not
// say.
uint8_t VideoStreamTypeOfPacket(const uint8_t* data, int length);

PictureCoding CodingOfPicture(int streamType, const uint8_t* data, int length);
PacketRole RoleOfPacket(int streamType, const uint8_t* data, int length);
PictureKind KindOfPicture(int streamType, const uint8_t* data, int length);
bool IsKeyPicture(int streamType, const uint8_t* data, int length);
