#pragma once
// Lens views: view transforms that hand each picture to a lens object of the lens library and
// show what it makes of it. Without a library (or a lens object) they show nothing changed.
#include <cstdint>
#include <vector>

#include "renderer/ViewTransform.h"

class LensDewarper;
struct SwsContext;

class DewarperProxy : public ViewTransform {
public:
    ~DewarperProxy() override;
    DewarperProxy(const DewarperProxy&) = delete;
    DewarperProxy& operator=(const DewarperProxy&) = delete;

    int GetType() const override { return m_type; }
    int GetViewMode() const override;
    void SetViewMode(int mode) override;
    bool IsViewModeSupported(int mode) const override;
    bool UsesDigitalPtz(int mode) const override;
    bool CanPanHorizontally(int direction) override;
    void PanHorizontally(int direction, int steps) override;
    bool CanPanVertically(int direction) override;
    void PanVertically(int direction, int steps) override;
    bool CanZoom(int direction) override;
    void Zoom(int direction, int steps) override;
    void SetPosition(float pan, float tilt, float zoom) override;
    void GetPosition(float* pan, float* tilt, float* zoom) override;
    // frame is a PictureFrame (decoding/PictureFrame.h); on success it is redescribed as the
    // lens's output picture, which stays valid until the next call.
    void TransformFrame(void* frame, int width, int height) override;
    float AdjustAspectRatio(float outputAspect, float frameAspect) override;

    // The parameter block the lens object was made with, or null without one.
    const int32_t* GetParameters() const;

    LensDewarper* m_lens = nullptr;  // owned; null when the library gave none

protected:
    DewarperProxy(int type, int kind, const int32_t* block);

private:
    int m_type;
    SwsContext* m_scaler = nullptr;
    int m_scalerRange = -1;
};

class ImmerVisionDewarper : public DewarperProxy {
public:
    ImmerVisionDewarper(int lens, int position, int scroll);
};

class Sentry360Dewarper : public DewarperProxy {
public:
    Sentry360Dewarper(int x, int y, int radius);
};

class VivotekDewarper : public DewarperProxy {
public:
    VivotekDewarper(int position, int scroll);
};

// Makes `to` hold a lens transform like `from` (same kind and parameters); false when `from`
// is no lens transform.
bool CopyLensTransform(TransformHolder& to, const ViewTransform& from);
