// Spins a decorative object about its own y axis by a set angle every frame.
#pragma once

#include "platform/scene.h"

namespace game::frontend {

class Rotationaero : public engine::Component {
public:
    float Speed = 0;  // degrees per frame

protected:
    void onFrame() override;
};

}  // namespace game::frontend
