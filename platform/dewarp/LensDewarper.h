#pragma once
// The lens object of the lens library (dewarp.so) as the player calls it. The player and the
// library are built from this header by the same compiler, so the virtual table is the
// contract between them; the three entry points are plain C symbols looked up by name.
#include <cstdint>

// Lens kinds passed to the entry points.
enum LensKind : int {
    LENS_KIND_SENTRY360 = 0,
    LENS_KIND_IMMERVISION = 1,
    LENS_KIND_VIVOTEK = 2,
};

// Colour formats of the lens buffers: libavutil pixel-format numbers.
constexpr int LENS_COLOUR_YUV420P = 0;

// Parameter blocks are LENS_BLOCK_ENTRIES int32 values; ImmerVision uses [0] lens, [1] mount
// position, [2] scroll; Sentry360 [3] x, [4] y, [5] radius; Vivotek [1] position, [2] scroll.
constexpr int LENS_BLOCK_ENTRIES = 6;

// View modes the library supports: a perspective view steered by the lens, and a panorama
// that the player zooms digitally.
constexpr int LENS_MODE_PERSPECTIVE = 1;
constexpr int LENS_MODE_PANORAMA = 2;

class LensDewarper {
public:
    virtual ~LensDewarper() = default;
    virtual int GetViewMode() const = 0;
    virtual void SetViewMode(int mode) = 0;
    virtual bool IsViewModeSupported(int mode) const = 0;
    virtual bool UsesDigitalPtz(int mode) const = 0;
    // Directions: 0 none, positive right / down / zoom in.
    virtual bool CanPanHorizontally(int direction) const = 0;
    virtual bool CanPanVertically(int direction) const = 0;
    virtual bool CanZoom(int direction) const = 0;
    virtual void PanHorizontally(int direction, int steps) = 0;
    virtual void PanVertically(int direction, int steps) = 0;
    virtual void Zoom(int direction, int steps) = 0;
    // Pan and tilt in degrees, zoom as a magnification (1 = a 90 degree wide view).
    virtual void SetPosition(float pan, float tilt, float zoom) = 0;
    virtual void GetPosition(float* pan, float* tilt, float* zoom) const = 0;
    // Hands out the input buffer for a width x height picture; the caller fills it.
    virtual bool BeginFrame(int width, int height, uint8_t** buffer, int* bufferSize, int* colourFormat) = 0;
    // Dewarps the input into a picture of *width x *height (the size may change); the output
    // buffer stays valid until the next call.
    virtual bool EndFrame(int* width, int* height, uint8_t** buffer, int* bufferSize, int* colourFormat) = 0;
    virtual float AdjustAspectRatio(float outputAspect, float frameAspect) = 0;
    virtual const int32_t* GetParameters() const = 0;
};

extern "C" {
using CreateDewarperFunction = LensDewarper* (*)(int kind, const int32_t* block);
using DewarperLoadedFunction = bool (*)(int kind);
using DeleteDewarperFunction = void (*)(LensDewarper* lens);
}
