// An example room for the changing gravity: a body of the given tag that enters its
// trigger gets a gravity of its own that changes at random; leaving takes it away and
// stands the body upright under the world's gravity again.
#pragma once

#include <string>

#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::camera_view {

class GravityRoomExample : public engine::Component {
public:
    std::string BodyTag = "Player";
    float GUpdatePeriod = 3;

protected:
    void onTriggerEnter(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;

private:
    engine::Rigidbody* bodyOf(engine::Collider& other) const;
};

}  // namespace kit::camera_view
