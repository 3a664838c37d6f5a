// Device controls read from keys, mouse and gamepad bindings of the engine input.
#pragma once

#include <string>

#include "kit/input/input_component_controller.h"

namespace kit::input {

class MechanicalAxisController : public InputComponentController {
public:
    std::string NegativeName;
    std::string PositiveName;
    bool Invert = false;
    float Sensitivity = 1;

    void Process() override;  // writes Axis
};

class MechanicalButtonController : public InputComponentController {
public:
    std::string Name;
    float Threshold = 0.5f;
    bool Invert = false;

    void Process() override;  // writes isPressed
};

class MechanicalDirection2DController : public InputComponentController {
public:
    std::string HorizontalNegativeName;
    std::string HorizontalPositiveName;
    bool HorizontalInvert = false;
    float HorizontalSensitivity = 1;
    std::string VerticalNegativeName;
    std::string VerticalPositiveName;
    bool VerticalInvert = false;
    float VerticalSensitivity = 1;

    void Process() override;  // writes Direction, not normalised
};

}  // namespace kit::input
