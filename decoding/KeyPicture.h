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

PictureCoding CodingOfPicture(int streamType, const uint8_t* data, int length);
PictureKind KindOfPicture(int streamType, const uint8_t* data, int length);
bool IsKeyPicture(int streamType, const uint8_t* data, int length);
