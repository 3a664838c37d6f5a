// Applies the player's stored settings to the scene it is in: on its first frame and
// again whenever they change. Every scene that plays or shows anything carries one
// (the menu, and each level through the input manager's template).
//   engine-wide: the mixer's music and effects volumes, the renderer's quality;
//   in the scene: the look speeds and inversion of the player's input mapping and the
//   power of the phone vibration controllers.
#pragma once

#include <vector>

#include "platform/handle.h"
#include "platform/scene.h"

namespace fpskit {
class KitInput;
}
namespace kit::input {
class InputVibrationController;
}

namespace game::frontend {

class SettingsApplier : public engine::Component {
public:
    void ApplySettings();  // now, whatever the revision

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    // What the scene set before the player's settings: the settings scale these.
    struct LookBase {
        engine::Ref<fpskit::KitInput> input;
        float mouse = 0, gamepad = 0, touch = 0;
        bool invertY = false;
    };
    struct VibrationBase {
        engine::Ref<kit::input::InputVibrationController> controller;
        float power = 0;
    };
    std::vector<LookBase> looks_;
    std::vector<VibrationBase> vibrations_;
    int applied_ = -1;  // the settings revision last applied
};

}  // namespace game::frontend
