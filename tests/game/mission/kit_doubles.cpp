/*
 * Registers TestAutoFire and its isAutoFire field with the engine's reflection.
 */
#include "tests/game/mission/kit_doubles.h"

#include "platform/reflection.h"

namespace game::mission::testing {

ENGINE_COMPONENT(TestAutoFire, (engine::Component), (isAutoFire))

}  // namespace game::mission::testing
