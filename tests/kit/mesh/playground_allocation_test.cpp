// The mesh playground allocates nothing in a steady frame: with the soldier standing
// (the ragdoll following the animation), and lying cut up once the cut is done.
// Its own executable: it counts allocations through the global allocation functions.
#include <gtest/gtest.h>

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/input.h"
#include "platform/scenes.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(MeshPlaygroundAllocation, ASteadyFrameAllocatesNothingBeforeAndAfterTheCut) {
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    auto r = engine::loadScene(world, "scenes/mesh_playground.json");
    ASSERT_TRUE(r.ok) << r.error;
    world.stepFrames(10, 1.0f / 60);
    EXPECT_EQ(allocationsOver(world, 100), 0);
    in.tap(engine::KeyCode::C);  // ragdoll on, the left arm off
    world.stepFrames(240, 1.0f / 60);
    auto* ragdoll = world.find("Mesh Soldier")->get<kit::mesh::CharacterRagdollPhysics>();
    ASSERT_TRUE(ragdoll->isRagdollOn());
    ASSERT_TRUE(ragdoll->ragdollInstance->get<kit::mesh::RagdollDismembermentVisual>()->bodypart);
    EXPECT_EQ(allocationsOver(world, 100), 0);
    engine::input::reset();
}

}  // namespace
