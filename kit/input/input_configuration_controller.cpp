/*
 * On its first frame, walks the device controls in this object's hierarchy and asks the shared
 * manager to copy a stored template onto each running one. A template is found by three keys: the
 * player's index, the name of the control's parent object and the name of the control's own
 * object.
 */
#include "kit/input/input_configuration_controller.h"

#include <string>

#include "kit/input/manager_input_controller.h"
#include "kit/input/player_camera_link.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::input {

void InputConfigurationController::onFirstFrame() {
    const int index = playerIndexOf(findPlayerCamera(*this));
    ManagerInputController* manager = ManagerInputController::Instance();
    for (InputComponentController* control : getAllInChildren<InputComponentController>()) {
        if (!control->isRunning()) continue;
        engine::Transform* parent = control->transform().parent();
        const std::string inputName = parent ? parent->object().name() : std::string();
        const std::string& deviceName = control->object().name();
        // Without a manager there is nothing to apply: every control is unconfigured.
        bool applied =
            manager && manager->ApplyInputConfiguration(control, index, inputName, deviceName);
        // A touchscreen control without a template is accepted silently. Any other is logged and
        // keeps the values it already had.
        if (!applied && deviceName != "Touchscreen")
            engine::logError("Input config not found! playerIndex = " + std::to_string(index) +
                             " input name = " + inputName + " device name = " + deviceName);
    }
}

ENGINE_COMPONENT(InputConfigurationController, (engine::Component), ())

}  // namespace kit::input
