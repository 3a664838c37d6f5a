// Stand-ins for the game components the mission code reaches by name and that are not
// linked into these tests: the auto-fire switch.
#pragma once

#include "platform/scene.h"

namespace game::mission::testing {

class TestAutoFire : public engine::Component {
public:
    bool isAutoFire = true;
};

}  // namespace game::mission::testing
