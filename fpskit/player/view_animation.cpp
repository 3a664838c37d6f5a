/*
 * Keeps a camera shake that fades with time, adds a bob while the walker moves on the ground, and
 * publishes the sum in camPosAnim and camAngleAnim.
 */
#include <cmath>

#include "platform/fpskit.h"
#include "platform/reflection.h"

namespace fpskit {

void KitViewAnimation::Shake(engine::Vector3 angles, engine::Vector3 offset) {
    angleVel_ += angles;
    posVel_ += offset;
}

void KitViewAnimation::onFrame() {
    const float dt = engine::time().deltaTime();
    // The clamp stops a long frame from carrying the shake past zero to the other side.
    float k = engine::clamp01(returnSpeed * dt);
    angleVel_ -= angleVel_ * k;
    posVel_ -= posVel_ * k;

    // Head bob while walking on the ground.
    engine::Vector3 bob;
    if (KitWalker* w = getInParents<KitWalker>(); w && w->grounded && w->moving) {
        float speed = w->sprinting ? bobSpeed * 1.35f : bobSpeed;
        if (w->crouched || w->prone) speed *= 0.6f;
        bobPhase_ += dt * speed;
        float amount = bobAmount * (w->sprinting ? sprintBobFactor : 1.0f);
        // Sideways sway runs at half the phase, so the view dips twice per full swing.
        bob = {std::sin(bobPhase_ * 0.5f) * amount * 0.6f, -std::fabs(std::sin(bobPhase_)) * amount,
               0};
    } else {
        bobPhase_ = 0;
    }
    camPosAnim = posVel_ + bob;
    camAngleAnim = angleVel_ + engine::Vector3{bob.x * 20, bob.y * 12, bob.x * 12};
}

ENGINE_COMPONENT(KitViewAnimation, (engine::Component),
                 (returnSpeed, bobSpeed, bobAmount, sprintBobFactor, camPosAnim, camAngleAnim,
                  Shake))

}  // namespace fpskit
