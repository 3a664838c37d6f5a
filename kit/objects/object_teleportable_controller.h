// Teleporting: ObjectTeleportableController moves its object to its starting pose, to
// the last teleport pad it touched, or to a random one of a list of points, without
// in-between frames of interpolation. ObjectTeleportController marks a teleport pad.
#pragma once

#include <vector>

#include "platform/events.h"
#include "platform/physics.h"

namespace kit::objects {

// Its presence on a collider's object makes that collider a teleport pad.
class ObjectTeleportController : public engine::Component {};

class ObjectTeleportableController : public engine::Component {
public:
    enum class TeleportMode { InitialPosition = 0, ActiveTeleport = 1, Random = 2 };

    TeleportMode Mode = TeleportMode::InitialPosition;
    std::vector<engine::Ref<engine::Transform>> Teleports;  // destinations in Random mode
    engine::SceneEvent<> OnTeleport;                        // after every teleport

    void Teleport();
    engine::Transform* ActiveTeleport() const { return activeTeleport.get(); }  // last pad touched

protected:
    void onCreate() override;
    void onTriggerEnter(engine::Collider& other) override;

private:
    engine::Ref<engine::Transform> activeTeleport;
    engine::Vector3 InitialPosition;
    engine::Quaternion InitialRotation;
};

}  // namespace kit::objects
