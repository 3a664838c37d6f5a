/*
 * Spawns NPCs from a template at a set pace until a total is reached, and keeps a list of those
 * still present to cap how many exist at once. StartSpawning arms the timer, onFrame checks the
 * limits and calls SpawnOne, and SpawnOne builds, configures and sends off one agent. Remove takes
 * an agent off the list, which frees a place for the next spawn.
 */
#include <algorithm>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace fpskit {

void KitNpcSpawner::onFirstFrame() {
    bool reported = false;
    KitNpcRegistry::find(&reported);
    if (!NpcTemplate)
        engine::logError("KitNpcSpawner on \"" + object().name() +
                         "\" has no NpcTemplate: it spawns nothing");
    if (spawnOnStart) StartSpawning();
}

void KitNpcSpawner::onFrame() {
    if (!running_) return;
    // A totalToSpawn of 0 or less means no limit. spawned_ counts NPCs made, not NPCs alive, and
    // StartSpawning does not reset it, so a spawner restarted with its total used up stops again
    // here.
    if (totalToSpawn > 0 && spawned_ >= totalToSpawn) {
        running_ = false;
        return;
    }
    const double now = engine::time().timePrecise();
    if (now < nextSpawnTime_ || activeCount() >= maxActive) return;
    // The delay runs from the actual spawn, so time spent waiting at maxActive is not made up:
    // with a delay of 5, a place freed at 12 is filled then and the next spawn comes no sooner
    // than 17.
    nextSpawnTime_ = now + spawnDelay;
    if (!SpawnOne()) running_ = false;  // a template that makes no NPC never will
}

void KitNpcSpawner::onDestroy() {
    if (engine::SceneObject* holder = holder_.get()) object().world().destroy(*holder);
}

void KitNpcSpawner::StartSpawning() {
    running_ = true;
    nextSpawnTime_ = engine::time().timePrecise();
}

void KitNpcSpawner::StopSpawning() {
    running_ = false;
}

NpcAgent* KitNpcSpawner::SpawnOne() {
    engine::World& world = object().world();
    if (!NpcTemplate) return nullptr;
    // Built under an inactive holder, so that the agent first activates with the
    // spawner's settings in place.
    if (!holder_) {
        engine::SceneObject& holder = world.createObject(object().name() + " (spawning)");
        holder.setActive(false);
        holder_ = &holder;
    }
    engine::Vector3 position = transform().position();
    if (spawnRadius > 0) {
        const engine::Vector2 offset = engine::random().pointInCircle() * spawnRadius;
        position += engine::Vector3{offset.x, 0, offset.y};
    }
    engine::SceneObject& made =
        world.instantiate(NpcTemplate, position, transform().rotation(), &holder_->transform());
    NpcAgent* npc = made.getInChildren<NpcAgent>(true);
    if (!npc) {
        if (!reportedBadTemplate_)
            engine::logError("KitNpcSpawner on \"" + object().name() + "\": the template \"" +
                             NpcTemplate.path() + "\" has no NPC agent; nothing is spawned");
        reportedBadTemplate_ = true;
        world.destroy(made);
        return nullptr;
    }
    npc->originSpawner = this;
    npc->huntPlayer = huntPlayer;
    npc->spawned = true;
    npc->patrolGroup = patrolGroup;
    npc->walkOnPatrol = false;
    npc->standWatch = false;
    npc->firstWaypoint = firstWaypoint;
    made.transform().setParent(nullptr, true);
    active_.push_back(npc);
    ++spawned_;

    npc->startSequence(npc->SpawnNPC(), "SpawnNPC");
    if (huntPlayer) {
        engine::Transform* player = npc->playerTransform.get();
        if (!player)
            if (engine::SceneObject* tagged = world.findWithTag("Player"))
                player = &tagged->transform();
        if (player) npc->GoToPosition(player->position(), true);
    } else if (KitWaypointGroup* group = patrolGroup.get()) {
        // firstWaypoint counts from 1 and at() from 0, so 1 picks the first entry; 0 or a number
        // past the end gives null and no move order.
        if (engine::Transform* waypoint = group->at(firstWaypoint - 1))
            npc->GoToPosition(waypoint->position(), true);
    }
    return npc;
}

void KitNpcSpawner::Remove(NpcAgent& npc) {
    // Entries whose NPC is already gone are dropped as well, so the list does not fill up with
    // empty references.
    std::erase_if(active_, [&](const engine::Ref<NpcAgent>& r) { return r.get() == &npc || !r; });
}

int KitNpcSpawner::activeCount() const {
    int n = 0;
    for (const auto& r : active_)
        if (r) ++n;
    return n;
}

ENGINE_COMPONENT(KitNpcSpawner, (engine::Component),
                 (NpcTemplate, maxActive, totalToSpawn, spawnDelay, spawnRadius, spawnOnStart,
                  huntPlayer, patrolGroup, firstWaypoint, StartSpawning, StopSpawning))

}  // namespace fpskit
