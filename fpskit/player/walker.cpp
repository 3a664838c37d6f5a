/*
 * Drives a rigidbody character from player input. onCreate prepares the capsule, the body and a
 * "Lean" child; onFrame turns input into stance, sprint and lean; onPhysicsStep finds the ground,
 * works out a velocity and hands it to the body. The two loops share inputX, inputY, sprinting and
 * the stance flags, and jumpQueued_ carries a jump press from a frame to the next physics step.
 * The object's origin is the foot of the capsule, and the casts and heights here count on that.
 */
#include <cmath>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
constexpr const char* kMaterial = "KitWalker";  // no friction: the walker sets its own speed
// Small margin that lifts the ground cast off the floor and lengthens casts a little past the
// distance they must cover.
constexpr float kSkin = 0.04f;

// Takes the walker's own layer out of the mask, since its casts start inside its own capsule. The
// layer must be from 0 to 31 for the shift to be valid.
engine::LayerMask castMaskOf(engine::LayerMask m, int ownLayer) {
    m.bits &= ~(1u << ownLayer);
    m.bits &= ~(1u << engine::kIgnoreRaycastLayer);
    return m;
}
}  // namespace

float KitWalker::capsuleHeight() const {
    auto* c = capsule.get();
    return c ? c->height : standHeight;
}

engine::Collider* KitWalker::capsuleCollider() const {
    return capsule.get();
}

engine::Transform* KitWalker::leanObject() const {
    auto* o = leanObj.get();
    return o ? &o->transform() : nullptr;
}

engine::Vector3 KitWalker::velocity() const {
    auto* b = body.get();
    return b ? b->velocity() : engine::Vector3{};
}

void KitWalker::onCreate() {
    mainObj = &object();
    // Written as a negated comparison so that NaN fails it too; infinity needs the second test.
    if (!(standHeight > 0.5f) || !std::isfinite(standHeight)) {
        engine::logError("KitWalker on \"" + object().name() +
                         "\": standHeight must be above 0.5; using 1.8");
        standHeight = 1.8f;
    }
    // Crouch is clamped before prone because prone uses it as its upper limit. The result is prone
    // <= crouch <= stand.
    crouchHeight = engine::clamp(crouchHeight, 0.4f, standHeight);
    proneHeight = engine::clamp(proneHeight, 0.3f, crouchHeight);
    capsule = get<engine::CapsuleCollider>();
    if (!capsule) {
        engine::logError("KitWalker on \"" + object().name() +
                         "\": no CapsuleCollider; adding one");
        auto& c = object().add<engine::CapsuleCollider>();
        c.radius = 0.35f;
        capsule = &c;
    }
    body = get<engine::Rigidbody>();
    if (!body) {
        engine::logError("KitWalker on \"" + object().name() + "\": no Rigidbody; adding one");
        auto& b = object().add<engine::Rigidbody>();
        b.mass = 80;
        body = &b;
    }
    // The capsule must stay upright: ground, step and headroom checks all assume its axis points
    // straight up.
    body->constraints = engine::kLockRotation;
    body->angularDrag = 0;
    engine::definePhysicsMaterial({kMaterial, 0.0f, 0.0f});
    // A material already set on the collider is kept. With the default one, friction does not
    // fight the velocity set in onPhysicsStep.
    if (capsule->material.empty()) capsule->material = kMaterial;
    applyHeight(standHeight);
    midPos = standEyeHeight;
    if (engine::Transform* t = transform().find("Lean")) {
        leanObj = &t->object();
    } else {
        engine::SceneObject& lean = object().world().createObject("Lean", &transform());
        lean.setLayer(object().layer());
        leanObj = &lean;
    }
    leanObj->transform().setLocalPosition({0, standEyeHeight, 0});
    leanCol = leanObj->get<engine::Collider>();
    if (!leanCol) {
        auto& s = leanObj->add<engine::SphereCollider>();
        s.radius = 0.2f;
        // A trigger does not push against walls, and the casts in this class ignore triggers, so
        // the head sphere cannot block the walker.
        s.isTrigger = true;
        leanCol = &s;
    }
}

// A walker that starts in the air has its first fall measured from its starting height.
void KitWalker::onFirstFrame() {
    dropTime = engine::time().time();
    peakY_ = transform().position().y;
}

// A capsule cannot be shorter than its two end caps, so radius 0.35 gives at least 0.71. Centring
// it at half its height keeps the foot at the origin when the stance changes.
void KitWalker::applyHeight(float height) {
    if (auto* c = capsule.get()) {
        c->height = std::max(height, c->radius * 2 + 0.01f);
        c->center = {0, c->height * 0.5f, 0};
    }
}

// Sweeps a sphere up from the centre of the top cap; the 0.9 factor keeps it from catching on
// walls at the sides. Going from 1.0 to 1.8 with radius 0.35, it starts at 0.65, travels 0.84 and
// its top ends at 1.805. Shrinking needs no cast.
bool KitWalker::headroomFor(float height) const {
    auto* c = capsule.get();
    if (!c) return true;
    float now = c->height;
    if (height <= now) return true;
    engine::Vector3 base = transform().position();
    engine::Ray ray(base + engine::Vector3{0, now - c->radius, 0}, engine::Vector3::up());
    engine::CastHit hit;
    return !engine::physics().castSphere(ray, c->radius * 0.9f, hit, height - now + kSkin,
                                         castMaskOf(groundMask, object().layer()),
                                         engine::TriggerHits::Ignore);
}

// Lying wins if both flags are set. When there is no room to rise, nothing changes, so callers
// must read crouched and prone afterwards rather than assume success.
void KitWalker::setStance(bool crouch, bool lie) {
    float want = lie ? proneHeight : (crouch ? crouchHeight : standHeight);
    if (!headroomFor(want)) return;
    crouched = crouch && !lie;
    prone = lie;
    applyHeight(want);
    midPos = lie ? proneEyeHeight : (crouch ? crouchEyeHeight : standEyeHeight);
}

void KitWalker::Teleport(engine::Vector3 position) {
    transform().setPosition(position);
    if (auto* b = body.get()) b->setVelocity({});
    // Moving the peak along keeps a teleport to a lower place from counting as a fall.
    peakY_ = position.y;
    fallingDistance = 0;
    dropTime = engine::time().time();
}

void KitWalker::onFrame() {
    KitInput* in = get<KitInput>();
    KitPlayer* player = get<KitPlayer>();
    const bool dead = player && player->dead;
    // With zero input the physics step still runs and brakes the body to a stop; stance and lean
    // stay as they were.
    if (!in || dead) {
        inputX = inputY = 0;
        sprinting = false;
        return;
    }
    inputX = in->move.x;
    inputY = in->move.y;
    if (in->jumpPressed) {
        // From a low stance, jump just stands the walker up. Otherwise the press is stored,
        // because a frame may pass without a physics step.
        if (crouched || prone)
            setStance(false, false);
        else
            jumpQueued_ = true;
    }
    if (in->crouchPressed) setStance(!crouched, false);
    if (in->pronePressed) setStance(false, !prone);
    const bool aiming = player && player->zoomed;
    sprinting = in->sprintHeld && inputY > 0.1f && !aiming && !prone && !swimming;
    // Sprinting tries to stand up first. Under a low ceiling setStance leaves the walker crouched,
    // and the next line then cancels the sprint.
    if (sprinting && crouched) setStance(false, false);
    if (crouched || prone) sprinting = false;

    // Lean: blocked by walls beside the head.
    float wanted = (in->leanRightHeld ? 1.0f : 0.0f) - (in->leanLeftHeld ? 1.0f : 0.0f);
    if (sprinting || prone) wanted = 0;
    const float dt = engine::time().deltaTime();
    leanAmt = engine::stepTowards(leanAmt, wanted, leanSpeed * dt);
    float shift = leanAmt * leanDistance;
    if (std::fabs(shift) > 0.01f) {
        engine::Vector3 head = transform().position() + engine::Vector3{0, midPos, 0};
        engine::Vector3 side = transform().right() * (shift > 0 ? 1.0f : -1.0f);
        engine::CastHit hit;
        // Sweeps a head-sized sphere sideways and stops the shift 0.02 before the wall. leanAmt
        // itself is not cut, so the full lean returns once the wall is passed.
        if (engine::physics().castSphere(engine::Ray(head, side), 0.18f, hit, std::fabs(shift),
                                         castMaskOf(groundMask, object().layer()),
                                         engine::TriggerHits::Ignore))
            shift = (shift > 0 ? 1.0f : -1.0f) * std::max(0.0f, hit.distance - 0.02f);
    }
    leanPos = shift;
    if (auto* lean = leanObj.get()) lean->transform().setLocalPosition({leanPos, midPos, 0});
}

void KitWalker::onPhysicsStep() {
    auto* b = body.get();
    auto* c = capsule.get();
    if (!b || !c) return;
    const float dt = engine::time().physicsStep();
    const float now = engine::time().time();
    const engine::LayerMask mask = castMaskOf(groundMask, object().layer());
    const engine::Vector3 pos = transform().position();
    KitPlayer* player = get<KitPlayer>();

    // Ground: a sphere a little smaller than the capsule's foot, cast down.
    const float r = c->radius;
    engine::CastHit ground;
    // A walker already on the ground looks a whole step further down, so it stays grounded when
    // walking down stairs. In the air the short reach keeps it from landing early.
    const float probe = (wasGrounded_ && !jumping) ? stepHeight + kSkin : kSkin * 2;
    bool hitGround = engine::physics().castSphere(
        engine::Ray(pos + engine::Vector3{0, r + kSkin, 0}, engine::Vector3::down()), r * 0.95f,
        ground, kSkin + probe, mask, engine::TriggerHits::Ignore);
    const float slopeCos = std::cos(maxSlope * 3.14159265f / 180.0f);
    // Just after take-off the cast can still touch the floor; ignoring it for 0.2 seconds keeps
    // the jump from ending at once.
    const bool rising = jumping && now < jumpTime_ + 0.2f;
    // The normal's y is the cosine of the slope: with maxSlope 45 it must be at least 0.707.
    // Steeper ground counts as air.
    grounded = hitGround && ground.normal.y >= slopeCos && !rising;
    groundNormal_ = grounded ? ground.normal : engine::Vector3::up();
    // Takes off the distance the cast travels even when the foot touches flat ground. With radius
    // 0.35 it starts at 0.39 with a 0.3325 sphere, so contact reads 0.0575, which is 0.04 +
    // 0.0175, and the gap is 0.
    const float gap = grounded ? std::max(0.0f, ground.distance - kSkin - r * 0.05f) : 0;

    // Wanted velocity along the ground.
    engine::Vector3 fwd = transform().forward(), right = transform().right();
    // Flattened before normalizing, so a tilted transform does not slow the walk.
    fwd.y = 0, right.y = 0;
    fwd = fwd.normalized(), right = right.normalized();
    float speed =
        prone ? proneSpeed : (crouched ? crouchSpeed : (sprinting ? sprintSpeed : walkSpeed));
    if (player && player->zoomed) speed *= aimSpeedFactor;
    if (player && player->dead) speed = 0;
    engine::Vector3 wish = (fwd * inputY + right * inputX) * speed;
    moving = wish.lengthSquared() > 0.01f;

    engine::Vector3 v = b->velocity();
    if (grounded) {
        engine::Vector3 target = engine::Vector3::projectOnPlane(wish, groundNormal_);
        // Projection shortens the vector on a slope; restoring its length gives the same speed
        // along the slope as on the flat.
        if (target.lengthSquared() > 1e-6f) target = target.normalized() * wish.length();
        v = engine::Vector3::stepTowards(v, target, acceleration * dt);
        // Gravity would pull a standing walker down a slope, as there is no friction to hold it by
        // default.
        b->useGravity = false;
        // Keep to the ground over bumps and down steps.
        if (gap > 0.01f && now > stepUpTime_ + 0.12f) v.y = std::min(v.y, -gap / dt);
        if (jumpQueued_) {
            // Set after the pull to the ground, so the jump speed replaces it. Clearing grounded
            // makes the fall code below treat this step as flight.
            v.y = jumpSpeed;
            jumping = true;
            jumpTime_ = now;
            grounded = false;
            b->useGravity = true;
        } else {
            jumping = false;
        }
        // Steps: an upright face just ahead of the foot, with a walkable top within reach.
        if (moving && !jumping) {
            engine::Vector3 dir = wish.normalized();
            engine::CastHit face;
            // The ray runs 0.06 above the foot and reaches 0.25 past the capsule. A face gentle
            // enough to walk on is left to the slope code.
            if (engine::physics().castRay(engine::Ray(pos + engine::Vector3{0, 0.06f, 0}, dir),
                                          face, r + 0.25f, mask, engine::TriggerHits::Ignore) &&
                face.normal.y < slopeCos) {
                // Looks down from 0.08 behind the face, starting at full step height, to find the
                // top of the step.
                engine::Vector3 above =
                    pos + dir * (face.distance + 0.08f) + engine::Vector3{0, stepHeight + kSkin, 0};
                engine::CastHit top;
                if (engine::physics().castRay(engine::Ray(above, engine::Vector3::down()), top,
                                              stepHeight + kSkin, mask,
                                              engine::TriggerHits::Ignore) &&
                    top.normal.y >= slopeCos) {
                    float rise = top.point.y - pos.y;
                    // Tiny rises are left to the normal ground handling. The headroom test asks
                    // for the current height plus the rise, so the walker is not lifted into a
                    // ceiling.
                    if (rise > 0.02f && rise <= stepHeight && headroomFor(c->height + rise)) {
                        // Up onto the step and a little over its edge, so the ground
                        // below the back of the foot does not pull it down again.
                        transform().setPosition(pos + engine::Vector3{0, rise + 0.01f, 0} +
                                                dir * 0.06f);
                        v.y = std::max(v.y, 0.0f);
                        stepUpTime_ = now;
                    }
                }
            }
        }
    } else {
        // In the air input steers just the horizontal part, at a share of the acceleration set by
        // airControl; vertical speed is left to gravity.
        engine::Vector3 flat{v.x, 0, v.z};
        flat = engine::Vector3::stepTowards(flat, wish, acceleration * airControl * dt);
        v.x = flat.x, v.z = flat.z;
        b->useGravity = true;
    }
    // Cleared in the air as well, so a press during flight does not fire on landing.
    jumpQueued_ = false;
    b->setVelocity(v);

    // Falls: measured from the highest point of the flight.
    const float y = transform().position().y;
    if (!grounded) {
        peakY_ = std::max(peakY_, y);
        fallingDistance = peakY_ - y;
        falling = v.y < -0.5f;
    } else {
        if (!wasGrounded_) {
            // peakY_ still holds the top of the flight here; it is reset to the ground height
            // further down, so this must come first.
            lastFallDistance = peakY_ - y;
            landTime = now;
            if (lastFallDistance > 0.6f && landSound)
                if (KitClipPlayer* cp = KitClipPlayer::instance())
                    cp->PlayClipAt(landSound, pos, 0.8f);
            // The view dips with the landing, more for a longer fall.
            if (lastFallDistance > 0.4f)
                if (KitViewAnimation* anim = getInChildren<KitViewAnimation>()) {
                    // With fallDamageHeight 6, a fall of 3 gives k = 0.5: a kick of -2 in angle
                    // and -0.045 in height.
                    float k = engine::clamp(lastFallDistance / fallDamageHeight, 0.15f, 1.0f);
                    anim->Shake({0, -4 * k, 0}, {0, -0.09f * k, 0});
                }
            // Just the part above the threshold hurts: a fall of 8 with threshold 6 and 10 per
            // unit costs 20.
            if (lastFallDistance > fallDamageHeight && player)
                player->ApplyDamage((lastFallDistance - fallDamageHeight) * fallDamagePerUnit);
        }
        peakY_ = y;
        fallingDistance = 0;
        falling = false;
    }
    // Set last, since the landing test above needs the previous step's value and the next step's
    // probe needs this one.
    wasGrounded_ = grounded;

    // Footsteps by distance walked.
    if (grounded && moving && !footsteps.empty()) {
        engine::Vector3 flat{v.x, 0, v.z};
        // Distance builds up from speed, so faster walking gives more frequent steps. It is kept
        // while standing still, and a short stop does not restart the count.
        stepDistance_ += flat.length() * dt;
        float interval = footstepInterval * (sprinting ? 1.25f : 1.0f);
        if (stepDistance_ >= interval) {
            stepDistance_ = 0;
            // The modulo wraps the index round the list; the check for an empty list above keeps
            // it from dividing by zero.
            footstepIndex_ = (footstepIndex_ + 1) % static_cast<int>(footsteps.size());
            if (KitClipPlayer* cp = KitClipPlayer::instance())
                cp->PlayClipAt(footsteps[footstepIndex_], pos, crouched || prone ? 0.2f : 0.45f);
        }
    }
}

ENGINE_COMPONENT(KitWalker, (engine::Component),
                 (walkSpeed, sprintSpeed, crouchSpeed, proneSpeed, aimSpeedFactor, acceleration,
                  airControl, jumpSpeed, standHeight, crouchHeight, proneHeight, standEyeHeight,
                  crouchEyeHeight, proneEyeHeight, stepHeight, maxSlope, fallDamageHeight,
                  fallDamagePerUnit, leanDistance, leanAngle, leanSpeed, camDampSpeed, groundMask,
                  landSound, footsteps, footstepInterval, capsule, body, mainObj, leanObj, leanCol,
                  grounded, moving, sprinting, crouched, prone, jumping, swimming, falling, inputX,
                  inputY, leanAmt, leanPos, midPos, fallingDistance, lastFallDistance, landTime,
                  dropTime, setStance, Teleport))

}  // namespace fpskit
