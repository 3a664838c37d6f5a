// Stand-ins for the game components the mission code reaches by name and that are not
// linked into these tests: the game camera's player directory (no real `CameraControl`
// is linked here, so the stand-in carries that name) and the auto-fire switch.
#pragma once

#include "platform/scene.h"

namespace game::mission::testing {

class CameraControl : public engine::Component {
public:
    engine::Ref<engine::SceneObject> playerObj;
    engine::Ref<engine::SceneObject> weaponObj;
};

class TestAutoFire : public engine::Component {
public:
    bool isAutoFire = true;
};

}  // namespace game::mission::testing
