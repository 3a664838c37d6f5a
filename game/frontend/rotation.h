// Spins a decorative object about its own y axis (or z axis) at a set speed in degrees
// per second.
#pragma once

#include "platform/scene.h"

namespace game::frontend {

class Rotation : public engine::Component {
public:
    float speed = 30;          // degrees per second
    bool isRotated_Z = false;  // about the local z axis instead of the local y axis

protected:
    void onFrame() override;
};

}  // namespace game::frontend
