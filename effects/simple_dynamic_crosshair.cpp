/*
 * Eases the crosshair's size each frame towards one of two sizes, chosen from the movement input
 * that the first frame looks up on the player.
 */
#include "effects/simple_dynamic_crosshair.h"

#include "platform/reflection.h"

namespace effects {

engine::Ref<SimpleDynamicCrosshair> SimpleDynamicCrosshair::simpleDynamicCrosshair;

bool SimpleDynamicCrosshair::isMoving() const {
    const fpskit::KitInput* in = playerInput.get();
    return in && (in->move.x > 0 || in->move.y > 0);
}

void SimpleDynamicCrosshair::onFirstFrame() {
    reticle = get<engine::RectTransform>();
    simpleDynamicCrosshair = this;
    if (engine::SceneObject* p = player.get()) {
        // The player object itself is tried before its children.
        fpskit::KitInput* in = p->get<fpskit::KitInput>();
        playerInput = in ? in : p->getInChildren<fpskit::KitInput>();
    }
}

void SimpleDynamicCrosshair::onFrame() {
    const float target = isMoving() ? maxSize : restingSize;
    // A size of 50 heading for 100 with a factor of 0.2 becomes 60. The clamp stops a long frame
    // from overshooting.
    currentSize =
        engine::lerp(currentSize, target, engine::clamp01(engine::time().deltaTime() * speed));
    if (engine::RectTransform* r = reticle.get()) r->setSize({currentSize, currentSize});
}

ENGINE_COMPONENT(SimpleDynamicCrosshair, (engine::Component),
                 (reticle, player, restingSize, maxSize, speed))
ENGINE_READ_ONLY_PROPERTY(SimpleDynamicCrosshair, isMoving, isMoving)

}  // namespace effects
