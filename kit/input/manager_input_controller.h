// Holds the per-player input configuration tree in the children of its object:
// "Player<n>" / input name / device name, each with a template device control.
#pragma once

#include <string_view>

#include "kit/input/input_component_controller.h"
#include "platform/handle.h"

namespace kit::input {

class ManagerInputController : public engine::Component {
public:
    static ManagerInputController* Instance() { return instance_.get(); }

    // Copies the template's public fields onto target; false when no template exists.
    bool ApplyInputConfiguration(InputComponentController* target, int playerIndex,
                                 std::string_view inputName, std::string_view deviceName);

protected:
    void onCreate() override { instance_ = this; }  // the last one created wins

private:
    static engine::Ref<ManagerInputController> instance_;
};

}  // namespace kit::input
