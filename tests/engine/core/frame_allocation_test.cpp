// The frame loop allocates nothing once a scene is running and nothing new happens.
// Its own executable: it replaces the global allocation functions to count calls.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include <gtest/gtest.h>

#include "platform/reflection.h"
#include "platform/scenes.h"
#include "tests/support/allocation_counter.h"

using namespace engine;

namespace {

class Busy : public Component {
public:
    int steps = 0;
    // Steps for the repeating call scheduled by name, which the registration below makes
    // reachable.
    void Tick() { ++steps; }

protected:
    void onFrame() override { ++steps; }
    void onPhysicsStep() override { ++steps; }
    void onLateFrame() override { ++steps; }
};
ENGINE_COMPONENT(Busy, (engine::Component), (Tick))

Sequence everyFrame(int& n) {
    // The loop has no exit, so the sequence is still live while the allocations are counted.
    while (true) {
        ++n;
        co_await nextFrame();
    }
}
Sequence waiting() {
    // This wait keeps the sequence parked through the warm-up; the real-time wait is reached only
    // once it ends.
    co_await waitSeconds(1000);
    co_await waitRealSeconds(1000);
}

TEST(FrameAllocationTest, ASteadyFrameAllocatesNothing) {
    World world;
    int resumed = 0;
    for (int i = 0; i < 20; ++i) {
        auto& o = world.createObject("o");
        auto& b = o.add<Busy>();
        world.createObject("child", &o.transform()).add<Busy>();
        b.startSequence(everyFrame(resumed), "loop");
        b.startSequence(waiting(), "wait");
        b.callRepeating("Tick", 500, 1);  // not due while measured
    }
    // Five frames run before the counting, so one-off work such as first steps falls outside it.
    world.stepFrames(5, 0.016f);
    EXPECT_EQ(allocationsOver(world, 100), 0);
    // Without this, sequences that did not run would also give a count of zero.
    EXPECT_GT(resumed, 100);
}

TEST(FrameAllocationTest, ABackgroundLoadHeldBackAllocatesNothing) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("alloc_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "next.json") << R"({"format": 1, "objects": [{"name": "Next"}]})";
    auto oldRoots = contentRoots();
    setContentRoots({dir.string()});
    {
        // The inner scope ends the world before the roots are put back and the folder is deleted.
        World world;
        world.createObject("o").add<Busy>();
        SceneLoad load = loadSceneInBackground(world, "next.json");
        load.setAllowActivation(false);
        world.stepFrames(5, 0.016f);
        // A load that is ready but not allowed to activate stops at 0.9.
        EXPECT_FLOAT_EQ(load.progress(), 0.9f);
        EXPECT_EQ(allocationsOver(world, 100), 0);
        load.setAllowActivation(true);
        world.step(0.016f);
        EXPECT_NE(world.find("Next"), nullptr);
    }
    setContentRoots(oldRoots);
    fs::remove_all(dir);
}

}  // namespace
