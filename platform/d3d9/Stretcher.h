#pragma once
// Converts and scales one surface's pictures into 32-bit B,G,R,A rows with libswscale, keeping
// its scalers between calls. A YUV picture that changes size is scaled in its own planar form
// first and converted afterwards: libswscale converts unscaled YUV to RGB with its vector code,
// while scaling straight into RGB runs its plain C output stage at about twice the cost.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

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
    bool EnsureIntermediate(AVPixelFormat format, int width, int height);

    Stage m_direct;
    Stage m_scale;
    Stage m_convert;
    uint8_t* m_intermediate = nullptr;
    size_t m_intermediateBytes = 0;
    uint8_t* m_planes[4] = {};
    int m_pitches[4] = {};
};

}  // namespace d3d9
