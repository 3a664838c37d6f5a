/*
 * Answers questions about an NPC's current target and switches that target between the player and
 * another NPC. target, targetEyeHeight and TargetAIComponent describe one target together, so
 * TargetPlayer and TargetNpc each write all three, and the tests compare them with the player and
 * NPC references.
 */
#include "platform/fpskit.h"
#include "platform/navigation.h"
#include "platform/reflection.h"

namespace fpskit {

bool factionsHostile(int a, int b) {
    // Numbers outside 1 to 3 are hostile to nobody: 1 and 2 give true, while 2 and 2 or 0 and 1
    // give false.
    auto known = [](int f) { return f >= 1 && f <= 3; };
    return known(a) && known(b) && a != b;
}

float playerAimHeight(const PlayerStance* stance) {
    return stance ? stance->capsuleHeight() * 0.25f : 0.0f;
}

engine::Vector3 NpcAgent::eyePoint() const {
    return transform().position() + engine::Vector3::up() * eyeHeight;
}

PlayerStance* NpcAgent::playerStance() const {
    return dynamic_cast<PlayerStance*>(FPSWalker.get());
}

bool NpcAgent::targetIsPlayer() const {
    engine::Transform* t = target.get();
    return t && t == playerTransform.get();
}

bool NpcAgent::targetIsLeanObject() const {
    engine::Transform* t = target.get();
    PlayerStance* stance = playerStance();
    return t && stance && t == stance->leanObject();
}

bool NpcAgent::targetIsLiveNpc() const {
    NpcAgent* other = TargetAIComponent.get();
    return target && other && other->isRunning();
}

void NpcAgent::TargetPlayer() {
    engine::Transform* player = playerTransform.get();
    // playerObj is the fallback; with neither set, target ends up null.
    if (!player && playerObj) player = &playerObj->transform();
    target = player;
    targetEyeHeight = playerAimHeight(playerStance());
    // Cleared so that targetIsLiveNpc stops reporting the NPC targeted before.
    TargetAIComponent = nullptr;
}

void NpcAgent::TargetNpc(NpcAgent& other) {
    engine::Transform& t = other.transform();
    TargetAIComponent = &other;
    targetEyeHeight = other.eyeHeight;
    target = &t;
    // Starts the last seen point at the other NPC's eyes, measured along its own up axis.
    lastVisibleTargetPosition = t.position() + t.up() * other.eyeHeight;
}

ENGINE_COMPONENT(NpcAgent, (engine::Component),
                 (spawned, playerObj, playerTransform, FPSWalker, fireComponent, weaponManager,
                  damageReceiver, originSpawner, registry, TargetAIComponent, agent, factionNum,
                  ignoreFriendlyFire, playerAttacked, attackedTime, huntPlayer, walkOnPatrol,
                  patrolGroup, firstWaypoint, standWatch, followPlayer, leadPlayer, orderedMove,
                  moveToFx1, moveToFx2, vocalFx, sneakRangeMod, eyeHeight, target, targetEyeHeight,
                  lastVisibleTargetPosition, playerIsBehind, heardPlayer, damaged, cancelRotate,
                  SpawnNPC, RotateTowards, CommandNPC, GoToPosition))

}  // namespace fpskit
