// The player camera above a layout, reached by name so the input kit does not depend
// on the camera kit: its "PlayerIndex" and its "ControllableAvatar".
#pragma once

#include "kit/input/avatar_overall_input.h"
#include "platform/scene.h"

namespace kit::input {

engine::Component* findPlayerCamera(const engine::Component& from);  // this object or above
int playerIndexOf(const engine::Component* camera);                  // 0 without a camera
AvatarOverallInput* controllableAvatarOf(const engine::Component* camera);

}  // namespace kit::input
