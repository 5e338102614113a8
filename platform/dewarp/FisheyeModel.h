#pragma once
// Geometry of our fisheye lenses: an image circle in the recorded picture, an equidistant or
// equisolid projection, and the virtual cameras (a perspective view steered by pan, tilt and
// zoom, or a panorama) whose rays are looked up in the circle.
#include <cstdint>
#include <vector>

#include "platform/dewarp/LensDewarper.h"

namespace dewarp {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

enum class Projection { Equidistant, Equisolid };
// Where the camera hangs; it decides which way is up in the view and how pan and tilt steer.
enum class Mount { Ceiling = 0, Floor = 1, Wall = 2 };

// Camera coordinates: x right and y down in the picture, z along the optical axis.
struct LensGeometry {
    float centreX = 0, centreY = 0;  // centre of the image circle, in picture pixels
    float radius = 0;                // radius of the circle at halfField
    float halfField = 1.5707964f;    // half the lens's field of view, radians
    float roll = 0;                  // rotation of the picture about the axis, radians
    Projection projection = Projection::Equidistant;
};

// Picture point of a ray; false when the ray lies outside the lens's field.
bool ProjectRay(const LensGeometry& lens, const Vec3& ray, float* u, float* v);
// Ray of a picture point; false outside the image circle.
bool UnprojectPoint(const LensGeometry& lens, float u, float v, Vec3* ray);

struct ViewBasis {
    Vec3 forward, right, down;
};
// Orientation of the perspective view. Wall mount: pan turns about the vertical, tilt looks up.
// Ceiling and floor: pan is the azimuth about the optical axis, tilt the angle away from it.
ViewBasis PerspectiveBasis(Mount mount, float panRadians, float tiltRadians);

// What a lens kind and its parameter block make of a width x height picture.
struct LensSetup {
    LensGeometry geometry;
    Mount mount = Mount::Ceiling;
};
LensSetup SetupForLens(int kind, const int32_t* block, int width, int height);

constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 8.0f;
constexpr int kMaxPictureSide = 4096;  // keeps the per-pixel source maps of a view bounded

// The lens object the library hands out; every lens kind shares it.
class FisheyeDewarper : public LensDewarper {
public:
    FisheyeDewarper(int kind, const int32_t* block);

    int GetViewMode() const override { return m_mode; }
    void SetViewMode(int mode) override;
    bool IsViewModeSupported(int mode) const override;
    bool UsesDigitalPtz(int mode) const override { return mode == LENS_MODE_PANORAMA; }
    bool CanPanHorizontally(int direction) const override;
    bool CanPanVertically(int direction) const override;
    bool CanZoom(int direction) const override;
    void PanHorizontally(int direction, int steps) override;
    void PanVertically(int direction, int steps) override;
    void Zoom(int direction, int steps) override;
    void SetPosition(float pan, float tilt, float zoom) override;
    void GetPosition(float* pan, float* tilt, float* zoom) const override;
    bool BeginFrame(int width, int height, uint8_t** buffer, int* bufferSize, int* colourFormat) override;
    bool EndFrame(int* width, int* height, uint8_t** buffer, int* bufferSize, int* colourFormat) override;
    float AdjustAspectRatio(float outputAspect, float frameAspect) override;
    const int32_t* GetParameters() const override { return m_block; }

    // The ray seen at output position (x, y) of a width x height view (pixel centres at +0.5).
    Vec3 ViewRay(float x, float y, int width, int height) const;
    // Lens setup of the last frame begun (or of a 640 x 480 picture before the first).
    const LensSetup& Setup() const { return m_setup; }

private:
    // ViewRay with the perspective view's orientation worked out once for a whole map.
    Vec3 ViewRayIn(const ViewBasis& basis, float x, float y, int width, int height) const;
    struct Limits {
        float panMin, panMax, tiltMin, tiltMax;
        bool panWraps;
    };
    Limits CurrentLimits() const;
    void Clamp();
    void BuildMaps(int width, int height);

    int m_kind;
    int32_t m_block[LENS_BLOCK_ENTRIES] = {};
    int m_mode = LENS_MODE_PERSPECTIVE;
    float m_pan = 0, m_tilt = 0, m_zoom = kMinZoom;  // degrees, degrees, magnification
    float m_viewAspect = 4.0f / 3.0f;                // last output width / height
    LensSetup m_setup;

    int m_inWidth = 0, m_inHeight = 0;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_output;
    // Source positions per output luma pixel and per chroma sample; NaN where the lens sees
    // nothing. Rebuilt when the view or a size changes.
    std::vector<float> m_lumaMap, m_chromaMap;
    struct MapKey {
        int inW = 0, inH = 0, outW = 0, outH = 0, mode = 0;
        float pan = 0, tilt = 0, zoom = 0;
        bool operator==(const MapKey& o) const;
    } m_mapKey;
};

}  // namespace dewarp
