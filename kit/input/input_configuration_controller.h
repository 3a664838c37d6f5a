// Applies the player's input configuration to the device controls of a layout when
// the layout starts.
#pragma once

#include "platform/scene.h"

namespace kit::input {

class InputConfigurationController : public engine::Component {
protected:
    void onFirstFrame() override;
};

}  // namespace kit::input
