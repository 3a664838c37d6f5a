#include "game/frontend/weapon_rotation.h"

#include "platform/reflection.h"

namespace game::frontend {

void Weapon_Rotation::onFirstFrame() {
    intial_position = transform().position();
    placed_ = true;
}

// A fixed share per frame, whatever the frame's length: the glide is a look, not a clock.
void Weapon_Rotation::onFrame() {
    const engine::Vector3 current = transform().position();
    transform().setPosition(current + (final_position - current) * 0.1f);
}

void Weapon_Rotation::onDeactivate() {
    // Hidden before its first frame it has not moved, and the starting point is not
    // known yet.
    if (placed_) transform().setPosition(intial_position);
}

ENGINE_COMPONENT(Weapon_Rotation, (engine::Component), (intial_position, final_position))

}  // namespace game::frontend
