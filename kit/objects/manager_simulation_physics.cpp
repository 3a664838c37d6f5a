/*
 * Takes over the stepping of the physics world and wraps each step in two passes over the
 * registered interpolators: the first puts their recorded poses back, the second records what the
 * step produced. Frames in between blend each transform between its last two records, so the drawn
 * pose trails the simulated one. Interpolators join the list on their first frame, so the manager
 * must exist by then, and they leave it when destroyed.
 */
#include "kit/objects/manager_simulation_physics.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace kit::objects {

engine::Ref<ManagerSimulationPhysics> ManagerSimulationPhysics::Instance;

// With a step of 0.02 s, a frame 0.005 s past the last step gives 0.25.
float ManagerSimulationPhysics::interpolationFactor() {
    const engine::Time& t = engine::time();
    return static_cast<float>((t.timePrecise() - t.physicsTimePrecise()) / t.physicsStep());
}

void ManagerSimulationPhysics::onCreate() {
    Instance = this;
    engine::physics().setManualStepping(true);
}

void ManagerSimulationPhysics::onPhysicsStep() {
    // The simulation starts from the true poses, not from the drawn ones.
    for (const auto& ref : Interpolators)
        if (RigidbodyInterpolationPhysics* i = ref.get()) i->RevertTransform();
    // One step moves all bodies together, so the whole list must be reverted before it and
    // recorded only after it.
    engine::physics().step(engine::time().physicsStep());
    for (const auto& ref : Interpolators)
        if (RigidbodyInterpolationPhysics* i = ref.get()) i->UpdateTransform();
}

void ManagerSimulationPhysics::onFrame() {
    // One factor serves the whole list, so all bodies are drawn at the same moment.
    const float alpha = interpolationFactor();
    for (const auto& ref : Interpolators)
        if (RigidbodyInterpolationPhysics* i = ref.get()) i->Interpolate(alpha);
}

void ManagerSimulationPhysics::onDestroy() {
    // Without its manager the world would never step again (the next scene included).
    if (Instance.get() == this || !Instance) {
        // Skipped when another manager has taken Instance over: that one still needs manual
        // stepping.
        Instance = nullptr;
        // Found, not made: while the world itself goes away its server may be gone.
        if (auto* server = object().world().findSystem<engine::PhysicsWorld>())
            server->setManualStepping(false);
    }
}

// ---- Interpolator ----------------------------------------------------------------------

void RigidbodyInterpolationPhysics::onFirstFrame() {
    // Equal poses make a blend before the first recorded step leave the object in place.
    ResetTransform();
    ManagerSimulationPhysics* manager = ManagerSimulationPhysics::Instance.get();
    if (!manager) {
        engine::logError("RigidbodyInterpolationPhysics on \"" + object().name() +
                         "\": the scene has no ManagerSimulationPhysics");
        return;
    }
    manager->Interpolators.push_back(this);
    registered = true;
}

void RigidbodyInterpolationPhysics::onDestroy() {
    if (!registered) return;
    if (ManagerSimulationPhysics* manager = ManagerSimulationPhysics::Instance.get())
        std::erase_if(manager->Interpolators,
                      [this](const engine::Ref<RigidbodyInterpolationPhysics>& r) {
                          // Entries whose object is already gone are dropped in the same pass.
                          return r.get() == this || !r;
                      });
}

void RigidbodyInterpolationPhysics::onParentChanged() {
    UpdateTransform();
}

// Also needed after moving the object by hand: otherwise the next RevertTransform puts the old
// recorded pose back.
void RigidbodyInterpolationPhysics::ResetTransform() {
    const engine::Transform& t = transform();
    previousLocalPosition = currentLocalPosition = t.localPosition();
    previousLocalRotation = currentLocalRotation = t.localRotation();
}

void RigidbodyInterpolationPhysics::UpdateTransform() {
    const engine::Transform& t = transform();
    previousLocalPosition = currentLocalPosition;
    previousLocalRotation = currentLocalRotation;
    currentLocalPosition = t.localPosition();
    currentLocalRotation = t.localRotation();
}

// A part whose flag is off is left alone, since Interpolate does not move it either.
void RigidbodyInterpolationPhysics::RevertTransform() {
    engine::Transform& t = transform();
    if (InterpolatePosition) t.setLocalPosition(currentLocalPosition);
    if (InterpolateRotation) t.setLocalRotation(currentLocalRotation);
}

void RigidbodyInterpolationPhysics::Interpolate(float lerp) {
    engine::Transform& t = transform();
    // A factor of 1.3 holds the current pose instead of running past it; at 0.25, x from 2 to 4 is
    // drawn at 2.5.
    const float f = engine::clamp01(lerp);
    if (InterpolatePosition)
        t.setLocalPosition(engine::Vector3::lerp(previousLocalPosition, currentLocalPosition, f));
    if (InterpolateRotation)
        t.setLocalRotation(
            engine::Quaternion::slerp(previousLocalRotation, currentLocalRotation, f));
}

ENGINE_COMPONENT(ManagerSimulationPhysics, (engine::Component), ())
ENGINE_COMPONENT(RigidbodyInterpolationPhysics, (engine::Component),
                 (InterpolatePosition, InterpolateRotation, UpdateTransform, Interpolate,
                  RevertTransform, ResetTransform))

}  // namespace kit::objects
