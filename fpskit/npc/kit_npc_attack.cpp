/*
 * Fires an NPC's weapon in bursts of ray shots. Fire starts a burst with an immediate shot at the
 * point where the target was last seen; the frame update shoots the rest at the target's present
 * position and ends the muzzle flash. Each shot is scattered, cast into the scene and passed as
 * damage to what it strikes. Deactivation drops the rest of a burst.
 */
#include <cmath>
#include <vector>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
// Cast results of every NPC's shots, reused (main thread only).
std::vector<engine::CastHit>& shotHits() {
    static std::vector<engine::CastHit> hits = [] {
        std::vector<engine::CastHit> v;
        v.reserve(64);
        return v;
    }();
    return hits;
}

// A direction at most `degrees` off `direction`, spread evenly round it.
engine::Vector3 spread(engine::Vector3 direction, float degrees) {
    // Written as a negation so that a NaN angle also leaves the direction as it is.
    if (!(degrees > 0)) return direction;
    engine::Vector3 side = engine::Vector3::cross(direction, engine::Vector3::up());
    // A nearly vertical direction has almost no cross product with up; right is then close enough
    // to perpendicular.
    if (side.lengthSquared() < 1e-6f) side = engine::Vector3::right();
    side = side.normalized();
    engine::Random& random = engine::random();
    const engine::Quaternion roll =
        engine::Quaternion::fromAxisAngle(random.range(0.0f, 360.0f), direction);
    const engine::Vector3 axis = roll * side;
    // The tilt axis is perpendicular to the direction and rolled at random round it. The tilt
    // angle is uniform, so shots bunch towards the middle: at 4 degrees, half of them fall within
    // 2.
    return engine::Quaternion::fromAxisAngle(random.range(0.0f, degrees), axis) * direction;
}
}  // namespace

void KitNpcAttack::onCreate() {
    auto bad = [&](const char* field, const char* taken) {
        engine::logError("KitNpcAttack on \"" + object().name() + "\": " + field +
                         " is out of range; " + taken + " is used");
    };
    if (burstSize < 1) bad("burstSize", "1"), burstSize = 1;
    // The negated comparisons here and below also catch NaN, which would pass a plain test for
    // less than zero.
    if (!(fireRate >= 0) || !std::isfinite(fireRate)) bad("fireRate", "0.12"), fireRate = 0.12f;
    if (!(damage >= 0) || !std::isfinite(damage)) bad("damage", "0"), damage = 0;
    if (!(range > 0)) bad("range", "60"), range = 60;
    if (!std::isfinite(inaccuracy)) bad("inaccuracy", "0"), inaccuracy = 0;
    if (fireSound) {
        engine::AudioSource& source = object().add<engine::AudioSource>();
        source.spatialBlend = 1;
        source.dopplerLevel = 0;
        source.maxDistance = 80;
        source.rollOff = engine::RollOff::Linear;
        sound_ = &source;
    }
    // Builds the shared buffer now rather than during the first shot.
    shotHits();
}

NpcAgent* KitNpcAttack::owner() {
    if (!owner_) owner_ = get<NpcAgent>();
    return owner_.get();
}

bool KitNpcAttack::Fire() {
    if (busy() || !isRunning()) return false;
    NpcAgent* npc = owner();
    if (!npc) return false;
    shotsLeft_ = burstSize;
    // With burstSize 3 and fireRate 0.12, a burst begun at 10.00 has its later shots due at 10.12
    // and 10.24.
    nextShotTime_ = engine::time().timePrecise() + fireRate;
    --shotsLeft_;
    shoot(npc->lastVisibleTargetPosition);
    return true;
}

void KitNpcAttack::onFrame() {
    const double now = engine::time().timePrecise();
    // A negative flashOffTime_ means that no flash is waiting to be switched off. This runs before
    // the shot below, so a shot due in the same frame can light the flash again.
    if (flashOffTime_ >= 0 && now >= flashOffTime_) {
        if (engine::SceneObject* flash = muzzleFlash.get()) flash->setActive(false);
        flashOffTime_ = -1;
    }
    if (shotsLeft_ <= 0 || now < nextShotTime_) return;
    NpcAgent* npc = owner();
    // The rest of the burst follows a target that is still there to be shot at.
    if (!npc || !(npc->targetIsPlayer() || npc->targetIsLeanObject() || npc->targetIsLiveNpc())) {
        shotsLeft_ = 0;
        return;
    }
    const engine::Transform& t = *npc->target;
    --shotsLeft_;
    // Counting from the planned time, not from now, keeps frame delays from adding up. At most one
    // shot leaves per frame, so after a long frame the overdue ones follow in the next frames.
    nextShotTime_ += fireRate;
    shoot(t.position() + t.up() * npc->targetEyeHeight);
}

void KitNpcAttack::onDeactivate() {
    shotsLeft_ = 0;
    // The frame update that would end the flash may no longer run, so a lit flash is put out here.
    if (flashOffTime_ >= 0)
        if (engine::SceneObject* flash = muzzleFlash.get()) flash->setActive(false);
    flashOffTime_ = -1;
}

void KitNpcAttack::shoot(engine::Vector3 aimPoint) {
    NpcAgent* npc = owner();
    const engine::Vector3 eye = npc ? npc->eyePoint() : transform().position();
    engine::Vector3 direction = aimPoint - eye;
    // An aim point on top of the eye gives no direction; the shooter's forward is used.
    direction = direction.lengthSquared() > 1e-10f ? direction.normalized() : transform().forward();
    direction = spread(direction, inaccuracy);
    ++shotsFired_;

    std::vector<engine::CastHit>& hits = shotHits();
    const int count = engine::physics().castRayAll(engine::Ray(eye, direction), hits, range,
                                                   hitMask, engine::TriggerHits::Ignore);
    for (int i = 0; i < count; ++i) {
        const engine::CastHit& hit = hits[i];
        engine::Transform* hitTransform = hit.transform();
        if (hitTransform && hitTransform->isChildOf(transform())) continue;  // own body
        Damageable* victim = hit.collider->object().getInParents<Damageable>();
        if (victim) {
            Damage d;
            d.amount = damage;
            d.point = hit.point;
            d.direction = direction;
            d.attacker = &object();
            d.impulse = impulse;
            victim->applyDamage(d);
        }
        // Any hit outside the shooter's own body ends the shot, even if nothing there takes
        // damage, so a wall stops it.
        break;
    }

    if (engine::SceneObject* flash = muzzleFlash.get()) {
        flash->setActive(true);
        // Each shot pushes the switch-off time back, so a flashTime longer than fireRate keeps the
        // flash lit through the burst.
        flashOffTime_ = engine::time().timePrecise() + flashTime;
    }
    if (engine::AudioSource* source = sound_.get()) source->playOneShot(fireSound, fireVolume);
}

ENGINE_COMPONENT(KitNpcAttack, (engine::Component),
                 (range, inaccuracy, damage, burstSize, fireRate, impulse, hitMask, muzzleFlash,
                  flashTime, fireSound, fireVolume, Fire))

}  // namespace fpskit
