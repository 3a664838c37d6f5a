// The blood test tool: a click or a tap on a surface spawns the next blood effect of
// the list there and sticks a blood piece to the nearest part of the object hit.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace effects {

class DemoTest : public engine::Component {
public:
    bool InfiniteDecal = false;             // keep the effects and their decals for good
    engine::Ref<engine::Light> DirLight;    // its intensity lights the blood
    engine::Template BloodAttach;           // stuck to the object hit
    std::vector<engine::Template> BloodFX;  // used in turn
    engine::Vector3 direction;              // up of the stuck piece

    // Spawns at the first surface under a screen point, as a click does. False when the
    // ray hits nothing (the sky) or there is no main camera.
    bool SpawnAt(engine::Vector2 screenPoint);
    // The z angle (0..360) of the rotation that turns up onto `to` - `from`.
    static float CalculateAngle(engine::Vector3 from, engine::Vector3 to);

protected:
    void onFrame() override;

private:
    int effectIdx = 0;
};

}  // namespace effects
