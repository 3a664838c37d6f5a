// Analytics start-up: the check on the second frame, the one repair and the second
// check, events only once ready, and one handler for the whole run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "game/services/beacon_handler.h"
#include "game/services/flare_init.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace game::services {
namespace {

using sdk::analytics::counts;

// Runs the analytics start-up against a pretend device whose dependency statuses come from the
// settings. A test picks the statuses with device, adds a handler to the world, and lets runUntil
// alternate frames with short real sleeps, because the answers come from a worker and not from the
// world's clock. The outcome is then read from the service's counters, the captured log and the
// events file in a temporary directory. Settings, data directory and service are shared by the
// whole process, so TearDown resets all three.
class AnalyticsStart : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setDataDirectory(data.str());
        device("available", "available");
    }
    void TearDown() override {
        engine::useSettings({});
        engine::setDataDirectory("");
        sdk::analytics::resetService();
    }
    // Call this before creating a handler. The reset follows the new settings, and the tests'
    // exact counts rely on it; a second call replaces the statuses SetUp chose.
    void device(const char* before, const char* afterFix) {
        engine::Settings s;
        s.analyticsDependencyStatus = before;
        s.analyticsStatusAfterFix = afterFix;
        engine::useSettings(s);
        sdk::analytics::resetService();
    }
    // Frames until the worker's answer is in, or about two seconds.
    template <class Done>
    bool runUntil(Done done) {
        // The condition is tested before each step, so one that already holds costs no frame. At
        // the limit the world has moved 2000 x 0.02 = 40 s, though only about two real seconds
        // have passed.
        for (int i = 0; i < 2000 && !done(); ++i) {
            world.step(0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more, so an answer that came in on the last round still counts; done must
        // therefore be repeatable.
        return done();
    }
    BeaconHandler& handler(const char* name = "Analytics") {
        return world.createObject(name).add<BeaconHandler>();
    }
    bool eventsFileExists() const {
        return std::filesystem::exists(data.path / sdk::analytics::eventsFileName);
    }

    // Declared before world, so it is destroyed after it and outlasts the components.
    TempDir data{"shooter-beacon"};
    engine::World world;
};

struct Chain {
    const char* name;
    const char* before;
    const char* afterFix;
    int checks, fixes;
    bool ready;
};

class CheckChain : public AnalyticsStart, public ::testing::WithParamInterface<Chain> {};

// For "missing" then "updateRequired" the chain is check, fix, check: two checks, one fix, not
// ready, and a single error naming "updateRequired", not "missing".
TEST_P(CheckChain, ChecksOnTheSecondFrameRepairsOnceAndDecides) {
    const Chain& c = GetParam();
    device(c.before, c.afterFix);
    engine::LogCapture log;
    BeaconHandler& h = handler();
    world.step(0.02f);  // the first frame only waits
    // Gives a check started too early the real time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counts().checks, 0);
    const std::string failure =
        std::string("Could not resolve all Beacon dependencies: ") + c.afterFix;
    // Either outcome ends the wait; without the log half, the failing row would use up the whole
    // limit.
    ASSERT_TRUE(runUntil([&] { return h.isReady || log.contains("Could not resolve"); }));
    EXPECT_EQ(h.isReady, c.ready);
    EXPECT_EQ(counts().checks, c.checks);
    EXPECT_EQ(counts().fixes, c.fixes);
    if (c.ready) {
        EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    } else {
        ASSERT_EQ(log.count(engine::LogLevel::Error), 1);
        EXPECT_EQ(log.lines().back().text, failure);  // the second check's status
    }

    h.LogCustomEvent("menu_open");
    EXPECT_EQ(counts().events, c.ready ? 1 : 0);
    EXPECT_EQ(eventsFileExists(), c.ready);
}

INSTANTIATE_TEST_SUITE_P(
    AnalyticsStart, CheckChain,
    ::testing::Values(Chain{"AvailableAtOnce", "available", "available", 1, 0, true},
                      Chain{"MissingAndRepaired", "missing", "available", 2, 1, true},
                      Chain{"StillUnavailable", "missing", "updateRequired", 2, 1, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(AnalyticsStart, EventsBeforeTheCheckEndsAreDropped) {
    BeaconHandler& h = handler();
    h.LogCustomEvent("too_early");
    // The load yields a plain bool; returning the atomic itself would make the lambda try to copy
    // it, which does not compile.
    ASSERT_TRUE(runUntil([&] { return h.isReady.load(); }));
    h.LogCustomEvent("in_time");
    std::ifstream in(data.path / sdk::analytics::eventsFileName);
    std::string line, all;
    while (std::getline(in, line)) all += line + "\n";
    EXPECT_EQ(all.find("too_early"), std::string::npos);
    // The space before and the line break after pin down the whole event name at the end of its
    // line.
    EXPECT_NE(all.find(" in_time\n"), std::string::npos);
}

TEST_F(AnalyticsStart, ALaterHandlerRemovesItselfAndChecksNothing) {
    BeaconHandler& first = handler();
    ASSERT_TRUE(runUntil([&] { return first.isReady.load(); }));
    world.unloadScene();  // the next scene brings its own copy
    EXPECT_EQ(BeaconHandler::instance.get(), &first);
    handler("Analytics Again");
    // Five frames go well past the second one, where a surviving handler would start its own
    // check.
    world.stepFrames(5, 0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(world.find("Analytics Again"), nullptr);
    EXPECT_EQ(BeaconHandler::instance.get(), &first);
    EXPECT_EQ(counts().checks, 1);
}

TEST_F(AnalyticsStart, AHandlerDestroyedDuringItsCheckIsLeftAlone) {
    // A missing dependency gives the longest chain, so the fix and the second check are still to
    // come when the handler goes.
    device("missing", "available");
    BeaconHandler& h = handler();
    world.step(0.02f);
    world.step(0.02f);             // the chain starts ...
    world.destroyNow(h.object());  // ... and its handler goes at once
    // Waits on the service's counter because h now refers to a destroyed component. Two checks
    // show that the chain ran on without it.
    ASSERT_TRUE(runUntil([] { return counts().checks == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last continuation
}

struct Flare {
    const char* name;
    const char* before;
    const char* afterFix;
    const char* error;  // "" for none
};

class FlareStart : public AnalyticsStart, public ::testing::WithParamInterface<Flare> {};

TEST_P(FlareStart, ChecksAndFixesInOneCallAndLogsOnlyAFailure) {
    const Flare& f = GetParam();
    device(f.before, f.afterFix);
    engine::LogCapture log;
    world.createObject("Crash Reports").add<FlareInit>();
    ASSERT_TRUE(runUntil([] { return counts().checkAndFixes == 1; }));
    // The counter can rise before the result is handled, so a pause and one more frame let a late
    // error reach the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    world.step(0.02f);
    if (*f.error) {
        ASSERT_EQ(log.count(engine::LogLevel::Error), 1);
        EXPECT_EQ(log.lines().back().text, f.error);
    } else {
        EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    }
}

// The "Available" row has a bad status after the fix, which must stay unused; "Unresolved" must
// report "permission", the status after the fix, not "disabled".
INSTANTIATE_TEST_SUITE_P(
    AnalyticsStart, FlareStart,
    ::testing::Values(Flare{"Available", "available", "missing", ""},
                      Flare{"Repaired", "disabled", "available", ""},
                      Flare{"Unresolved", "disabled", "permission",
                            "Could not resolve all Beacon dependencies: permission"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace game::services
