/*
 * Runs a timed explosive from fuse to blast. onCreate replaces unusable settings and fixes the
 * moment of explosion, onFrame waits for it, and contacts along the way play bounce sounds.
 * Explode gathers the colliders within the radius, pushes each loose body once, and hurts each
 * living target at most once if no wall shelters it. Sound, effect and camera shake follow, and
 * the object is destroyed last.
 */
#include <algorithm>
#include <cmath>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
// Scratch lists reused by every blast, so an explosion allocates only while they grow.
std::vector<engine::Collider*>& overlapScratch() {
    static std::vector<engine::Collider*> v;
    return v;
}
std::vector<Damageable*>& damagedScratch() {
    static std::vector<Damageable*> v;
    return v;
}
std::vector<engine::Rigidbody*>& pushedScratch() {
    static std::vector<engine::Rigidbody*> v;
    return v;
}
}  // namespace

void KitGrenade::onCreate() {
    if (!std::isfinite(fuse) || fuse < 0) fuse = 3;
    if (!std::isfinite(radius) || radius <= 0) {
        engine::logError("KitGrenade on \"" + object().name() +
                         "\": radius must be above 0; using 6");
        radius = 6;
    }
    // Negative damage would heal targets and NaN would spread into their hit points, so both
    // become 0.
    if (!std::isfinite(damage) || damage < 0) {
        engine::logError("KitGrenade on \"" + object().name() +
                         "\": damage must be 0 or more; using 0");
        damage = 0;
    }
    explodeAt_ = engine::time().time() + fuse;
    engine::definePhysicsMaterial(
        {"KitGrenade", engine::clamp01(friction), engine::clamp01(bounciness)});
    for (auto* c : getAllInChildren<engine::Collider>(true))
        if (c->material.empty()) c->material = "KitGrenade";
}

// Falls in a straight line from full damage at the centre to 0 at the radius: damage 100 and
// radius 6 give 75 at distance 1.5. The negated test also returns 0 for NaN.
float KitGrenade::DamageAt(float distance) const {
    if (!(distance < radius)) return 0;
    return damage * (1 - std::max(0.0f, distance) / radius);
}

void KitGrenade::onFrame() {
    if (!exploded && engine::time().time() >= explodeAt_) Explode();
}

void KitGrenade::onContactEnter(const engine::Collision& c) {
    const float now = engine::time().time();
    // Leaves out slow contacts and repeats within 0.15 seconds, so a rolling grenade does not
    // rattle. Volume grows with speed: 6 gives 0.5, and 12 or more gives 1.
    if (!bounceSound || now < lastBounce_ + 0.15f || c.relativeVelocity.length() < 1.5f) return;
    lastBounce_ = now;
    if (KitClipPlayer* cp = KitClipPlayer::instance())
        cp->PlayClipAt(bounceSound, transform().position(),
                       engine::clamp01(c.relativeVelocity.length() / 12));
}

void KitGrenade::Explode() {
    if (exploded) return;
    // Set before anything else, so another call before the object is gone does nothing.
    exploded = true;
    const engine::Vector3 center = transform().position();
    auto& hits = overlapScratch();
    auto& damaged = damagedScratch();
    auto& pushed = pushedScratch();
    damaged.clear();
    pushed.clear();
    engine::physics().overlapSphere(center, radius, hits, damageMask, engine::TriggerHits::Ignore);
    for (engine::Collider* c : hits) {
        if (c->object().transform().isChildOf(transform())) continue;
        engine::Vector3 closest = c->closestPoint(center);
        float distance = (closest - center).length();
        // A body may own several colliders; the pushed list keeps it from getting one impulse for
        // each. This comes before the wall test, so shelter stops damage but not the push.
        if (engine::Rigidbody* rb = c->attachedBody();
            rb && !rb->isKinematic && std::find(pushed.begin(), pushed.end(), rb) == pushed.end()) {
            pushed.push_back(rb);
            rb->addBlastForce(impulse, center, radius, 1.0f, engine::ForceKind::Impulse);
        }
        Damageable* d = findDamageable(c->object());
        if (!d || !d->alive() || std::find(damaged.begin(), damaged.end(), d) != damaged.end())
            continue;
        // Walls shelter: the blast must reach the thing it hurts.
        engine::CastHit block;
        // Raised a little so that the line from a grenade lying on the floor does not start in the
        // floor.
        engine::Vector3 from = center + engine::Vector3{0, 0.15f, 0};
        // Very close targets skip the wall test. A hit on the target itself, or within 0.2 of the
        // point aimed at, still counts as reaching it.
        if (distance > 0.3f &&
            engine::physics().castLine(from, closest, block, blockMask,
                                       engine::TriggerHits::Ignore) &&
            findDamageable(block.collider->object()) != d &&
            (block.point - closest).length() > 0.2f)
            continue;
        // Recorded after the shelter test, so one covered collider does not protect a target whose
        // other colliders are exposed. The first exposed one sets the damage, even if another is
        // nearer.
        damaged.push_back(d);
        Damage dmg;
        dmg.amount = DamageAt(distance);
        if (dmg.amount <= 0) continue;
        dmg.point = closest;
        dmg.direction = (closest - center).normalized();
        dmg.attacker = thrower;
        dmg.fromPlayer = fromPlayer;
        dmg.explosion = true;
        dmg.impulse = impulse * (1 - distance / radius);
        dmg.dismember = distance < dismemberRadius;
        d->applyDamage(dmg);
    }
    if (explosionSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(explosionSound, center, 1, 1, engine::random().range(0.92f, 1.05f), 3,
                           300);
    if (explosionEffect) {
        engine::SceneObject& fx =
            object().world().instantiate(explosionEffect, center, engine::Quaternion::identity());
        object().world().destroy(fx, 4);
    }
    // The player feels a blast close by.
    if (auto* cam = engine::world().mainCameraObject()) {
        float d = (cam->transform().position() - center).length();
        // The shake reaches two and a half times as far as the damage. With radius 6 it ends at
        // 15, and at 7.5 it has half strength.
        if (d < radius * 2.5f)
            if (KitViewAnimation* anim = cam->getInParents<KitViewAnimation>()) {
                float s = 1 - d / (radius * 2.5f);
                anim->Shake({engine::random().range(-4.0f, 4.0f) * s, 5 * s, 6 * s},
                            {0, -0.05f * s, 0});
            }
    }
    object().world().destroy(object());
}

ENGINE_COMPONENT(KitGrenade, (engine::Component),
                 (fuse, radius, damage, impulse, bounciness, friction, dismemberRadius, damageMask,
                  blockMask, explosionSound, bounceSound, explosionEffect, thrower, fromPlayer,
                  exploded, Explode))

}  // namespace fpskit
