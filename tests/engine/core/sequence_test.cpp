/*
 * Runs component sequences, coroutines that suspend on a wait, inside a small World stepped by
 * hand, and checks on which frame they resume. Runner's coroutines append labels to its steps
 * vector as they pass, so a test starts a sequence, steps the world and compares that record.
 * Starting runs a sequence up to its first co_await before startSequence returns; later parts run
 * only inside world.step. Stepper and LateStepper instead start their loops from engine callbacks
 * and count resumes, which pins down how a physics wait lines up with the step it began in.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene.h"

using namespace engine;

namespace {

class Runner : public Component {
public:
    std::vector<std::string> steps;
    Sequence Ticker() {
        // Endless on purpose: it ends only when stopped. The push comes before the wait, so tick0
        // is recorded by the start itself and n frames later the last entry is tick n.
        for (int i = 0;; ++i) {
            steps.push_back("tick" + std::to_string(i));
            co_await nextFrame();
        }
    }
    // Both parameters are taken by value so that they live in the coroutine's frame; references to
    // a caller's temporaries would dangle after the first suspension.
    Sequence Waiter(SequenceWait wait, std::string label) {
        steps.push_back(label + ".start");
        co_await std::move(wait);
        steps.push_back(label + ".end");
    }
    Sequence Outer() {
        steps.push_back("outer.start");
        co_await Waiter(waitSeconds(0.1f), "inner");
        steps.push_back("outer.end");
    }
};

ENGINE_COMPONENT(Runner, (engine::Component), (Ticker, Outer))

struct SequenceTest : ::testing::Test {
    World world{WorldOptions{1, 0.02f}};
    // Must stay declared after world, since members are initialised in declaration order and this
    // one is created from it.
    Runner& runner = world.createObject("runner").add<Runner>();
    int count(const std::string& s) const {
        return static_cast<int>(std::count(runner.steps.begin(), runner.steps.end(), s));
    }
};

TEST_F(SequenceTest, FirstStepRunsAtOnceThenOncePerFrame) {
    runner.startSequence(runner.Ticker(), "Ticker");
    EXPECT_EQ(runner.steps, std::vector<std::string>{"tick0"});
    world.step(0.02f);
    world.step(0.02f);
    EXPECT_EQ(runner.steps, (std::vector<std::string>{"tick0", "tick1", "tick2"}));
}

TEST_F(SequenceTest, StartAndStopByName) {
    SequenceHandle h = runner.startSequence("Ticker");
    EXPECT_TRUE(h.running());
    world.step(0.02f);
    runner.stopSequence("Ticker");
    EXPECT_FALSE(h.running());
    // The count stays at two, tick0 from the start and tick1 from the single step, because these
    // three frames come after the stop.
    world.stepFrames(3, 0.02f);
    EXPECT_EQ(runner.steps.size(), 2u);
}

struct WaitCase {
    const char* name;
    // A function rather than a stored wait, so that the wait is made inside the running test,
    // after the time scale is set.
    SequenceWait (*wait)();
    float timeScale;
    int framesUntilDone;  // at 0.02 s a frame; -1: still waiting after 20 frames
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class SequenceWaits : public SequenceTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SequenceWaits, ResumeWhenDue) {
    const WaitCase& c = GetParam();
    world.step(0.02f);  // the runner is past its first frame
    world.time().setTimeScale(c.timeScale);
    runner.startSequence(runner.Waiter(c.wait(), "w"));
    // The loop gives up after 20 frames. The result is judged by the w.end entry and not by the
    // frame count, so a wait ending exactly on frame 20 would still report 20 and not -1.
    int frames = 0;
    while (count("w.end") == 0 && frames < 20) world.step(0.02f), ++frames;
    EXPECT_EQ(count("w.end") ? frames : -1, c.framesUntilDone) << c.name;
}

// At 0.02 s a frame, 0.1 s takes 5 frames; at time scale 0.5 a frame adds only 0.01 s of game
// time, so it takes 10. At scale 0 game time and physics stand still, while the real-time wait
// still ends after 5.
INSTANTIATE_TEST_SUITE_P(
    All, SequenceWaits,
    ::testing::Values(
        WaitCase{"next frame", [] { return nextFrame(); }, 1, 1},
        WaitCase{"game seconds", [] { return waitSeconds(0.1f); }, 1, 5},
        WaitCase{"game seconds frozen at time scale 0", [] { return waitSeconds(0.1f); }, 0, -1},
        WaitCase{"real seconds at time scale 0", [] { return waitRealSeconds(0.1f); }, 0, 5},
        WaitCase{"game seconds at half speed", [] { return waitSeconds(0.1f); }, 0.5f, 10},
        WaitCase{"physics step", [] { return waitPhysicsStep(); }, 1, 1},
        WaitCase{"physics step never at time scale 0", [] { return waitPhysicsStep(); }, 0, -1}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Test names may hold only letters, digits and underscores, so "next frame" becomes
        // next_frame. Two names differing only in punctuation would collide.
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(SequenceTest, WaitsForAnotherSequence) {
    runner.startSequence(runner.Outer(), "Outer");
    EXPECT_EQ(runner.steps, (std::vector<std::string>{"outer.start", "inner.start"}));
    // Four frames make 0.08 s, short of the inner 0.1 s. The two after it pass that mark with a
    // frame to spare, and the inner end must be recorded before the outer one.
    world.stepFrames(4, 0.02f);
    EXPECT_EQ(count("outer.end"), 0);
    world.stepFrames(2, 0.02f);
    EXPECT_EQ(runner.steps,
              (std::vector<std::string>{"outer.start", "inner.start", "inner.end", "outer.end"}));
}

TEST_F(SequenceTest, WaitingOnAHandle) {
    SequenceHandle ticker = runner.startSequence(runner.Ticker());
    // The runner and handle are parameters, not captures: a coroutine lambda's captures stay in
    // the closure object, which may be gone when it resumes, while parameters are kept in the
    // coroutine's frame.
    auto waitFor = [](Runner& r, SequenceHandle h) -> Sequence {
        co_await h;
        r.steps.push_back("after");
    };
    runner.startSequence(waitFor(runner, ticker));
    world.stepFrames(3, 0.02f);
    EXPECT_EQ(count("after"), 0);
    runner.stopSequence(ticker);
    world.step(0.02f);
    EXPECT_EQ(count("after"), 1);
}

TEST_F(SequenceTest, DeactivationAndDestructionStopSequences) {
    runner.startSequence(runner.Ticker(), "Ticker");
    runner.object().setActive(false);
    world.stepFrames(3, 0.02f);
    runner.object().setActive(true);
    world.stepFrames(3, 0.02f);
    EXPECT_EQ(runner.steps.size(), 1u);  // not resumed by reactivation either

    LogCapture log;
    runner.object().setActive(false);
    // A start on an inactive object gives a handle that tests false and logs a message; it does
    // not throw.
    EXPECT_FALSE(runner.startSequence(runner.Ticker()));
    EXPECT_TRUE(log.contains("inactive"));
    runner.object().setActive(true);

    SequenceHandle h = runner.startSequence(runner.Ticker());
    world.destroy(runner.object());
    // The handle is checked only after a further step, so the test does not require the sequence
    // to stop within destroy itself.
    world.step(0.02f);
    EXPECT_FALSE(h.running());
}

TEST_F(SequenceTest, ConditionWaitAndSelfStop) {
    bool open = false;
    auto gate = [](Runner& r, bool& flag) -> Sequence {
        co_await waitUntil([&flag] { return flag; });
        r.steps.push_back("through");
        r.stopAllSequences();  // stopping itself mid-step is safe
        // The stop does not unwind the running body: it goes on to this wait and is not resumed
        // from it.
        co_await nextFrame();
        r.steps.push_back("never");
    };
    runner.startSequence(gate(runner, open));
    world.stepFrames(3, 0.02f);
    EXPECT_EQ(count("through"), 0);
    open = true;
    world.stepFrames(3, 0.02f);
    EXPECT_EQ(count("through"), 1);
    EXPECT_EQ(count("never"), 0);
}

TEST_F(SequenceTest, AThrowingConditionStopsItsSequenceNotTheFrame) {
    LogCapture log;
    auto gate = [](Runner& r) -> Sequence {
        // The return type is spelled out because a body that only throws would be deduced as void,
        // which is no condition.
        co_await waitUntil([]() -> bool { throw std::runtime_error("bad gate"); });
        r.steps.push_back("through");
    };
    runner.startSequence(gate(runner), "gate");
    runner.startSequence(runner.Ticker(), "ticker");
    EXPECT_NO_THROW(world.stepFrames(3, 0.02f));
    EXPECT_EQ(count("through"), 0);
    EXPECT_EQ(count("tick2"), 1);  // the rest of the frame went on
    EXPECT_TRUE(log.contains("bad gate")) << "the fault is logged";
}

}  // namespace

#include "platform/tasks.h"

namespace {

TEST_F(SequenceTest, AwaitsAWorkerTaskAtTheNextFrame) {
    std::atomic<bool> release{false};
    auto waitForTask = [](Runner& r, std::atomic<bool>& gate) -> Sequence {
        // The task is a local of the coroutine, so it lives across the wait and its result can be
        // read after resuming.
        Task<int> t = runOnWorker([&gate] {
            while (!gate.load()) std::this_thread::yield();
            return 42;
        });
        co_await t;
        r.steps.push_back("result " + std::to_string(*t.result()));
    };
    runner.startSequence(waitForTask(runner, release));
    EXPECT_EQ(count("result 42"), 0);
    // Must come before the step: the step joins the worker, which spins until this is set, so the
    // other order would hang.
    release = true;
    world.step(0.02f);  // joins the worker here, whatever its timing
    EXPECT_EQ(count("result 42"), 1);
}

}  // namespace

namespace {

// Counts its physics steps and the resumes of a loop that waits a physics step each time.
class Stepper : public Component {
public:
    int steps = 0, resumes = 0;
    bool started = false;
    Sequence EveryStep() {
        while (true) {
            co_await waitPhysicsStep();
            ++resumes;
        }
    }

protected:
    void onPhysicsStep() override {
        ++steps;
        // The flag starts the loop once, from within the first physics step. That step does not
        // satisfy the new wait, which is why resumes stays one behind steps.
        if (!started) started = true, startSequence(EveryStep());
    }
};

TEST(PhysicsWaitTest, ALoopWaitingAPhysicsStepRunsOncePerStep) {
    World world;
    auto& s = world.createObject("s").add<Stepper>();
    world.step(0.02f);  // first frame: no physics step for it yet
    world.stepFrames(10, 0.02f);
    EXPECT_EQ(s.steps, 10);
    EXPECT_EQ(s.resumes, 9);  // started inside the first step, resumed from the next on
}

}  // namespace

namespace {

// Waits for a physics step begun after the frame's sequences were looked at, in a late
// frame step, each other frame: the next frame's step must still resume it.
class LateStepper : public Component {
public:
    int begun = 0, resumed = 0;
    Sequence OneStep() {
        ++begun;
        co_await waitPhysicsStep();
        ++resumed;
    }

protected:
    void onLateFrame() override {
        if (world().time().frameCount() % 2 == 0) startSequence(OneStep());
    }
};

TEST(PhysicsWaitTest, AWaitBegunInALateFrameStepEndsWithTheNextPhysicsStep) {
    World world;
    auto& s = world.createObject("s").add<LateStepper>();
    for (int frame = 1; frame <= 12; ++frame) {
        world.step(0.02f);
        // An even frame begins a wait after its physics step has passed, so one is open; the next
        // odd frame closes it. After frame 2 it is 1 begun and 0 resumed, after frame 3 it is 1
        // and 1, after frame 4 it is 2 and 1.
        EXPECT_EQ(s.resumed, s.begun - (frame % 2 == 0 ? 1 : 0)) << "frame " << frame;
    }
    EXPECT_EQ(s.begun, 6);
}

}  // namespace
