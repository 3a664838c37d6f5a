// Eases the shop's display model into place each time it is shown: 10 % of the
// remaining way per frame towards its resting point, back to where it started when
// hidden so that the next showing glides in again.
#pragma once

#include "platform/scene.h"

namespace game::frontend {

class Weapon_Rotation : public engine::Component {
public:
    engine::Vector3 intial_position;  // where it starts; taken on the first frame
    engine::Vector3 final_position;   // where it comes to rest (world position)

protected:
    void onFirstFrame() override;
    void onFrame() override;
    void onDeactivate() override;

private:
    bool placed_ = false;  // the first frame has taken the starting point
};

}  // namespace game::frontend
