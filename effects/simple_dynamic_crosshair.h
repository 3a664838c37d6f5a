// The on-screen crosshair that opens up while the player walks forward or strafes right
// and closes again when the player stands still.
#pragma once

#include "platform/fpskit.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace effects {

class SimpleDynamicCrosshair : public engine::Component {
public:
    static engine::Ref<SimpleDynamicCrosshair> simpleDynamicCrosshair;  // of the running scene

    engine::Ref<engine::RectTransform> reticle;  // taken from this object on the first frame
    engine::Ref<engine::SceneObject> player;     // carries the kit input
    float restingSize = 0;
    float maxSize = 0;
    float speed = 0;  // blend rate per second

    // Forward or right on the movement input; back or left alone does not count.
    bool isMoving() const;
    float CurrentSize() const { return currentSize; }

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    float currentSize = 0;
    engine::Ref<fpskit::KitInput> playerInput;
};

}  // namespace effects
