#pragma once
// View transforms decide which part of a decoded frame a pane shows and where it lands in the
// pane's output area. Digital pan/tilt/zoom works on a zoom rectangle inside the frame; the lens
// transforms replace the picture itself. Every float-to-int conversion here truncates toward
// zero and every integer half truncates, because saved views and peers depend on those values.
#include <cstdint>
#include <memory>

enum TransformType : int {
    TRANSFORM_TYPE_DIGITAL_PTZ = 0,
    TRANSFORM_TYPE_IMMERVISION = 1,
    TRANSFORM_TYPE_SENTRY360 = 2,
    TRANSFORM_TYPE_VIVOTEK = 3,
};

// Directions: 0 none, positive right / down / zoom in, negative left / up / zoom out.
class ViewTransform {
public:
    virtual ~ViewTransform() = default;

    virtual int GetType() const { return TRANSFORM_TYPE_DIGITAL_PTZ; }
    virtual int GetViewMode() const { return 0; }
    virtual void SetViewMode(int /*mode*/) {}
    virtual bool IsViewModeSupported(int mode) const { return mode == 0; }
    virtual bool UsesDigitalPtz(int /*mode*/) const { return GetType() == TRANSFORM_TYPE_DIGITAL_PTZ; }
    virtual bool CanPanHorizontally(int /*direction*/) { return true; }
    virtual void PanHorizontally(int /*direction*/, int /*steps*/) {}
    virtual bool CanPanVertically(int /*direction*/) { return true; }
    virtual void PanVertically(int /*direction*/, int /*steps*/) {}
    virtual bool CanZoom(int /*direction*/) { return true; }
    virtual void Zoom(int /*direction*/, int /*steps*/) {}
    // (x, y) is a point in output pixels; (-1, -1) means the centre.
    virtual void ZoomAt(int direction, int steps, int /*x*/, int /*y*/) { Zoom(direction, steps); }
    virtual void ZoomToRect(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    virtual void SetPosition(float /*pan*/, float /*tilt*/, float /*zoom*/) {}
    virtual void GetPosition(float* /*pan*/, float* /*tilt*/, float* /*zoom*/) {}
    virtual void GetViewRect(int* x, int* y, int* width, int* height);
    virtual void SetViewRect(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    // frame is the decoder's description of the converted picture; lens transforms redescribe it.
    virtual void TransformFrame(void* /*frame*/, int /*width*/, int /*height*/) {}
    virtual float AdjustAspectRatio(float /*outputAspect*/, float frameAspect) { return frameAspect; }

    // Read and written directly by the video panel and the decoder front end.
    bool m_enabled = false;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
};

// A zoom rectangle of width or height 0 (or less, as a damaged settings file may give) stands
// for the whole frame.
class DigitalPtzTransform : public ViewTransform {
public:
    int GetType() const override { return TRANSFORM_TYPE_DIGITAL_PTZ; }
    bool UsesDigitalPtz(int /*mode*/) const override { return true; }
    bool CanPanHorizontally(int direction) override;
    void PanHorizontally(int direction, int steps) override;
    bool CanPanVertically(int direction) override;
    void PanVertically(int direction, int steps) override;
    bool CanZoom(int direction) override;
    void Zoom(int direction, int steps) override { ZoomAt(direction, steps, -1, -1); }
    void ZoomAt(int direction, int steps, int x, int y) override;
    void ZoomToRect(int x, int y, int width, int height) override;
    void GetPosition(float* pan, float* tilt, float* zoom) override;
    void GetViewRect(int* x, int* y, int* width, int* height) override;
    void SetViewRect(int x, int y, int width, int height) override;

    void SetFrameSize(int width, int height);
    void GetFrameSize(int* width, int* height) const;
    void SetOutputSize(int width, int height);
    float GetAspectRatio() const;
    void FitAspect(float aspect, int* x, int* y, int* width, int* height) const;
    void FitToOutput(int* x, int* y, int* width, int* height) const;
    void ComputeZoomRects(int* sx, int* sy, int* sw, int* sh, int* dx, int* dy, int* dw, int* dh) const;

    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    int32_t m_zoomWidth = 0;
    int32_t m_zoomHeight = 0;
    float m_zoomX = 0.0f;
    float m_zoomY = 0.0f;
    float m_aspectOverride = 0.0f;  // forced display aspect, 0 = from the frame size
    bool m_stretch = false;         // the picture takes the output area's aspect
    bool m_prescaled = false;       // frames arrive already scaled to the destination

private:
    void SetWholeFrame();
};

// Owns exactly one transform, never none.
class TransformHolder {
public:
    TransformHolder();
    ~TransformHolder();
    TransformHolder(const TransformHolder&) = delete;
    TransformHolder& operator=(const TransformHolder&) = delete;

    ViewTransform* Get() const { return m_transform.get(); }
    void UseDigitalPtz();
    // Lens views (renderer/LensTransform.cpp): the held lens stays when it is of that kind and
    // was made with the same parameters; otherwise a new one is made.
    void UseImmerVision(int lens, int position, int scroll);
    void UseSentry360(int x, int y, int radius);
    void UseVivotek(int position, int scroll);
    void CopyFrom(const TransformHolder& other);
    // Takes ownership; a null transform is refused so the holder never goes empty.
    void Replace(std::unique_ptr<ViewTransform> transform);

private:
    std::unique_ptr<ViewTransform> m_transform;
};
