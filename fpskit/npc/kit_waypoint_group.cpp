/*
 * Holds an ordered list of waypoints, filled from the child transforms when none is set, with
 * lookups from index to waypoint and back.
 */
#include "platform/fpskit.h"
#include "platform/reflection.h"

namespace fpskit {

void KitWaypointGroup::onCreate() {
    if (!wayPoints.empty()) return;
    for (engine::Transform* child : transform().children()) wayPoints.push_back(child);
}

engine::Transform* KitWaypointGroup::at(int index) const {
    // Out of range gives null, so a caller can pass firstWaypoint - 1 unchecked.
    if (index < 0 || index >= count()) return nullptr;
    return wayPoints[index].get();
}

int KitWaypointGroup::indexOf(const engine::Transform* waypoint) const {
    if (!waypoint) return -1;
    for (int i = 0; i < count(); ++i)
        if (wayPoints[i].get() == waypoint) return i;
    return -1;
}

ENGINE_COMPONENT(KitWaypointGroup, (engine::Component), (wayPoints))

}  // namespace fpskit
