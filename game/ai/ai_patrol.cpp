// Standing watch and patrolling, the movement primitives, footsteps and the model yaw.
#include <cmath>

#include "game/ai/ai.h"
#include "platform/animation.h"
#include "platform/navigation.h"

namespace game::ai {

namespace {
// Holds the two idle loops of the NPC and the movement they rest on. StandWatch guards
// startPosition and Patrol walks the waypoint group; both look for targets first, wait for
// AttackTarget when there is one, and move afterwards. Movement goes through TravelToPoint to
// SetSpeed, which picks the animation state and sets stepInterval. PlayFootSteps and
// UpdateModelYaw run beside the loops and read stepInterval to tell moving from standing.
float distance(engine::Vector3 a, engine::Vector3 b) {
    return engine::Vector3::distance(a, b);
}
}  // namespace

// ---- Steps shared by both passes ---------------------------------------------------

void AI::updateDetectionRange() {
    const float now = engine::time().time();
    // For six seconds after attackedTime the range is six times as wide, 180 instead of 30 by
    // default, so an NPC can answer an attack from far outside its usual reach.
    attackRangeAmt = now < attackedTime + 6 ? attackRange * 6 : attackRange;
}

void AI::ignorePlayerCollisions() {
    // The early returns leave collisionState false, so the attempt repeats each pass until the
    // player's capsule is running. After that the work is done once for good.
    if (collisionState || !playerObj || !playerObj->isRunning()) return;
    fpskit::PlayerStance* stance = playerStance();
    engine::Collider* capsule = stance ? stance->capsuleCollider() : nullptr;
    if (!capsule || !capsule->isRunning()) return;
    engine::PhysicsWorld& physics = engine::physics();
    for (const auto& ref : colliders)
        if (engine::Collider* c = ref.get(); c && c->isRunning())
            physics.ignoreCollision(*c, *capsule);
    collisionState = true;
}

bool AI::look() {
    CanSeeTarget();
    // Hearing is enough to start an attack; the target need not be in sight. CanSeeTarget has to
    // run first, as targetVisible would otherwise be from an earlier pass.
    return (target && targetVisible) || heardPlayer || heardTarget;
}

void AI::stopInPass() {
    speedAmt = 0;
    stopMoving();
    SetSpeed(0);
    // Waits for attackTime so that standing still does not cut the attack animation short.
    if (attackFinished && attackTime < engine::time().time()) setAnimState(0);
}

void AI::followThePlayer() {
    const float now = engine::time().time();
    // Two thresholds stop the gait from flickering. With pickNextDestDist at 2.5 the NPC runs
    // beyond 5 units and changes to walking after two seconds without exceeding that; in between,
    // speedAmt stays as it was.
    if (distanceToPlayer() > 2 * pickNextDestDist) {
        speedAmt = runSpeed;
        lastRunTime = now;
    } else if (now > lastRunTime + 2) {
        speedAmt = walkSpeed;
    }
    TravelToPoint(playerPosition());
}

// ---- StandWatch ----------------------------------------------------------------------

engine::Sequence AI::StandWatch() {
    while (true) {
        state_ = "watch";
        if (huntPlayer) {
            // Hunting is set up by SpawnNPC, which is started without waiting. This loop must end
            // right after, or two loops would steer the same NPC.
            startSequence(SpawnNPC(), "SpawnNPC");
            co_return;
        }
        updateDetectionRange();
        ignorePlayerCollisions();
        if (look()) {
            state_ = "attack";
            co_await startSequence(AttackTarget(), "AttackTarget");
            state_ = "watch";
        } else if (fpskit::KitNpcRegistry* reg = registry.get()) {
            // The registry search runs in passes without contact. A target it finds is examined by
            // look() in the next pass.
            reg->FindClosestTarget(object(), *this, transform().position(), attackRangeAmt,
                                   factionNum);
        }

        // After a shot the NPC holds its place until attackTime, even if the attack is already
        // over.
        if (attackTime < engine::time().time()) {
            const engine::Vector3 pos = transform().position();
            bool done = false;
            if (!followPlayer || orderedMove) {
                // A move order takes precedence over following. Once an ordered follower has
                // arrived, neither this branch nor the follow branch applies, and it stands
                // through the last stopInPass.
                if (distance(pos, startPosition) > pickNextDestDist) {
                    speedAmt = orderedMove ? runSpeed : walkSpeed;
                    InitializeAnim();
                    TravelToPoint(startPosition);
                    done = true;
                } else if (!followPlayer) {
                    stopInPass();
                    done = true;
                }
            }
            if (!done && !orderedMove && distanceToPlayer() > pickNextDestDist) {
                InitializeAnim();
                followThePlayer();
                done = true;
            }
            if (!done) stopInPass();
        }
        if (animInit)
            co_await engine::nextFrame();
        else
            co_await engine::waitSeconds(0.3f);
    }
}

// ---- Patrol ----------------------------------------------------------------------------

engine::Sequence AI::Patrol() {
    while (true) {
        state_ = "patrol";
        if (huntPlayer) {
            startSequence(SpawnNPC(), "SpawnNPC");
            co_return;
        }
        engine::Transform* waypoint = curWayPoint.get();
        fpskit::KitWaypointGroup* group = patrolGroup.get();
        if (!waypoint || !group) {
            startSequence(StandWatch(), "StandWatch");
            co_return;
        }
        const engine::Vector3 w = waypoint->position();
        const int n = group->indexOf(waypoint);
        const float a = distance(transform().position(), w);

        // At the last waypoint of a single round, startPosition becomes that waypoint, so
        // StandWatch guards the end of the route and does not walk back to the start. While still
        // on the way there, the pass goes on to the movement below.
        if (patrolOnce && n == group->count() - 1) {
            if (a < pickNextDestDist) {
                speedAmt = 0;
                startPosition = w;
                startSequence(StandWatch(), "StandWatch");
                co_return;
            }
        } else if (a < pickNextDestDist) {
            // A lone waypoint has no neighbour: PickNextWaypoint would ask for index -1.
            if (group->count() == 1) {
                speedAmt = 0;
                startPosition = w;
                startSequence(StandWatch(), "StandWatch");
                co_return;
            }
            // The copy in w stays the old waypoint, so this pass still heads there and the new
            // goal takes effect in the next one.
            curWayPoint = PickNextWaypoint(waypoint, n);
            if (spawned && distance(transform().position(), w) < pickNextDestDist)
                walkOnPatrol = true;
        }

        updateDetectionRange();
        ignorePlayerCollisions();
        bool move = true;
        if (look()) {
            state_ = "attack";
            co_await startSequence(AttackTarget(), "AttackTarget");
            state_ = "patrol";
            // The positions read above are stale after an attack, so this pass does not move and
            // the next one starts afresh.
            move = false;
        } else {
            if (fpskit::KitNpcRegistry* reg = registry.get())
                reg->FindClosestTarget(object(), *this, transform().position(), attackRangeAmt,
                                       factionNum);
            if (attackTime >= engine::time().time()) move = false;
        }

        if (move) {
            if (!orderedMove && followPlayer) {
                if (distanceToPlayer() > pickNextDestDist)
                    followThePlayer();
                else
                    stopInPass();
            } else if (!orderedMove || followPlayer) {
                speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
                TravelToPoint(w);
            } else if (distance(transform().position(), startPosition) > pickNextDestDist) {
                speedAmt = runSpeed;
                TravelToPoint(startPosition);
            } else {
                stopInPass();
                startSequence(StandWatch(), "StandWatch");
                co_return;
            }
        }
        co_await engine::waitSeconds(0.3f);
    }
}

// Walks the group back and forth: three waypoints give 0, 1, 2, 1, 0, 1. countBackwards holds the
// direction between calls and flips at either end. The group needs at least two waypoints.
engine::Transform* AI::PickNextWaypoint(engine::Transform*, int n) {
    fpskit::KitWaypointGroup* group = patrolGroup.get();
    if (!group) return nullptr;
    if (countBackwards) {
        if (n != 0) return group->at(n - 1);
        countBackwards = false;
        return group->at(1);
    }
    if (n < group->count() - 1) return group->at(n + 1);
    countBackwards = true;
    return group->at(n - 1);
}

// ---- Movement ----------------------------------------------------------------------------

void AI::TravelToPoint(engine::Vector3 position) {
    // Nobody walks during a shot; Shoot clears and sets this flag.
    if (!attackFinished) return;
    engine::NavigationAgent* n = nav();
    if (!n || !n->isOnNavMesh()) return;
    // The same goal again keeps the path the crowd has: no new request every pass.
    if ((!n->hasPath() && !n->pathPending()) ||
        (n->destination() - position).lengthSquared() > 0.01f)
        n->setDestination(position);
    // Undoes stopMoving, which leaves the path in place, so a repeated goal resumes without a new
    // request. The goal counts as the same within 0.1 units, since the test compares squares.
    n->isStopped = false;
    n->speed = speedAmt;
    // Must follow setDestination: SetSpeed treats an agent without a path as standing, whatever
    // the speed.
    SetSpeed(speedAmt);
}

void AI::SetSpeed(float speed) {
    engine::NavigationAgent* n = nav();
    // A path still being worked out counts: the agent sets off with the next frame.
    const bool path = n && (n->hasPath() || n->pathPending());
    // Walking speed itself counts as walking. With walkSpeed 1, a speed of 1 gives state 1 and a
    // speed of 6 gives state 2.
    if (speed > walkSpeed && path) {
        setAnimState(2);
        stepInterval = runStepTime;
    } else if (speed > 0 && path) {
        setAnimState(1);
        stepInterval = walkStepTime;
    } else {
        if (attackFinished && attackTime < engine::time().time()) setAnimState(0);
        // A negative interval is the standing signal for the footstep and yaw sequences.
        stepInterval = -1;
    }
}

// ---- Background sequences ------------------------------------------------------------------

engine::Sequence AI::PlayFootSteps() {
    while (true) {
        engine::AudioSource* source = footstepsFx.get();
        if (!footSteps.empty() && stepInterval > 0 && source) {
            source->pitch = 1;
            source->volume = footStepVol;
            const int i = engine::random().range(0, static_cast<int>(footSteps.size()));
            source->playOneShot(footSteps[i]);
        }
        // While standing it checks every frame, so the first step sounds as soon as movement
        // begins. A stop is noticed when the current interval has run out.
        if (stepInterval > 0)
            co_await engine::waitSeconds(stepInterval);
        else
            co_await engine::nextFrame();
    }
}

engine::Sequence AI::UpdateModelYaw() {
    while (true) {
        const float wanted = stepInterval > 0 ? movingYaw : idleYaw;
        const float step = 180 * engine::time().deltaTime();
        const float diff = wanted - yawAmt;
        // Turns at 180 degrees per second, or 3.6 in a 0.02 s frame. Taking the wanted value once
        // it is within one step prevents swinging around it.
        yawAmt = std::fabs(diff) <= step ? wanted : yawAmt + (diff > 0 ? step : -step);
        if (engine::Transform* model = objectWithAnims.get())
            model->setLocalRotation(engine::Quaternion::fromEuler(0, yawAmt, 0));
        co_await engine::nextFrame();
    }
}

}  // namespace game::ai
