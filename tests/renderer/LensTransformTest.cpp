// The lens binding: loading the lens library (real, missing, incomplete), keeping and replacing
// lens objects in a TransformHolder, and pictures passed through the real library.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "decoding/PictureFrame.h"
#include "renderer/LensLibrary.h"
#include "renderer/LensTransform.h"
#include "support/TestSupport.h"

namespace {

class LensBinding : public ::testing::Test {
protected:
    void SetUp() override { UnloadDewarpLibrary(); }
    void TearDown() override { UnloadDewarpLibrary(); }
    static bool LoadReal() { return LoadDewarpLibrary(LENS_LIBRARY_DIR); }
};

const LensDewarper* LensOf(const TransformHolder& holder) {
    auto* proxy = dynamic_cast<DewarperProxy*>(holder.Get());
    return proxy ? proxy->m_lens : nullptr;
}

// A flat grey YUV 4:2:2 picture with its own planes (the lens wants 4:2:0, so it is converted).
struct Picture422 {
    Picture422(int w, int h) : y(size_t(w) * h, 150), u(size_t(w / 2) * h, 100), v(size_t(w / 2) * h, 160) {
        frame.width = w;
        frame.height = h;
        frame.format = AV_PIX_FMT_YUV422P;
        frame.data[0] = y.data(), frame.data[1] = u.data(), frame.data[2] = v.data();
        frame.linesize[0] = w, frame.linesize[1] = frame.linesize[2] = w / 2;
    }
    std::vector<uint8_t> y, u, v;
    PictureFrame frame;
};

}  // namespace

TEST_F(LensBinding, MissingOrIncompleteLibraryGivesNoLensModes) {
    testsupport::TempDir empty;
    for (const char* dir : {empty.path().c_str(), PARTIAL_LENS_LIBRARY_DIR}) {
        EXPECT_FALSE(LoadDewarpLibrary(dir)) << dir;
        EXPECT_FALSE(TheDewarpLibrary().IsLoaded()) << dir;
        EXPECT_FALSE(ImmerVisionAvailable || Sentry360Available || VivotekAvailable) << dir;
    }

    // A lens view without a lens object changes nothing and steers nowhere.
    TransformHolder holder;
    holder.UseImmerVision(0, 0, 0);
    ViewTransform* t = holder.Get();
    EXPECT_EQ(t->GetType(), TRANSFORM_TYPE_IMMERVISION);
    EXPECT_EQ(LensOf(holder), nullptr);
    EXPECT_EQ(t->GetViewMode(), 1);
    EXPECT_FALSE(t->IsViewModeSupported(1));
    EXPECT_FALSE(t->UsesDigitalPtz(1));
    EXPECT_FALSE(t->CanPanHorizontally(1));
    EXPECT_FALSE(t->CanZoom(1));
    EXPECT_FLOAT_EQ(t->AdjustAspectRatio(2.0f, 1.25f), 1.25f);
    float pan = -7;
    t->GetPosition(&pan, nullptr, nullptr);
    EXPECT_EQ(pan, -7);
    Picture422 picture(64, 48);
    PictureFrame before = picture.frame;
    t->TransformFrame(&picture.frame, 64, 48);
    EXPECT_EQ(picture.frame.data[0], before.data[0]);
    EXPECT_EQ(picture.frame.format, before.format);
}

TEST_F(LensBinding, RealLibraryIsLoadedOnceAndReportsEveryKind) {
    ASSERT_TRUE(LoadReal());
    EXPECT_TRUE(ImmerVisionAvailable && Sentry360Available && VivotekAvailable);
    platform::LibraryHandle first = TheDewarpLibrary().m_module;

    // A second start-up load (from the unpacked archive) keeps the first module.
    ImmerVisionAvailable = false;
    EXPECT_TRUE(LoadDewarpLibrary(PARTIAL_LENS_LIBRARY_DIR));
    EXPECT_EQ(TheDewarpLibrary().m_module, first);
    EXPECT_TRUE(ImmerVisionAvailable);

    UnloadDewarpLibrary();
    EXPECT_FALSE(TheDewarpLibrary().IsLoaded());
    EXPECT_FALSE(ImmerVisionAvailable || Sentry360Available || VivotekAvailable);
}

TEST_F(LensBinding, HolderKeepsALensOnlyForTheSameComparedParameters) {
    ASSERT_TRUE(LoadReal());
    TransformHolder holder;
    struct Step {
        const char* what;
        void (*use)(TransformHolder&);
        int type;
        bool keeps;  // the lens object of the step before stays
    } steps[] = {
        {"immervision", [](TransformHolder& h) { h.UseImmerVision(1, 2, 3); }, TRANSFORM_TYPE_IMMERVISION, false},
        {"same again", [](TransformHolder& h) { h.UseImmerVision(1, 2, 3); }, TRANSFORM_TYPE_IMMERVISION, true},
        {"other scroll", [](TransformHolder& h) { h.UseImmerVision(1, 2, 4); }, TRANSFORM_TYPE_IMMERVISION, false},
        {"other lens", [](TransformHolder& h) { h.UseImmerVision(0, 2, 4); }, TRANSFORM_TYPE_IMMERVISION, false},
        {"sentry360", [](TransformHolder& h) { h.UseSentry360(300, 200, 150); }, TRANSFORM_TYPE_SENTRY360, false},
        {"same circle", [](TransformHolder& h) { h.UseSentry360(300, 200, 150); }, TRANSFORM_TYPE_SENTRY360, true},
        {"other radius", [](TransformHolder& h) { h.UseSentry360(300, 200, 151); }, TRANSFORM_TYPE_SENTRY360, false},
        {"vivotek", [](TransformHolder& h) { h.UseVivotek(2, 30); }, TRANSFORM_TYPE_VIVOTEK, false},
        {"same mount", [](TransformHolder& h) { h.UseVivotek(2, 30); }, TRANSFORM_TYPE_VIVOTEK, true},
        {"other position", [](TransformHolder& h) { h.UseVivotek(1, 30); }, TRANSFORM_TYPE_VIVOTEK, false},
        {"digital", [](TransformHolder& h) { h.UseDigitalPtz(); }, TRANSFORM_TYPE_DIGITAL_PTZ, false},
    };
    const ViewTransform* before = holder.Get();
    for (const Step& s : steps) {
        s.use(holder);
        EXPECT_EQ(holder.Get()->GetType(), s.type) << s.what;
        EXPECT_EQ(holder.Get() == before, s.keeps) << s.what;
        if (s.type != TRANSFORM_TYPE_DIGITAL_PTZ) {
            EXPECT_NE(LensOf(holder), nullptr) << s.what;
        }
        before = holder.Get();
    }

    // A copy makes a lens of the same kind and parameters.
    TransformHolder channel, pane;
    channel.UseSentry360(320, 240, 200);
    pane.CopyFrom(channel);
    ASSERT_EQ(pane.Get()->GetType(), TRANSFORM_TYPE_SENTRY360);
    EXPECT_NE(pane.Get(), channel.Get());
    const int32_t* block = LensOf(pane)->GetParameters();
    EXPECT_EQ(block[3], 320);
    EXPECT_EQ(block[4], 240);
    EXPECT_EQ(block[5], 200);
    channel.UseDigitalPtz();
    pane.CopyFrom(channel);
    EXPECT_EQ(pane.Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);
}

TEST_F(LensBinding, PicturesPassThroughTheLensAtAnEvenSize) {
    ASSERT_TRUE(LoadReal());
    TransformHolder holder;
    holder.UseImmerVision(0, 0, 0);
    ViewTransform* t = holder.Get();
    ASSERT_TRUE(t->IsViewModeSupported(1));
    EXPECT_FALSE(t->UsesDigitalPtz(1));

    Picture422 picture(320, 240);
    t->TransformFrame(&picture.frame, 641, 361);  // the pane's size; odd sides are rounded up
    EXPECT_EQ(t->m_frameWidth, 320);
    EXPECT_EQ(t->m_frameHeight, 240);
    const PictureFrame& out = picture.frame;
    ASSERT_EQ(out.width, 642);
    ASSERT_EQ(out.height, 362);
    EXPECT_EQ(out.format, AV_PIX_FMT_YUV420P);
    EXPECT_NE(out.data[0], picture.y.data());
    EXPECT_EQ(out.linesize[0], 642);
    EXPECT_EQ(out.linesize[1], 321);
    EXPECT_EQ(out.data[1], out.data[0] + 642 * 362);
    EXPECT_EQ(out.data[2], out.data[1] + 321 * 181);
    // Straight down the axis at zoom 1 the view lies inside the image circle: all grey.
    EXPECT_EQ(out.data[0][181 * 642 + 321], 150);
    EXPECT_EQ(out.data[1][90 * 321 + 160], 100);
    EXPECT_EQ(out.data[2][90 * 321 + 160], 160);

    // Looking at the rim, the corner beyond the lens is black.
    t->SetPosition(0, 90, 1);
    float pan, tilt, zoom;
    t->GetPosition(&pan, &tilt, &zoom);
    EXPECT_FLOAT_EQ(tilt, 90.0f);
    Picture422 again(320, 240);
    t->TransformFrame(&again.frame, 320, 240);
    EXPECT_EQ(again.frame.data[0][0], 16);

    // A full-range 4:2:0 picture goes in sample for sample: no range conversion on the way.
    t->SetPosition(0, 0, 1);
    std::vector<uint8_t> y(320 * 240, 250), u(160 * 120, 20), v(160 * 120, 240);
    PictureFrame full;
    full.width = 320, full.height = 240, full.format = AV_PIX_FMT_YUV420P, full.fullRange = true;
    full.data[0] = y.data(), full.data[1] = u.data(), full.data[2] = v.data();
    full.linesize[0] = 320, full.linesize[1] = full.linesize[2] = 160;
    t->TransformFrame(&full, 320, 240);
    ASSERT_NE(full.data[0], y.data());
    EXPECT_EQ(full.data[0][120 * 320 + 160], 250);
    EXPECT_EQ(full.data[1][60 * 160 + 80], 20);
    EXPECT_EQ(full.data[2][60 * 160 + 80], 240);

    // A pane size the lens refuses leaves the picture as it was; the largest odd side has no
    // even size above it.
    for (auto size : {std::pair<int, int>{0, 240}, {INT_MAX, 240}, {320, INT_MAX}}) {
        Picture422 refused(320, 240);
        t->TransformFrame(&refused.frame, size.first, size.second);
        EXPECT_EQ(refused.frame.data[0], refused.y.data()) << size.first << "x" << size.second;
        EXPECT_EQ(refused.frame.format, AV_PIX_FMT_YUV422P);
    }
    // So does a picture missing a plane of its format, or of no known format.
    for (int missing : {1, 2, -1}) {
        Picture422 broken(320, 240);
        if (missing < 0) broken.frame.format = AV_PIX_FMT_NB + 5;
        else broken.frame.data[missing] = nullptr;
        t->TransformFrame(&broken.frame, 320, 240);
        EXPECT_EQ(broken.frame.data[0], broken.y.data()) << missing;
        EXPECT_EQ(broken.frame.width, 320);
    }
}

TEST_F(LensBinding, LibraryOutlivesTheLensObjectsMadeFromIt) {
    ASSERT_TRUE(LoadReal());
    auto holder = std::make_unique<TransformHolder>();
    holder->UseVivotek(0, 0);
    UnloadDewarpLibrary();
    EXPECT_FALSE(VivotekAvailable);
    // The lens object's code is still mapped and works.
    EXPECT_TRUE(TheDewarpLibrary().IsLoaded());
    EXPECT_TRUE(holder->Get()->CanZoom(1));
    // No new lens objects once the library is on its way out.
    TransformHolder other;
    other.UseVivotek(1, 0);
    EXPECT_EQ(LensOf(other), nullptr);
    holder.reset();
    EXPECT_FALSE(TheDewarpLibrary().IsLoaded());
}
