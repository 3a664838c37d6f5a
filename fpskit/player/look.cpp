/*
 * Turns look input and recoil into the rotation of the view and the player's body. rotationX and
 * rotationY hold the aimed yaw and pitch, while recoilX and recoilY are an offset on top that
 * onFrame fades out. Kick feeds both parts, SetAngles overwrites the aim but leaves the recoil,
 * and onFrame applies the sum unless the game is paused or the third-person view is idle-rotating.
 */
#include <cmath>

#include "platform/fpskit.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace fpskit {

void KitLook::onFirstFrame() {
    if (!playerBody)
        if (KitPlayer* p = getInParents<KitPlayer>()) playerBody = &p->transform();
    engine::Transform* yawFrom = playerBody ? playerBody.get() : &transform();
    rotationX = yawFrom->euler().y;
    originalRotation = transform().localRotation();
    playerMovedTime = engine::time().time();
}

void KitLook::SetAngles(float yaw, float pitch) {
    rotationX = yaw;
    rotationY = engine::clamp(pitch, minimumY, maximumY);
}

void KitLook::Kick(float pitch, float yaw) {
    if (!std::isfinite(pitch) || !std::isfinite(yaw)) return;
    // Part of the kick stays, the rest springs back: bursts climb but settle.
    const float kept = engine::clamp01(recoilKept);
    // With recoilKept at 0.25, a pitch of 2 raises the aim itself by 0.5 and puts 1.5 into the
    // fading part. Yaw goes wholly into the fading part.
    rotationY = engine::clamp(rotationY + pitch * kept, minimumY, maximumY);
    recoilY += pitch * (1 - kept);
    recoilX += yaw;
}

float KitLook::sensitivityScale() const {
    KitPlayer* player = getInParents<KitPlayer>();
    if (!player || !player->zoomed) return 1;
    float scale = aimSensitivityFactor;
    // A narrower view magnifies motion, so turning slows in proportion: a field of view of 30
    // against a reference of 60, with a factor of 0.8, gives 0.4.
    if (auto* cam = getInChildren<engine::Camera>();
        cam && fovReference > 0 && cam->fieldOfView < fovReference)
        scale *= cam->fieldOfView / fovReference;
    return scale;
}

void KitLook::onFrame() {
    if (engine::time().timeScale() <= 0) return;  // paused: the view holds still
    const float dt = engine::time().deltaTime();
    KitInput* in = getInParents<KitInput>();
    KitPlayer* player = getInParents<KitPlayer>();
    engine::Vector2 d = in ? in->look : engine::Vector2{};
    if (player && player->dead) d = {};
    d = d * sensitivityScale();
    if (smoothing > 0 && dt > 0) {
        // Covers a share of the remaining gap: 0.02 s with a smoothing of 0.1 closes 20% of it,
        // and the clamp keeps a long frame from overshooting.
        float k = engine::clamp01(dt / smoothing);
        smoothed_ = smoothed_ + (d - smoothed_) * k;
        d = smoothed_;
    }
    horizontalDelta = d.x;
    rotationX = engine::repeat(rotationX + d.x, 360.0f);
    rotationY = engine::clamp(rotationY + d.y, minimumY, maximumY);
    if (d.x != 0 || d.y != 0) playerMovedTime = engine::time().time();
    float k = engine::clamp01(recoilRecovery * dt);
    recoilX -= recoilX * k;
    recoilY -= recoilY * k;

    if (thirdPerson && idleRotate) return;  // the game camera orbits; the aim keeps still
    const float yaw = rotationX + recoilX;
    const float pitch = engine::clamp(rotationY + recoilY, minimumY, maximumY);
    xQuaternion = engine::Quaternion::fromAxisAngle(yaw, engine::Vector3::up());
    yQuaternion = engine::Quaternion::fromAxisAngle(-pitch, engine::Vector3::right());
    // The body turns first, because a view attached below it would be carried along if its own
    // rotation had been set before.
    if (auto* body = playerBody.get(); body && body != &transform())
        body->setRotation(engine::Quaternion::fromEuler(0, yaw, 0));
    transform().setRotation(engine::Quaternion::fromEuler(-pitch, yaw, 0));
}

ENGINE_COMPONENT(KitLook, (engine::Component),
                 (minimumY, maximumY, recoilRecovery, recoilKept, smoothing, aimSensitivityFactor,
                  fovReference, playerBody, rotationX, rotationY, recoilX, recoilY, horizontalDelta,
                  playerMovedTime, thirdPerson, idleRotate, xQuaternion, yQuaternion,
                  originalRotation, Kick, SetAngles))

}  // namespace fpskit
