// A steady physics step allocates nothing: bodies resting, triggers overlapping, agents
// walking. Its own executable: it replaces the global allocation functions to count calls.
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "tests/support/allocation_counter.h"

using namespace engine;

namespace {

// Hears every trigger and contact call, as game code does.
class Listener : public Component {
public:
    // A plain counter, because a handler that recorded names in a growing list would itself
    // allocate inside the counted steps.
    int calls = 0;

protected:
    void onTriggerEnter(Collider&) override { ++calls; }
    void onTriggerStay(Collider&) override { ++calls; }
    void onTriggerExit(Collider&) override { ++calls; }
    void onContactEnter(const Collision&) override { ++calls; }
    void onContactStay(const Collision&) override { ++calls; }
    void onContactExit(const Collision&) override { ++calls; }
};

SceneObject& box(World& world, const std::string& name, Vector3 pos, Vector3 size) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(pos);
    auto& b = o.add<BoxCollider>();
    b.size = size;
    b.navigationStatic = true;
    return o;
}

TEST(StepAllocationTest, RestingBodiesAndOverlappingTriggersAllocateNothing) {
    World world;
    box(world, "ground", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& zone = box(world, "zone", {0, 1, 0}, {6, 2, 6});
    zone.get<BoxCollider>()->isTrigger = true;
    auto& heard = zone.add<Listener>();
    for (int i = 0; i < 6; ++i) {
        SceneObject& o = world.createObject("crate");
        // Centres run from x -3 to 3 in steps of 1.2, all within the zone, which covers x -3 to 3
        // and y 0 to 2.
        o.transform().setPosition({-3.0f + 1.2f * i, 0.5f, 0});
        o.add<BoxCollider>();
        o.add<Rigidbody>();
        o.add<Listener>();
    }
    // A kinematic body inside the trigger that keeps moving: its pair stays live.
    SceneObject& mover = world.createObject("mover");
    mover.add<SphereCollider>();
    mover.add<Rigidbody>().isKinematic = true;
    world.stepFrames(100, 0.02f);
    int before = heard.calls;
    float x = 0;
    struct Sway : Component {
        float* x;
        // x takes 50 positions, from -6 to 6.25 in steps of 0.25, then starts over, so each round
        // crosses the zone once. The pointer leads to a local of the test, which has to outlive
        // the stepping.
        void onPhysicsStep() override {
            *x = *x > 6 ? -6 : *x + 0.25f;  // in and out of the trigger
            transform().setPosition({*x, 1, 2});
        }
    };
    mover.add<Sway>().x = &x;
    // Adding Sway and its first calls may still allocate, so they run before the count starts.
    world.stepFrames(5, 0.02f);
    EXPECT_EQ(allocationsOver(world, 100, 0.02f), 0);
    // Without this check a world that delivered no calls at all would pass with a count of zero.
    EXPECT_GT(heard.calls, before + 100);  // the trigger's stays were delivered meanwhile
}

TEST(StepAllocationTest, WalkingAgentsAllocateNothing) {
    // The process id keeps test runs going on at the same time out of each other's cache.
    std::string cache =
        std::string(SHOOTER_BINARY_DIR) + "/alloc-navmesh-" + std::to_string(::getpid());
    World world;
    navigation().setCacheDirectory(cache);
    box(world, "floor", {0, -0.5f, 0}, {40, 1, 40});
    ASSERT_TRUE(navigation().build(world).ok);
    NavigationAgent* agents[8];
    for (int i = 0; i < 8; ++i) {
        SceneObject& o = world.createObject("agent");
        o.transform().setPosition({-15, 0, -8.0f + 2 * i});
        o.add<CapsuleCollider>();
        auto& a = o.add<NavigationAgent>();
        a.speed = 2;
        a.radius = 0.4f;
        agents[i] = &a;
    }
    world.stepFrames(2, 1.0f / 60);
    // The goal is 30 units away, 15 seconds at speed 2, and the test simulates about two and a
    // half, so the agents are still walking when the count ends.
    for (NavigationAgent* a : agents) ASSERT_TRUE(a->setDestination({15, 0, 0}));
    world.stepFrames(30, 1.0f / 60);
    Vector3 start = agents[0]->transform().position();
    EXPECT_EQ(allocationsOver(world, 120, 1.0f / 60), 0);
    // 120 frames are 2 seconds, about 4 units at speed 2; half of that is enough to show that the
    // agent really walked.
    EXPECT_GT(Vector3::distance(agents[0]->transform().position(), start), 2.0f);
    std::filesystem::remove_all(cache);
}

}  // namespace
