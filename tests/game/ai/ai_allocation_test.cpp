// Steady frames of agents in their passes allocate nothing: watch and patrol passes with
// their sight casts and registry lookups, and fights once every sequence they use has run.
#include <gtest/gtest.h>

#include "../../support/allocation_counter.h"
#include "ai_scene.h"
#include "platform/audio.h"

using namespace engine;
using namespace ai_test;

namespace {

// Builds a three-point route and twenty agents in two facing rows of ten. When fighting, the rows
// are factions 2 and 3 and stand 7.6 apart, well inside the attack range of 20. Otherwise all are
// faction 2 and the rows are four times as far from the middle. Agents with odd numbers patrol the
// route and the others stand watch.
std::string squads(bool fighting) {
    std::string objects = R"(
        {"name": "Route", "id": "route", "components": [{"type": "KitWaypointGroup"}],
         "children": [{"name": "W0", "position": [-20, 0, -20]}, {"name": "W1", "position": [20, 0, -20]},
                      {"name": "W2", "position": [20, 0, 20]}]})";
    for (int i = 0; i < 20; ++i) {
        const float x = -19.3f + 2.1f * static_cast<float>(i % 10);
        const float z = (i < 10 ? -3.7f : 3.9f) * (fighting ? 1.0f : 4.0f);
        std::string fields = "\"factionNum\": " + std::to_string(fighting ? 2 + i / 10 : 2) +
                             ", \"attackRange\": 20";
        if (i % 2) fields += ", \"patrolGroup\": \"#route/KitWaypointGroup\"";
        objects += "," + npc("N" + std::to_string(i), {x, 0, z}, fields, i < 10 ? 0.0f : 180.0f);
    }
    return objects;
}

TEST(AiAllocationTest, SteadyWatchAndPatrolPassesAllocateNothing) {
    World world;
    ASSERT_TRUE(load(world, squads(false), {-38, 0, 38}));
    // Counting starts only after this warm-up, because first use may allocate and only the steady
    // state must not.
    run(world, 8);  // spawned, buffers grown, patrols under way
    EXPECT_EQ(allocationsOver(world, 300), 0);
}

TEST(AiAllocationTest, SteadyFightingFramesAllocateNothing) {
    World world;
    ASSERT_TRUE(load(world, squads(true), {-38, 0, -38}));
    run(world, 8);
    // Shots are compared before and after the count. Without that, agents standing idle would pass
    // the allocation check too.
    int shotsBefore = 0;
    for (auto* a : world.findComponents<fpskit::KitNpcAttack>()) shotsBefore += a->shotsFired();
    EXPECT_EQ(allocationsOver(world, 300), 0) << "attacks, shots and turns, their sequences too";
    int shots = 0;
    for (auto* a : world.findComponents<fpskit::KitNpcAttack>()) shots += a->shotsFired();
    EXPECT_GT(shots - shotsBefore, 20) << "they fought meanwhile";
}

}  // namespace
