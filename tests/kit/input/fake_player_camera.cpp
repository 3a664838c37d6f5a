#include "fake_player_camera.h"

#include "platform/reflection.h"

using namespace kit::input;

ENGINE_COMPONENT(PlayerCameraController, (engine::Component), (PlayerIndex, ControllableAvatar))
