// The ads as a player sees them: each overlay drawn in a real window (under xvfb-run),
// written to build/.../screenshots/ and read back from the file to check what it shows.
#include <cstdio>
#include <filesystem>

#include "engine/render/window.h"
#include "platform/render.h"
#include "tests/sdk/ads_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_window.h"

namespace sdk::ads::testing {
namespace {

constexpr int kW = 1280, kH = 720;

// Regions in pixels from the top-left, as the overlay's layout is written.
struct Shot : Screenshot {
    int count(int x0, int y0, int x1, int y1, engine::Color c, float tolerance = 0.12f) const {
        return pixels(x0, y0, x1, y1, nearTo(c, tolerance));
    }
};

class AdScreenshots : public AdFixture {
protected:
    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        AdFixture::SetUp();
        in.setScreenSize(kW, kH);
        engine::SceneObject& cam = world.createObject("Camera");
        cam.setTag("MainCamera");
        auto& camera = cam.add<engine::Camera>();
        camera.clear = engine::CameraClear::Color;
        camera.clearColor = {0.30f, 0.45f, 0.30f, 1};  // the game's scene behind the ads
        Recorder* r = &recorder;
        initialize("1234567", true, r);
        run(0.5f);
    }

    Shot save(const char* name) { return {saveAndReadBack(name)}; }

    Recorder recorder;
};

constexpr engine::Color kBackdrop{0.04f, 0.05f, 0.07f, 1};
constexpr engine::Color kWhite{0.96f, 0.97f, 1, 1};
constexpr engine::Color kYellow{1, 0.80f, 0.10f, 1};

TEST_F(AdScreenshots, AnInterstitialWithItsSkipControl) {
    show("Android_Interstitial", &recorder);
    run(1.2f + 2.5f);  // loaded, shown, past the skip delay
    ASSERT_TRUE(canSkip());
    Shot s = save("ad_interstitial.png");
    ASSERT_EQ(s.w, kW);
    ASSERT_EQ(s.h, kH);
    EXPECT_GT(s.count(0, 0, 150, 720, kBackdrop), 100000);                     // the backdrop
    EXPECT_GT(s.count(300, 300, 980, 500, {0.13f, 0.42f, 0.86f, 1}), 100000);  // the card
    EXPECT_GT(s.count(300, 90, 980, 180, kWhite, 0.2f), 1500);  // the headline's letters
    EXPECT_GT(s.count(1040, 30, 1250, 94, {0.92f, 0.93f, 0.96f, 1}), 6000);  // the skip control
    EXPECT_GT(s.count(190, 590, 1090, 610, kWhite, 0.2f), 500);  // the progress bar, partly filled
}

TEST_F(AdScreenshots, ARewardedVideoWithItsCountdown) {
    show("Android_Rewarded", &recorder);
    run(1.2f + 2.0f);
    ASSERT_TRUE(showingRewarded());
    Shot s = save("ad_rewarded.png");
    ASSERT_EQ(s.w, kW);
    EXPECT_GT(s.count(300, 300, 980, 500, {0.50f, 0.19f, 0.72f, 1}), 60000);  // the card
    EXPECT_GT(s.count(500, 300, 780, 480, kYellow, 0.2f), 2000);  // the large seconds figure
    EXPECT_GT(s.count(190, 620, 1090, 670, kWhite, 0.2f), 500);   // "Reward in 4 s"
    EXPECT_GT(s.count(1040, 30, 1250, 94, {0.92f, 0.93f, 0.96f, 1}), 6000);  // the close control
}

TEST_F(AdScreenshots, ABannerOverTheGame) {
    banner::setPosition(BannerPosition::BottomCenter);
    banner::show("bannerAds");
    run(1.1f);
    ASSERT_TRUE(banner::isVisible());
    Shot s = save("ad_banner.png");
    ASSERT_EQ(s.w, kW);
    const engine::Color strip{0.09f, 0.30f, 0.72f, 1};
    EXPECT_GT(s.count(320, 640, 960, 720, strip), 30000);   // the strip at the bottom centre
    EXPECT_GT(s.count(332, 660, 396, 700, kYellow), 1000);  // its "AD" badge
    EXPECT_GT(s.count(0, 0, 1280, 600, {0.30f, 0.45f, 0.30f, 1}), 700000);  // the game shows
    EXPECT_EQ(s.count(0, 0, 320, 720, strip), 0);                           // only there
}

}  // namespace
}  // namespace sdk::ads::testing
