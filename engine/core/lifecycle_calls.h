// For engine servers only: delivers the lifecycle callbacks that components keep
// protected (physics for triggers and contacts, particles for hits, the editor view for
// debug drawing). Game and kit code never include this.
#pragma once

#include "platform/scene.h"

namespace engine {

struct LifecycleCalls {
    // Which trigger and contact calls a component may listen to: all until a call of that
    // kind reaches the default body, which clears its bit. 0 enter, 1 stay, 2 exit.
    static bool hearsTrigger(const Component& c, int kind) {
        return c.hears_ & (Component::kTriggerEnter << kind);
    }
    static bool hearsContact(const Component& c, int kind) {
        return c.hears_ & (Component::kContactEnter << kind);
    }
    static void triggerEnter(Component& c, Collider& other) { c.onTriggerEnter(other); }
    static void triggerStay(Component& c, Collider& other) { c.onTriggerStay(other); }
    static void triggerExit(Component& c, Collider& other) { c.onTriggerExit(other); }
    static void contactEnter(Component& c, const Collision& k) { c.onContactEnter(k); }
    static void contactStay(Component& c, const Collision& k) { c.onContactStay(k); }
    static void contactExit(Component& c, const Collision& k) { c.onContactExit(k); }
    static void particleHit(Component& c, const ParticleHit& h) { c.onParticleHit(h); }
    static void debugDraw(Component& c) { c.onDebugDraw(); }
};

}  // namespace engine
