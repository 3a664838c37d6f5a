// Start-up, spawning and the shared helpers of the agent. Perception, watch and patrol,
// attack and commands follow in their own files.
#include "game/ai/ai.h"

#include "game/ai/player_lookup.h"
#include "platform/animation.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace game::ai {

// ---- Lifecycle ---------------------------------------------------------------------

void AI::onCreate() {
    hits.reserve(32);  // the sight ray's hits; grows once at most
}

// Runs at each activation, so it resets what an earlier one may have left behind. The links, sound
// sources and animator are set up before SpawnNPC starts, because the behaviours it launches build
// on them.
void AI::onActivate() {
    engine::Transform& self = transform();
    myTransform = &self;
    upVec = engine::Vector3::up();
    startPosition = self.position();
    timeout = 0;
    attackedTime = -16;
    // A sequence stopped with the last deactivation leaves no attack or turn behind.
    attackFinished = true;
    turning = false;
    if (jokeFx) jokePlaying = -2 * jokeFx.length();
    collisionState = false;

    // The two sources once per object: activating again reuses them.
    if (!sourcesMade_) {
        auto make = [&](float volume) {
            engine::AudioSource& s = object().add<engine::AudioSource>();
            s.spatialBlend = 1;
            s.volume = volume;
            s.pitch = 1;
            s.dopplerLevel = 0;
            s.bypassEffects = true;
            s.bypassListenerEffects = true;
            s.bypassReverbZones = true;
            // With the linear roll-off, sounds fade out towards this distance, which keeps
            // footsteps and voice local.
            s.maxDistance = 10;
            s.rollOff = engine::RollOff::Linear;
            s.playOnActivate = false;
            return &s;
        };
        footstepsFx = make(footStepVol);
        vocalFx = make(vocalVol);
        sourcesMade_ = true;
    }

    searchMask = engine::LayerMask{kSearchLayers};
    // Without a separate model the NPC itself is the animated object; SpawnNPC compares the two to
    // decide whether UpdateModelYaw is needed.
    if (!objectWithAnims) objectWithAnims = &self;
    engine::SceneObject& animated = objectWithAnims->object();
    AnimatorComponent = animated.get<engine::AnimationController>();
    // The controller may sit below the model's root. Finding none is allowed, as setAnimState
    // checks for it.
    if (!AnimatorComponent)
        AnimatorComponent = animated.getInChildren<engine::AnimationController>(true);

    findPlayer();
    fireComponent = get<fpskit::KitNpcAttack>();
    damageReceiver = get<fpskit::KitDamageReceiver>();
    // Emptied first, or a second activation would list each collider twice.
    colliders.clear();
    for (engine::Collider* c : getAllInChildren<engine::Collider>(true)) colliders.push_back(c);
    // Copied before SpawnNPC starts, because its hunting branch overwrites attackRange with 2048.
    attackRangeAmt = attackRange;
    setAnimState(0);

    if (!spawned) {
        // Clears sequences left from before, so that a single SpawnNPC is running.
        stopAllSequences();
        startSequence(SpawnNPC(), "SpawnNPC");
    }
}

void AI::onFirstFrame() {
    legCounter = 0;
    engine::World& world = object().world();
    NPCMgrObj = world.find(fpskit::KitNpcRegistry::kObjectName);
    // The registry object or its component may be absent; the NPC then carries on unregistered.
    registry = NPCMgrObj ? NPCMgrObj->get<fpskit::KitNpcRegistry>() : nullptr;
    findPlayer();
    agent = get<engine::NavigationAgent>();
    // The spawn chance: an NPC that loses the draw never enters the registry.
    const float r = engine::random().value();
    // With a chance of 0.3, a draw of 0.45 removes the NPC and one of 0.2 keeps it. The return
    // keeps an object being destroyed from reaching Register.
    if (r > randomSpawnChance) {
        world.destroy(object());
        return;
    }
    if (fpskit::KitNpcRegistry* reg = registry.get()) reg->Register(*this);
}

// Takes all the links from one lookup, so they describe the same player. Without a player
// playerTransform is null, which playerPosition and distanceToPlayer allow for.
void AI::findPlayer() {
    const PlayerLinks links = game::ai::findPlayer(object().world());
    playerObj = links.playerObj;
    playerTransform = links.playerObj ? &links.playerObj->transform() : nullptr;
    FPSWalker = links.walker;
    weaponManager = links.weaponManager;
}

// ---- Spawning ----------------------------------------------------------------------

engine::Sequence AI::SpawnNPC() {
    // The sequence waits for navigation to be ready, then settles into one of three behaviours:
    // hunting the player, patrolling a waypoint group or standing watch. state_ names the stage in
    // text, which onDebugDraw shows above the NPC.
    state_ = "spawning";
    co_await engine::waitSeconds(0.1f);
    agent = get<engine::NavigationAgent>();
    engine::NavigationAgent* nav = agent.get();
    if (nav) {
        nav->setEnabled(false);
        nav->setEnabled(true);
        nav->speed = runSpeed;
        nav->acceleration = 60;
    }
    if (!nav || !nav->isOnNavMesh()) {
        co_await engine::nextFrame();
        // Read again through the handle, since the agent may have gone during the wait; a raw
        // pointer taken before a co_await cannot be relied on after it.
        nav = agent.get();
        if (!nav || !nav->isOnNavMesh()) {
            engine::logError("\"" + object().name() +
                             "\" cannot find the navigation mesh: build the scene's navigation "
                             "mesh, or place the NPC closer to it");
            // The run ends here without starting footsteps, watch, patrol or attack.
            state_ = "inert";
            co_return;
        }
    }

    spawnTime = engine::time().time();
    // SpawnNPC runs again when a watching NPC is told to hunt: one of each stays.
    stopSequence("PlayFootSteps");
    startSequence(PlayFootSteps(), "PlayFootSteps");
    // A model on its own transform is turned apart from the body; where both are the same
    // transform there is nothing extra to turn.
    if (objectWithAnims.get() != &transform()) {
        stopSequence("UpdateModelYaw");
        startSequence(UpdateModelYaw(), "UpdateModelYaw");
    }

    if (huntPlayer) {
        factionNum = 2;
        target = playerTransform.get();
        // Must be set before aimPointOf is called below, which adds this height.
        targetEyeHeight = fpskit::playerAimHeight(playerStance());
        attackRange = 2048;
        // Gives the hunt a position to work from before the player has been seen.
        if (engine::Transform* t = target.get()) lastVisibleTargetPosition = aimPointOf(*t);
        startSequence(AttackTarget(), "AttackTarget");
        speedAmt = runSpeed;
        // Tested because playerPosition falls back to the NPC's own position, which would be no
        // journey at all.
        if (playerTransform) TravelToPoint(playerPosition());
        co_return;
    }

    engine::logInfo("hUNT pLAYER");
    fpskit::KitWaypointGroup* group = patrolGroup.get();
    // firstWaypoint is reduced by one, so 1 asks the group for entry 0. standWatch overrides the
    // group, and without a first point the NPC stands watch.
    engine::Transform* first = group && !standWatch ? group->at(firstWaypoint - 1) : nullptr;
    if (first) {
        curWayPoint = first;
        speedAmt = runSpeed;
        // The first waypoint replaces the place of activation as the start position.
        startPosition = first->position();
        TravelToPoint(first->position());
        startSequence(Patrol(), "Patrol");
    } else {
        TravelToPoint(startPosition);
        startSequence(StandWatch(), "StandWatch");
    }
}

// animInit is a pulse: the first call raises it together with animInitialized, the second lowers
// it, and later calls leave it low because animInitialized stays true.
void AI::InitializeAnim() {
    if (animInit || animInitialized) {
        animInit = false;
    } else {
        animInit = true;
        animInitialized = true;
    }
}

// The current target was chosen under the old faction, so it is dropped along with it.
void AI::ChangeFaction(int factionChange) {
    target = nullptr;
    factionNum = factionChange;
}

// ---- Shared helpers ------------------------------------------------------------------

engine::NavigationAgent* AI::nav() const {
    return agent.get();
}

// Does nothing without a controller, so callers need no check of their own.
void AI::setAnimState(int value) {
    if (engine::AnimationController* a = AnimatorComponent.get()) a->setInt("AnimState", value);
}

// Raises the stop flag and leaves the agent's destination as it was.
void AI::stopMoving() {
    if (engine::NavigationAgent* n = nav()) n->isStopped = true;
}

// The height follows the target's own up axis: for an upright target at (2, 0, 5) and a
// targetEyeHeight of 1.6 the point is (2, 1.6, 5). targetEyeHeight must already belong to this
// target.
engine::Vector3 AI::aimPointOf(const engine::Transform& t) const {
    return t.position() + t.up() * targetEyeHeight;
}

// Without a player this is the NPC's own position, which would measure as a distance of zero;
// range checks should use distanceToPlayer.
engine::Vector3 AI::playerPosition() const {
    engine::Transform* p = playerTransform.get();
    return p ? p->position() : transform().position();
}

// Infinity for a missing player makes a test for being close enough fail, where zero would pass
// it. playerObj is the second source when playerTransform is not set.
float AI::distanceToPlayer() const {
    engine::Transform* p = playerTransform.get();
    if (!p && playerObj) p = &playerObj->transform();
    return p ? engine::Vector3::distance(transform().position(), p->position()) : engine::kInfinity;
}

// ---- Debug view ------------------------------------------------------------------------

void AI::onDebugDraw() {
    using engine::Color;
    const engine::Vector3 pos = transform().position();
    const engine::Vector3 eye = pos + transform().up() * eyeHeight;
    engine::debugSphere(pos, 0.2f, Color{1, 0.92f, 0.016f, 1});
    engine::debugSphere(pos + engine::Vector3::up() * eyeHeight, 0.2f, Color{1, 0, 0, 1});
    engine::CastHit hit;
    // The length test avoids a cast between points that coincide: 1e-8 is a squared length, so the
    // limit is 0.0001 units. The result only picks the colour drawn.
    const bool blocked = (lastVisibleTargetPosition - eye).lengthSquared() > 1e-8f &&
                         engine::physics().castLine(eye, lastVisibleTargetPosition, hit);
    const Color sight = blocked ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1};
    if (target) {
        engine::debugLine(eye, lastVisibleTargetPosition, sight);
        engine::debugSphere(lastVisibleTargetPosition, 0.2f, sight);
        engine::debugLine(eye, target->position() + transform().up() * targetEyeHeight,
                          Color{1, 0.92f, 0.016f, 1});
    }
    engine::debugSphere(eye + transform().forward() * 0.6f, 0.2f, Color{0, 1, 0, 1});
    // Refreshes the shared handle that nav() reads further down; without an agent, 0.4 stands in
    // for the radius.
    agent = get<engine::NavigationAgent>();
    const float r = agent ? agent->radius : 0.4f;
    engine::debugSphere(eye - transform().right() * r, 0.2f, Color{0, 0, 1, 1});
    engine::debugSphere(eye + transform().right() * r, 0.2f, Color{0, 0, 1, 1});
    engine::debugCircle(pos, listenRange, Color{0.3f, 0.6f, 1, 0.25f});
    if (engine::NavigationAgent* n = nav(); n && n->hasPath() && !n->isStopped)
        engine::debugLine(pos, n->destination(), Color{0.8f, 0.4f, 1, 1});
    engine::debugText(pos + engine::Vector3::up() * (eyeHeight + 0.5f), state_,
                      targetVisible ? Color{1, 0.3f, 0.3f, 1} : Color::white());
}

// The three registrations form a chain: AIMovementData extends NpcAgent, AIVoiceData extends that,
// and AI comes last, so each level lists just the members it adds.
ENGINE_COMPONENT(AIMovementData, (fpskit::NpcAgent),
                 (NPCMgrObj, weaponObj, playerWeapon, targetDamageReceiver, colliders,
                  collisionState, AnimationComponent, AnimatorComponent, animSpeed,
                  recycleNpcObjOnDeath, objectWithAnims, randomSpawnChance, runSpeed, walkSpeed,
                  walkAnimSpeed, runAnimSpeed, speedAmt, lastRunTime, idleYaw, movingYaw, yawAmt,
                  myTransform, upVec, patrolOnce, curWayPoint, followOnUse, playerFollow, animInit,
                  animInitialized, commandedTime, talkedTime, countBackwards, pickNextDestDist,
                  startPosition, spawnTime))

ENGINE_COMPONENT(AIVoiceData, (AIMovementData),
                 (vocalVol, stayFx1, stayFx2, followFx1, followFx2, jokeFx, jokeFx2, jokeActivate,
                  jokePlaying, jokeCount, tauntSnds, cancelAttackTaunt, lastTauntTime, tauntDelay,
                  tauntChance, tauntVol, alertSnds, alertVol, alertTaunt, footstepsFx, footSteps,
                  footStepVol, walkStepTime, runStepTime, stepInterval, stepTime, shootRange,
                  attackRange, listenRange, shotDuration, shootAnimSpeed, attackRangeAmt,
                  delayShootTime, randShotDelay, drawDebugGizmos))

ENGINE_COMPONENT(AI, (AIVoiceData),
                 (targetVisible, lastVisibleTime, targetPos, targetRadius, attackTime,
                  attackFinished, turning, followed, targetDistance, targetDirection, sightBlocked,
                  pursueTarget, timeout, heardTarget, damagedState, lastDamageTime, searchMask,
                  legCounter, ChangeFaction, StandWatch, Patrol, CanSeeTarget, AttackTarget, Shoot,
                  InitializeAnim))

}  // namespace game::ai
