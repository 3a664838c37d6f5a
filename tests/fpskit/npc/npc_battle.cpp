/*
 * Runs NPCs that find and shoot each other with little else going on. buildBattle writes the scene
 * as JSON text and loads it; each agent then asks the registry for its closest enemy at intervals,
 * reads the answer from its own TargetAIComponent and fires at the enemy's eye position. The
 * fields listed in ENGINE_COMPONENT can be set from the scene text, which is how fire and pause
 * reach the agents.
 */
#include "npc_battle.h"

#include <string>

#include "platform/navigation.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace npc_test {

engine::Sequence BattleNpc::SpawnNPC() {
    co_return;
}

engine::Sequence BattleNpc::RotateTowards(engine::Vector3, float, float, bool) {
    co_return;
}

void BattleNpc::onFirstFrame() {
    registry = fpskit::KitNpcRegistry::find();
    if (registry) registry->Register(*this);
    fireComponent = get<fpskit::KitNpcAttack>();
    // Spread the lookups over the frames.
    nextLook_ = engine::time().timePrecise() + engine::random().range(0.0f, lookInterval);
}

void BattleNpc::onFrame() {
    const double now = engine::time().timePrecise();
    if (now >= nextLook_ && registry) {
        // Counted from now rather than from the last due time, so a slow frame isn't followed by a
        // run of catch-up lookups.
        nextLook_ = now + lookInterval;
        registry->FindClosestTarget(object(), *this, transform().position(), 30, factionNum);
    }
    NpcAgent* enemy = TargetAIComponent.get();
    if (!fire || !enemy || !fireComponent || now < nextFire_) return;
    const engine::Transform& t = enemy->transform();
    lastVisibleTargetPosition = t.position() + t.up() * enemy->eyeHeight;
    // A refused Fire() leaves nextFire_ alone, so the agent tries again next frame until the
    // weapon is free.
    if (fireComponent->Fire()) nextFire_ = now + pause;
}

ENGINE_COMPONENT(BattleNpc, (fpskit::NpcAgent), (fire, lookInterval, pause))

bool buildBattle(engine::World& world, int count, bool fire, float pause) {
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
    engine::navigation().setCacheDirectory("");
    std::string objects = R"(
        {"name": "Ground", "layer": 13, "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [120, 1, 120], "navigationStatic": true}]},
        {"name": "NPC Manager", "components": [{"type": "KitNpcRegistry"}]})";
    // Ten to a row makes i % 2 the column's parity, so neighbours along x are enemies 3 apart. For
    // i = 13, x = -4.5, z = -10.5 and the faction is 3.
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i % 10) * 3 - 13.5f;
        const float z = static_cast<float>(i / 10) * 3 - 13.5f;
        objects += ",\n{\"template\": \"templates/npc/test_npc.json\", \"name\": \"NPC " +
                   std::to_string(i) + "\", \"position\": [" + std::to_string(x) + ", 0, " +
                   std::to_string(z) +
                   "], \"components\": [{\"type\": \"KitDamageReceiver\", \"hitPoints\": 1e6}, "
                   "{\"type\": \"BattleNpc\", \"eyeHeight\": 1.5, \"factionNum\": " +
                   std::to_string(2 + i % 2) + ", \"fire\": " + (fire ? "true" : "false") +
                   ", \"pause\": " + std::to_string(pause) + "}]}";
    }
    const std::string scene = "{\"format\": 1, \"objects\": [" + objects + "]}";
    return engine::loadSceneText(world, scene, "npc battle").ok;
}

}  // namespace npc_test
