// Sends the navigation agent on its object from one patrol point to the next, round
// and round, without braking at each point (a helicopter sweeps through them).
#pragma once

#include <vector>

#include "platform/navigation.h"
#include "platform/scene.h"

namespace effects {

class HeliPatrol : public engine::Component {
public:
    std::vector<engine::Ref<engine::Transform>> points;  // the patrol, in order

    void GotoNextPoint();
    int DestPoint() const { return destPoint; }  // the point it will be sent to next

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    int destPoint = 0;
    engine::Ref<engine::NavigationAgent> agent;
};

}  // namespace effects
