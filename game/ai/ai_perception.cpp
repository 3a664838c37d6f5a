// Target perception: sight, hearing and the chase of a lost target.
#include <cmath>

#include "game/ai/ai.h"
#include "platform/navigation.h"

namespace game::ai {

// A target that is gone from play: its object switched off, its agent switched off
// (a ragdoll), or a body whose hit points ran out.
bool AI::targetDead() const {
    if (TargetAIComponent && !TargetAIComponent->isRunning()) return true;
    engine::Transform* t = target.get();
    if (!t) return false;
    if (!t->object().isRunning()) return true;
    const fpskit::Damageable* body = t->object().getInParents<fpskit::Damageable>();
    return body && !body->alive();
}

void AI::CanSeeTarget() {
    const float now = engine::time().time();
    // Settling: in its first second in play the NPC takes nothing in.
    if (now < spawnTime + 1) return;

    if (targetDead()) {
        target = nullptr;
        TargetAIComponent = nullptr;
        targetVisible = false;
        heardTarget = false;
        return;
    }

    fpskit::PlayerStance* stance = playerStance();
    const bool hostileToPlayer = factionNum != 1 || playerAttacked;
    engine::Transform* player = playerTransform.get();
    if (hostileToPlayer && stance && stance->capsuleCollider() && player) {
        const engine::Vector3 bodyAim =
            player->position() + upVec * (stance->capsuleHeight() * 0.25f);
        const float d = engine::Vector3::distance(eyePoint(), bodyAim);
        // Hearing the player's shots.
        if (!heardPlayer && !huntPlayer) {
            auto* weapons = dynamic_cast<fpskit::PlayerWeapons*>(weaponManager.get());
            engine::Component* weapon = weapons ? weapons->drawnWeapon() : nullptr;
            if (now > stance->lastDropTime() + 2.5f && d < listenRange &&
                (targetIsPlayer() || targetIsLeanObject() || !target) && weapon) {
                playerWeapon = weapon;
                if (now < weapons->shotStartTime() + 2 && !weapons->silentShots()) {
                    if (targetIsLeanObject()) {
                        targetEyeHeight = 0;
                        pursueTarget = true;
                    } else {
                        TargetPlayer();
                    }
                    timeout = now + 6;
                    heardPlayer = true;
                    return;
                }
            }
        }
        if (huntPlayer) TargetPlayer();
        // Leaning round a corner: an alerted NPC aims at the head that shows.
        if (d < attackRangeAmt) {
            const float lean = std::fabs(stance->leanAmount());
            engine::Transform* leanObject = stance->leanObject();
            if (d > 2 && lean > 0.1f && targetIsPlayer() && leanObject &&
                (now < attackedTime + 6 || heardPlayer)) {
                target = leanObject;
                targetEyeHeight = 0;
            }
            if ((d < 2 || lean < 0.1f) && targetIsLeanObject()) TargetPlayer();
        }
    }

    if (!(targetIsPlayer() || targetIsLeanObject() || targetIsLiveNpc())) {
        // An NPC target whose agent link is gone can never be seen again: let it go, so
        // the registry can offer a new one instead of the NPC standing frozen.
        if (target && !TargetAIComponent) target = nullptr;
        targetVisible = false;
        return;
    }
    engine::Transform& t = *target;
    const engine::Vector3 eye = eyePoint();
    targetPos = aimPointOf(t);
    const engine::Vector3 toTarget = targetPos - eye;
    targetDistance = toTarget.length();
    targetDirection =
        targetDistance > 0.00001f ? toTarget / targetDistance : engine::Vector3::zero();
    if (targetDistance > attackRangeAmt) {
        // An NPC beyond range is let go, as the attack lets it go: kept, it would stop the
        // registry from offering a nearer one, and a watching NPC would stand by for good.
        if (TargetAIComponent && !huntPlayer) {
            target = nullptr;
            TargetAIComponent = nullptr;
        }
        sightBlocked = true;
        targetVisible = false;
        return;
    }

    engine::physics().castRayAll(engine::Ray(eye, targetDirection), hits, targetDistance,
                                 searchMask, engine::TriggerHits::Ignore);
    sightBlocked = false;

    // Behind its back a calm NPC does not see the player.
    if (!huntPlayer && timeout < now && now > attackedTime + 6 && targetIsPlayer() &&
        !heardPlayer && !(stance && stance->isSprinting())) {
        if (engine::Vector3::dot(targetDirection, transform().forward()) < -0.45f) {
            sightBlocked = true;
            playerIsBehind = true;
            targetVisible = false;
            return;
        }
    }
    playerIsBehind = false;

    const engine::Collider* capsule = stance ? stance->capsuleCollider() : nullptr;
    const engine::Collider* leanCollider = stance ? stance->leanCollider() : nullptr;
    const bool friendly = factionNum == 1 && !playerAttacked;
    bool blocked = false;
    for (const engine::CastHit& hit : hits) {
        engine::Transform* ht = hit.transform();
        const bool onTarget = ht && ht->isChildOf(t);
        const bool onSelf = ht && ht->isChildOf(transform());
        if (!onTarget && !onSelf) {
            blocked = true;
            break;
        }
        // A friend never shoots through the player.
        if (friendly && hit.collider && (hit.collider == capsule || hit.collider == leanCollider)) {
            blocked = true;
            break;
        }
        if (onTarget) {
            attackHit = hit;
            break;
        }
    }
    if (!blocked) {
        pursueTarget = targetIsLeanObject();
        targetVisible = true;
        return;
    }

    sightBlocked = true;
    // A fight heard round the corner.
    if (auto* other = dynamic_cast<AI*>(TargetAIComponent.get());
        other && !huntPlayer && other->attackTime > now &&
        engine::Vector3::distance(transform().position(), other->transform().position()) <
            listenRange) {
        timeout = now + 6;
        heardTarget = true;
    }
    targetVisible = false;
}

void AI::SearchTarget(engine::Vector3) {
    if (!attackFinished) return;
    if (!targetIsPlayer() && !targetIsLeanObject() &&
        (!TargetAIComponent || !TargetAIComponent->isRunning() || !target)) {
        timeout = 0;
        damaged = false;
        return;
    }
    if (!huntPlayer) {
        speedAmt = runSpeed;
        TravelToPoint(target->position());
    }
}

}  // namespace game::ai
