/*
 * Drives runFrameLoop to each of its ends: a frame count, a span of seconds, a failed start, a
 * missing display and a quit request. The first tests go through run, which notes in a LoopRun
 * whether the start callback ran and at which frame the finish callback did. The later ones pass
 * null callbacks and let a component ask for the quit from inside a frame. That request outlives a
 * World, so these tests clear it around each run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "platform/app.h"
#include "platform/log.h"
#include "platform/scene.h"

using namespace engine;

namespace {

struct LoopRun {
    bool started = false;
    // Stays -1 if finish never ran, which a finish at frame 0 could not be mistaken for.
    long finishedAt = -1;  // frame count when finish ran
    int status = -1;
};

LoopRun run(const FrameLoopOptions& o, int startStatus = 0) {
    World world;
    LoopRun r;
    r.status = runFrameLoop(
        world, o,
        [&] {
            r.started = true;
            return startStatus;
        },
        [&] { r.finishedAt = static_cast<long>(world.time().frameCount()); });
    return r;
}

TEST(FrameLoop, RunsTheFramesAskedForBetweenStartAndFinish) {
    FrameLoopOptions o;
    o.headless = true;
    o.frames = 3;
    LoopRun r = run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.finishedAt, 3);

    // With the frame limit lifted the seconds decide: 0.1 s in fixed steps of 0.02 s makes 5
    // frames.
    o.frames = -1;
    o.seconds = 0.1;
    o.fixedDt = 0.02;
    EXPECT_EQ(run(o).finishedAt, 5);
}

TEST(FrameLoop, AFailedStartEndsTheRunBeforeAnyFrame) {
    FrameLoopOptions o;
    o.headless = true;
    o.frames = 3;
    LoopRun r = run(o, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.finishedAt, -1);
}

TEST(FrameLoop, AWindowedRunWithoutADisplaySaysSoAndStartsNothing) {
    // Any of these could give SDL a video driver to open a window with. They stay unset for the
    // rest of the process.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    LogCapture log;
    FrameLoopOptions o;
    o.frames = 1;
    LoopRun r = run(o);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.started);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
    EXPECT_NE(log.lines()[0].text.find("no display"), std::string::npos);
}

TEST(FrameLoop, QuitEndsAnEndlessRunAfterTheFrame) {
    clearQuitRequest();
    FrameLoopOptions o;
    o.headless = true;
    World world;
    int frames = 0;
    struct Quitter : Component {
        int* frames;
        void onFrame() override {
            // Counts first, then compares: the request comes during the fourth frame, and a fifth
            // would leave the count at 5.
            if (++*frames == 4) requestQuit();
        }
    };
    world.createObject("q").add<Quitter>().frames = &frames;
    EXPECT_EQ(runFrameLoop(world, o, nullptr, nullptr), 0);
    EXPECT_EQ(frames, 4);
    clearQuitRequest();
}

// Headless, an endless run keeps to real time; one that ends by itself (a bot's) does
// not wait for the clock.
TEST(FrameLoop, AHeadlessRunThatEndsByItselfDoesNotKeepToRealTime) {
    struct Quitter : Component {
        void onFrame() override {
            if (++frames == 30) requestQuit();
        }
        int frames = 0;
    };
    auto wallSeconds = [](bool endsByItself) {
        clearQuitRequest();
        FrameLoopOptions o;
        o.headless = true;
        o.endsByItself = endsByItself;
        World world;
        world.createObject("q").add<Quitter>();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(runFrameLoop(world, o, nullptr, nullptr), 0);
        clearQuitRequest();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double paced = wallSeconds(false);
    EXPECT_GE(paced, 29 / 60.0);  // thirty frames of 1/60 s, less the first
    // Measured against the paced run, which took at least 29/60 s, so the bound is never under
    // about 0.24 s.
    EXPECT_LT(wallSeconds(true), paced / 2);
}

}  // namespace
