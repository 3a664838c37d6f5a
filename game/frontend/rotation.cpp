/*
 * Scales each turn by the frame's length, so a speed of 30 gives 0.6 degrees in a 0.02 s frame.
 */
#include "game/frontend/rotation.h"

#include "platform/reflection.h"

namespace game::frontend {

void Rotation::onFrame() {
    const float degrees = speed * engine::time().deltaTime();
    transform().rotate(isRotated_Z ? engine::Vector3{0, 0, degrees}
                                   : engine::Vector3{0, degrees, 0});
}

ENGINE_COMPONENT(Rotation, (engine::Component), (speed, isRotated_Z))

}  // namespace game::frontend
