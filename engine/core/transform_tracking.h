// For engine servers only: lets the physics server hear which transforms moved, so that
// a step touches only the colliders and bodies on those. The server gives a transform
// the slot of its record; from then on, whenever the transform's world pose may have
// changed (it or an ancestor moved, turned, scaled or was re-parented) or its object's
// layer changed, the slot goes once onto the world's list of moved transforms, until
// the server takes the list. Game and kit code never include this.
#pragma once

#include <vector>

#include "engine/core/world_internals.h"
#include "platform/scene.h"

namespace engine {

struct TransformTracking {
    // Starts (slot >= 0) or stops (-1) tracking. The world pose is brought up to date
    // here: only a move from a clean pose reaches the list.
    static void track(Transform& t, int slot) {
        t.trackSlot_ = slot;
        t.ownChangeWatch_ = 0;
        t.trackLists_ = slot >= 0 ? &t.owner_.world().internals().trackLists : nullptr;
        t.trackQueued_ = false;
        t.updateWorld();
    }
    static int slot(const Transform& t) { return t.trackSlot_; }
    // The slots of the transforms that moved since the list was last taken. The server
    // swaps it out, then calls taken() on each transform still tracked, after which the
    // transform's next move queues it again.
    static std::vector<int>& moved(World& w) { return w.internals().trackLists.moved; }
    static void taken(Transform& t) {
        t.trackQueued_ = false;
        t.updateWorld();
    }
    // A tracked transform can also be watched for changes of its own: its local pose,
    // scale, parent or its object's layer, not a move of an ancestor. Its slot then goes
    // once onto the world's list of own changes, until the server takes the list and
    // calls ownChangeTaken() on the transform.
    static void watchOwnChanges(Transform& t, bool on) {
        t.ownChangeWatch_ = on ? Transform::kOwnChangeWatched : 0;
    }
    static std::vector<int>& ownChanges(World& w) { return w.internals().trackLists.ownChanges; }
    static void ownChangeTaken(Transform& t) { t.ownChangeWatch_ &= ~Transform::kOwnChangeQueued; }
};

}  // namespace engine
