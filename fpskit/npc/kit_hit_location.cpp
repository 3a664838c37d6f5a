#include <cmath>

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/joint_dismember_physics.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace fpskit {

KitDamageReceiver* KitHitLocation::receiver() {
    if (!receiver_) receiver_ = getInParents<KitDamageReceiver>();
    if (!receiver_ && !reportedMissing_) {
        engine::logError("KitHitLocation on \"" + object().name() +
                         "\" has no KitDamageReceiver on it or above it: its hits are lost");
        reportedMissing_ = true;
    }
    return receiver_.get();
}

bool KitHitLocation::alive() const {
    const KitDamageReceiver* r = receiver_.get();
    if (!r) r = getInParents<KitDamageReceiver>();
    return r && r->alive();
}

void KitHitLocation::applyDamage(const Damage& damage) {
    KitDamageReceiver* r = receiver();
    if (!r) return;
    Damage scaled = damage;
    // A broken multiplier must not heal or poison the receiver: the hit lands as it came.
    if (std::isfinite(damageMultiplier) && damageMultiplier >= 0) {
        scaled.amount = damage.amount * damageMultiplier;
    } else if (!reportedBadMultiplier_) {
        engine::logError("KitHitLocation on \"" + object().name() +
                         "\": damageMultiplier is not a non-negative number; 1 is used");
        reportedBadMultiplier_ = true;
    }
    if (headshot) scaled.headshot = true;
    scaled.dismember = false;  // the limb is known: the receiver need not look for one
    const bool wasAlive = r->alive();
    r->applyDamage(scaled);
    if (damage.dismember && wasAlive && !r->alive()) CutLimb();
    if (!headshot || !damage.fromPlayer || !wasAlive) return;
    MissionHooks* hooks = missionHooks();
    engine::Image* marker = hooks ? hooks->HeadshotImage() : nullptr;
    if (!marker) return;
    KitTimedShow* shower = marker->object().get<KitTimedShow>();
    if (!shower) shower = &marker->object().add<KitTimedShow>();
    shower->Show(markerTime);
}

bool KitHitLocation::canComeOff() const {
    return get<kit::mesh::JointDismemberPhysics>() != nullptr;
}

bool KitHitLocation::CutLimb() {
    auto* limb = get<kit::mesh::JointDismemberPhysics>();
    if (!limb) return false;  // the torso and other parts that do not come off
    limb->BreakJoint();
    // The limb's bodies leave the animated skeleton for good, as a cut from a collision
    // sensor lets them go.
    if (auto* ragdoll = getInParents<kit::mesh::CharacterRagdollPhysics>())
        ragdoll->DetachCollider(get<engine::Collider>());
    return true;
}

void KitTimedShow::Show(float seconds) {
    remaining = seconds;
    object().setActive(true);
}

void KitTimedShow::onFrame() {
    if (remaining <= 0) return;
    remaining -= engine::time().deltaTime();
    if (remaining <= 0) object().setActive(false);
}

ENGINE_COMPONENT(KitHitLocation, (engine::Component),
                 (damageMultiplier, headshot, markerTime, CutLimb))
ENGINE_COMPONENT(KitTimedShow, (engine::Component), (remaining, Show))

}  // namespace fpskit
