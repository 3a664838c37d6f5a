// Auto-fire: an aiming ray along the view on every physics step colours the crosshair
// by what it meets and, while switched on, holds the kit's trigger down over a target.
#pragma once

#include <vector>

#include "platform/fpskit.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace engine {
class Image;
}

namespace game::mission {

class AutoFire : public engine::Component {
public:
    static constexpr float kRange = 300;  // the ray's length

    bool isAutoFire = false;                   // set by the mission controller's toggle
    engine::Ref<fpskit::KitPlayer> kitPlayer;  // empty: the kit player above this object
    engine::LayerMask layerMask;               // what counts as a target
    std::vector<engine::Ref<engine::Image>> CrossHair;

    bool onTarget() const { return onTarget_; }  // the last ray met something

protected:
    void onPhysicsStep() override;

private:
    fpskit::KitInput* kitInput();
    bool hitsTheDead() const;
    void colourCrossHair(bool overTarget);

    engine::CastHit hit;  // valid during the step that cast it only
    bool onTarget_ = false;
    bool holding_ = false;  // this component holds the trigger down
    engine::Ref<fpskit::KitInput> input_;
};

}  // namespace game::mission
