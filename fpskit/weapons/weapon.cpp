/*
 * Runs one weapon in the player's hands: guns that cast rays, grenades that spawn a thrown object,
 * and a melee swing. onFrame turns input into Fire, Reload and Melee. Fire spends a round, calls
 * shootRay for each pellet and adds recoil; shootRay deals the damage and hands the hit to impact
 * for sound, effects and marks. Player and manager are looked up through the parents at each call.
 * Cooldowns and reloads are absolute game times compared with the clock, and reloading is cleared
 * whenever the weapon leaves the hand.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace fpskit {

namespace {
// The mask is a copy, so the weapon's hitMask stays as set. Clearing the shooter's own layer keeps
// a shot from stopping at the shooter: layer 3 clears 1u << 3, which is 8. The layer must lie in 0
// to 31 for the shift to be valid.
engine::LayerMask withoutLayer(engine::LayerMask m, int layer) {
    m.bits &= ~(1u << layer);
    m.bits &= ~(1u << engine::kIgnoreRaycastLayer);
    return m;
}

// A component of `o` has the boolean field `name` and it is set.
bool flagSet(const engine::SceneObject& o, const char* name) {
    // The field is looked up by name at run time, so unrelated component types can carry the same
    // mark without a common base. A field that toBool cannot read counts as not set.
    for (auto& c : o.components()) {
        engine::Value v;
        bool set = false;
        if (c->typeInfo() && c->typeInfo()->field(name) && engine::readField(*c, name, v) &&
            v.toBool(set) && set)
            return true;
    }
    return false;
}

// Either mark is enough. Both are looked for on the struck object itself, not on its parents.
bool markedAsHead(const engine::SceneObject& o) {
    return o.hasTag("Head") || flagSet(o, "isHead");
}

// What the marks of a hit ride on, when what it struck moves: a loose body, or a
// character. On a character's standing shape they go to the body part nearest the hit
// instead, since that shape stays up where the character falls as a ragdoll.
engine::Transform* carrierOf(const engine::CastHit& hit) {
    if (hit.rigidbody()) return hit.transform();
    engine::SceneObject& struck = hit.collider->object();
    // Fixed level geometry: null makes impact skip the parenting and gives the decal no surface to
    // ride on.
    if (!findDamageable(struck)) return nullptr;
    engine::Collider* nearest = nullptr;
    float best = engine::kInfinity;
    for (engine::Collider* part : struck.getAllInChildren<engine::Collider>()) {
        // Leaves out the struck shape itself, triggers and colliders without a body, so just the
        // separate body parts compete for nearest.
        if (part == hit.collider || part->isTrigger || !part->attachedBody()) continue;
        const float d = (part->closestPoint(hit.point) - hit.point).lengthSquared();
        if (d < best) best = d, nearest = part;
    }
    return nearest ? &nearest->transform() : hit.transform();
}

// A number read from data that must be finite and at least `min`.
std::string number(float v) {
    // %g writes up to six significant digits, as in -1.17549e-38, so 32 characters hold any float.
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}
// Replaces an unusable value in place and logs it. NaN and infinity fall back just like a value
// below min, while a value equal to min is kept. There is no upper limit here; the caller adds one
// where it matters, as onCreate does for aimFov.
void sane(float& value, float min, float fallback, const std::string& who, const char* what) {
    if (std::isfinite(value) && value >= min) return;
    engine::logError(who + ": " + what + " must be a number of at least " + number(min) +
                     "; using " + number(fallback));
    value = fallback;
}
}  // namespace

// Null for a weapon with no KitPlayer above it; Fire, Melee and ThrowGrenade then aim from the
// weapon's own transform.
KitPlayer* KitWeapon::player() const {
    return getInParents<KitPlayer>();
}
KitWeaponManager* KitWeapon::manager() const {
    return getInParents<KitWeaponManager>();
}

void KitWeapon::onCreate() {
    const std::string who = "KitWeapon \"" + weaponName + "\"";
    // The floor of 0.05 keeps 1 / fireRate in Fire finite, at 20 s or less between shots.
    sane(fireRate, 0.05f, 1, who, "fireRate");
    sane(damage, 0, 0, who, "damage");
    sane(range, 0.5f, 100, who, "range");
    sane(hipSpread, 0, 1, who, "hipSpread");
    sane(aimSpread, 0, 0.5f, who, "aimSpread");
    sane(reloadTime, 0, 1.5f, who, "reloadTime");
    sane(meleeDamage, 0, 0, who, "meleeDamage");
    sane(headshotMultiplier, 0, 1, who, "headshotMultiplier");
    sane(aimFov, 5, 45, who, "aimFov");
    if (aimFov > 120) aimFov = 120;
    if (pellets < 1) pellets = 1;
    if (bulletsPerMag < 1) {
        engine::logError(who + ": bulletsPerMag must be at least 1; using 1");
        bulletsPerMag = 1;
    }
    // Must follow the check of bulletsPerMag, which is the upper bound: 40 rounds set for a
    // magazine of 30 become 30.
    bulletsLeft = engine::clamp(bulletsLeft, 0, bulletsPerMag);
    if (ammo < 0) ammo = 0;
    if (maxAmmo < 0) maxAmmo = 0;

    if (model.empty()) {
        engine::logError(who + " has no model; it fires but shows nothing");
    } else {
        std::string error;
        if (auto m = engine::loadModel(model, &error)) {
            engine::SceneObject& root =
                engine::instantiateModel(object().world(), *m, &transform());
            root.transform().setLocalPosition(modelOffset);
            root.transform().setLocalEuler(modelRotation);
            for (auto* r : root.getAllInChildren<engine::Renderer>(true)) r->castShadows = false;
            model_ = &root;
        } else {
            engine::logError(who + ": cannot load its model: " + error +
                             "; it fires but shows nothing");
        }
    }
    // Built when the weapon brings no flash of its own and is not a grenade. The quad and the
    // light share one object, so a single setActive shows or hides both.
    if (!muzzleFlash && !isGrenade) {
        engine::SceneObject& flash = object().world().createObject("Muzzle Flash", &transform());
        flash.transform().setLocalPosition(muzzlePoint);
        flash.transform().setLocalScale({0.16f, 0.16f, 0.16f});
        auto& r = flash.add<engine::MeshRenderer>();
        r.mesh = engine::primitiveMesh(engine::Primitive::Quad);
        auto mat = engine::Material::create({1, 0.78f, 0.35f, 1}, engine::ShaderKind::Unlit);
        mat->blend = engine::BlendMode::Additive;
        mat->texture = muzzleFlashTexture;
        mat->doubleSided = true;
        r.setSharedMaterial(mat);
        r.castShadows = false;
        auto& light = flash.add<engine::Light>();
        light.kind = engine::LightType::Point;
        light.color = {1, 0.75f, 0.4f, 1};
        light.intensity = 2.5f;
        light.range = 5;
        muzzleFlash = &flash;
    }
    // Hidden from the start, whether built here or supplied; Fire switches it on and onFrame off
    // again.
    if (auto* f = muzzleFlash.get()) f->setActive(false);
}

// The manager and onFirstFrame both call this. storeRead_ makes the later call do nothing;
// otherwise a grenade weapon first drawn after some offhand throws would read its count a second
// time.
void KitWeapon::readStoredGrenades() {
    if (storeRead_ || !isGrenade) return;
    storeRead_ = true;
    ammo = maxAmmo = progress::grenades(5);
    bulletsPerMag = 1;
}

void KitWeapon::onFirstFrame() {
    readStoredGrenades();
}

// A reload is dropped, not paused: reloadEnd_ is an absolute time, so a kept reload would run out
// while the weapon was away.
void KitWeapon::onDeactivate() {
    reloading = false;
    if (auto* f = muzzleFlash.get()) f->setActive(false);
}

// Answers for timing and ammunition alone; Fire also refuses for a dead player or during an
// offhand throw. Grenades are counted in ammo, not in the magazine.
bool KitWeapon::CanFire() const {
    const float now = engine::time().time();
    if (now < switchTime + readyTime || reloading || now < nextFireTime_) return false;
    if (isGrenade) return ammo > 0;
    return bulletsLeft > 0;
}

// Half-angle of the cone in degrees, as shootRay reads it. The stance factors multiply: a hip
// spread of 2, standing still but crouched and off the ground, is 2 * 0.7 * 2 = 2.8. What firing
// has built up is added afterwards, so stance does not scale it, though zooming halves it.
float KitWeapon::CurrentSpread() const {
    KitPlayer* p = player();
    KitWalker* w = p ? p->get<KitWalker>() : nullptr;
    bool aiming = p && p->zoomed;
    float s = aiming ? aimSpread : hipSpread;
    if (w) {
        if (w->moving) s *= moveSpreadFactor;
        if (w->crouched || w->prone) s *= 0.7f;
        if (!w->grounded) s *= 2.0f;
        if (w->sprinting) s *= 1.5f;
    }
    return s + extraSpread_ * (aiming ? 0.5f : 1.0f);
}

// Restarts the ready delay: drawn at 10 s with a readyTime of 0.5, the weapon refuses Fire and
// Melee until 10.5.
void KitWeapon::Draw() {
    switchTime = engine::time().time();
    reloading = false;
    if (drawSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(drawSound, transform().position(), 0.6f, 0);
}

void KitWeapon::Holster() {
    reloading = false;
    if (auto* f = muzzleFlash.get()) f->setActive(false);
}

// Only starts the wait; onFrame moves the rounds once reloadEnd_ has passed. Clearing reloading
// before then cancels the reload with bulletsLeft and ammo unchanged.
void KitWeapon::Reload() {
    if (isGrenade || Disposable() || reloading || bulletsLeft >= bulletsPerMag || ammo <= 0) return;
    reloading = true;
    reloadEnd_ = engine::time().time() + reloadTime;
    if (reloadSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(reloadSound, transform().position(), 0.8f, 0);
}

bool KitWeapon::Fire() {
    const float now = engine::time().time();
    KitPlayer* p = player();
    if (p && p->dead) return false;
    if (now < switchTime + readyTime || reloading || now < nextFireTime_) return false;
    // The manager holds offhandThrow for a short time after a grenade is thrown beside the gun,
    // and the gun stays silent until it ends.
    if (KitWeaponManager* m = manager(); m && m->offhandThrow) return false;
    if (isGrenade) {
        nextFireTime_ = now + 1 / fireRate;
        ThrowGrenade();
        // After the last grenade NextWeapon passes this weapon over, because its ammo is 0, and
        // looks for another.
        if (ammo <= 0)
            if (KitWeaponManager* m = manager()) m->NextWeapon(1);
        return true;
    }
    if (bulletsLeft <= 0) {
        // Keeps the empty click at least 0.3 s apart.
        nextFireTime_ = now + 0.3f;
        if (emptySound)
            if (KitClipPlayer* cp = KitClipPlayer::instance())
                cp->PlayClipAt(emptySound, transform().position(), 0.7f, 0);
        return false;
    }
    --bulletsLeft;
    shotStartTime = now;
    // Shots keep their rhythm across frames instead of waiting for the next whole frame.
    const float interval = 1 / fireRate;
    // At 10 shots a second, a shot due at 1.00 but fired at 1.03 makes the next one due at 1.10,
    // not 1.13. After a pause of a whole interval or more the count restarts from now; otherwise
    // the old due times would let a burst of late shots out.
    nextFireTime_ = (now - nextFireTime_ < interval ? nextFireTime_ : now) + interval;

    // With a camera the ray starts there and not at the muzzle, so shots follow the view and not
    // the model.
    engine::Transform* eye = p && p->cameraObj ? &p->cameraObj->transform() : &transform();
    const engine::Vector3 origin = eye->position();
    const engine::Vector3 dir = eye->forward();
    // Read before extraSpread_ grows below, so a shot widens the next one and not itself; all its
    // pellets share the value.
    const float spread = CurrentSpread();
    for (int i = 0; i < pellets; ++i) shootRay(origin, dir, spread);

    const bool aiming = p && p->zoomed;
    const float kick = aiming ? aimRecoilFactor : 1.0f;
    engine::Random& rnd = engine::random();
    if (p)
        if (KitLook* look = p->getInChildren<KitLook>()) {
            look->Kick(recoilPitch * kick * rnd.range(0.8f, 1.1f),
                       recoilYaw * kick * rnd.range(-1.0f, 1.0f));
            if (auto* anim = look->get<KitViewAnimation>())
                anim->Shake({0, -recoilPitch * 0.4f * kick, rnd.range(-0.6f, 0.6f) * kick},
                            {0, 0, -kickBack * 0.3f});
        }
    // Spread and kick both grow by one step per shot up to a ceiling, and onFrame drains them
    // again.
    extraSpread_ = std::min(maxExtraSpread, extraSpread_ + spreadPerShot);
    kick_ = std::min(kickBack * 3, kick_ + kickBack);
    if (auto* f = muzzleFlash.get()) {
        f->setActive(true);
        f->transform().setLocalRotation(
            engine::Quaternion::fromEuler(0, 0, rnd.range(0.0f, 360.0f)));
        flashEnd_ = now + muzzleFlashTime;
    }
    if (fireSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(fireSound, transform().position(), fireVolume, 0.15f,
                           rnd.range(0.96f, 1.04f));
    if (Disposable() && bulletsLeft == 0 && ammo == 0) {
        // Must be cleared before NextWeapon runs, or the search could settle on this empty weapon
        // again.
        haveWeapon = false;
        if (KitWeaponManager* m = manager()) m->NextWeapon(1);
    }
    return true;
}

// Settles one pellet in order: damage, the push on a loose body, then the visible and audible
// impact. A miss returns early and has no effect at all.
void KitWeapon::shootRay(engine::Vector3 origin, engine::Vector3 dir, float spread) {
    // A random direction inside the spread cone.
    engine::Vector3 up =
        std::fabs(dir.y) > 0.99f ? engine::Vector3::forward() : engine::Vector3::up();
    // The helper axis must not be parallel to dir, or this product shrinks towards zero and gives
    // no usable direction; hence the switch to forward for nearly vertical shots.
    engine::Vector3 right = engine::Vector3::cross(up, dir).normalized();
    up = engine::Vector3::cross(dir, right);
    // tan turns the angle into an offset at distance 1: 2 degrees give about 0.035, so at 50 units
    // a pellet lands up to about 1.75 off centre. The clamp holds tan at 1 or below, far from its
    // jump at 90 degrees.
    engine::Vector2 c = engine::random().pointInCircle() *
                        std::tan(engine::clamp(spread, 0.0f, 45.0f) * 3.14159265f / 180.0f);
    engine::Vector3 shot = (dir + right * c.x + up * c.y).normalized();

    KitPlayer* p = player();
    const int ownLayer = p ? p->object().layer() : object().layer();
    engine::CastHit hit;
    if (!engine::physics().castRay(engine::Ray(origin, shot), hit, range,
                                   withoutLayer(hitMask, ownLayer), engine::TriggerHits::Ignore))
        return;
    engine::SceneObject& target = hit.collider->object();
    bool damaged = false;
    // Something already dead takes no damage and leaves damaged false, so impact then goes by the
    // collider's material instead of flesh.
    if (Damageable* d = findDamageable(target); d && d->alive()) {
        Damage dmg;
        float falloff = 1;
        // Full damage up to falloffStart, then a straight line down to falloffMinimum at full
        // range: with 20, 100 and 0.5, a hit at 60 is halfway and gets 0.75. The second test keeps
        // the divisor above zero.
        if (hit.distance > falloffStart && range > falloffStart)
            falloff = engine::lerp(1.0f, falloffMinimum,
                                   (hit.distance - falloffStart) / (range - falloffStart));
        dmg.headshot = markedAsHead(target);
        dmg.amount = damage * falloff * (dmg.headshot ? headshotMultiplier : 1.0f);
        dmg.point = hit.point;
        dmg.direction = shot;
        if (p) dmg.attacker = &p->object();
        dmg.fromPlayer = p != nullptr;
        dmg.impulse = force;
        dmg.dismember = hit.distance < dismemberRange;
        d->applyDamage(dmg);
        damaged = true;
        // A character's head hit location scales the hit itself (so not here) and marks
        // it a head shot; the player sees the marker for it all the same.
        if ((dmg.headshot || flagSet(target, "headshot")) && p) p->ShowHeadshot();
        if (KitWeaponManager* m = manager())
            if (KitHud* hud = m->hud.get()) hud->ShowHitMarker();
    }
    // Kept apart from the damage, so loose objects that cannot be damaged are pushed as well.
    if (engine::Rigidbody* rb = hit.rigidbody(); rb && !rb->isKinematic)
        rb->addForceAt(shot * force, hit.point, engine::ForceKind::Impulse);
    impact(hit, shot, damaged);
}

// Feedback comes in a fixed order: sound, spawned effect, puff, decal. Without a manager or a
// matching surface there is none, and without a pool it ends after the effect, since puffs and
// decals are drawn from the pool.
void KitWeapon::impact(const engine::CastHit& hit, engine::Vector3, bool damaged) {
    KitWeaponManager* m = manager();
    if (!m) return;
    const KitSurface* s = m->Surface(damaged ? std::string_view("flesh")
                                             : std::string_view(hit.collider->materialName()));
    if (!s) return;
    if (s->sound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(s->sound, hit.point, m->surfaceVolume, 1,
                           engine::random().range(0.9f, 1.1f));
    if (!s->effects.empty()) {
        const engine::Template& fx =
            s->effects[engine::random().range(0, static_cast<int>(s->effects.size()))];
        if (fx) {
            const engine::Vector3 n = hit.normal.normalized();
            // A direction lying in the surface completes the basis. The product with up vanishes
            // on a floor or ceiling, where forward lies in the surface and serves instead.
            engine::Vector3 f = engine::Vector3::cross(n, engine::Vector3::up()).normalized();
            if (f.lengthSquared() == 0) f = engine::Vector3::forward();  // floor or ceiling
            engine::SceneObject& o = object().world().instantiate(
                fx, hit.point, engine::Quaternion::fromBasis(n, engine::Vector3::cross(f, n), f));
            if (engine::Transform* carrier = carrierOf(hit)) o.transform().setParent(carrier, true);
            object().world().destroy(o, s->effectLifetime);
        }
    }
    KitObjectPool* pool = m->decalPool ? m->decalPool.get() : KitObjectPool::instance();
    if (!pool) return;
    // An index of 0 or below means no puff. The offset of 0.02 lifts it clear of the surface.
    if (m->impactPoolIndex > 0)
        if (engine::SceneObject* puff =
                pool->Spawn(m->impactPoolIndex, hit.point + hit.normal * 0.02f,
                            engine::Quaternion::facing(hit.normal)))
            if (auto* e = puff->get<engine::ParticleEmitter>()) {
                e->startColor = s->puffColor;
                e->endColor = {s->puffColor.r, s->puffColor.g, s->puffColor.b, 0};
                // The pooled object may still be playing an earlier puff, so it is stopped before
                // it starts again with the new colours.
                e->stop(true);
                e->play();
            }
    if (!s->decal || damaged) return;
    // Marks ride on things that move; on the level they stay under the pool.
    engine::Transform* surface = carrierOf(hit);
    if (engine::SceneObject* o =
            pool->Spawn(m->decalPoolIndex, hit.point, engine::Quaternion::identity()))
        if (KitDecal* decal = o->get<KitDecal>())
            decal->Place(hit.point, hit.normal, surface, s->decalColor);
}

// A swing needs no ammunition, ignores the fire cooldown and cancels a reload. It sweeps a sphere
// of radius 0.25 instead of a thin ray, so a slightly misplaced aim still connects. Distance
// falloff and the headshot multiplier are not applied.
void KitWeapon::Melee() {
    const float now = engine::time().time();
    KitPlayer* p = player();
    if ((p && p->dead) || now < nextMeleeTime_ || now < switchTime + readyTime) return;
    // The lower bound protects the division: a meleeRate of 0 gives a wait of 10 s.
    nextMeleeTime_ = now + 1 / std::max(0.1f, meleeRate);
    meleeSwingDelay = 0.25f;
    reloading = false;
    engine::Transform* eye = p && p->cameraObj ? &p->cameraObj->transform() : &transform();
    if (p)
        if (KitViewAnimation* anim = p->getInChildren<KitViewAnimation>())
            anim->Shake({-2.5f, 1.5f, 3}, {0, 0, 0.03f});
    engine::CastHit hit;
    const int ownLayer = p ? p->object().layer() : object().layer();
    if (!engine::physics().castSphere(engine::Ray(eye->position(), eye->forward()), 0.25f, hit,
                                      meleeRange, withoutLayer(hitMask, ownLayer),
                                      engine::TriggerHits::Ignore))
        return;
    bool damaged = false;
    if (Damageable* d = findDamageable(hit.collider->object()); d && d->alive()) {
        Damage dmg;
        dmg.amount = meleeDamage;
        dmg.point = hit.point;
        dmg.direction = eye->forward();
        if (p) dmg.attacker = &p->object();
        dmg.fromPlayer = p != nullptr;
        dmg.impulse = force * 2;
        d->applyDamage(dmg);
        damaged = true;
        if (KitWeaponManager* m = manager())
            if (KitHud* hud = m->hud.get()) hud->ShowHitMarker();
    }
    if (engine::Rigidbody* rb = hit.rigidbody(); rb && !rb->isKinematic)
        rb->addForceAt(eye->forward() * force * 2, hit.point, engine::ForceKind::Impulse);
    if (KitWeaponManager* m = manager())
        if (const KitSurface* s =
                m->Surface(damaged ? std::string_view("flesh")
                                   : std::string_view(hit.collider->materialName()));
            s && s->sound)
            if (KitClipPlayer* cp = KitClipPlayer::instance())
                cp->PlayClipAt(s->sound, hit.point, 0.8f);
}

// Checks the count but no cooldown, ready time or reload. Fire tests those before it calls this,
// while the manager's OffhandThrow comes here directly with the grenade weapon out of hand.
void KitWeapon::ThrowGrenade() {
    if (ammo <= 0) {
        if (emptySound)
            if (KitClipPlayer* cp = KitClipPlayer::instance())
                cp->PlayClipAt(emptySound, transform().position(), 0.7f, 0);
        return;
    }
    --ammo;
    shotStartTime = engine::time().time();
    engine::PreferenceStore& store = engine::preferences();
    // Never below nothing: a store edited from outside must not give a negative count.
    store.setInt("TotalGrenade", std::max(0, store.getInt("TotalGrenade", maxAmmo) - 1));
    if (MissionHooks* hooks = missionHooks()) hooks->UpdateGrenade();

    if (!grenadeTemplate) {
        engine::logError("KitWeapon \"" + weaponName + "\": no grenadeTemplate; nothing is thrown");
        return;
    }
    KitPlayer* p = player();
    engine::Transform* eye = p && p->cameraObj ? &p->cameraObj->transform() : &transform();
    engine::Vector3 fwd = eye->forward();
    engine::Vector3 start = eye->position() + fwd * 0.5f + eye->right() * 0.15f - eye->up() * 0.1f;
    engine::SceneObject& g = object().world().instantiate(grenadeTemplate, start, eye->rotation());
    if (auto* grenade = g.get<KitGrenade>()) {
        if (p) grenade->thrower = &p->object();
        grenade->fromPlayer = p != nullptr;
    }
    if (auto* rb = g.get<engine::Rigidbody>()) {
        engine::Vector3 v = fwd * throwSpeed + engine::Vector3::up() * throwUp;
        // The grenade inherits the thrower's movement, so a throw on the run is not outrun by the
        // player.
        if (p)
            if (KitWalker* w = p->get<KitWalker>()) v += w->velocity();
        rb->setVelocity(v);
        rb->setAngularVelocity({engine::random().range(-360.0f, 360.0f), 0, 200});
    }
    // The grenade appears close to the player's capsule; without these ignored pairs it could bump
    // into its own thrower and be knocked off course.
    if (p)
        if (KitWalker* w = p->get<KitWalker>())
            if (auto* own = w->capsule.get())
                for (auto* c : g.getAllInChildren<engine::Collider>())
                    engine::physics().ignoreCollision(*c, *own);
    if (p)
        if (KitViewAnimation* anim = p->getInChildren<KitViewAnimation>())
            anim->Shake({0, 2, -2}, {0, 0, 0});
}

// Reload, recovery and flash timers run first and need no input. Everything after the checks needs
// a living player, running time and, where there is a manager, this weapon as the current one.
void KitWeapon::onFrame() {
    const float now = engine::time().time();
    const float dt = engine::time().deltaTime();
    KitPlayer* p = player();
    KitInput* in = p ? p->get<KitInput>() : nullptr;

    if (reloading && now >= reloadEnd_) {
        // Takes what the magazine lacks, limited by the reserve: 12 of 30 loaded with 10 in
        // reserve moves 10, leaving 22 and 0.
        int take = std::min(bulletsPerMag - bulletsLeft, ammo);
        bulletsLeft += take;
        ammo -= take;
        reloading = false;
    }
    if (meleeSwingDelay > 0) meleeSwingDelay = std::max(0.0f, meleeSwingDelay - dt);
    extraSpread_ = std::max(0.0f, extraSpread_ - spreadRecovery * dt);
    // One shot's kick fades in 1/12 s, and the ceiling of three shots in a quarter of a second.
    kick_ = std::max(0.0f, kick_ - kickBack * 12 * dt);
    if (auto* f = muzzleFlash.get(); f && f->activeFlag() && now >= flashEnd_) f->setActive(false);

    if (!in || (p && p->dead) || engine::time().timeScale() <= 0) return;
    KitWeaponManager* m = manager();
    if (m && m->CurrentWeaponBehavior() != this) return;
    const bool want = automatic ? in->fireHeld : (in->firePressed || in->fireHold);
    if (want) {
        // Holding the trigger on an empty gun does nothing; it takes a fresh press to reach Fire
        // and its click.
        if (bulletsLeft > 0 || isGrenade || in->firePressed) Fire();
    } else if (shotStartTime > releaseTimer && now > shotStartTime) {
        // Happens once per shot: releaseTimer is now later than shotStartTime, so the condition
        // stays false until another shot is fired.
        releaseTimer = now;
    }
    if (in->reloadPressed) Reload();
    // Waits until the trigger is let go, so holding it on an empty gun does not start a reload.
    if (!want && !isGrenade && bulletsLeft == 0 && ammo > 0 && !reloading) Reload();
    if (in->meleePressed) Melee();
}

// KitWeapon below names KitWeaponStats as its base, so these fields belong to it too and are not
// listed twice.
ENGINE_COMPONENT(KitWeaponStats, (engine::Component),
                 (automatic, fireRate, damage, headshotMultiplier, range, falloffStart,
                  falloffMinimum, pellets, hipSpread, aimSpread, moveSpreadFactor, spreadPerShot,
                  maxExtraSpread, spreadRecovery, recoilPitch, recoilYaw, aimRecoilFactor, kickBack,
                  dismemberRange, force, hitMask, bulletsPerMag, bulletsLeft, ammo, maxAmmo,
                  reloadTime, readyTime, fireSound, reloadSound, emptySound, drawSound, fireVolume,
                  muzzleFlash, muzzleFlashTime, muzzleFlashTexture, muzzlePoint, meleeDamage,
                  meleeRange, meleeRate, meleeSwingDelay, grenadeTemplate, throwSpeed, throwUp))
ENGINE_COMPONENT(KitWeapon, (KitWeaponStats),
                 (weaponName, weaponNumber, model, modelOffset, modelRotation, hipPosition,
                  aimPosition, aimFov, scope, firstPersonAim, haveWeapon, isGrenade, disposable,
                  silentShots, shotStartTime, releaseTimer, reloading, switchTime, Fire, Reload,
                  Melee, ThrowGrenade, Draw, Holster))

}  // namespace fpskit
