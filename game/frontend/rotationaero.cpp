#include "game/frontend/rotationaero.h"

#include "platform/reflection.h"

namespace game::frontend {

// Per frame, not per second: the spin speeds up with the frame rate.
void Rotationaero::onFrame() {
    transform().rotate({0, Speed, 0});
}

ENGINE_COMPONENT(Rotationaero, (engine::Component), (Speed))

}  // namespace game::frontend
