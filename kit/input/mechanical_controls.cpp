/*
 * Turns named keys, buttons and mouse axes into values in each control's own virtual record, using
 * the base class's readers. Each control fills one part of the record: the axis, the pressed state
 * or the direction.
 */
#include "kit/input/mechanical_controls.h"

#include "kit/input/input_records.h"
#include "platform/reflection.h"

namespace kit::input {

void MechanicalAxisController::Process() {
    VirtualInput->Axis = GetAxis(NegativeName, PositiveName, Invert, Sensitivity);
}

void MechanicalButtonController::Process() {
    VirtualInput->isPressed(GetButton(Name, Invert, Threshold));
}

void MechanicalDirection2DController::Process() {
    // The two axes are read independently, so the vector can be longer than 1: readings of 1 and 1
    // give a length of about 1.41.
    VirtualInput->Direction = {
        GetAxis(HorizontalNegativeName, HorizontalPositiveName, HorizontalInvert,
                HorizontalSensitivity),
        GetAxis(VerticalNegativeName, VerticalPositiveName, VerticalInvert, VerticalSensitivity)};
}

// ManagerInputController copies template values through these descriptions, so a new binding field
// must be listed here to be configurable.
ENGINE_COMPONENT(MechanicalAxisController, (InputComponentController),
                 (NegativeName, PositiveName, Invert, Sensitivity))
ENGINE_COMPONENT(MechanicalButtonController, (InputComponentController), (Name, Threshold, Invert))
ENGINE_COMPONENT(MechanicalDirection2DController, (InputComponentController),
                 (HorizontalNegativeName, HorizontalPositiveName, HorizontalInvert,
                  HorizontalSensitivity, VerticalNegativeName, VerticalPositiveName, VerticalInvert,
                  VerticalSensitivity))

}  // namespace kit::input
