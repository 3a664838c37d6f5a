// The shipped ads demo scene, driven through its buttons.
#include <chrono>
#include <fstream>
#include <thread>

#include "game/services/beacon_handler.h"
#include "game/services/orbis_ads_manager.h"
#include "platform/analytics.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "tests/sdk/ads_fixture.h"

namespace game::services {
namespace {

// Loads the demo scene into the fixture's world and plays it by clicking buttons, with run and
// frame moving time on. SetUp puts in-memory preferences in place before the scene loads, so the
// cash starts fresh, and TearDown hands the earlier store back. The test is one session from
// banner to analytics event, so its steps depend on their order.
class AdsDemo : public sdk::ads::testing::AdFixture {
protected:
    void SetUp() override {
        AdFixture::SetUp();
        previous = engine::usePreferences(engine::makeMemoryPreferences());
        sdk::analytics::resetService();
        auto loaded = engine::loadScene(world, "scenes/ads_demo.json");
        ASSERT_TRUE(loaded) << loaded.error;
    }
    void TearDown() override {
        engine::usePreferences(std::move(previous));
        sdk::analytics::resetService();
        AdFixture::TearDown();
    }
    // A missing button ends only this helper: the fatal assertion returns from press, and the
    // calling test runs on.
    void press(const char* button) {
        engine::SceneObject* o = world.find(std::string("Demo UI/") + button);
        ASSERT_NE(o, nullptr) << button;
        o->get<engine::Button>()->click();
    }
    std::unique_ptr<engine::PreferenceStore> previous;
};

TEST_F(AdsDemo, ItsButtonsShowEveryKindOfAdAndPayTheReward) {
    engine::LogCapture log;
    run(1.5f);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    EXPECT_EQ(sdk::ads::banner::position(), sdk::ads::BannerPosition::BottomCenter);

    press("Show Banner");
    frame();
    EXPECT_TRUE(sdk::ads::banner::isVisible());
    press("Hide Banner");
    EXPECT_FALSE(sdk::ads::banner::isVisible());

    press("Interstitial");
    run(0.2f);
    EXPECT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
    run(4.0f);

    press("Rewarded Video");
    // The first 1.2 s cover loading and the show delay, the other 6 s the video, which pays only
    // when played to its end.
    run(1.2f + 6.0f);
    EXPECT_EQ(engine::preferences().getInt("TotalCash"), 500);
    frame();
    EXPECT_EQ(text("Demo UI/Cash")->text, "Cash 500");

    ASSERT_TRUE(BeaconHandler::instance);
    // Readiness arrives in real time, so this sleeps, up to 1000 times 1 ms, instead of running
    // frames.
    for (int i = 0; i < 1000 && !BeaconHandler::instance->isReady; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    press("Log Event");
    std::ifstream events(sdk::analytics::eventsFilePath());
    std::string line;
    ASSERT_TRUE(std::getline(events, line));
    EXPECT_NE(line.find(" ads_demo_button"), std::string::npos);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

}  // namespace
}  // namespace game::services
