/*
 * Turns two keys and a mouse click into actions on one character: going limp and losing a limb.
 * Switches end in SwitchToRagdollAt, which does nothing once the ragdoll is on, and cuts in
 * CutCollider, which passes the collider to CollisionDismembermentPhysics as a sensor's report
 * would. Keys are handled before the click, so a click sees the state they left behind.
 */
#include "kit/mesh/dismember_pointer_controller.h"

#include <memory>

#include "kit/mesh/joint_dismember_physics.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace kit::mesh {

void DismemberPointerController::onFrame() {
    CharacterRagdollPhysics* ragdoll = Ragdoll.get();
    if (!ragdoll) return;
    if (!RagdollKey.empty() && engine::input::pressed(RagdollKey)) SwitchToRagdoll();
    if (!CutKey.empty() && engine::input::pressed(CutKey)) CutLimbOff();
    if (!engine::input::mousePressed(0)) return;
    engine::Camera* camera = engine::mainCamera();
    if (!camera) return;
    // A locked cursor sits in the middle of the screen, where the view is aimed, whatever
    // position the device last reported.
    const bool locked = engine::input::cursorLock() == engine::CursorLock::Locked;
    const engine::Ray ray = camera->rayFromScreen(locked ? engine::input::screenSize() * 0.5f
                                                         : engine::input::mousePosition());
    engine::CastHit hit;
    if (!engine::physics().castRay(ray, hit, MaxDistance, Mask, engine::TriggerHits::Ignore))
        return;
    // The cast yields a single hit, so a collider outside this character ends the click here even
    // if a limb lies behind it.
    if (!hit.collider->transform().isChildOf(ragdoll->transform())) return;
    if (!ragdoll->isRagdollOn())
        SwitchToRagdollAt(hit.point, ray.direction);
    else
        CutCollider(hit.collider);
}

void DismemberPointerController::SwitchToRagdoll() {
    if (CharacterRagdollPhysics* r = Ragdoll.get())
        SwitchToRagdollAt(r->transform().position() + engine::Vector3{0, 1.3f, 0},
                          r->transform().forward() * -1.0f);
}

void DismemberPointerController::SwitchToRagdollAt(engine::Vector3 point,
                                                   engine::Vector3 direction) {
    CharacterRagdollPhysics* r = Ragdoll.get();
    if (!r || r->isRagdollOn()) return;
    // Disabling releases the bodies and sets each to the root body's velocity, so the push below
    // has to come after it or it would be overwritten.
    r->setEnabled(false);
    // The standing shape would hold the limbs up.
    for (engine::Collider* shape : r->object().getAll<engine::Collider>()) shape->setEnabled(false);
    // Replaces the velocity of one body only: with PushSpeed 3, a direction of (0, 0, -2) gives
    // (0, 0, -3). A direction of length 0.0001 or less is too short to normalize and gives no
    // push.
    if (engine::Rigidbody* body = r->nearestBody(point))
        if (direction.lengthSquared() > 1e-8f)
            body->setVelocity(direction.normalized() * PushSpeed);
}

void DismemberPointerController::CutLimbOff() {
    SwitchToRagdoll();
    CutCollider(limbCollider(CutLimb));
}

bool DismemberPointerController::CutCollider(engine::Collider* collider) {
    if (!collider || !collider->object().get<JointDismemberPhysics>()) return false;
    CollisionDismembermentPhysics* cutter = Dismemberment.get();
    if (!cutter) cutter = get<CollisionDismembermentPhysics>();
    if (!cutter) return false;
    auto record = std::make_shared<kit::objects::CollisionData>();
    record->OtherCollider = collider;
    record->Point = collider->transform().position();
    cutter->Dismember(record);
    return true;
}

engine::Collider* DismemberPointerController::limbCollider(const std::string& name) const {
    const CharacterRagdollPhysics* r = Ragdoll.get();
    // The search starts at the ragdoll instance because the animated skeleton has bones of the
    // same names. An inactive limb counts as not found.
    engine::SceneObject* ragdoll = r ? r->ragdollInstance.get() : nullptr;
    engine::Transform* limb = ragdoll ? ragdoll->transform().findDeep(name) : nullptr;
    return limb && limb->object().activeFlag() ? limb->object().get<engine::Collider>() : nullptr;
}

ENGINE_COMPONENT(DismemberPointerController, (engine::Component),
                 (Ragdoll, Dismemberment, CutLimb, RagdollKey, CutKey, PushSpeed, MaxDistance, Mask,
                  SwitchToRagdoll, CutLimbOff))

}  // namespace kit::mesh
