/*
 * Sends an NPC that enters the trigger to a destination and has it turn towards a look point, by
 * default the destination itself.
 */
#include "platform/fpskit.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace fpskit {

void KitMoveTrigger::onTriggerEnter(engine::Collider& other) {
    // The collider may belong to a body part, so the agent is looked for upwards.
    NpcAgent* npc = other.object().getInParents<NpcAgent>();
    if (!npc || !npc->isRunning()) return;
    // A factionNum of 0 lets every faction through.
    if (factionNum != 0 && npc->factionNum != factionNum) return;
    if (once)
        for (const auto& r : sent_)
            if (r.get() == npc) return;
    Send(*npc);
}

void KitMoveTrigger::Send(NpcAgent& npc) {
    const engine::Vector3 goal = destination ? destination->position() : transform().position();
    const engine::Vector3 look = lookTarget ? lookTarget->position() : goal;
    // The move order cancels any turn; the turn towards the look point starts after it.
    npc.GoToPosition(goal, runToPosition);
    npc.cancelRotate = false;
    // Stopping the earlier turn by name keeps two turns from running against each other.
    npc.stopSequence("RotateTowards");
    npc.startSequence(npc.RotateTowards(look, 10, 2, false), "RotateTowards");
    if (once) sent_.push_back(&npc);
}

ENGINE_COMPONENT(KitMoveTrigger, (engine::Component),
                 (destination, lookTarget, runToPosition, factionNum, once))

}  // namespace fpskit
