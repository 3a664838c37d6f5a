/*
 * Keeps a navigation agent supplied with destinations: the first frame sends it off, and `onFrame`
 * asks for the next point whenever the agent has nearly arrived.
 */
#include "effects/heli_patrol.h"

#include "platform/reflection.h"

namespace effects {

void HeliPatrol::onFirstFrame() {
    agent = get<engine::NavigationAgent>();
    if (engine::NavigationAgent* a = agent.get()) a->autoBraking = false;
    GotoNextPoint();
}

void HeliPatrol::GotoNextPoint() {
    if (points.empty()) return;
    const int n = static_cast<int>(points.size());
    if (destPoint < 0 || destPoint >= n) destPoint = 0;
    engine::NavigationAgent* a = agent.get();
    if (engine::Transform* p = points[destPoint].get(); p && a) {
        a->setDestination(p->position());
        a->transform().setLocalRotation(p->localRotation());
    }
    // Advances even if the point or the agent is missing, so an empty entry is passed over on the
    // following call.
    destPoint = (destPoint + 1) % n;
}

void HeliPatrol::onFrame() {
    engine::NavigationAgent* a = agent.get();
    if (a && !a->pathPending() && a->remainingDistance() < 0.5f) GotoNextPoint();
}

ENGINE_COMPONENT(HeliPatrol, (engine::Component), (points, GotoNextPoint))

}  // namespace effects
