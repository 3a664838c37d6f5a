/*
 * Turns an avatar's look yaw into a rotation on each frame, and its named inputs into a rigid-body
 * velocity on each physics step. In a step the ground ray updates the grounded state before the
 * jump button is read, so a jump depends on this step's contact. A missing input ends the step
 * before the velocity is written.
 */
#include "kit/objects/character_basic_controller.h"

#include <cmath>

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::objects {

void CharacterBasicController::onCreate() {
    input = get<kit::input::AvatarOverallInput>();
    rigidbody = get<engine::Rigidbody>();
}

void CharacterBasicController::SetIsGrounded(bool value) {
    // Listeners run before the field changes, so IsGrounded() still gives them the old value.
    if (isGrounded && !value) OnAirborne.invoke();
    if (!isGrounded && value) OnLand.invoke();
    isGrounded = value;
}

engine::Quaternion CharacterBasicController::yawRotation() const {
    kit::input::AvatarOverallInput* avatar = input.get();
    if (!avatar) return engine::Quaternion::identity();
    float yaw = std::fmod(avatar->LookRotation.euler().y, 360.0f);
    // fmod keeps the sign: -90 stays -90 and becomes 270 here.
    if (yaw < 0) yaw += 360.0f;
    return engine::Quaternion::fromEuler(0, yaw, 0);
}

void CharacterBasicController::onFrame() {
    transform().setLocalRotation(yawRotation());
}

bool CharacterBasicController::groundBelow() {
    // The ray starts inside our own collider: our body's colliders do not count as ground.
    const engine::Transform& t = transform();
    // Starting 0.1 above the origin with a length of 0.2, the ray reaches 0.1 below it: ground
    // 0.08 under the feet is hit, ground 0.15 under them is not.
    const engine::Ray ray(t.position() + t.up() * 0.1f, -t.up());
    const int n = engine::physics().castRayAll(ray, groundHits, 0.2f);
    engine::Rigidbody* own = rigidbody.get();
    for (int i = 0; i < n; ++i) {
        engine::Collider* c = groundHits[i].collider;
        if (c && (!own || c->attachedBody() != own)) return true;
    }
    return false;
}

void CharacterBasicController::missingInput(const std::string& name) {
    if (reported) return;
    reported = true;
    engine::logError("CharacterBasicController on \"" + object().name() +
                     "\": the avatar has no input \"" + name + "\"");
}

void CharacterBasicController::onPhysicsStep() {
    kit::input::AvatarOverallInput* avatar = input.get();
    engine::Rigidbody* body = rigidbody.get();
    if (!avatar || !body) return;
    const engine::Quaternion yaw = yawRotation();
    const kit::input::VirtualInputComponent* move = avatar->inputs().find(MovementDirection);
    if (!move) return missingInput(MovementDirection);
    const engine::Vector2 d = move->Direction;
    const engine::Vector3 movement = yaw * engine::Vector3{d.x, 0, d.y};
    // Carried over so that overwriting the velocity does not cancel a fall or a rising jump.
    float vy = body->velocity().y;
    SetIsGrounded(groundBelow());
    if (isGrounded) {
        const kit::input::VirtualInputComponent* jump = avatar->inputs().find(JumpButton);
        if (!jump) return missingInput(JumpButton);
        // Held, it lifts again on every step while the ray still reaches the ground.
        if (jump->isPressed()) vy = JumpPower;
    }
    body->setVelocity({movement.x * MoveSpeed, vy, movement.z * MoveSpeed});
}

ENGINE_COMPONENT(CharacterBasicController, (engine::Component),
                 (MovementDirection, JumpButton, MoveSpeed, JumpPower, OnLand, OnAirborne,
                  SetIsGrounded))
ENGINE_PROPERTY(CharacterBasicController, IsGrounded, IsGrounded, SetIsGrounded)

}  // namespace kit::objects
