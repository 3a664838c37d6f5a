#include <cmath>
#include <limits>
#include <string>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool within(const engine::SceneObject* object, const engine::SceneObject* root) {
    return object && root && object->transform().isChildOf(root->transform());
}

// The mission counts the player's enemies only. The player fights on faction 1's side, so
// a friend (even one he turned against himself) or an NPC of no faction is no kill. A
// hunter is an enemy even before it takes faction 2 in play; a character without an
// agent takes no side and counts, as a plain target does.
bool enemyOfPlayer(const NpcAgent* agent) {
    return !agent || agent->huntPlayer || factionsHostile(1, agent->factionNum);
}
}  // namespace

void KitDamageReceiver::onCreate() {
    if (!std::isfinite(hitPoints)) {
        engine::logError("KitDamageReceiver on \"" + object().name() +
                         "\": hitPoints is not a number; 100 is used");
        hitPoints = 100;
    }
    initialHitPoints_ = hitPoints;
    if (!object().getInChildren<engine::Collider>(true))
        engine::logError("KitDamageReceiver on \"" + object().name() +
                         "\" has no colliders: no shot can reach it");
}

NpcAgent* KitDamageReceiver::selfAgent() {
    if (!agentOnObject_) agentOnObject_ = get<NpcAgent>();
    return agentOnObject_.get();
}

void KitDamageReceiver::ApplyDamage(float amount) {
    Damage damage;
    damage.amount = amount;
    damage.point = transform().position();
    applyDamage(damage);
}

void KitDamageReceiver::applyDamage(const Damage& damage) {
    if (hitPoints <= 0 || dying_) return;
    if (!std::isfinite(damage.amount) || damage.amount < 0) {
        if (!reportedBadDamage_)
            engine::logError("KitDamageReceiver on \"" + object().name() + "\": damage " +
                             std::to_string(damage.amount) +
                             " is not a non-negative number; the hit is ignored");
        reportedBadDamage_ = true;
        return;
    }
    NpcAgent* self = selfAgent();
    float amount = damage.amount;
    if (self) {
        if (self->playerIsBehind && fromPlayer(damage, *self) &&
            std::isfinite(backstabMultiplier) && backstabMultiplier >= 0)
            amount *= backstabMultiplier;
        turnOnAttacker(damage, *self);
    }
    hitPoints -= amount;
    if (self) self->attackedTime = engine::time().time();
    if (hitPoints <= 0) die(damage);
}

// The player's hit: flagged so, or dealt by something in the player's hierarchy or in
// that of his weapons (which may sit under the camera instead).
bool KitDamageReceiver::fromPlayer(const Damage& damage, const NpcAgent& self) const {
    if (damage.fromPlayer) return true;
    const engine::SceneObject* attacker = damage.attacker.get();
    if (!attacker) return false;
    if (within(attacker, self.playerObj.get())) return true;
    const engine::Component* weapons = self.weaponManager.get();
    return weapons && within(attacker, &weapons->object());
}

void KitDamageReceiver::turnOnAttacker(const Damage& damage, NpcAgent& self) {
    if (self.damaged || self.huntPlayer || damage.explosion) return;
    if (!(hitPoints < 0.65f * initialHitPoints_)) return;
    if (fromPlayer(damage, self)) {
        if (self.ignoreFriendlyFire) return;
        engine::SceneObject* attacker = damage.attacker.get();
        if (!self.playerTransform && !self.playerObj && !attacker) return;
        self.TargetPlayer();
        if (!self.target) self.target = &attacker->transform();
        self.playerAttacked = true;
        self.damaged = true;
        return;
    }
    engine::SceneObject* attacker = damage.attacker.get();
    if (!attacker) return;
    NpcAgent* other = attacker->getInParents<NpcAgent>();
    if (!other || other == &self || other->factionNum == self.factionNum) return;
    self.target = &other->transform();
    self.TargetAIComponent = other;
    self.targetEyeHeight = other->eyeHeight;
    self.damaged = true;
}

void KitDamageReceiver::die(const Damage& damage) {
    dying_ = true;
    NpcAgent* self = selfAgent();
    if (self) {
        KitNpcRegistry* registry = self->registry.get();
        if (!registry) registry = KitNpcRegistry::find(&reportedNoRegistry_);
        if (registry) registry->Unregister(*self);
        if (KitNpcSpawner* spawner = self->originSpawner.get()) spawner->Remove(*self);
        self->stopAllSequences();
    }
    RagdollSwitch* ragdoll = getInChildren<RagdollSwitch>(true);
    if (ragdoll && ragdoll->hasRagdoll()) {
        KitNpcAttack* attack = self ? self->fireComponent.get() : nullptr;
        if (!attack) attack = get<KitNpcAttack>();
        if (attack) attack->setEnabled(false);
        engine::NavigationAgent* nav = self ? self->agent.get() : nullptr;
        if (!nav) nav = get<engine::NavigationAgent>();
        if (nav) nav->setEnabled(false);
        if (self) self->setEnabled(false);
        ragdoll->switchToRagdoll(damage);
        if (damage.dismember) cutLimbNear(damage);
        if (enemyOfPlayer(self))
            if (MissionHooks* hooks = missionHooks()) hooks->EnemyCounter();
        return;
    }
    engine::World& world = object().world();
    if (deadReplacement)
        world.instantiate(deadReplacement, transform().position(), transform().rotation());
    world.destroy(object());
}

// A killing blow that can take a limb off but landed on the standing shape: the limb
// nearest to where it struck comes off. A bullet must have struck close to the limb; a
// blast takes the one nearest to it.
void KitDamageReceiver::cutLimbNear(const Damage& damage) {
    constexpr float kBulletReach = 0.2f;
    KitHitLocation* nearest = nullptr;
    float best = damage.explosion ? kInfinity : kBulletReach;
    for (KitHitLocation* location : getAllInChildren<KitHitLocation>()) {
        if (!location->canComeOff()) continue;
        const engine::Collider* shape = location->get<engine::Collider>();
        if (!shape || !shape->enabled()) continue;
        const float d = (shape->closestPoint(damage.point) - damage.point).length();
        if (d < best) best = d, nearest = location;
    }
    if (nearest) nearest->CutLimb();
}

ENGINE_COMPONENT(KitDamageReceiver, (engine::Component),
                 (hitPoints, deadReplacement, backstabMultiplier, ApplyDamage))

}  // namespace fpskit
