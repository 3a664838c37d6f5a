/*
 * Answers the NPCs' questions about a player from plain fields: damage lowers `hitPoints`, a shot
 * is a time stamp that perception compares with the clock, and use hands a command to an NPC. A
 * frame deals with use first, then the arrow keys, then the circle, and a step by the keys ends
 * the frame before the circle is reached. The circle runs round `centre_`, taken at creation and
 * moved along by the keys.
 */
#include "game/ai/arena_player_stand_in.h"

#include <cmath>

#include "platform/input.h"
#include "platform/reflection.h"

namespace game::ai {

void ArenaPlayerStandIn::onCreate() {
    if (!capsule) capsule = get<engine::CapsuleCollider>();
    centre_ = transform().position();
}

engine::Collider* ArenaPlayerStandIn::capsuleCollider() const {
    return capsule.get();
}

engine::Component* ArenaPlayerStandIn::drawnWeapon() const {
    // The component stands in for its own weapon; unarmed it returns null, and `CanSeeTarget` then
    // takes no notice of shots.
    return armed ? const_cast<ArenaPlayerStandIn*>(this) : nullptr;
}

void ArenaPlayerStandIn::applyDamage(const fpskit::Damage& damage) {
    ++hitsTaken;
    if (!invulnerable) hitPoints -= damage.amount;
}

void ArenaPlayerStandIn::Shoot() {
    lastShotTime = engine::time().time();
}

void ArenaPlayerStandIn::Use() {
    fpskit::NpcAgent* best = nullptr;
    float bestDistance = useRange;
    for (fpskit::NpcAgent* npc : object().world().findComponents<fpskit::NpcAgent>()) {
        if (npc->factionNum != 1) continue;
        const float d =
            engine::Vector3::distance(npc->transform().position(), transform().position());
        // Starting from `useRange` with a strict comparison leaves out an NPC exactly at that
        // range.
        if (d < bestDistance) best = npc, bestDistance = d;
    }
    if (best) best->CommandNPC();
}

void ArenaPlayerStandIn::onFrame() {
    const float now = engine::time().time();
    if (!used_ && autoUseTime >= 0 && now >= autoUseTime) {
        // Set before the call, so the one automatic use is spent even when no NPC is in range.
        used_ = true;
        Use();
    }
    if (engine::input::pressed(engine::KeyCode::E)) Use();
    const float dt = engine::time().deltaTime();
    engine::Vector3 move;
    if (engine::input::held(engine::KeyCode::UpArrow)) move.z += 1;
    if (engine::input::held(engine::KeyCode::DownArrow)) move.z -= 1;
    if (engine::input::held(engine::KeyCode::RightArrow)) move.x += 1;
    if (engine::input::held(engine::KeyCode::LeftArrow)) move.x -= 1;
    if (move.lengthSquared() > 0) {
        transform().setPosition(transform().position() + move.normalized() * (4 * dt));
        centre_ = transform().position();
        circleRadius = 0;
        return;
    }
    if (circleRadius > 0 && alive()) {
        // Speed over radius gives radians per second: speed 1 on radius 4 turns 0.25.
        angle_ += circleSpeed / circleRadius * dt;
        transform().setPosition(centre_ + engine::Vector3{std::cos(angle_) * circleRadius, 0,
                                                          std::sin(angle_) * circleRadius});
    }
}

ENGINE_COMPONENT(ArenaPlayerStandIn, (engine::Component),
                 (hitPoints, invulnerable, crouch, lyingProne, sprint, height, lean, drop, capsule,
                  leanObj, leanCol, armed, silent, lastShotTime, circleRadius, circleSpeed,
                  autoUseTime, useRange, hitsTaken, Shoot, Use))

}  // namespace game::ai
