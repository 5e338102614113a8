#pragma once
// Converts and scales one surface's pictures into 32-bit B,G,R,A rows, keeping its scalers
// between calls, and writes nothing outside the destination's rows. A 4:2:0 picture goes
// through the one-pass scaler where that serves the sizes, as the software renderer's pictures
// do, and through libswscale's own bilinear conversion otherwise, again as theirs do. Other YUV
// pictures that change size are scaled by libswscale in their own planar form first and
// converted afterwards: libswscale converts unscaled YUV to RGB with its vector code, while
// scaling straight into RGB runs its plain C output stage at about twice the cost.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/scaler/BgrScaler.h"

struct SwsContext;

namespace d3d9 {

class Stretcher {
public:
    Stretcher() = default;
    ~Stretcher();
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // planes/pitches: the source part's first row of each plane. False when the scaler cannot
    // be made or did not write every row.
    bool Stretch(AVPixelFormat format, const uint8_t* const planes[4], const int pitches[4], int width, int height,
                 uint8_t* destination, int destinationPitch, int destinationWidth, int destinationHeight);

private:
    struct Stage {
        SwsContext* context = nullptr;
        int key[5] = {};
    };
    // A scaler from (w, h, from) to (dw, dh, to), built anew only when one of them changes.
    static SwsContext* Prepare(Stage& stage, int width, int height, AVPixelFormat from, int destinationWidth,
                               int destinationHeight, AVPixelFormat to);
    // Room for a picture of the format and size, each row with space to spare after it:
    // libswscale's vector code writes whole vectors past a row's end.
    static bool Allocate(std::vector<uint8_t>& memory, AVPixelFormat format, int width, int height,
                         uint8_t* planes[4], int pitches[4]);

    BgrScaler m_onePass;
    Stage m_direct;
    Stage m_scale;
    Stage m_convert;
    std::vector<uint8_t> m_intermediate;
    std::vector<uint8_t> m_rows;  // the converted picture, before it is copied into place
};

}  // namespace d3d9
