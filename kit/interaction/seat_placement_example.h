// An example for the playground's cart: puts an occupant onto the seat when it sits
// down and beside the seat when it gets out. The seat itself keeps the occupant's
// world pose; where an occupant goes is left to the scene.
#pragma once

#include "platform/handle.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace kit::interaction {

class SeatPlacementExample : public engine::Component {
public:
    // Offsets from the seat's position, turned with the seat but not scaled by it.
    engine::Vector3 SitOffset{0, 0.15f, 0};
    engine::Vector3 ExitOffset{-1.8f, -1, 0};

protected:
    void onChildrenChanged() override;

private:
    engine::Ref<engine::Transform> seated;
};

}  // namespace kit::interaction
