#pragma once
// A synthetic camera picture: a detailed scene that the camera pans across, objects moving
// through it and fresh sensor noise in every picture, so that encoders and decoders work about
// as hard as on real camera pictures. The same seed, size and frame number give the same
// picture. The frame-number pattern goes into the bottom right corner (FramePattern.h).
#include <cstdint>
#include <vector>

namespace mkrec {

class CameraScene {
public:
    CameraScene(int width, int height, uint32_t seed);
    // Fills 8-bit planes: luma width x height, chroma ((width + 1) / 2) x chromaRows, where
    // chromaRows is height (4:2:2) or (height + 1) / 2 (4:2:0).
    void Draw(uint32_t frame, uint8_t* const planes[3], const int strides[3], int chromaRows) const;

private:
    struct Object {
        int x0, y, w, h;     // start position and size
        int speedQ;          // quarter pixels per frame, sign = direction
        uint8_t luma, u, v;  // base shade and colour
        int stripe;          // stripe width of its texture
    };
    int m_width, m_height, m_pad;
    int m_texWidth, m_texHeight;
    uint32_t m_seed;
    std::vector<uint8_t> m_luma;  // scene texture, m_texWidth x m_texHeight
    std::vector<uint8_t> m_u, m_v;  // at half resolution in both directions
    std::vector<Object> m_objects;
};

}  // namespace mkrec
