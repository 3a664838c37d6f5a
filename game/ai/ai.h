// The agent that drives every non-player character: start-up and spawning, target
// perception, watch and patrol, attack and the player's commands, all as timed
// sequences on the navigation agent, the animation controller ("AnimState", "Attack")
// and two audio sources of its own (footsteps and voice).
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/fpskit.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace engine {
class AnimationController;
class ClipPlayer;
}  // namespace engine

namespace game::ai {

// The agent's fields are laid out over three classes only because one registration
// takes at most 52 members; scene data sees them all on `AI`.
class AIMovementData : public fpskit::NpcAgent {
public:
    // Links (run time). The shared ones (playerObj, FPSWalker, registry, agent ...) are
    // the kit's, on NpcAgent.
    engine::Ref<engine::SceneObject> NPCMgrObj;
    engine::Ref<engine::SceneObject> weaponObj;  // not set or read by the agent
    engine::Ref<engine::Component> playerWeapon;
    engine::Ref<fpskit::KitDamageReceiver> targetDamageReceiver;  // not set or read
    std::vector<engine::Ref<engine::Collider>> colliders;
    bool collisionState = false;
    engine::Ref<engine::ClipPlayer> AnimationComponent;  // not set or read
    engine::Ref<engine::AnimationController> AnimatorComponent;
    float animSpeed = 1;                // not set or read
    bool recycleNpcObjOnDeath = false;  // not set or read

    // Animation and movement.
    engine::Ref<engine::Transform> objectWithAnims;
    float randomSpawnChance = 1;
    float runSpeed = 6;
    float walkSpeed = 1;
    float walkAnimSpeed = 1;  // not read
    float runAnimSpeed = 1;   // not read
    float speedAmt = 1;
    float lastRunTime = 0;
    float idleYaw = 0;
    float movingYaw = 0;
    float yawAmt = 0;

    // Alignment.
    engine::Ref<engine::Transform> myTransform;
    engine::Vector3 upVec = engine::Vector3::up();

    // Patrol and following.
    bool patrolOnce = false;
    engine::Ref<engine::Transform> curWayPoint;
    bool followOnUse = false;
    bool playerFollow = false;  // not read
    bool animInit = false;
    bool animInitialized = false;
    float commandedTime = 0;
    float talkedTime = 0;
    bool countBackwards = false;
    float pickNextDestDist = 2.5f;
    engine::Vector3 startPosition;
    float spawnTime = 0;
};

class AIVoiceData : public AIMovementData {
public:
    // Voice and footsteps.
    float vocalVol = 0.7f;
    engine::AudioClip stayFx1, stayFx2;
    engine::AudioClip followFx1, followFx2;
    engine::AudioClip jokeFx, jokeFx2;
    int jokeActivate = 33;
    float jokePlaying = 0;
    int jokeCount = 0;
    std::vector<engine::AudioClip> tauntSnds;
    bool cancelAttackTaunt = false;
    float lastTauntTime = 0;
    float tauntDelay = 2;
    float tauntChance = 0.5f;
    float tauntVol = 0.7f;
    std::vector<engine::AudioClip> alertSnds;
    float alertVol = 0.7f;
    bool alertTaunt = false;
    engine::Ref<engine::AudioSource> footstepsFx;
    std::vector<engine::AudioClip> footSteps;
    float footStepVol = 0.5f;
    float walkStepTime = 1;
    float runStepTime = 1;
    float stepInterval = 0;
    float stepTime = 0;  // not used

    // Combat.
    float shootRange = 15;
    float attackRange = 30;
    float listenRange = 30;
    float shotDuration = 0;
    float shootAnimSpeed = 1;  // not read
    float attackRangeAmt = 30;
    static constexpr float shootAngle = 3;  // fixed
    float delayShootTime = 0.35f;
    float randShotDelay = 0.75f;  // not read: the random part of the pause is 0.75
    bool drawDebugGizmos = false;
};

class AI : public AIVoiceData {
public:
    // Target state.
    bool targetVisible = false;
    float lastVisibleTime = 0;  // not set or read
    engine::Vector3 targetPos;
    float targetRadius = 0;  // not set or read
    float attackTime = -16;
    bool attackFinished = true;
    bool turning = false;
    bool followed = false;  // not set or read
    float targetDistance = 0;
    engine::Vector3 targetDirection;
    std::vector<engine::CastHit> hits;  // of the last sight ray; reused
    bool sightBlocked = false;
    bool pursueTarget = false;
    float timeout = 0;
    bool heardTarget = false;
    bool damagedState = false;  // not set or read
    float lastDamageTime = 0;   // not set or read
    engine::LayerMask searchMask = engine::LayerMask::nothing();
    engine::CastHit attackHit;
    int legCounter = 0;

    static constexpr std::uint32_t kSearchLayers = 1059841u;  // layers 0, 10, 11, 13, 20

    // Operations others call.
    engine::Sequence SpawnNPC() override;
    engine::Sequence RotateTowards(engine::Vector3 position, float rotationSpeed, float turnTimer,
                                   bool attacking) override;
    void CommandNPC() override;
    void GoToPosition(engine::Vector3 position, bool runToPos) override;
    void ChangeFaction(int factionChange);

    // The agent's own.
    void InitializeAnim();
    engine::Sequence StandWatch();
    engine::Sequence Patrol();
    void CanSeeTarget();
    void SearchTarget(engine::Vector3 position);
    engine::Sequence AttackTarget();
    engine::Sequence Shoot();
    engine::Sequence UpdateModelYaw();
    engine::Sequence PlayFootSteps();
    void TravelToPoint(engine::Vector3 position);
    void SetSpeed(float speed);
    engine::Transform* PickNextWaypoint(engine::Transform* currentWaypoint, int curWaypointNumber);

    // What the agent is doing, for the debug view and tests: "spawning", "watch",
    // "patrol", "attack", "inert" (no navigation mesh), or "" before it spawned.
    const char* state() const { return state_; }
    float eyeToTargetDistance() const { return targetDistance; }

protected:
    void onCreate() override;
    void onActivate() override;
    void onFirstFrame() override;
    void onDebugDraw() override;

private:
    void findPlayer();
    void setAnimState(int value);
    void stopMoving();  // the navigation agent keeps its path but stands
    void updateDetectionRange();
    void ignorePlayerCollisions();
    bool look();  // CanSeeTarget; true when the pass hands over to the attack
    void stopInPass();
    void followThePlayer();
    void playVoice(const engine::AudioClip& clip);
    void playLine(const std::vector<engine::AudioClip>& lines, float volume);
    bool voiceFree() const;  // the joke line is not playing
    bool targetDead() const;
    engine::Vector3 aimPointOf(const engine::Transform& t) const;
    float distanceToPlayer() const;
    engine::Vector3 playerPosition() const;
    engine::NavigationAgent* nav() const;
    const char* state_ = "";
    bool sourcesMade_ = false;
};

}  // namespace game::ai
