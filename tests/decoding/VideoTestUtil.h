#pragma once
// Elementary video streams made with the ffmpeg command line, split into pictures with
// libavcodec's parsers, and the pictures a wrapper delivers, flattened plane by plane.
#include <string>
#include <vector>

#include "decoding/VideoDecoderWrapper.h"

namespace decodingtest {

using Packets = std::vector<std::vector<uint8_t>>;

// Splits an elementary stream of a recording stream type into one packet per picture.
Packets SplitStream(int streamType, const std::vector<uint8_t>& stream);

// The planes of a picture, row by row without padding.
std::vector<uint8_t> FlattenPicture(const PictureFrame& picture);

// Feeds every packet, then asks for the pictures still held; returns each delivered picture
// flattened. *errors counts negative results.
std::vector<std::vector<uint8_t>> DecodeAll(VideoDecoderWrapper& w, const Packets& packets,
                                            int* errors = nullptr);

// Splits ffmpeg's raw output of a picture size and pixel format into pictures.
std::vector<std::vector<uint8_t>> SplitRaw(const std::vector<uint8_t>& raw, int width,
                                           int height, int format);

}  // namespace decodingtest
