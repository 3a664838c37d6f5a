// A world with a UI and a screen, ad settings with short known delays, a fresh ad
// service and a data directory of its own for each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "tests/support/temp_dir.h"

namespace sdk::ads::testing {

// Settings of these tests: every delay distinct, so a wrong one shows.
inline engine::Settings adSettings() {
    // The fixture steps in frames of 0.1 s and these delays are multiples of it, so each falls due
    // on a whole frame. A show of an unloaded placement, for example, is on screen 1.0 + 0.2 = 1.2
    // s after the call, which is 12 frames.
    engine::Settings s;
    s.advertisingGameId = "1234567";
    s.advertisingTestMode = true;
    s.adFill = true;
    s.adFailure = "";
    s.adInitializeDelaySeconds = 0.5f;
    s.adDelaySeconds = 1.0f;  // load
    s.adShowDelaySeconds = 0.2f;
    s.adInterstitialSeconds = 4;
    s.adInterstitialSkipSeconds = 2;
    s.adRewardedSeconds = 6;
    s.adBannerPosition = "TopCenter";
    return s;
}

// Writes every answer it hears as one line, "completed Android_Rewarded Skipped".
class Recorder : public InitializationListener, public LoadListener, public ShowListener {
public:
    std::vector<std::string> heard;

    void initializationCompleted() override { heard.push_back("initialized"); }
    void initializationFailed(InitializationError e, std::string_view m) override {
        // Errors are written as the enum's integer value, so reordering an error enum changes the
        // lines the tests expect.
        heard.push_back("initialization failed " + std::to_string(int(e)) + " " + std::string(m));
    }
    void adLoaded(std::string_view p) override { heard.push_back("loaded " + std::string(p)); }
    void adFailedToLoad(std::string_view p, LoadError e, std::string_view m) override {
        heard.push_back("load failed " + std::string(p) + " " + std::to_string(int(e)) + " " +
                        std::string(m));
    }
    void showFailed(std::string_view p, ShowError e, std::string_view m) override {
        heard.push_back("show failed " + std::string(p) + " " + std::to_string(int(e)) + " " +
                        std::string(m));
    }
    void showStarted(std::string_view p) override { heard.push_back("started " + std::string(p)); }
    void showClicked(std::string_view p) override { heard.push_back("clicked " + std::string(p)); }
    void showCompleted(std::string_view p, ShowCompletionState s) override {
        heard.push_back("completed " + std::string(p) + " " + stateName(s));
    }
    // Matches a whole line exactly, at any position. Tests that care about order compare `heard`
    // itself or its last entry.
    bool has(std::string_view line) const {
        for (const auto& h : heard)
            if (h == line) return true;
        return false;
    }
};

// Members are built in declaration order and destroyed in reverse: `in` holds on to `world` and so
// must go before it, and the data directory goes last.
class AdFixture : public ::testing::Test {
protected:
    static constexpr float kFrame = 0.1f;

    // The directory and the settings are installed before the reset, so what the fresh service
    // reads from then on belongs to this test.
    void SetUp() override {
        engine::setDataDirectory(data.str());
        engine::useSettings(adSettings());
        resetService();
        engine::input::reset();
        in.setScreenSize(1280, 720);
        world.system<engine::UiServer>();
    }
    // Settings, data directory, input and service are shared by the whole process, so they are put
    // back here, while the fixture's members still exist.
    void TearDown() override {
        resetService();
        engine::useSettings({});
        engine::setDataDirectory("");
        engine::input::reset();
    }
    void frame() { world.step(kFrame); }
    void run(float seconds) {
        // Rounds to the nearest frame count, because a float quotient such as 1.7f / 0.1f may fall
        // just under 17 and truncation would lose a frame.
        for (long n = std::lround(seconds / kFrame); n > 0; --n) frame();
    }
    // Changes a copy of the current settings and installs it whole, leaving the other values as
    // they were. The service is not reset. A plain function pointer accepts only lambdas that
    // capture nothing.
    void setting(void (*change)(engine::Settings&)) {
        engine::Settings s = engine::settings();
        change(s);
        engine::useSettings(s);
    }
    // Null when nothing stands at the path, so callers that dereference the result rely on the
    // overlay being up.
    engine::Text* text(std::string_view path) {
        engine::SceneObject* o = world.find(path);
        return o ? o->get<engine::Text>() : nullptr;
    }

    TempDir data{"shooter-ads"};
    engine::World world;
    engine::ScriptedInput in{world};
};

}  // namespace sdk::ads::testing
