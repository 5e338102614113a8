/*
 * Builds a deterministic synthetic camera scene from a seed and renders one 8-bit YUV picture per
 * frame number from it. The constructor fills a padded luma texture with layered value noise and
 * textured rectangles, fills a half-resolution chroma texture and derives a list of moving
 * objects, all from Hash of the seed. Draw then reads a window that pans sinusoidally through the
 * padded texture and lays the wrapped-around objects over it. It darkens the top rows, adds
 * per-frame noise and finally stamps the corner frame pattern with neutral chroma.
 */
#include "tools/mkrecording/CameraScene.h"

#include <algorithm>
#include <cmath>

#include "tools/mkrecording/FramePattern.h"

namespace mkrec {

namespace {

// Mixes three words into one well-spread 32-bit value; every random choice in the scene comes from
// it, so equal inputs always give equal pictures.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Smoothly interpolated lattice noise in [0, 1) with lattice spacing `cell`.
float ValueNoise(uint32_t seed, int x, int y, int cell) {
    // x and y are never negative here, so the division gives the lattice cell and fx, fy the
    // position inside it, in [0, 1).
    const int gx = x / cell, gy = y / cell;
    const float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
    // The top 24 hash bits divided by 2^24 give a lattice value in [0, 1).
    auto at = [&](int i, int j) { return float(Hash(seed, uint32_t(gx + i), uint32_t(gy + j)) >> 8) / 16777216.0f; };
    // Smoothstep weights have zero slope at lattice points, so neighbouring cells join without
    // visible creases.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

// Clamping happens in int before narrowing, so out-of-range sums saturate instead of wrapping.
uint8_t Clamp(int v, int lo, int hi) { return uint8_t(std::min(hi, std::max(lo, v))); }

}  // namespace

CameraScene::CameraScene(int width, int height, uint32_t seed)
    : m_width(width), m_height(height), m_pad(std::max(16, width / 24)), m_seed(seed) {
    m_texWidth = width + 2 * m_pad;
    m_texHeight = height + 2 * m_pad;
    m_luma.resize(size_t(m_texWidth) * size_t(m_texHeight));
    // Widens the broad octaves and windows for larger pictures: 176 gives 1, 704 gives 4.
    const int scale = std::max(1, width / 176);
    // Octaves from broad shading down to two-pixel grain (foliage, gravel, fabric).
    const struct {
        int cell;
        float amplitude;
    } octaves[] = {{64 * scale, 70}, {16 * scale, 40}, {8, 26}, {4, 20}, {2, 16}};
    for (int y = 0; y < m_texHeight; ++y) {
        for (int x = 0; x < m_texWidth; ++x) {
            float v = 40;
            int o = 0;
            // Each octave uses seed + o, so octaves are independent; the amplitudes sum to 172, so
            // v stays below 212 before the clamp.
            for (const auto& oct : octaves) v += oct.amplitude * ValueNoise(seed + uint32_t(o++), x, y, oct.cell);
            m_luma[size_t(y) * size_t(m_texWidth) + size_t(x)] = Clamp(int(v), 16, 235);
        }
    }
    // Buildings and walls: flat-ish rectangles with sharp edges and a grid of windows.
    const int rects = 6 + int(Hash(seed, 1, 0) % 5);
    for (int r = 0; r < rects; ++r) {
        const uint32_t h = Hash(seed, 2, uint32_t(r));
        // Width lies in [texWidth / 8, texWidth / 8 + texWidth / 4), so texWidth - rw stays
        // positive and the rectangle fits inside the texture.
        const int rw = m_texWidth / 8 + int(h % uint32_t(m_texWidth / 4));
        const int rh = m_texHeight / 8 + int((h >> 8) % uint32_t(m_texHeight / 4));
        const int rx = int(Hash(seed, 3, uint32_t(r)) % uint32_t(m_texWidth - rw));
        const int ry = int(Hash(seed, 4, uint32_t(r)) % uint32_t(m_texHeight - rh));
        const int shade = 50 + int((h >> 16) % 110);
        const int window = 6 * scale + int((h >> 24) % 6);
        for (int y = ry; y < ry + rh; ++y) {
            for (int x = rx; x < rx + rw; ++x) {
                uint8_t& p = m_luma[size_t(y) * size_t(m_texWidth) + size_t(x)];
                // Pixels past the first third of each window cell in both directions form the
                // lighter panes.
                const bool pane = (x - rx) % window > window / 3 && (y - ry) % window > window / 3;
                // Three quarters of the flat shade plus a quarter of the noise keeps some texture
                // on the walls.
                p = Clamp((shade * 3 + p) / 4 + (pane ? 28 : 0), 16, 235);
            }
        }
    }
    const int cw = (m_texWidth + 1) / 2, chh = (m_texHeight + 1) / 2;
    m_u.resize(size_t(cw) * size_t(chh));
    m_v.resize(m_u.size());
    for (int y = 0; y < chh; ++y) {
        for (int x = 0; x < cw; ++x) {
            const size_t i = size_t(y) * size_t(cw) + size_t(x);
            m_u[i] = Clamp(110 + int(30 * ValueNoise(seed + 10, x, y, 24 * scale)), 16, 240);
            m_v[i] = Clamp(114 + int(26 * ValueNoise(seed + 11, x, y, 32 * scale)), 16, 240);
        }
    }
    const int objects = 3 + int(Hash(seed, 5, 0) % 3);
    for (int k = 0; k < objects; ++k) {
        const uint32_t h = Hash(seed, 6, uint32_t(k));
        Object ob{};
        ob.w = width / 10 + int(h % uint32_t(width / 6));
        ob.h = height / 10 + int((h >> 8) % uint32_t(height / 5));
        // Objects keep to the middle three fifths of the picture height; max(1, ...) avoids a
        // modulo by zero when an object is that tall.
        ob.y = height / 5 + int((h >> 16) % uint32_t(std::max(1, height * 3 / 5 - ob.h)));
        ob.x0 = int(Hash(seed, 7, uint32_t(k)) % uint32_t(width));
        // Speed is 2 to 15 quarter pixels per frame, with the sign taken from bit 30.
        ob.speedQ = (2 + int((h >> 24) % 14)) * ((h >> 30) & 1 ? 1 : -1);
        const uint32_t c = Hash(seed, 8, uint32_t(k));
        ob.luma = uint8_t(40 + c % 150);
        ob.u = uint8_t(60 + (c >> 8) % 140);
        ob.v = uint8_t(60 + (c >> 16) % 140);
        ob.stripe = 2 + int((c >> 24) % 7);
        m_objects.push_back(ob);
    }
}

void CameraScene::Draw(uint32_t frame, uint8_t* const planes[3], const int strides[3], int chromaRows) const {
    const double t = double(frame);
    // The pan offset swings between 0.1 and 1.9 pads with a period of 230 frames (310 vertically).
    const int ox = m_pad + int(std::lround(m_pad * 0.9 * std::sin(t * 2 * M_PI / 230.0)));
    const int oy = m_pad + int(std::lround(m_pad * 0.5 * std::sin(t * 2 * M_PI / 310.0)));
    const int cw = (m_width + 1) / 2, texCw = (m_texWidth + 1) / 2;
    // chromaRows equal to height means one chroma row per luma row (4:2:2); otherwise each chroma
    // row stands for two luma rows.
    const int chromaStep = chromaRows >= m_height ? 1 : 2;
    // Where each object is in this picture: it crosses the picture and comes back round.
    struct Placed {
        int x;
        const Object* o;
    };
    std::vector<Placed> placed;
    for (const auto& o : m_objects) {
        const int span = m_width + o.w;
        long q = long(o.x0) * 4 + long(o.speedQ) * long(frame);
        // q / 4 truncates toward zero, and the double modulo keeps pos in [0, span) for negative
        // q. Example: span 206, q -10 gives -2, then 204, so the object is drawn at x = 174.
        long pos = ((q / 4) % span + span) % span;
        placed.push_back({int(pos) - o.w, &o});
    }
    // Seeded from the frame number, so the noise differs per picture yet repeats for the same
    // frame.
    uint64_t state = uint64_t(Hash(m_seed, 9, frame)) << 32 | Hash(m_seed, 10, frame);
    auto noise = [&state](int amplitude) {
        // A 64-bit linear congruential step; the bits above 40 are used because the low bits of
        // such a generator cycle quickly. The result lies in [-amplitude, amplitude].
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return int((state >> 40) % uint64_t(2 * amplitude + 1)) - amplitude;
    };
    const int band = m_height / 8, ramp = m_height / 5;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* out = planes[0] + y * strides[0];
        const uint8_t* src = m_luma.data() + size_t(y + oy) * size_t(m_texWidth) + size_t(ox);
        std::copy(src, src + m_width, out);
        for (const auto& p : placed) {
            const Object& o = *p.o;
            if (y < o.y || y >= o.y + o.h) continue;
            const int a = std::max(0, p.x), b = std::min(m_width, p.x + o.w);
            for (int x = a; x < b; ++x) {
                const int u = x - p.x, v = y - o.y;
                // A checker of stripe-wide, (stripe + 1)-tall cells, +30 or -20 around the
                // object's shade, with an eighth of the background minus 16 showing through.
                out[x] = Clamp(o.luma + (((u / o.stripe) ^ (v / (o.stripe + 1))) & 1 ? 30 : -20) + src[x] / 8 - 16, 16, 235);
            }
        }
        // A darker top band keeps the yellow time text legible.
        const int gain = y < band ? 55 : y < ramp ? 55 + 45 * (y - band) / std::max(1, ramp - band) : 100;
        // Noise is drawn in a fixed order (luma rows, then chroma rows), so any change of order
        // changes every later picture.
        for (int x = 0; x < m_width; ++x) out[x] = Clamp((out[x] * gain) / 100 + noise(4), 16, 235);
    }
    for (int y = 0; y < chromaRows; ++y) {
        const int ly = y * chromaStep;
        // Chroma source rows follow the luma pan at half resolution in both directions.
        const uint8_t* su = m_u.data() + size_t((ly + oy) / 2) * size_t(texCw) + size_t(ox / 2);
        const uint8_t* sv = m_v.data() + size_t((ly + oy) / 2) * size_t(texCw) + size_t(ox / 2);
        uint8_t* ou = planes[1] + y * strides[1];
        uint8_t* ov = planes[2] + y * strides[2];
        for (int x = 0; x < cw; ++x) {
            ou[x] = su[x];
            ov[x] = sv[x];
        }
        for (const auto& p : placed) {
            const Object& o = *p.o;
            if (ly < o.y || ly >= o.y + o.h) continue;
            for (int x = std::max(0, p.x) / 2; x < std::min(m_width, p.x + o.w) / 2; ++x) {
                ou[x] = o.u;
                ov[x] = o.v;
            }
        }
        for (int x = 0; x < cw; ++x) {
            ou[x] = Clamp(ou[x] + noise(2), 16, 240);
            ov[x] = Clamp(ov[x] + noise(2), 16, 240);
        }
    }
    // The corner is drawn after the luma noise, so its blocks stay exactly at 16 and 235.
    framepattern::DrawCornerLuma(planes[0], strides[0], m_width, m_height, frame);
    // The corner is grey so that its blocks read as pure black and white.
    const framepattern::CornerBox box = framepattern::Corner(m_width, m_height);
    // box.y / chromaStep turns the corner's luma top row into a chroma row for either layout.
    for (int y = box.y / chromaStep; y < chromaRows; ++y) {
        std::fill(planes[1] + y * strides[1] + box.x / 2, planes[1] + y * strides[1] + cw, uint8_t(128));
        std::fill(planes[2] + y * strides[2] + box.x / 2, planes[2] + y * strides[2] + cw, uint8_t(128));
    }
}

}  // namespace mkrec
