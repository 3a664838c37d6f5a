// A battle of NPCs made from the test NPC template, two factions on a grid, each looking
// for its closest enemy through the registry and firing its weapon at it. Shared by the
// allocation test and the benchmark.
#pragma once

#include "platform/fpskit.h"

namespace npc_test {

// A minimal agent: a registry lookup every 0.3 s, a burst at its target whenever the
// weapon is free.
class BattleNpc : public fpskit::NpcAgent {
public:
    bool fire = true;
    float lookInterval = 0.3f;
    float pause = 0;  // seconds from one burst to the next try; 0: as fast as the weapon goes

    engine::Sequence SpawnNPC() override;
    engine::Sequence RotateTowards(engine::Vector3, float, float, bool) override;
    void CommandNPC() override {}
    void GoToPosition(engine::Vector3, bool) override {}

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    double nextLook_ = 0;
    double nextFire_ = 0;
};

// Builds `count` NPCs (10 to a row, 3 apart) on a navigable ground. Hit points are high
// enough that nobody dies: every frame is a steady one.
bool buildBattle(engine::World& world, int count, bool fire, float pause = 0);

}  // namespace npc_test
