// The agent's shared fields bind from scene data by their own names on a type derived
// from the kit's agent, with the agent's defaults for fields left out.
#include <gtest/gtest.h>

#include "npc_scene.h"
#include "platform/reflection.h"

using namespace engine;
using namespace npc_test;

TEST(NpcAgentBindingTest, DerivedAgentBindsTheSharedFieldsByName) {
    World world;
    // The text is a run of scene objects rather than a whole document, and "#player" is not
    // declared in it, so both the frame and the player come from loadLevel(). Guard sets its
    // fields away from the defaults that Plain is checked for at the end.
    ASSERT_TRUE(loadLevel(world, R"({"name": "Route", "id": "route",
          "components": [{"type": "KitWaypointGroup"}],
          "children": [{"name": "W1", "position": [1, 0, 0]}, {"name": "W2", "position": [2, 0, 0]}]},
        {"name": "Guard", "components": [{"type": "TestNpcAgent", "factionNum": 3,
          "huntPlayer": true, "ignoreFriendlyFire": true, "walkOnPatrol": false,
          "patrolGroup": "#route/KitWaypointGroup", "firstWaypoint": 2, "standWatch": true,
          "eyeHeight": 1.5, "sneakRangeMod": 0.25, "leadPlayer": true,
          "moveToFx1": "sounds/moveto_1.wav", "FPSWalker": "#player/FakeWalker",
          "playerTransform": "#player"}]},
        {"name": "Plain", "components": [{"type": "TestNpcAgent"}]})"));
    TestNpcAgent* guard = npc("Guard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->factionNum, 3);
    EXPECT_TRUE(guard->huntPlayer);
    EXPECT_TRUE(guard->ignoreFriendlyFire);
    EXPECT_FALSE(guard->walkOnPatrol);
    ASSERT_TRUE(guard->patrolGroup);
    EXPECT_EQ(guard->patrolGroup->count(), 2);
    // at() counts from 0, so index 1 is the second child, W2.
    EXPECT_EQ(guard->patrolGroup->at(1)->object().name(), "W2");
    EXPECT_EQ(guard->firstWaypoint, 2);
    EXPECT_TRUE(guard->standWatch);
    EXPECT_FLOAT_EQ(guard->eyeHeight, 1.5f);
    EXPECT_FLOAT_EQ(guard->sneakRangeMod, 0.25f);
    EXPECT_TRUE(guard->leadPlayer);
    EXPECT_TRUE(guard->moveToFx1.valid());
    // "#player/FakeWalker" names a component on the player, and the agent must hand back that same
    // instance.
    EXPECT_EQ(guard->playerStance(), walker());
    EXPECT_TRUE(guard->targetIsPlayer() == false);

    // By name too, as the kit's by-name features reach them.
    Value v;
    // Reads into a generic Value that must then convert to an int; the write below goes the other
    // way and is checked on the member itself.
    ASSERT_TRUE(readField(*guard, "factionNum", v));
    int faction = 0;
    ASSERT_TRUE(v.toInt(faction));
    EXPECT_EQ(faction, 3);
    EXPECT_TRUE(writeField(*guard, "attackedTime", Value(4.5f)));
    EXPECT_FLOAT_EQ(guard->attackedTime, 4.5f);

    // Names no fields at all, so what follows are the defaults, which must not be affected by the
    // Guard loaded beside it.
    TestNpcAgent* plain = npc("Plain");
    EXPECT_EQ(plain->factionNum, 1);
    EXPECT_FLOAT_EQ(plain->attackedTime, -16);
    EXPECT_TRUE(plain->walkOnPatrol);
    EXPECT_EQ(plain->firstWaypoint, 1);
    EXPECT_FLOAT_EQ(plain->eyeHeight, 0.4f);
    EXPECT_FLOAT_EQ(plain->sneakRangeMod, 0.4f);
    EXPECT_FLOAT_EQ(plain->targetEyeHeight, 0);
    EXPECT_FALSE(plain->spawned || plain->huntPlayer || plain->damaged || plain->playerAttacked);
}

TEST(NpcAgentBindingTest, AnUnknownFieldOnTheAgentIsRefusedWithItsPath) {
    World world;
    // Calls the loader directly with a complete document because this load has to fail. The key is
    // a near miss of factionNum: ignoring it would leave the default of 1 in place unnoticed, so
    // the error must name the wrong key.
    LoadResult r = loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "Guard", "components": [{"type": "TestNpcAgent", "factionNumber": 3}]}]})",
                                 "typo");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("factionNumber"), std::string::npos) << r.error;
}
