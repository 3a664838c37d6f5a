// Stands in for the camera kit's player camera: the input kit reads only its player
// index and the avatar it controls, by name.
#pragma once

#include "kit/input/avatar_overall_input.h"
#include "platform/handle.h"
#include "platform/scene.h"

using namespace kit::input;

class PlayerCameraController : public engine::Component {
public:
    int PlayerIndex = 0;
    engine::Ref<AvatarOverallInput> ControllableAvatar;
};
