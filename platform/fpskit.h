// The first-person kit: the player, its walker, look and weapons, the damage model and
// the NPC platform (registry, attack, spawner, waypoints). The game sits around the kit;
// where the kit reads or writes the game's own components, it does so through the small
// interfaces below, which the game's components implement. The kit never includes game
// code.
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {
class Image;
class Collider;
class NavigationAgent;
class Rigidbody;
}  // namespace engine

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
// The NPC platform: the agent's fields the kit shares with the game's `AI`, the damage
// receiver with its death, hit locations, the registry on "NPC Manager", the NPC's
// weapon, the spawner, waypoint groups and move triggers. Kit values (hit points,
// weapon figures, spawn counts) come from scene data and templates.

class NpcAgent;
class KitDamageReceiver;
class KitNpcAttack;
class KitNpcRegistry;
class KitNpcSpawner;
class KitWaypointGroup;

// Factions: 1 is friendly to the player and hostile to 2 and 3; 2 and 3 are hostile to
// the player and to every other faction. Numbers outside 1..3 are hostile to no one.
bool factionsHostile(int a, int b);

// ---- The player's stance, as NPCs read it -----------------------------------------
// The player's walker implements this; NPCs reach it through `NpcAgent::FPSWalker`.
class PlayerStance {
public:
    virtual ~PlayerStance() = default;
    virtual bool crouched() const = 0;
    virtual bool prone() const = 0;
    virtual bool sprinting() const = 0;
    virtual float capsuleHeight() const = 0;                // standing or crouched, as now
    virtual engine::Collider* capsuleCollider() const = 0;  // null when it has none
    virtual engine::Transform* leanObject() const = 0;      // moves out when leaning
    virtual engine::Collider* leanCollider() const = 0;
    virtual float leanAmount() const = 0;  // signed; 0 when upright
    virtual float dropTime() const = 0;    // game time of the walker's last drop
};

// ---- The player's weapons, as NPCs hear them -----------------------------------------
// The player's weapon manager implements this; NPCs reach it through
// `NpcAgent::weaponManager` and hear the current weapon's shots unless they are silent.
class PlayerWeapons {
public:
    virtual ~PlayerWeapons() = default;
    virtual engine::Component* currentWeapon() const = 0;  // null when none is drawn
    virtual float shotStartTime() const = 0;  // game time of the current weapon's latest shot
    virtual bool silentShots() const = 0;     // the current weapon's shots are not heard
};

// ---- The NPC agent ---------------------------------------------------------------------
// The fields of the game's `AI` that kit components read and write, and the operations
// they call. `AI` derives from this and registers with it as its base:
//   ENGINE_COMPONENT(AI, (fpskit::NpcAgent), (runSpeed, walkSpeed, ...))
// so scene data binds these fields on `AI` by the same names. Defaults are the agent's.
class NpcAgent : public engine::Component {
public:
    // Links, set at run time by the agent and the spawner.
    bool spawned = false;                            // made by a spawner, which starts SpawnNPC
    engine::Ref<engine::SceneObject> playerObj;      // the player's root object
    engine::Ref<engine::Transform> playerTransform;  // its transform
    engine::Ref<engine::Component> FPSWalker;        // the player's walker (a PlayerStance)
    engine::Ref<KitNpcAttack> fireComponent;         // this NPC's weapon
    engine::Ref<engine::Component> weaponManager;    // the player's weapon manager
    engine::Ref<KitDamageReceiver> damageReceiver;   // on this NPC's object
    engine::Ref<KitNpcSpawner> originSpawner;        // the spawner that made it, if any
    engine::Ref<KitNpcRegistry> registry;            // of "NPC Manager"
    engine::Ref<NpcAgent> TargetAIComponent;         // the targeted NPC; empty for the player
    engine::Ref<engine::NavigationAgent> agent;      // this NPC's navigation agent

    // Alignment and alert state.
    int factionNum = 1;
    bool ignoreFriendlyFire = false;  // the player's hits never turn it on the player
    bool playerAttacked = false;      // the player's hit turned it on the player (stays)
    float attackedTime = -16;         // game time of the last hit taken

    // Patrol, following and move orders.
    bool huntPlayer = false;  // goes for the player across the map
    bool walkOnPatrol = true;
    engine::Ref<KitWaypointGroup> patrolGroup;
    int firstWaypoint = 1;  // 1-based
    bool standWatch = false;
    bool followPlayer = false;
    bool leadPlayer = false;                   // left out of the player's move orders
    bool orderedMove = false;                  // running a move order
    engine::AudioClip moveToFx1, moveToFx2;    // answers to a move order
    engine::Ref<engine::AudioSource> vocalFx;  // the voice

    // Combat and target state.
    float sneakRangeMod = 0.4f;             // on the range at which a crouching player is picked
    float eyeHeight = 0.4f;                 // eye point above the NPC's transform, along world up
    engine::Ref<engine::Transform> target;  // the player, the lean object or another NPC
    float targetEyeHeight = 0;              // aim point above the target's transform
    engine::Vector3 lastVisibleTargetPosition;
    bool playerIsBehind = false;  // the last sight check found the player behind it
    bool heardPlayer = false;
    bool damaged = false;       // a hit turned it on its attacker; cleared when it gives up
    bool cancelRotate = false;  // asks a running RotateTowards to stop

    // Operations the kit calls.
    virtual engine::Sequence SpawnNPC() = 0;  // puts the NPC into play
    virtual engine::Sequence RotateTowards(engine::Vector3 position, float rotationSpeed,
                                           float turnTimer, bool attacking) = 0;
    virtual void CommandNPC() = 0;  // the player pressed use on it
    virtual void GoToPosition(engine::Vector3 position, bool runToPos) = 0;

    // Helpers over the fields.
    engine::Vector3 eyePoint() const;    // position + world up * eyeHeight
    PlayerStance* playerStance() const;  // FPSWalker as a stance; null when none
    bool targetIsPlayer() const;         // target is the player's transform
    bool targetIsLeanObject() const;     // target is the walker's lean object
    bool targetIsLiveNpc() const;        // target is an NPC whose agent is switched on
    void TargetPlayer();                 // target the player, aimed at a quarter height
    void TargetNpc(NpcAgent& other);     // target another NPC, aimed at its eyes
};

// Aim height on the player: a quarter of the walker's capsule height; 0 without walker.
float playerAimHeight(const PlayerStance* stance);

// ---- Ragdoll switch ----------------------------------------------------------------
// What the damage receiver needs of a character's ragdoll. The mesh kit's character
// ragdoll implements it; `KitRagdoll` is the kit's own on joints and bodies.
class RagdollSwitch {
public:
    virtual ~RagdollSwitch() = default;
    virtual bool hasRagdoll() const = 0;  // more than one body part
    // Lets the bodies go limp, pushed by the hit that killed the character.
    virtual void switchToRagdoll(const Damage& lastHit) = 0;
};

// ---- Damage receiver -----------------------------------------------------------------
// Hit points of a character. Every hit marks the time on the NPC agent on the same
// object, and a hit taken below 0.65 of the initial hit points turns the NPC on its
// attacker (once until it gives up). At 0 the character dies: it leaves the registry
// and its spawner, its agent's sequences stop, and it either goes limp as a ragdoll
// (reported once to the mission through EnemyCounter) or is replaced by a dead body.
class KitDamageReceiver : public engine::Component, public Damageable {
public:
    float hitPoints = 100;             // per template
    engine::Template deadReplacement;  // the body left by a death without ragdoll
    float backstabMultiplier = 1;      // on the player's hits while it is behind the NPC

    void applyDamage(const Damage& damage) override;
    bool alive() const override { return hitPoints > 0; }
    float initialHitPoints() const { return initialHitPoints_; }
    void ApplyDamage(float amount);  // a hit from no one, by name (scene events)

protected:
    void onCreate() override;

private:
    bool fromPlayer(const Damage& damage, const NpcAgent& self) const;
    void turnOnAttacker(const Damage& damage, NpcAgent& self);
    void die(const Damage& damage);
    NpcAgent* selfAgent();
    engine::Ref<NpcAgent> agentOnObject_;
    float initialHitPoints_ = 100;
    bool reportedBadDamage_ = false;
    bool reportedNoRegistry_ = false;
    bool dying_ = false;
};

// ---- Hit location ---------------------------------------------------------------------
// On a collider of a character: scales the damage of hits on it and passes them to the
// damage receiver above. A head location marks its hits as head shots and shows the
// mission's head-shot marker for the player's hits.
class KitHitLocation : public engine::Component, public Damageable {
public:
    float damageMultiplier = 1;  // the head: several times the damage
    bool headshot = false;       // hits here are head shots
    float markerTime = 1;        // seconds the head-shot marker stays up

    void applyDamage(const Damage& damage) override;
    bool alive() const override;

private:
    KitDamageReceiver* receiver();
    engine::Ref<KitDamageReceiver> receiver_;
    bool reportedMissing_ = false;
    bool reportedBadMultiplier_ = false;
};

// Shows an object for a while: the head-shot marker.
class KitTimedShow : public engine::Component {
public:
    float remaining = 0;  // seconds until it hides again
    void Show(float seconds);

protected:
    void onFrame() override;
};

// ---- NPC registry -------------------------------------------------------------------
// On the scene object named "NPC Manager": every NPC in play adds itself on its first
// frame and leaves on death. It finds each NPC its closest target and sends the
// player's followers on move orders.
class KitNpcRegistry : public engine::Component {
public:
    static constexpr const char* kObjectName = "NPC Manager";
    // The registry of the current world, or null (logged once per call site's flag).
    static KitNpcRegistry* find(bool* reported = nullptr);

    void Register(NpcAgent& npc);  // once; a second call changes nothing
    void Unregister(NpcAgent& npc);
    int count() const { return static_cast<int>(npcs_.size()); }
    NpcAgent* at(int index) const;  // null when destroyed

    // Sets the asking NPC's target to the closest hostile NPC within `searchDistance`,
    // or to the player when it hunts him or (not faction 1) he is closer than that NPC
    // and within the player range; otherwise leaves the target alone. A crouching or
    // prone player is picked only at `sneakRangeMod` (x 0.75 prone) of the distance,
    // until the NPC has heard him. Ties go to the NPC earlier in the list.
    void FindClosestTarget(engine::SceneObject& npcObject, NpcAgent& asker,
                           engine::Vector3 position, float searchDistance, int factionNum);

    // A move order from the player: every faction-1 NPC that follows him or runs a move
    // order (leaders left out) runs to `position` and stops following; the first answers.
    void MoveFollowers(engine::Vector3 position);

protected:
    void onCreate() override;

private:
    std::vector<engine::Ref<NpcAgent>> npcs_;
};

// ---- NPC attack --------------------------------------------------------------------
// The NPC's weapon. Fire() starts a burst at the agent's last seen target position from
// its eye point; the rest of the burst follows the target while it stays the player,
// the lean object or a live NPC. Hits reach `Damageable`s (the player, NPC hit locations
// and receivers) through the hit collider's object or its parents.
class KitNpcAttack : public engine::Component {
public:
    float range = 60;                              // farthest hit
    float inaccuracy = 2;                          // largest angle off the aim line, degrees
    float damage = 10;                             // per shot
    int burstSize = 3;                             // shots per Fire()
    float fireRate = 0.12f;                        // seconds between the shots of a burst
    float impulse = 3;                             // push on a ragdoll the shot kills
    engine::LayerMask hitMask{1059841u};           // layers 0, 10, 11, 13, 20
    engine::Ref<engine::SceneObject> muzzleFlash;  // shown briefly at each shot
    float flashTime = 0.05f;
    engine::AudioClip fireSound;
    float fireVolume = 1;

    bool Fire();  // starts a burst; false (nothing started) while one runs
    bool busy() const { return shotsLeft_ > 0; }
    int shotsFired() const { return shotsFired_; }  // over its life

protected:
    void onCreate() override;
    void onFrame() override;
    void onDeactivate() override;

private:
    void shoot(engine::Vector3 aimPoint);
    NpcAgent* owner();
    engine::Ref<NpcAgent> owner_;
    engine::Ref<engine::AudioSource> sound_;
    int shotsLeft_ = 0;
    int shotsFired_ = 0;
    double nextShotTime_ = 0;
    double flashOffTime_ = -1;
};

// ---- Waypoint group -----------------------------------------------------------------
// An ordered list of waypoints that NPCs patrol. Empty in scene data: its children, in
// order.
class KitWaypointGroup : public engine::Component {
public:
    std::vector<engine::Ref<engine::Transform>> wayPoints;

    int count() const { return static_cast<int>(wayPoints.size()); }
    engine::Transform* at(int index) const;                // null out of range or destroyed
    int indexOf(const engine::Transform* waypoint) const;  // -1 when not in the list

protected:
    void onCreate() override;
};

// ---- NPC spawner --------------------------------------------------------------------
// Makes NPCs from a template, at most `maxActive` alive at a time, `spawnDelay` apart.
// Each NPC is set up before it first activates (spawned, originSpawner, huntPlayer,
// patrolGroup, walkOnPatrol off, standWatch off, firstWaypoint), then SpawnNPC starts
// and it runs to the player (hunting) or to its first waypoint.
class KitNpcSpawner : public engine::Component {
public:
    engine::Template NpcTemplate;
    int maxActive = 3;         // alive at once
    int totalToSpawn = 0;      // over the spawner's life; 0: no end
    float spawnDelay = 2;      // seconds between spawns
    float spawnRadius = 0;     // spread round the spawner, on the ground plane
    bool spawnOnStart = true;  // begins on its first frame
    bool huntPlayer = false;
    engine::Ref<KitWaypointGroup> patrolGroup;
    int firstWaypoint = 1;

    NpcAgent* SpawnOne();  // one NPC now; null when the template makes no NPC agent
    void StartSpawning();
    void StopSpawning();
    void Remove(NpcAgent& npc);  // one of its NPCs died
    int activeCount() const;
    int spawnedCount() const { return spawned_; }

protected:
    void onFirstFrame() override;
    void onFrame() override;
    void onDestroy() override;

private:
    std::vector<engine::Ref<NpcAgent>> active_;
    engine::Ref<engine::SceneObject> holder_;  // inactive parent NPCs are built under
    int spawned_ = 0;
    bool running_ = false;
    bool reportedBadTemplate_ = false;
    double nextSpawnTime_ = 0;
};

// ---- Move trigger --------------------------------------------------------------------
// A trigger collider's companion: an NPC that enters is sent to `destination` (a move
// order) and turns towards `lookTarget` on the way.
class KitMoveTrigger : public engine::Component {
public:
    engine::Ref<engine::Transform> destination;  // empty: this object
    engine::Ref<engine::Transform> lookTarget;   // empty: the destination
    bool runToPosition = true;
    int factionNum = 0;  // only NPCs of this faction; 0: any
    bool once = true;    // each NPC is sent once

    void Send(NpcAgent& npc);

protected:
    void onTriggerEnter(engine::Collider& other) override;

private:
    std::vector<engine::Ref<NpcAgent>> sent_;
};

// ---- Ragdoll on joints ------------------------------------------------------------------
// The kit's own ragdoll: rigid bodies on the character's bones, tied by joints. While
// the component is switched on the bodies are kinematic and follow the animation (the
// ragdoll is off); switching it off releases them. Colliders on its own object (the
// standing capsule) go off with the release.
class KitRagdoll : public engine::Component, public RagdollSwitch {
public:
    std::vector<engine::Ref<engine::Rigidbody>> bodyParts;  // empty: every body below it

    bool hasRagdoll() const override;
    void switchToRagdoll(const Damage& lastHit) override;
    bool limp() const { return limp_; }

protected:
    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;

private:
    void setKinematic(bool kinematic);
    bool limp_ = false;
};

}  // namespace fpskit
