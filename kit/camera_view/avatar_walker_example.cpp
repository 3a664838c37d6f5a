/*
 * Sets the rigid body's velocity on physics steps and turns the Body object on frames. The two
 * meet in heading: a step that moves the avatar stores its direction there, and onFrame turns Body
 * to it unless FaceView takes the view instead. The first frame fetches the components and inputs
 * that both rely on.
 */
#include "kit/camera_view/avatar_walker_example.h"

#include "platform/reflection.h"

namespace kit::camera_view {

using engine::Vector3;

void AvatarWalkerExample::onFirstFrame() {
    avatar = get<kit::input::AvatarOverallInput>();
    body = get<engine::Rigidbody>();
    if (kit::input::AvatarOverallInput* a = avatar.get()) {
        // An input that is not found leaves its reference empty, which onPhysicsStep tests before
        // use.
        if (const kit::input::VirtualInputRef* r = a->inputs().findRef(MovementInput)) move = *r;
        if (const kit::input::VirtualInputRef* r = a->inputs().findRef(JumpInput)) jump = *r;
    }
    heading = transform().forward();
}

Vector3 AvatarWalkerExample::viewForward(Vector3 up) const {
    const kit::input::AvatarOverallInput* a = avatar.get();
    // A look straight along up projects to zero, so the object's own forward stands in.
    Vector3 f = a ? Vector3::projectOnPlane(a->LookRotation * Vector3::forward(), up).normalized()
                  : Vector3{};
    return f.lengthSquared() > 0 ? f : transform().forward();
}

bool AvatarWalkerExample::grounded() {
    const Vector3 up = transform().up();
    // The ray starts 0.1 above the position and is 0.25 long, so ground counts down to 0.15 below
    // it.
    const engine::Ray ray(transform().position() + up * 0.1f, -up);
    const int n = engine::physics().castRayAll(ray, hits, 0.25f, engine::kDefaultCastLayers,
                                               engine::TriggerHits::Ignore);
    for (int i = 0; i < n; ++i)
        if (hits[i].collider->attachedBody() != body.get()) return true;
    return false;
}

void AvatarWalkerExample::onPhysicsStep() {
    engine::Rigidbody* rb = body.get();
    kit::input::AvatarOverallInput* a = avatar.get();
    if (!rb || !a || rb->isKinematic) return;
    const Vector3 up = transform().up();
    const Vector3 v = rb->velocity();
    Vector3 along = up * Vector3::dot(v, up);  // falling stays with the physics
    Vector3 planar;
    if (a->HasPlayer() && move) {
        const Vector3 forward = viewForward(up);
        const Vector3 right = Vector3::cross(up, forward);
        planar = (right * move->Direction.x + forward * move->Direction.y) * Speed;
        // Speeds up to 0.1 keep the old heading, as the limit is squared.
        if (planar.lengthSquared() > 0.01f) heading = planar.normalized();
        // The limit on upward speed stops a held button from jumping again while the ground is
        // still within the probe's reach.
        if (jump && jump->isPressed() && Vector3::dot(v, up) < 0.5f && grounded())
            along = up * JumpSpeed;
    }
    rb->setVelocity(planar + along);
}

void AvatarWalkerExample::onFrame() {
    engine::Transform* b = Body.get();
    if (!b) return;
    const Vector3 up = transform().up();
    Vector3 facing = FaceView ? viewForward(up) : Vector3::projectOnPlane(heading, up);
    if (facing.lengthSquared() < 1e-6f) return;
    b->setRotation(
        engine::Quaternion::slerp(b->rotation(), engine::Quaternion::facing(facing, up), TurnLerp));
}

ENGINE_COMPONENT(AvatarWalkerExample, (engine::Component),
                 (MovementInput, JumpInput, Speed, JumpSpeed, Body, FaceView, TurnLerp))

}  // namespace kit::camera_view
