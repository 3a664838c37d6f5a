// Scene-data descriptions of the input records (include in .cpp files only).
#pragma once

#include "kit/input/avatar_overall_input.h"
#include "kit/input/record_ref.h"
#include "platform/reflection.h"

namespace kit::input {

ENGINE_ENUM(InputType, Button, Axis, Direction)
ENGINE_RECORD(VirtualInputComponent, (Type, Direction, Axis, OnPress, OnRelease, IsPressed))
ENGINE_RECORD(InputEntry, (key, value))

}  // namespace kit::input
