// A steady frame of NPCs fighting each other allocates nothing: lookups, bursts, casts,
// hits on receivers and hit locations, muzzle flashes and shot sounds.
#include <gtest/gtest.h>

#include "../../support/allocation_counter.h"
#include "npc_battle.h"
#include "platform/audio.h"

TEST(NpcBattleAllocationTest, SteadyFramesOfFightingNpcsAllocateNothing) {
    engine::World world;
    ASSERT_TRUE(npc_test::buildBattle(world, 40, true));
    // How many shot sounds overlap depends on how fast the frames run against real time.
    // Take every voice the device has now, so that running out of them (logged once)
    // cannot fall into the counted frames.
    const engine::AudioClip shot = engine::loadAudioClip("sounds/shot_rifle.wav");
    ASSERT_TRUE(shot.valid());
    for (int s = 0; s < 64; ++s) {
        auto& voices = world.createObject("Voices").add<engine::AudioSource>();
        for (int i = 0; i < 16; ++i) voices.playOneShot(shot);
    }
    world.stepFrames(180, 1.0f / 60);  // buffers grow to their size in the first bursts
    auto tally = [&](int& shots, double& hitPoints) {
        shots = 0;
        hitPoints = 0;
        for (auto* a : world.findComponents<fpskit::KitNpcAttack>()) shots += a->shotsFired();
        for (auto* r : world.findComponents<fpskit::KitDamageReceiver>()) hitPoints += r->hitPoints;
    };
    int shotsBefore, shotsAfter;
    double hitPointsBefore, hitPointsAfter;
    tally(shotsBefore, hitPointsBefore);
    EXPECT_EQ(allocationsOver(world, 240), 0);
    tally(shotsAfter, hitPointsAfter);
    EXPECT_GT(shotsAfter - shotsBefore, 40 * 5) << "they really fought meanwhile";
    EXPECT_LT(hitPointsAfter, hitPointsBefore) << "and hit each other";
}
