/*
 * Turns a fisheye lens picture into a flat perspective view or an unrolled panorama. SetupForLens
 * derives the lens circle, projection, field, mount and roll from the kind and its numbers;
 * ProjectRay and UnprojectPoint map between view rays and picture points under that geometry.
 * FisheyeDewarper keeps pan, tilt and zoom within the limits the mount and lens allow. For each
 * frame, BeginFrame hands out a YUV 4:2:0 input buffer sized for the picture, and EndFrame turns a
 * cached map of source positions into the output picture. The map is rebuilt whenever any input of
 * MapKey changes.
 */
#include "platform/dewarp/FisheyeModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace dewarp {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 180.0f / kPi;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

float Radians(float degrees) { return degrees / kDegrees; }

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct LensModelEntry {
    Projection projection;
    float fieldDegrees;
};
// The lens numbers of the ImmerVision kind; an unknown number takes the first.
constexpr LensModelEntry kLensModels[] = {
    {Projection::Equidistant, 180.0f},
    {Projection::Equisolid, 180.0f},
    {Projection::Equidistant, 200.0f},
};

Mount MountFrom(int32_t value) {
    // Only 0, 1 and 2 name a mount; any other value falls back to the ceiling mount.
    return value >= 0 && value <= 2 ? static_cast<Mount>(value) : Mount::Ceiling;
}

// The remainder keeps its sign, so -450 degrees becomes -90 before conversion.
float RollFrom(int32_t degrees) { return Radians(static_cast<float>(degrees % 360)); }

// Bilinear sample of an 8-bit plane at a continuous position (sample centres at integers).
uint8_t Sample(const uint8_t* plane, int width, int height, float x, float y) {
    // The position is clamped onto the plane, so points just past an edge repeat the edge samples.
    x = std::min(std::max(x, 0.0f), static_cast<float>(width - 1));
    y = std::min(std::max(y, 0.0f), static_cast<float>(height - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    float fx = x - x0, fy = y - y0;
    const uint8_t* row0 = plane + static_cast<size_t>(y0) * width;
    const uint8_t* row1 = plane + static_cast<size_t>(y1) * width;
    // Example: x = 2.25 weighs column 2 by 0.75 and column 3 by 0.25, and rows are blended the
    // same way before rounding.
    float top = row0[x0] + (row0[x1] - row0[x0]) * fx;
    float bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
    return static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
}

size_t PlaneBytes(int width, int height) {
    // Chroma planes are rounded up to cover odd sides, e.g. 5 by 3 gives 15 luma bytes plus 2 × 6
    // chroma bytes, 27 in all.
    size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    return static_cast<size_t>(width) * height + 2 * chroma;
}

bool SideOk(int side) { return side >= 2 && side <= kMaxPictureSide; }

}  // namespace

namespace {

// ProjectRay with the roll's cosine and sine worked out once for a whole map.
bool ProjectRolled(const LensGeometry& lens, float c, float s, const Vec3& ray, float* u, float* v) {
    // The ray need not be unit length: theta comes from atan2 of the off-axis length against z.
    float rho = std::sqrt(ray.x * ray.x + ray.y * ray.y);
    float theta = std::atan2(rho, ray.z);
    // Rays beyond half the field, and NaN angles, fall outside the lens circle and report no
    // point.
    if (!(theta <= lens.halfField + 1e-6f)) return false;
    // Example for a 90-degree half field and radius 240: theta 45 degrees lands at 120
    // equidistant, about 130 equisolid (sin 22.5° / sin 45° ≈ 0.541).
    float r = lens.projection == Projection::Equidistant
                  ? lens.radius * theta / lens.halfField
                  : lens.radius * std::sin(theta * 0.5f) / std::sin(lens.halfField * 0.5f);
    float dx = 0, dy = 0;
    if (rho > 0) {
        dx = r * ray.x / rho;
        dy = r * ray.y / rho;
    }
    *u = lens.centreX + dx * c - dy * s;
    *v = lens.centreY + dx * s + dy * c;
    return true;
}

}  // namespace

bool ProjectRay(const LensGeometry& lens, const Vec3& ray, float* u, float* v) {
    return ProjectRolled(lens, std::cos(lens.roll), std::sin(lens.roll), ray, u, v);
}

bool UnprojectPoint(const LensGeometry& lens, float u, float v, Vec3* ray) {
    float c = std::cos(lens.roll), s = std::sin(lens.roll);
    float ex = u - lens.centreX, ey = v - lens.centreY;
    // Undoes ProjectRolled's rotation by applying its transpose, giving the offset in the lens's
    // unrolled frame.
    float dx = ex * c + ey * s, dy = -ex * s + ey * c;
    float r = std::hypot(dx, dy);
    if (!(r <= lens.radius)) return false;
    float theta = lens.projection == Projection::Equidistant
                      ? r / lens.radius * lens.halfField
                      : 2.0f * std::asin(std::min(1.0f, r / lens.radius * std::sin(lens.halfField * 0.5f)));
    float st = std::sin(theta);
    *ray = r > 0 ? Vec3{st * dx / r, st * dy / r, std::cos(theta)} : Vec3{0, 0, 1};
    return true;
}

ViewBasis PerspectiveBasis(Mount mount, float pan, float tilt) {
    ViewBasis b;
    if (mount == Mount::Wall) {
        // For a wall camera pan turns around the vertical and a positive tilt raises the view,
        // since y grows downwards; down is taken from the cross product to keep the basis
        // right-handed.
        b.forward = {std::sin(pan) * std::cos(tilt), -std::sin(tilt), std::cos(pan) * std::cos(tilt)};
        b.right = {std::cos(pan), 0, -std::sin(pan)};
        b.down = Cross(b.forward, b.right);
        return b;
    }
    b.forward = {std::sin(tilt) * std::cos(pan), std::sin(tilt) * std::sin(pan), std::cos(tilt)};
    // Away from the axis is up in the room for a ceiling camera and down for a floor camera;
    // taken from the tilt derivative so that looking along the axis is still well defined.
    Vec3 outward{std::cos(tilt) * std::cos(pan), std::cos(tilt) * std::sin(pan), -std::sin(tilt)};
    b.down = mount == Mount::Floor ? outward : Scale(outward, -1.0f);
    // Right completes the basis from down and forward, so it turns with the pan like the other two
    // axes.
    b.right = Cross(b.down, b.forward);
    return b;
}

LensSetup SetupForLens(int kind, const int32_t* block, int width, int height) {
    LensSetup setup;
    LensGeometry& g = setup.geometry;
    g.centreX = width * 0.5f;
    g.centreY = height * 0.5f;
    // Defaults to the circle inscribed in the picture; only the Sentry360 kind replaces it.
    g.radius = std::min(width, height) * 0.5f;
    LensModelEntry model = kLensModels[0];
    switch (kind) {
    case LENS_KIND_IMMERVISION:
        // The lens number indexes kLensModels only when it is in range.
        if (block[0] >= 0 && block[0] < static_cast<int32_t>(std::size(kLensModels)))
            model = kLensModels[block[0]];
        setup.mount = MountFrom(block[1]);
        g.roll = RollFrom(block[2]);
        break;
    case LENS_KIND_SENTRY360: {
        // The recorder's circle is used only when it lies on the picture; otherwise the
        // circle inscribed in the picture stands in.
        int32_t x = block[3], y = block[4], r = block[5];
        // The radius may reach twice the larger side, and the centre may sit on the picture's
        // edge.
        if (r > 0 && r <= 2 * std::max(width, height) && x >= 0 && x <= width && y >= 0 && y <= height) {
            g.centreX = static_cast<float>(x);
            g.centreY = static_cast<float>(y);
            g.radius = static_cast<float>(r);
        }
        break;
    }
    case LENS_KIND_VIVOTEK:
        model = kLensModels[1];
        setup.mount = MountFrom(block[1]);
        g.roll = RollFrom(block[2]);
        break;
    default:
        break;
    }
    g.projection = model.projection;
    // The table gives the full field, so 180 degrees becomes a half field of π/2.
    g.halfField = Radians(model.fieldDegrees * 0.5f);
    return setup;
}

bool FisheyeDewarper::MapKey::operator==(const MapKey& o) const {
    // Floats are compared exactly, so any change of pan, tilt or zoom triggers a rebuild.
    return inW == o.inW && inH == o.inH && outW == o.outW && outH == o.outH && mode == o.mode &&
           pan == o.pan && tilt == o.tilt && zoom == o.zoom;
}

FisheyeDewarper::FisheyeDewarper(int kind, const int32_t* block) : m_kind(kind) {
    // ImmerVision blocks carry three entries; the others six.
    int entries = kind == LENS_KIND_IMMERVISION ? 3 : LENS_BLOCK_ENTRIES;
    // Without a block the stored numbers keep their initial values.
    if (block) std::copy(block, block + entries, m_block);
    // A 640×480 setup stands in until BeginFrame knows the real picture size.
    m_setup = SetupForLens(m_kind, m_block, 640, 480);
    // Ceiling and floor cameras start looking along the axis.
    if (m_setup.mount != Mount::Wall) m_tilt = 0;
}

void FisheyeDewarper::SetViewMode(int mode) {
    // Unsupported modes are ignored, leaving the current mode in place.
    if (IsViewModeSupported(mode)) m_mode = mode;
}

bool FisheyeDewarper::IsViewModeSupported(int mode) const {
    return mode == LENS_MODE_PERSPECTIVE || mode == LENS_MODE_PANORAMA;
}

FisheyeDewarper::Limits FisheyeDewarper::CurrentLimits() const {
    float half = m_setup.geometry.halfField * kDegrees;
    // Around the axis the pan wraps a full turn and the tilt runs from the axis out to the lens's
    // half field.
    if (m_setup.mount != Mount::Wall) return {-180.0f, 180.0f, 0.0f, half, true};
    // A wall camera's view stays inside the lens's field, so no black wedge comes in.
    float halfWide = std::atan(1.0f / m_zoom) * kDegrees;
    // The view's half angles follow from the focal length: at zoom 1 and aspect 4:3 they are 45
    // and about 36.9 degrees, so a 90-degree lens allows ±45 of pan and about ±53.1 of tilt.
    float halfHigh = std::atan(1.0f / m_zoom / m_viewAspect) * kDegrees;
    float pan = std::max(0.0f, half - halfWide), tilt = std::max(0.0f, half - halfHigh);
    return {-pan, pan, -tilt, tilt, false};
}

void FisheyeDewarper::Clamp() {
    m_zoom = std::min(std::max(m_zoom, kMinZoom), kMaxZoom);
    Limits l = CurrentLimits();
    if (l.panWraps) {
        // Wraps into [-180, 180): 190 becomes -170 and -190 becomes 170.
        m_pan = std::fmod(m_pan + 180.0f, 360.0f);
        if (m_pan < 0) m_pan += 360.0f;
        m_pan -= 180.0f;
    } else {
        m_pan = std::min(std::max(m_pan, l.panMin), l.panMax);
    }
    // The tilt is clamped after the zoom, so the limits reflect the zoom just set.
    m_tilt = std::min(std::max(m_tilt, l.tiltMin), l.tiltMax);
}

namespace {
// Down in the view is towards the axis for a ceiling camera, away from it for a floor camera,
// and a lower tilt for a wall camera.
int TiltSignForDown(Mount mount) { return mount == Mount::Floor ? 1 : -1; }
// Steps shrink as the zoom grows: 0 steps at zoom 2 move 1 degree.
float StepDegrees(int steps, float zoom) { return (std::max(steps, 0) + 1) * 2.0f / zoom; }
constexpr float kLimitSlack = 1e-4f;
}  // namespace

bool FisheyeDewarper::CanPanHorizontally(int direction) const {
    if (direction == 0) return true;
    if (m_mode != LENS_MODE_PERSPECTIVE) return false;
    Limits l = CurrentLimits();
    if (l.panWraps) return true;
    return direction > 0 ? m_pan < l.panMax - kLimitSlack : m_pan > l.panMin + kLimitSlack;
}

bool FisheyeDewarper::CanPanVertically(int direction) const {
    if (direction == 0) return true;
    if (m_mode != LENS_MODE_PERSPECTIVE) return false;
    Limits l = CurrentLimits();
    int change = TiltSignForDown(m_setup.mount) * (direction > 0 ? 1 : -1);
    // The direction is turned into a tilt change with the same sign rule PanVertically uses, so
    // the answer matches what a move would do.
    return change > 0 ? m_tilt < l.tiltMax - kLimitSlack : m_tilt > l.tiltMin + kLimitSlack;
}

bool FisheyeDewarper::CanZoom(int direction) const {
    if (direction == 0) return true;
    if (m_mode != LENS_MODE_PERSPECTIVE) return false;
    return direction > 0 ? m_zoom < kMaxZoom : m_zoom > kMinZoom;
}

void FisheyeDewarper::PanHorizontally(int direction, int steps) {
    if (direction != 0) m_pan += (direction > 0 ? 1 : -1) * StepDegrees(steps, m_zoom);
    Clamp();
}

void FisheyeDewarper::PanVertically(int direction, int steps) {
    if (direction != 0)
        m_tilt += TiltSignForDown(m_setup.mount) * (direction > 0 ? 1 : -1) * StepDegrees(steps, m_zoom);
    Clamp();
}

void FisheyeDewarper::Zoom(int direction, int steps) {
    if (direction != 0) {
        // Each step scales the zoom by 1.1, with no steps counting as one, before Clamp bounds it.
        float factor = std::pow(1.1f, static_cast<float>(std::max(steps, 0) + 1));
        m_zoom = direction > 0 ? m_zoom * factor : m_zoom / factor;
    }
    Clamp();
}

void FisheyeDewarper::SetPosition(float pan, float tilt, float zoom) {
    // A stored position comes from a file: what is not a number is left as it was.
    if (std::isfinite(pan)) m_pan = std::fmod(pan, 360.0f);
    if (std::isfinite(tilt)) m_tilt = tilt;
    if (std::isfinite(zoom)) m_zoom = zoom;
    Clamp();
}

void FisheyeDewarper::GetPosition(float* pan, float* tilt, float* zoom) const {
    if (pan) *pan = m_pan;
    if (tilt) *tilt = m_tilt;
    if (zoom) *zoom = m_zoom;
}

Vec3 FisheyeDewarper::ViewRay(float x, float y, int width, int height) const {
    return ViewRayIn(PerspectiveBasis(m_setup.mount, Radians(m_pan), Radians(m_tilt)), x, y, width, height);
}

Vec3 FisheyeDewarper::ViewRayIn(const ViewBasis& b, float x, float y, int width, int height) const {
    const LensGeometry& g = m_setup.geometry;
    if (m_mode == LENS_MODE_PANORAMA) {
        float fx = x / width, fy = y / height;
        if (m_setup.mount == Mount::Wall) {
            float yaw = Radians(m_pan) + (fx * 2.0f - 1.0f) * g.halfField;
            // Vertical rays use the same radians per pixel as the horizontal sweep, so the
            // panorama is not stretched.
            float down = (y - height * 0.5f) * (2.0f * g.halfField / width);
            return {std::sin(yaw), down, std::cos(yaw)};
        }
        // Unrolled around the axis: the rim (the horizon) on top for a ceiling camera.
        bool ceiling = m_setup.mount == Mount::Ceiling;
        // One full turn of azimuth spans the width, in opposite directions for ceiling and floor
        // cameras.
        float azimuth = Radians(m_pan) + (ceiling ? fx * 2.0f * kPi - kPi : kPi - fx * 2.0f * kPi);
        float span = g.halfField * 0.85f;
        // Only 85% of the half field is unrolled, leaving out the area near the axis: for a
        // 90-degree half field a ceiling camera runs from 90 degrees at the top to 13.5 at the
        // bottom.
        float theta = ceiling ? g.halfField - fy * span : g.halfField - span + fy * span;
        return {std::sin(theta) * std::cos(azimuth), std::sin(theta) * std::sin(azimuth), std::cos(theta)};
    }
    // Rays are left unnormalised, which the projection does not need.
    float focal = width * 0.5f * m_zoom;  // zoom 1: 90 degrees across
    float xn = (x - width * 0.5f) / focal, yn = (y - height * 0.5f) / focal;
    return Add(Add(b.forward, Scale(b.right, xn)), Scale(b.down, yn));
}

bool FisheyeDewarper::BeginFrame(int width, int height, uint8_t** buffer, int* bufferSize, int* colourFormat) {
    if (!buffer || !bufferSize || !colourFormat || !SideOk(width) || !SideOk(height)) return false;
    try {
        // The buffer keeps its size across frames of the same shape, and the pointer handed out
        // stays valid until the next resize.
        m_input.resize(PlaneBytes(width, height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_inWidth = width;
    m_inHeight = height;
    // The geometry depends on the picture size, and a new half field can move the limits, hence
    // the Clamp.
    m_setup = SetupForLens(m_kind, m_block, width, height);
    Clamp();
    *buffer = m_input.data();
    *bufferSize = static_cast<int>(m_input.size());
    *colourFormat = LENS_COLOUR_YUV420P;
    return true;
}

void FisheyeDewarper::BuildMaps(int width, int height) {
    MapKey key{m_inWidth, m_inHeight, width, height, m_mode, m_pan, m_tilt, m_zoom};
    if (key == m_mapKey && !m_lumaMap.empty()) return;
    const float none = std::numeric_limits<float>::quiet_NaN();
    const ViewBasis basis = PerspectiveBasis(m_setup.mount, Radians(m_pan), Radians(m_tilt));
    const float c = std::cos(m_setup.geometry.roll), s = std::sin(m_setup.geometry.roll);
    auto lookup = [&](float x, float y, float* out) {
        float u, v;
        // Map entries use edge-based coordinates, so u may equal the input width; anything else
        // off the picture becomes NaN.
        if (ProjectRolled(m_setup.geometry, c, s, ViewRayIn(basis, x, y, width, height), &u, &v) && u >= 0 &&
            v >= 0 &&
            u <= m_inWidth && v <= m_inHeight) {
            out[0] = u;
            out[1] = v;
        } else {
            out[0] = out[1] = none;
        }
    };
    m_lumaMap.resize(static_cast<size_t>(width) * height * 2);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            lookup(i + 0.5f, j + 0.5f, &m_lumaMap[(static_cast<size_t>(j) * width + i) * 2]);
    // A chroma sample sits where its four luma pixels meet: the mean of their positions is
    // close enough on a smooth mapping and saves a quarter of the lookups.
    int cw = width / 2, ch = height / 2;
    m_chromaMap.resize(static_cast<size_t>(cw) * ch * 2);
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            const float* top = &m_lumaMap[(static_cast<size_t>(2 * j) * width + 2 * i) * 2];
            const float* bottom = top + static_cast<size_t>(width) * 2;
            float* out = &m_chromaMap[(static_cast<size_t>(j) * cw + i) * 2];
            // A NaN in any of the four entries carries into the mean, so a chroma sample touching
            // the outside is neutral.
            for (int k = 0; k < 2; ++k) out[k] = (top[k] + top[k + 2] + bottom[k] + bottom[k + 2]) * 0.25f;
        }
    m_mapKey = key;
}

bool FisheyeDewarper::EndFrame(int* width, int* height, uint8_t** buffer, int* bufferSize, int* colourFormat) {
    // An input width of 0 means BeginFrame has not yet succeeded.
    if (!width || !height || !buffer || !bufferSize || !colourFormat || m_inWidth == 0) return false;
    int ow = *width, oh = *height;
    // Even sides make the chroma planes exact halves, matching the width / 2 used in BuildMaps.
    if (!SideOk(ow) || !SideOk(oh) || ow % 2 || oh % 2) return false;
    // The view aspect is set before Clamp because a wall camera's tilt limits depend on it.
    m_viewAspect = static_cast<float>(ow) / oh;
    Clamp();
    try {
        BuildMaps(ow, oh);
        m_output.resize(PlaneBytes(ow, oh));
    } catch (const std::bad_alloc&) {
        // Clearing the luma map forces a rebuild next time, since the cache only counts when the
        // map is not empty.
        m_lumaMap.clear();
        return false;
    }

    const uint8_t* inY = m_input.data();
    int icw = (m_inWidth + 1) / 2, ich = (m_inHeight + 1) / 2;
    const uint8_t* inU = inY + static_cast<size_t>(m_inWidth) * m_inHeight;
    const uint8_t* inV = inU + static_cast<size_t>(icw) * ich;
    uint8_t* outY = m_output.data();
    size_t lumaCount = static_cast<size_t>(ow) * oh;
    for (size_t k = 0; k < lumaCount; ++k) {
        float u = m_lumaMap[2 * k], v = m_lumaMap[2 * k + 1];
        // Edge-based map positions move half a sample to Sample's centre-based ones; outside the
        // lens the output is video black, 16.
        outY[k] = std::isnan(u) ? kBlackLuma : Sample(inY, m_inWidth, m_inHeight, u - 0.5f, v - 0.5f);
    }
    uint8_t* outU = outY + lumaCount;
    size_t chromaCount = static_cast<size_t>(ow / 2) * (oh / 2);
    uint8_t* outV = outU + chromaCount;
    for (size_t k = 0; k < chromaCount; ++k) {
        float u = m_chromaMap[2 * k], v = m_chromaMap[2 * k + 1];
        if (std::isnan(u)) {
            outU[k] = outV[k] = kNeutralChroma;
            continue;
        }
        // Chroma position = luma position / 2 - 0.5, e.g. u = 3 (the meeting point of luma 2 and
        // 3) gives chroma sample 1.
        outU[k] = Sample(inU, icw, ich, u * 0.5f - 0.5f, v * 0.5f - 0.5f);
        outV[k] = Sample(inV, icw, ich, u * 0.5f - 0.5f, v * 0.5f - 0.5f);
    }
    *buffer = m_output.data();
    *bufferSize = static_cast<int>(m_output.size());
    *colourFormat = LENS_COLOUR_YUV420P;
    return true;
}

float FisheyeDewarper::AdjustAspectRatio(float outputAspect, float frameAspect) {
    // The dewarped view is drawn at the pane's own shape.
    return std::isfinite(outputAspect) && outputAspect > 0 ? outputAspect : frameAspect;
}

}  // namespace dewarp
