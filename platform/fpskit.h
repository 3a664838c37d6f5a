// The first-person kit: the player, its walker, look and weapons, the damage model and
// the NPC platform (registry, attack, spawner, waypoints). The game sits around the kit;
// where the kit reads or writes the game's own components, it does so through the small
// interfaces below, which the game's components implement. The kit never includes game
// code.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {
class Image;
}

namespace fpskit {

// ---- Damage ----------------------------------------------------------------------------
// One hit, as the damage code hands it to whatever takes it.
struct Damage {
    float amount = 0;                           // hit points taken away; never negative
    engine::Vector3 point;                      // where it landed, world space
    engine::Vector3 direction;                  // travel direction of the shot or blast
    engine::Ref<engine::SceneObject> attacker;  // who dealt it; empty when unknown
    bool fromPlayer = false;                    // dealt by the player
    bool explosion = false;                     // a grenade or another blast
    bool headshot = false;                      // a hit location marked as the head took it
    float impulse = 0;                          // push given to a ragdoll or a loose body
};

// Anything that takes damage: the player, NPC damage receivers, breakable props.
class Damageable {
public:
    virtual ~Damageable() = default;
    virtual void applyDamage(const Damage& damage) = 0;
    virtual bool alive() const = 0;
};

// ---- Where the kit meets the mission -----------------------------------------------
// The level's mission controller implements this and registers itself while it lives;
// the kit reads and calls it only through here, and does nothing when none is set.
class MissionHooks {
public:
    virtual ~MissionHooks() = default;
    virtual void EnemyCounter() = 0;   // an enemy with a ragdoll died (once per enemy)
    virtual void FailedLevel() = 0;    // the player died
    virtual void UpdateGrenade() = 0;  // the stored grenade count changed
    virtual bool isGameStarted() const = 0;
    virtual bool isGameComplete() const = 0;
    virtual void setGameComplete(bool complete) = 0;
    virtual engine::Image* HealthBar() const = 0;      // filled to hit points / 100; may be null
    virtual engine::Image* HeadshotImage() const = 0;  // the head-shot marker; may be null
};

// The registered controller, or null. A controller registers on creation and clears
// the slot on destruction when it still holds it.
MissionHooks* missionHooks();
void setMissionHooks(MissionHooks* hooks);

// ---- Player side -----------------------------------------------------------------------

// ---- NPC side --------------------------------------------------------------------------

}  // namespace fpskit
