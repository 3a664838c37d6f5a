/*
 * Places the held weapon on screen and controls aiming. KitIronSights decides each late frame
 * whether the player may aim, moves aimAmount towards that state, and derives field of view, scope
 * overlay and weapon pose from it. KitSway adds a separate lag behind the look input on its own
 * transform. The zoomed flag set here is also what the walker, the crosshair and the sway read.
 */
#include <cmath>

#include "platform/fpskit.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace fpskit {

void KitIronSights::onCreate() {
    if (KitPlayer* p = get<KitPlayer>(); p && p->cameraObj)
        if (auto* cam = p->cameraObj->get<engine::Camera>())
            camera_ = cam, baseFov_ = cam->fieldOfView;
    if (auto* s = scopeOverlay.get()) s->object().setActive(false);
}

void KitIronSights::onLateFrame() {
    const float now = engine::time().time();
    const float dt = engine::time().deltaTime();
    KitPlayer* p = get<KitPlayer>();
    KitInput* in = get<KitInput>();
    KitWalker* walker = get<KitWalker>();
    KitWeaponManager* manager = p && p->weaponObj ? p->weaponObj->get<KitWeaponManager>() : nullptr;
    KitWeapon* w = manager ? manager->CurrentWeaponBehavior() : nullptr;
    if (!p) return;

    // Aiming opens halfway through raising the weapon: with readyTime 0.6, that is 0.3 seconds
    // after the switch.
    const bool ready = w && now > w->switchTime + w->readyTime * 0.5f;
    const bool canAim = w && !w->isGrenade && !w->reloading && ready && !p->dead &&
                        !(walker && walker->sprinting) && !(manager && manager->offhandThrow);
    p->zoomed = in && in->aimHeld && canAim;
    aimAmount = engine::stepTowards(aimAmount, p->zoomed ? 1.0f : 0.0f, aimSpeed * dt);
    // aimAmount moves at a steady rate; the eased copy makes the motion start and stop softly.
    const float eased = engine::smoothStep(0, 1, aimAmount);

    if (auto* cam = camera_.get()) {
        float fov = w ? engine::lerp(baseFov_, w->aimFov, eased) : baseFov_;
        cam->fieldOfView = fov;
    }
    // The overlay waits until the weapon is nearly at the eye, and the model is hidden while it
    // shows.
    const bool wantScope = w && w->scope && aimAmount > 0.92f && !p->thirdPerson;
    if (wantScope != scoped) {
        scoped = wantScope;
        if (auto* s = scopeOverlay.get()) s->object().setActive(scoped);
    }
    // Field of view and scope are handled before this, so both go back to normal when the weapon
    // is gone.
    if (!w) return;
    if (auto* model = w->model_.get()) {
        bool show = !scoped && !p->thirdPerson;
        if (model->activeFlag() != show) model->setActive(show);
    }

    // Weapon bob and stance offsets, less of them at the eye.
    engine::Vector3 bob;
    if (walker && walker->grounded && walker->moving) {
        float speed = bobSpeed * (walker->sprinting ? 1.4f : 1.0f);
        bobPhase_ += dt * speed;
        // At full aim 0.15 of the bob is left, enough to show movement without hiding the target.
        float a = bobAmount * (walker->sprinting ? 2.0f : 1.0f) * (1 - eased * 0.85f);
        bob = {std::sin(bobPhase_ * 0.5f) * a, -std::fabs(std::sin(bobPhase_)) * a, 0};
    }
    engine::Vector3 pos = engine::Vector3::lerp(w->hipPosition, w->aimPosition, eased) + bob;
    pos += engine::Vector3{sideOffset, raiseOffset - jumpAmt * 0.3f, -w->kick_};
    float pitch = 0, yaw = 0, roll = 0;
    if (walker && walker->sprinting) {
        pos += {-0.05f, -0.04f, 0};
        yaw = -sprintTilt;
        pitch = 8;
    }
    if (w->reloading) {
        pos += {0, -0.12f, 0};
        pitch += 25;
        roll += 15;
    }
    if (manager && manager->offhandThrow) pos += {0, -0.25f, 0}, pitch += 30;
    // Goes from 0 to 1 over readyTime after a switch, lifting the weapon from 0.25 below its
    // place. A readyTime of 0 counts as raised and avoids the division.
    float raise = w->readyTime > 0 ? engine::clamp01((now - w->switchTime) / w->readyTime) : 1;
    pos += {0, -0.25f * (1 - engine::smoothStep(0, 1, raise)), 0};
    if (w->meleeSwingDelay > 0) {
        // A delay of 0.25 gives the full swing pose and 0.125 half of it, so the weapon returns as
        // the delay runs down.
        float t = w->meleeSwingDelay / 0.25f;
        pos += {-0.1f * t, 0.03f * t, 0.15f * t};
        yaw += 35 * t;
    }
    w->transform().setLocalPosition(pos);
    // Recoil tips the weapon as well as pushing it back: a kick of 0.05 takes 3 off the pitch.
    w->transform().setLocalRotation(engine::Quaternion::fromEuler(pitch - w->kick_ * 60, yaw, roll));
}

void KitSway::onFrame() {
    const float dt = engine::time().deltaTime();
    KitPlayer* p = getInParents<KitPlayer>();
    KitInput* in = p ? p->get<KitInput>() : nullptr;
    engine::Vector3 target;
    if (in) {
        float k = p->zoomed ? 0.25f : 1.0f;
        // The weapon trails opposite to the look movement, at a quarter of the strength while
        // zoomed. maxSway limits the length, so a fast turn cannot throw it off screen.
        target = {-in->look.x * swayAmount * k, -in->look.y * swayAmount * k, 0};
        target = engine::Vector3::clampLength(target, maxSway);
    }
    // Covers a share of the remaining distance: smooth 10 at a frame of 0.02 gives 0.2. Without
    // input the target is zero and the offset settles back.
    offset_ = engine::Vector3::lerp(offset_, target, engine::clamp01(smooth * dt));
    transform().setLocalPosition(offset_ + engine::Vector3{sideOffset, raiseOffset, 0});
}

ENGINE_COMPONENT(KitIronSights, (engine::Component),
                 (aimSpeed, bobAmount, bobSpeed, sprintTilt, scopeOverlay, CameraBobAmt,
                  CameraPosBob, sprintStrafeRoll, walkStrafeRoll, lookRoll, bulletTimeRoll,
                  swimLookRoll, rollReturnSpeed, swimRollReturnSpeed, sideOffset, raiseOffset,
                  jumpAmt, aimAmount, scoped))
ENGINE_COMPONENT(KitSway, (engine::Component),
                 (swayAmount, maxSway, smooth, sideOffset, raiseOffset))

}  // namespace fpskit
