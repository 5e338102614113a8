#pragma once
// The vertical (1 2 1) / 4 blend of a picture's two fields, at the picture's own size: each row
// becomes (above + 2 x row + below + 2) / 4, the edge rows taking themselves for the missing
// neighbour. The same pixels as libswscale's bilinear scaler with the blend folded in, at a
// fraction of its cost (it runs a horizontal and a vertical pass where nothing is scaled).
#include <cstdint>

// One plane of width x height samples; source and destination must not overlap.
void BlendFields(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                 int height);
