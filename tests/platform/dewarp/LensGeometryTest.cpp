// Geometry of our fisheye lens library: projection, the views' rays and limits, and whole
// frames dewarped through the lens object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/dewarp/FisheyeModel.h"

using namespace dewarp;

namespace {

constexpr float kPi = 3.14159265f;

std::vector<int32_t> Block(int kind, int a, int b, int c) {
    std::vector<int32_t> block(LENS_BLOCK_ENTRIES, 0);
    if (kind == LENS_KIND_SENTRY360) {
        block[3] = a, block[4] = b, block[5] = c;
    } else {
        block[0] = a, block[1] = b, block[2] = c;
    }
    return block;
}

// A picture of a fisheye lens looking at one straight line in the room: every pixel whose ray
// lies within a narrow band of the plane through the lens and the line is bright (the lens's
// black surround must not be taken for the line).
std::vector<uint8_t> FisheyePictureOfLine(const LensGeometry& lens, int width, int height, Vec3 normal) {
    size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
    std::vector<uint8_t> yuv(static_cast<size_t>(width) * height + 2 * chroma, 128);
    float n = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // 4 x 4 samples per pixel, so the band's centre survives magnification in the view.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int hits = 0;
            for (int sj = 0; sj < 4; ++sj)
                for (int si = 0; si < 4; ++si) {
                    Vec3 ray;
                    if (UnprojectPoint(lens, i + (si + 0.5f) / 4, j + (sj + 0.5f) / 4, &ray) &&
                        std::fabs(ray.x * normal.x + ray.y * normal.y + ray.z * normal.z) / n < 0.006f)
                        ++hits;
                }
            yuv[static_cast<size_t>(j) * width + i] = static_cast<uint8_t>(120 + hits * 130 / 16);
        }
    return yuv;
}

struct LineFit {
    int points = 0;    // line pixels
    double worst = 0;  // largest distance of the line's centre from the fitted straight line
};

// The bright band's centre in every column (or row, for a steep band), and how far those centres
// stray from their own least-squares line; the band's width does not count.
LineFit FitDarkPixels(const uint8_t* luma, int width, int height) {
    LineFit fit;
    double sxx = 0, syy = 0, sxy = 0, mx = 0, my = 0;
    std::vector<std::pair<double, double>> pts;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if (luma[static_cast<size_t>(j) * width + i] > 185) pts.emplace_back(i, j);
    fit.points = static_cast<int>(pts.size());
    if (pts.size() < 2) return fit;
    for (auto& p : pts) mx += p.first, my += p.second;
    mx /= pts.size(), my /= pts.size();
    for (auto& p : pts) {
        double dx = p.first - mx, dy = p.second - my;
        sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
    }
    bool alongX = sxx >= syy;
    int lines = alongX ? width : height;
    std::vector<double> sum(lines, 0), count(lines, 0);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int value = luma[static_cast<size_t>(j) * width + i];
            if (value <= 125) continue;  // background and the lens's black surround
            int k = alongX ? i : j;
            sum[k] += (value - 120) * (alongX ? j : i);
            count[k] += value - 120;
        }
    std::vector<std::pair<double, double>> centres;  // (position along, centre across)
    int across = alongX ? height : width;
    for (int k = 8; k < lines - 8; ++k) {
        // Where the picture's edge cuts the band its centre is not the line's.
        double centre = count[k] > 0 ? sum[k] / count[k] : -1;
        if (centre >= 8 && centre < across - 8) centres.emplace_back(k, centre);
    }
    if (centres.size() < 2) return fit;
    double ma = 0, mc = 0, saa = 0, sac = 0;
    for (auto& c : centres) ma += c.first, mc += c.second;
    ma /= centres.size(), mc /= centres.size();
    for (auto& c : centres) saa += (c.first - ma) * (c.first - ma), sac += (c.first - ma) * (c.second - mc);
    double slope = saa > 0 ? sac / saa : 0;
    for (auto& c : centres) {
        double off = (c.second - mc - slope * (c.first - ma)) / std::sqrt(1 + slope * slope);
        fit.worst = std::max(fit.worst, std::fabs(off));
    }
    return fit;
}

}  // namespace

TEST(LensGeometry, ProjectionRoundTripsAndRimLiesOnTheCircle) {
    for (Projection projection : {Projection::Equidistant, Projection::Equisolid}) {
        LensGeometry lens;
        lens.centreX = 320, lens.centreY = 240, lens.radius = 230, lens.roll = 0.3f;
        lens.projection = projection;
        for (float theta : {0.0f, 0.4f, 1.0f, 1.5f}) {
            Vec3 ray{std::sin(theta) * std::cos(2.0f), std::sin(theta) * std::sin(2.0f), std::cos(theta)};
            float u, v;
            ASSERT_TRUE(ProjectRay(lens, ray, &u, &v));
            Vec3 back;
            ASSERT_TRUE(UnprojectPoint(lens, u, v, &back));
            EXPECT_NEAR(back.x, ray.x, 1e-4) << theta;
            EXPECT_NEAR(back.y, ray.y, 1e-4) << theta;
            EXPECT_NEAR(back.z, ray.z, 1e-4) << theta;
        }
        float u, v;
        ASSERT_TRUE(ProjectRay(lens, {1, 0, 0}, &u, &v));  // 90 degrees off the axis: the rim
        EXPECT_NEAR(std::hypot(u - 320, v - 240), 230, 1e-3);
        EXPECT_FALSE(ProjectRay(lens, {0, 0.2f, -1}, &u, &v));  // behind the lens
        Vec3 ray;
        EXPECT_FALSE(UnprojectPoint(lens, 320 + 231, 240, &ray));
    }
}

TEST(LensGeometry, CentreOfAnUntiltedViewSeesTheCircleCentre) {
    struct Case {
        int kind;
        std::vector<int32_t> block;
        float cx, cy;
    } cases[] = {
        {LENS_KIND_IMMERVISION, Block(LENS_KIND_IMMERVISION, 0, 0, 0), 320, 240},
        {LENS_KIND_IMMERVISION, Block(LENS_KIND_IMMERVISION, 1, 1, 45), 320, 240},  // floor, rolled
        {LENS_KIND_VIVOTEK, Block(LENS_KIND_VIVOTEK, 0, 0, 90), 320, 240},
        {LENS_KIND_SENTRY360, Block(LENS_KIND_SENTRY360, 300, 200, 150), 300, 200},
        // A circle off the picture is not believed: the inscribed circle stands in.
        {LENS_KIND_SENTRY360, Block(LENS_KIND_SENTRY360, 5000, 200, 150), 320, 240},
    };
    for (const Case& c : cases) {
        FisheyeDewarper lens(c.kind, c.block.data());
        uint8_t* buffer;
        int size, format;
        ASSERT_TRUE(lens.BeginFrame(640, 480, &buffer, &size, &format));
        for (float pan : {0.0f, 77.0f}) {
            lens.SetPosition(pan, 0, 2.5f);
            float u, v;
            ASSERT_TRUE(ProjectRay(lens.Setup().geometry, lens.ViewRay(320, 240, 640, 480), &u, &v));
            EXPECT_NEAR(u, c.cx, 1e-3) << c.kind << " pan " << pan;
            EXPECT_NEAR(v, c.cy, 1e-3) << c.kind << " pan " << pan;
        }
    }
}

TEST(LensGeometry, StraightLinesStayStraightInTheDewarpedView) {
    const int w = 640, h = 480;
    struct Case {
        int kind;
        std::vector<int32_t> block;
        float pan, tilt, zoom;
        Vec3 plane;  // normal of the plane through the lens that holds the line
    } cases[] = {
        {LENS_KIND_IMMERVISION, Block(LENS_KIND_IMMERVISION, 0, 0, 0), 30, 40, 1.0f, {0.3f, -1, 0.4f}},
        {LENS_KIND_IMMERVISION, Block(LENS_KIND_IMMERVISION, 1, 0, 0), -60, 55, 1.5f, {1, 0.7f, 0.9f}},
        {LENS_KIND_VIVOTEK, Block(LENS_KIND_VIVOTEK, 0, 2, 0), 10, -5, 1.2f, {1, 0.1f, -0.6f}},
        {LENS_KIND_SENTRY360, Block(LENS_KIND_SENTRY360, 330, 235, 220), 0, 0, 1.0f, {0.2f, 1, 0.5f}},
    };
    for (const Case& c : cases) {
        FisheyeDewarper lens(c.kind, c.block.data());
        uint8_t* in;
        int inSize, format;
        ASSERT_TRUE(lens.BeginFrame(w, h, &in, &inSize, &format));
        ASSERT_EQ(format, LENS_COLOUR_YUV420P);
        std::vector<uint8_t> picture = FisheyePictureOfLine(lens.Setup().geometry, w, h, c.plane);
        ASSERT_EQ(static_cast<size_t>(inSize), picture.size());
        std::copy(picture.begin(), picture.end(), in);

        // The fisheye picture itself bends the line, so the check below can tell.
        LineFit raw = FitDarkPixels(picture.data(), w, h);
        EXPECT_GT(raw.worst, 8.0) << c.kind;

        lens.SetPosition(c.pan, c.tilt, c.zoom);
        int ow = 480, oh = 360, outSize;
        uint8_t* out;
        ASSERT_TRUE(lens.EndFrame(&ow, &oh, &out, &outSize, &format));
        LineFit fit = FitDarkPixels(out, ow, oh);
        EXPECT_GT(fit.points, ow / 2) << c.kind << ": the line must cross the view";
        EXPECT_LT(fit.worst, 1.0) << c.kind;
    }
}

TEST(LensGeometry, PanTiltAndZoomStopAtTheirLimits) {
    // Ceiling camera: pan turns round for ever, tilt runs from the axis to the rim.
    auto ceiling = Block(LENS_KIND_IMMERVISION, 0, 0, 0);
    FisheyeDewarper lens(LENS_KIND_IMMERVISION, ceiling.data());
    float pan, tilt, zoom;
    for (int i = 0; i < 400; ++i) lens.PanHorizontally(1, 2);
    EXPECT_TRUE(lens.CanPanHorizontally(1));
    lens.GetPosition(&pan, &tilt, &zoom);
    EXPECT_GE(pan, -180.0f);
    EXPECT_LT(pan, 180.0f);
    EXPECT_FALSE(lens.CanPanVertically(1));  // down = towards the axis, already there
    for (int i = 0; i < 200; ++i) lens.PanVertically(-1, 2);
    lens.GetPosition(&pan, &tilt, &zoom);
    EXPECT_FLOAT_EQ(tilt, 90.0f);
    EXPECT_FALSE(lens.CanPanVertically(-1));
    EXPECT_TRUE(lens.CanPanVertically(1));

    EXPECT_FALSE(lens.CanZoom(-1));
    for (int i = 0; i < 100; ++i) lens.Zoom(1, 2);
    lens.GetPosition(&pan, &tilt, &zoom);
    EXPECT_FLOAT_EQ(zoom, kMaxZoom);
    EXPECT_FALSE(lens.CanZoom(1));
    EXPECT_TRUE(lens.CanZoom(-1));

    // Wall camera: the view stays inside the 180 degree field, so its edge meets the rim.
    auto wall = Block(LENS_KIND_IMMERVISION, 0, 2, 0);
    FisheyeDewarper side(LENS_KIND_IMMERVISION, wall.data());
    for (int i = 0; i < 500; ++i) side.PanHorizontally(1, 2);
    EXPECT_FALSE(side.CanPanHorizontally(1));
    side.GetPosition(&pan, &tilt, &zoom);
    EXPECT_NEAR(pan, 45.0f, 1e-3);  // 90 degrees minus half of the 90 degree view
    side.SetPosition(0, 0, 4);
    EXPECT_TRUE(side.CanPanHorizontally(1));  // a narrower view may turn further

    // Stored positions from a file: non-numbers are ignored, huge values held at the limits.
    side.SetPosition(NAN, INFINITY, 1e30f);
    side.GetPosition(&pan, &tilt, &zoom);
    EXPECT_FLOAT_EQ(pan, 0.0f);
    EXPECT_FLOAT_EQ(tilt, 0.0f);
    EXPECT_FLOAT_EQ(zoom, kMaxZoom);
    side.SetPosition(-1e30f, 1e30f, -5);
    side.GetPosition(&pan, &tilt, &zoom);
    EXPECT_FLOAT_EQ(zoom, kMinZoom);
    EXPECT_NEAR(pan, -45.0f, 1e-3);
    EXPECT_GT(tilt, 0.0f);
    EXPECT_LT(tilt, 90.0f);
}

TEST(LensGeometry, PanoramaModeLeavesSteeringToDigitalZoom) {
    auto block = Block(LENS_KIND_VIVOTEK, 0, 0, 0);
    FisheyeDewarper lens(LENS_KIND_VIVOTEK, block.data());
    EXPECT_EQ(lens.GetViewMode(), LENS_MODE_PERSPECTIVE);
    EXPECT_FALSE(lens.UsesDigitalPtz(LENS_MODE_PERSPECTIVE));
    lens.SetViewMode(7);  // not a mode of this lens
    EXPECT_EQ(lens.GetViewMode(), LENS_MODE_PERSPECTIVE);
    lens.SetViewMode(LENS_MODE_PANORAMA);
    EXPECT_EQ(lens.GetViewMode(), LENS_MODE_PANORAMA);
    EXPECT_TRUE(lens.UsesDigitalPtz(LENS_MODE_PANORAMA));
    EXPECT_FALSE(lens.CanPanHorizontally(1));
    EXPECT_FALSE(lens.CanZoom(1));
    EXPECT_TRUE(lens.CanZoom(0));
    EXPECT_FALSE(lens.IsViewModeSupported(0));
    EXPECT_FALSE(lens.IsViewModeSupported(3));
}

TEST(LensGeometry, FramesOutsideTheSupportedSizesAreRefused) {
    auto block = Block(LENS_KIND_IMMERVISION, 0, 0, 0);
    FisheyeDewarper lens(LENS_KIND_IMMERVISION, block.data());
    uint8_t* buffer = nullptr;
    int size = 0, format = -1, w = 320, h = 240;
    EXPECT_FALSE(lens.EndFrame(&w, &h, &buffer, &size, &format));  // nothing begun
    EXPECT_FALSE(lens.BeginFrame(0, 480, &buffer, &size, &format));
    EXPECT_FALSE(lens.BeginFrame(640, kMaxPictureSide + 1, &buffer, &size, &format));
    EXPECT_FALSE(lens.BeginFrame(640, 480, nullptr, &size, &format));
    ASSERT_TRUE(lens.BeginFrame(641, 481, &buffer, &size, &format));
    EXPECT_EQ(size, 641 * 481 + 2 * 321 * 241);
    std::fill(buffer, buffer + size, 90);
    w = 321;
    EXPECT_FALSE(lens.EndFrame(&w, &h, &buffer, &size, &format));  // odd sizes are the caller's to round
    w = 320;
    ASSERT_TRUE(lens.EndFrame(&w, &h, &buffer, &size, &format));
    EXPECT_EQ(size, 320 * 240 * 3 / 2);
    // Zoom 1 looking along the axis stays inside the circle: a flat picture stays flat.
    for (int i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 90) << i;

    // Looking at the rim of a ceiling camera, half the view lies beyond the lens: black.
    lens.SetPosition(0, 90, 1);
    ASSERT_TRUE(lens.EndFrame(&w, &h, &buffer, &size, &format));
    EXPECT_EQ(buffer[0], 16);
    EXPECT_EQ(buffer[static_cast<size_t>(h - 1) * w + w / 2], 90);
}
