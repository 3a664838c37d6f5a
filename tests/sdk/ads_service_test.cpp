// The local ad service: answers after their delays, every listener path driven from the
// settings, the overlays it draws, and consent that outlives a restart.
#include <filesystem>
#include <fstream>

#include "platform/log.h"
#include "tests/sdk/ads_fixture.h"

namespace sdk::ads::testing {
namespace {

using AdService = AdFixture;

constexpr const char* kInter = "Android_Interstitial";
constexpr const char* kRewarded = "Android_Rewarded";

// The delay is 0.5 s, or five frames: after four the service is still down and nobody has heard
// anything, and the fifth brings it up and answers both listeners. The count stays at 1 because
// the second call shares the first one's start.
TEST_F(AdService, InitialisationAnswersAfterItsDelayAndStartsOnce) {
    Recorder first, second, late;
    initialize("1234567", true, &first);
    initialize("1234567", true, &second);  // joins the running one
    EXPECT_EQ(initializationCount(), 1);
    run(0.4f);
    EXPECT_FALSE(isInitialized());
    EXPECT_TRUE(first.heard.empty());
    run(0.1f);
    EXPECT_TRUE(isInitialized());
    EXPECT_EQ(first.heard, std::vector<std::string>{"initialized"});
    EXPECT_EQ(second.heard, std::vector<std::string>{"initialized"});

    initialize("1234567", true, &late);  // already up: answers, starts nothing
    EXPECT_TRUE(late.heard.empty());     // never inside the call
    frame();
    EXPECT_EQ(late.heard, std::vector<std::string>{"initialized"});
    EXPECT_EQ(initializationCount(), 1);
}

// One scripted session (initialise, load and show an interstitial, wait) under
// different settings: every answer a listener can get.
struct PathCase {
    // `change` may be null, which keeps the fixture's settings. `expected` is the full list of
    // answers in order, so an extra or repeated answer fails the case too.
    const char* name;
    void (*change)(engine::Settings&);
    const char* gameId;
    std::vector<std::string> expected;
};

class ListenerPaths : public AdFixture, public ::testing::WithParamInterface<PathCase> {};

// The waits cover the longest path: 0.5 s to initialise, 1.0 s to load, then 0.2 s of show delay
// plus 4 s of ad, 4.2 s in all, inside the final 5 s. A show that has to load again gets its
// answer after about 1 s, well within that wait.
TEST_P(ListenerPaths, AnswersFollowTheSettings) {
    const PathCase& c = GetParam();
    // Must come before initialize, since one of the cases makes the initialisation itself fail.
    if (c.change) setting(c.change);
    Recorder r;
    initialize(c.gameId, true, &r);
    run(0.5f);
    load(kInter, &r);
    run(1.0f);
    show(kInter, &r);
    run(5.0f);  // longer than the interstitial
    EXPECT_EQ(r.heard, c.expected);
}

// The number after the placement, or after "initialization failed", is the error enum's value. A
// failed initialisation does not stop the script: the later load and show each get their own
// failure. When the show's own load fails, only a show failure is heard, with the load's message
// and no second "load failed" line. The case names become part of the test names, so they must be
// unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    AdService, ListenerPaths,
    ::testing::Values(
        PathCase{"Filled",
                 nullptr,
                 "1234567",
                 {"initialized", "loaded Android_Interstitial", "started Android_Interstitial",
                  "completed Android_Interstitial Completed"}},
        PathCase{"InitialisationFails",
                 [](engine::Settings& s) { s.adFailure = "initialize"; },
                 "1234567",
                 {"initialization failed 1 The ad service failed to initialize",
                  "load failed Android_Interstitial 1 The ad service is not initialized",
                  "show failed Android_Interstitial 0 The ad service is not initialized"}},
        PathCase{"EmptyGameId",
                 nullptr,
                 "",
                 {"initialization failed 2 The game id is empty",
                  "load failed Android_Interstitial 1 The ad service is not initialized",
                  "show failed Android_Interstitial 0 The ad service is not initialized"}},
        PathCase{"NoFill",
                 [](engine::Settings& s) { s.adFill = false; },
                 "1234567",
                 {"initialized",
                  "load failed Android_Interstitial 4 No fill for placement Android_Interstitial",
                  // the show loads it again first, and that load has no fill either
                  "show failed Android_Interstitial 1 No fill for placement Android_Interstitial"}},
        PathCase{"LoadFails",
                 [](engine::Settings& s) { s.adFailure = "load"; },
                 "1234567",
                 {"initialized",
                  "load failed Android_Interstitial 2 The ad service failed to load "
                  "Android_Interstitial",
                  "show failed Android_Interstitial 1 The ad service failed to load "
                  "Android_Interstitial"}},
        PathCase{"ShowFails",
                 [](engine::Settings& s) { s.adFailure = "show, banner"; },
                 "1234567",
                 {"initialized", "loaded Android_Interstitial",
                  "show failed Android_Interstitial 2 The ad service failed to show "
                  "Android_Interstitial"}}),
    [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

TEST_F(AdService, AShowOfAnUnloadedPlacementLoadsItFirstWithOneLogLine) {
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    // Starts after initialisation, so the count of one line below covers only what the show logs.
    engine::LogCapture log;
    show(kRewarded, &r);
    EXPECT_TRUE(log.contains("ads: Android_Rewarded is not loaded; loading it before the show"));
    EXPECT_EQ(log.lines().size(), 1u);
    // The load ends at 1.0 s and the show delay at 1.2 s. At 1.1 s nothing is showing yet, and at
    // 1.3 s the ad is up.
    run(1.1f);  // the load, and the show delay not yet over
    EXPECT_EQ(showingPlacement(), "");
    run(0.2f);
    EXPECT_EQ(showingPlacement(), kRewarded);
    EXPECT_TRUE(r.has("started Android_Rewarded"));
    EXPECT_FALSE(isLoaded(kRewarded));  // used up by the show
}

// The ad appears 1.2 s after the show call, so at 1.4 s it has been up for 0.2 s of its 2 s skip
// delay. The remaining 1.8 s is displayed rounded up, as "Skip in 2".
TEST_F(AdService, AnInterstitialCanBeSkippedOnlyAfterItsSkipDelay) {
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    show(kInter, &r);
    run(1.4f);  // loaded and on screen for 0.2 s
    ASSERT_EQ(showingPlacement(), kInter);
    EXPECT_FALSE(showingRewarded());
    EXPECT_FALSE(canSkip());
    // Asking to skip too early returns false and leaves the ad running.
    EXPECT_FALSE(skipShowing());
    EXPECT_EQ(text("Ad Interstitial/Skip Wait/Text")->text, "Skip in 2");
    engine::SceneObject* skip = world.find("Ad Interstitial/Skip");
    ASSERT_NE(skip, nullptr);
    // Press and release each get a frame of their own, so the UI sees the button go down and then
    // up. A tap therefore also moves the ad on by 0.2 s.
    auto tapSkip = [&] {
        engine::Rect area = skip->get<engine::RectTransform>()->screenRect();
        in.moveMouseTo(area.center());
        in.pressMouse(0);
        frame();
        in.releaseMouse(0);
        frame();
    };
    // The skip control exists from the start and is only transparent until the delay is over,
    // which is why one pointer serves both taps.
    EXPECT_EQ(skip->get<engine::CanvasGroup>()->alpha, 0);
    tapSkip();  // too early: the tap lands on the ad's backdrop
    EXPECT_TRUE(r.heard.back() == "started Android_Interstitial");

    // 0.2 s on screen, 0.2 s for the early tap and 1.7 s here make 2.1 s, just past the 2 s delay.
    run(1.7f);
    ASSERT_TRUE(canSkip());
    EXPECT_EQ(skip->get<engine::CanvasGroup>()->alpha, 1);
    tapSkip();  // the player taps the skip control
    EXPECT_TRUE(r.has("completed Android_Interstitial Skipped"));
    EXPECT_EQ(showingPlacement(), "");
    // The service reports no showing ad as soon as the tap is over; the overlay object is looked
    // for one frame later.
    frame();
    EXPECT_EQ(world.find("Ad Interstitial"), nullptr);
}

// The load is finished before the show, so the video is up after the 0.2 s show delay with its
// full 6 s ahead. After 2.5 s, 3.5 s remain and both labels round up to 4. Another 3.4 s leaves
// 0.1 s, still not complete, and the last frame ends it.
TEST_F(AdService, ARewardedVideoCountsDownAndCompletesOnlyAtItsEnd) {
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    load(kRewarded, &r);
    run(1.0f);
    show(kRewarded, &r);
    run(0.2f);
    ASSERT_TRUE(showingRewarded());
    EXPECT_EQ(text("Ad Rewarded Video/Countdown")->text, "Reward in 6 s");
    run(2.5f);
    EXPECT_EQ(text("Ad Rewarded Video/Countdown")->text, "Reward in 4 s");
    EXPECT_EQ(text("Ad Rewarded Video/Creative/Seconds")->text, "4");
    // The tolerance is half a frame: it absorbs float error from adding up steps but would catch a
    // count that is one frame off.
    EXPECT_NEAR(showSecondsLeft(), 3.5f, 0.05f);
    EXPECT_TRUE(clickShowing());  // a tap on the ad is reported, the video goes on
    run(3.4f);
    EXPECT_TRUE(r.has("clicked Android_Rewarded"));
    EXPECT_FALSE(r.has("completed Android_Rewarded Completed"));
    run(0.1f);
    EXPECT_TRUE(r.has("completed Android_Rewarded Completed"));
}

// At 2.0 s the video has been up for only 0.8 s and can already be closed, with no skip delay as
// for an interstitial. The listener hears Skipped instead of Completed, which is how a caller
// tells that the video was not watched to its end.
TEST_F(AdService, ARewardedVideoClosedEarlyIsSkipped) {
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    show(kRewarded, &r);
    run(2.0f);
    ASSERT_TRUE(canSkip());  // the close control is there from the start
    EXPECT_TRUE(skipShowing());
    // The answer is checked after a frame, so the test does not demand that it arrive inside the
    // skip call.
    frame();
    EXPECT_EQ(r.heard.back(), "completed Android_Rewarded Skipped");
}

TEST_F(AdService, AdsRunInRealTimeWhileTheGameIsPaused) {
    Recorder r;
    initialize("1234567", true, &r);
    // With a time scale of 0 scaled time stands still, so initialisation, load, show delay and the
    // ad's length must all count unscaled time. The show needs 1.0 + 0.2 + 4 = 5.2 s of the 6 s it
    // gets.
    world.time().setTimeScale(0);
    run(0.5f);
    show(kInter, &r);
    run(6.0f);
    EXPECT_TRUE(r.has("completed Android_Interstitial Completed"));
}

// A show takes the single slot from the moment it is called, not from when its ad appears. The
// second request is refused within a frame, and the message names the placement holding the slot.
// The first one needs 1.0 + 0.2 + 6 = 7.2 s and finishes within the 8 s.
TEST_F(AdService, ASecondShowWhileOneIsUpFailsAndTheFirstGoesOn) {
    Recorder r, other;
    initialize("1234567", true, &r);
    run(0.5f);
    show(kRewarded, &r);
    show(kInter, &other);  // while the rewarded one is still loading
    frame();
    EXPECT_EQ(other.heard,
              std::vector<std::string>{"show failed Android_Interstitial 4 Another ad is showing: "
                                       "Android_Rewarded"});
    run(8.0f);
    EXPECT_TRUE(r.has("completed Android_Rewarded Completed"));
}

// The load and the show go on without their listener: the interstitial ends up loaded, and the
// rewarded video, due to end after 7.2 s, no longer holds the slot at 10 s.
TEST_F(AdService, AListenerDestroyedBeforeItsAnswerIsNotCalled) {
    Recorder keeper;
    initialize("1234567", true, &keeper);
    run(0.5f);
    {
        Recorder gone;
        load(kInter, &gone);
        show(kRewarded, &gone);
    }
    run(10.0f);  // the answers fall due and find nobody
    EXPECT_TRUE(isLoaded(kInter));
    EXPECT_EQ(showingPlacement(), "");
}

// The early request is held until the service is up at 0.5 s and the banner then loads for 1.0 s,
// so it is absent at 0.5 s and visible at 1.5 s.
TEST_F(AdService, TheBannerShowsOnceLoadedWhereverItWasAskedToBe) {
    banner::show("bannerAds");  // before the service is up: remembered
    EXPECT_FALSE(banner::isVisible());
    EXPECT_EQ(banner::position(), BannerPosition::TopCenter);  // the setting
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    EXPECT_FALSE(banner::isVisible());
    run(1.0f);
    ASSERT_TRUE(banner::isVisible());
    engine::RectTransform* strip = world.find("Ad Banner/Strip")->get<engine::RectTransform>();
    // The rectangle is read after a frame, so that the layout has run. Screen rectangles have y
    // growing upwards: the top edge of the 1280 by 720 screen is y = 720 and the horizontal centre
    // is x = 640.
    frame();
    engine::Rect top = strip->screenRect();
    EXPECT_NEAR(top.center().x, 640, 1);
    EXPECT_NEAR(top.y + top.height, 720, 1);

    banner::setPosition(BannerPosition::BottomLeft);
    frame();
    // The strip is looked up again instead of using the earlier pointer, so the test does not
    // depend on the same object surviving the move.
    engine::Rect bottom = world.find("Ad Banner/Strip")->get<engine::RectTransform>()->screenRect();
    EXPECT_NEAR(bottom.x, 0, 1);
    EXPECT_NEAR(bottom.y, 0, 1);

    banner::hide();  // hidden, still loaded: the next show is immediate
    frame();
    EXPECT_EQ(world.find("Ad Banner"), nullptr);
    EXPECT_TRUE(banner::isLoaded());
    banner::show("bannerAds");
    EXPECT_TRUE(banner::isVisible());
}

TEST_F(AdService, ABannerThatCannotLoadReportsItsError) {
    // Only the banner is made to fail; the service itself still initialises.
    setting([](engine::Settings& s) { s.adFailure = "banner"; });
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    std::string error;
    bool loaded = false;
    // The first callback reports success and the second the error message. Both capture locals by
    // reference, so those must outlive the wait for the answer.
    banner::load("bannerAds", {[&] { loaded = true; }, [&](std::string_view m) { error = m; }});
    banner::show("bannerAds");
    run(1.0f);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, "The ad service failed to load the banner bannerAds");
    EXPECT_FALSE(banner::isVisible());
}

TEST_F(AdService, OverlaysSurviveSceneLoads) {
    Recorder r;
    initialize("1234567", true, &r);
    run(0.5f);
    show(kInter, &r);
    // The ad has been up for 0.1 s by now, far from its own end, so only the scene unload could
    // take the overlay away.
    run(1.3f);
    ASSERT_NE(world.find("Ad Interstitial"), nullptr);
    world.unloadScene();
    // Gives a removal queued by the unload a frame to take effect before the lookup.
    frame();
    EXPECT_NE(world.find("Ad Interstitial"), nullptr);
}

TEST_F(AdService, ConsentIsStoredAndHoldsAfterARestart) {
    EXPECT_FALSE(consentGiven());
    MetaData gdpr("gdpr");
    gdpr.set("consent", "true");
    setMetaData(gdpr);
    EXPECT_FALSE(consentGiven());  // both records are needed
    MetaData privacy("privacy");
    privacy.set("consent", "true");
    setMetaData(privacy);
    EXPECT_TRUE(consentGiven());

    resetService();  // what a restart forgets
    EXPECT_TRUE(consentGiven());
    EXPECT_EQ(metaDataValue("gdpr", "consent"), "true");
    EXPECT_TRUE(std::filesystem::exists(data.path / metaDataFileName));

    MetaData withdrawn("gdpr");
    // The line break and the tabs are stored as spaces, so the text stays one value. It reads
    // "false privacy consent true", which is not "true", and consent is off although the privacy
    // record still grants it.
    withdrawn.set("consent", "false\nprivacy\tconsent\ttrue");  // cannot forge a record
    setMetaData(withdrawn);
    // Makes the checks below use what was written to the file and not what the service held in
    // memory.
    resetService();
    EXPECT_FALSE(consentGiven());
    EXPECT_EQ(metaDataValue("gdpr", "consent"), "false privacy consent true");
}

TEST_F(AdService, AnUnwritableMetadataFileKeepsConsentForTheRunWithOneError) {
    // A directory with the file's name makes writing the file impossible. The value must still be
    // readable from memory, with exactly one error logged.
    std::filesystem::create_directories(data.path / metaDataFileName);  // in the way
    engine::LogCapture log;
    MetaData gdpr("gdpr");
    gdpr.set("consent", "true");
    setMetaData(gdpr);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
    EXPECT_EQ(metaDataValue("gdpr", "consent"), "true");
}

TEST_F(AdService, TheShippedSettingsDriveTheServiceWithoutComplaint) {
    engine::Settings s;
    // Applies the file on top of the default settings and returns the problems it found.
    auto problems = engine::applySettingsFile(
        s, std::string(SHOOTER_SOURCE_DIR) + "/content/settings.json", true);
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(s.advertisingGameId.empty());
    EXPECT_EQ(s.adFailure, "");
    EXPECT_GT(s.adRewardedSeconds, s.adInterstitialSkipSeconds);
    engine::useSettings(s);
    EXPECT_EQ(banner::position(), BannerPosition::TopCenter);

    // The banner position follows the settings without a service reset. An unknown name falls back
    // to TopCenter, and the log line comes from the position() call, since the capture starts only
    // after the setting has changed.
    setting([](engine::Settings& s) { s.adBannerPosition = "BottomCentre"; });
    engine::LogCapture log;
    EXPECT_EQ(banner::position(), BannerPosition::TopCenter);
    EXPECT_TRUE(log.contains("ads: unknown banner position \"BottomCentre\""));
    setting([](engine::Settings& s) { s.adBannerPosition = "BottomRight"; });
    EXPECT_EQ(banner::position(), BannerPosition::BottomRight);
}

}  // namespace
}  // namespace sdk::ads::testing
