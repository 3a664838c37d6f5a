/*
 * A sequence started on the first frame picks a random force vector, stores it in the object's
 * constant force and sleeps for GUpdatePeriod, over and over. The frame callback reads that same
 * force and turns the object's up direction a step towards its opposite.
 */
#include "kit/camera_view/character_gravity_physics_example.h"

#include "platform/reflection.h"

namespace kit::camera_view {

void CharacterGravityPhysicsExample::onFirstFrame() {
    force = get<engine::ConstantForce>();
    if (!force) force = &object().add<engine::ConstantForce>();  // it cannot work without one
    startSequence(GravityUpdater(), "GravityUpdater");
}

bool CharacterGravityPhysicsExample::IgnoreGravity() const {
    const engine::ConstantForce* f = force.get();
    // Near zero there is no direction to stand against; covering null here too lets onFrame
    // dereference force afterwards.
    return !f || f->force.length() < 0.1f;
}

engine::Sequence CharacterGravityPhysicsExample::GravityUpdater() {
    while (true) {
        const int index = engine::random().range(0, static_cast<int>(GDirections.size()));
        if (engine::ConstantForce* f = force.get()) f->force = GDirections[index];
        co_await engine::waitSeconds(GUpdatePeriod);
    }
}

void CharacterGravityPhysicsExample::onFrame() {
    if (IgnoreGravity()) return;  // weightless: keeps its orientation
    engine::Transform& t = transform();
    const engine::Vector3 from = t.up();
    const engine::Vector3 to = (-force->force).normalized();
    // Each frame takes 0.3 of the angle left: 90 degrees shrinks to 63, then to about 44.
    const engine::Quaternion turn = engine::Quaternion::slerp(
        engine::Quaternion::identity(), engine::Quaternion::rotationBetween(from, to), SlerpPower);
    // Setting the up direction drops any turn the object had about it.
    t.setRotation(engine::Quaternion::rotationBetween(engine::Vector3::up(), turn * from));
}

ENGINE_COMPONENT(CharacterGravityPhysicsExample, (engine::Component), (GUpdatePeriod))

}  // namespace kit::camera_view
