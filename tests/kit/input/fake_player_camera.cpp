#include "fake_player_camera.h"

#include "platform/reflection.h"

ENGINE_COMPONENT(PlayerCameraController, (engine::Component), (PlayerIndex, ControllableAvatar))
