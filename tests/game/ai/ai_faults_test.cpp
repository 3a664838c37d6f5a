// Faults the agent guards against: a target on top of the eye, a shot sequence cut off
// by a deactivation, passes with no pause to wait, and the debug view's switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai_scene.h"
#include "platform/render.h"

using namespace engine;
using namespace ai_test;
using game::ai::AI;

namespace {

TEST(AiFaultsTest, ATargetOnTheEyePointGivesNoNotANumber) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"factionNum\": 2"), {5, 0, 5}));
    run(world, 1.5f);
    AI* a = ai("A");
    a->TargetPlayer();
    a->targetEyeHeight = a->eyeHeight;
    player()->transform().setPosition(a->transform().position());  // its aim point is the eye
    a->CanSeeTarget();
    EXPECT_EQ(a->targetDirection, Vector3::zero());
    EXPECT_FALSE(std::isnan(a->targetDistance));
    run(world, 2);  // the attack's facing angle and turn with a zero vector
    const Quaternion q = a->transform().rotation();
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
}

TEST(AiFaultsTest, AnAttackCutOffByADeactivationDoesNotFreezeTheNpcAfterwards) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"factionNum\": 2"), {3, 0, 8}));
    AI* a = ai("A");
    for (int f = 0; f < 6 * 60 && a->attackFinished; ++f) world.step(kDt);
    ASSERT_FALSE(a->attackFinished) << "caught in the middle of a shot";
    a->object().setActive(false);
    world.step(kDt);
    a->object().setActive(true);
    EXPECT_TRUE(a->attackFinished);
    EXPECT_FALSE(a->turning);
    a->GoToPosition({-10, 0, -10}, true);
    player()->transform().setPosition({-38, 0, 38});
    run(world, 6);
    EXPECT_LT(Vector3::distance(a->transform().position(), {-10, 0, -10}), 3.0f) << "moves again";
}

TEST(AiFaultsTest, AttacksWithoutAnyPauseStillWaitAFrameEachStep) {
    World world;
    ASSERT_TRUE(load(
        world, npc("A", {0, 0, 0}, "\"factionNum\": 2, \"delayShootTime\": 0, \"shotDuration\": 0"),
        {3, 0, 8}));
    run(world, 5);  // a pass that never waited would hang here
    EXPECT_GT(ai("A")->fireComponent->shotsFired(), 0);
    EXPECT_GT(time().frameCount(), 5 * 60 - 2);
}

TEST(AiFaultsTest, TheDebugViewDrawsOnlyWhileSwitchedOn) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"factionNum\": 2"), {3, 0, 8}));
    world.createObject("Camera").add<Camera>();  // brings the render server
    run(world, 2);
    EXPECT_TRUE(debugLines().empty());
    setDebugDrawing(true);
    world.step(kDt);
    const bool drew = !debugLines().empty();
    bool labelled = false;
    for (const DebugText& t : debugTexts()) labelled |= std::strcmp(t.text, "attack") == 0;
    setDebugDrawing(false);
    EXPECT_TRUE(drew);
    EXPECT_TRUE(labelled) << "the state over its head";
    world.step(kDt);
    EXPECT_TRUE(debugLines().empty());
}

}  // namespace
