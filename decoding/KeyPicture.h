#pragma once
// Whether a packet of a video stream type starts a key (intra) picture, from its first
// picture header. Used to keep the reference picture of key-frame-reference streams.
#include <cstdint>

bool IsKeyPicture(int streamType, const uint8_t* data, int length);
