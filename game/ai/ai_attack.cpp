// The attack: taunts, the chase, the turn towards the target and the shots.
#include <cmath>

#include "game/ai/ai.h"
#include "platform/animation.h"
#include "platform/navigation.h"

namespace game::ai {

// Runs one engagement from first contact to loss of the target. AttackTarget loops while
// StandWatch or Patrol waits for it, and its return hands control back to them. A pass checks the
// target, speaks through playLine, closes in, refreshes sight with CanSeeTarget, then either
// starts RotateTowards beside itself or waits for Shoot. The sequences share attackFinished,
// turning, attackTime and lastVisibleTargetPosition, so a change to when one of them is set
// affects movement and animation in the patrol code too.
void AI::playLine(const std::vector<engine::AudioClip>& lines, float volume) {
    engine::AudioSource* voice = vocalFx.get();
    if (!voice || lines.empty()) return;
    voice->volume = volume;
    voice->pitch = engine::random().range(0.94f, 1.0f);
    voice->spatialBlend = 1;
    voice->clip = lines[engine::random().range(0, static_cast<int>(lines.size()))];
    voice->play();
}

engine::Sequence AI::AttackTarget() {
    while (true) {
        state_ = "attack";
        // Holds the engagement back during the first second after the scene loads. The clock is
        // read after this wait, so the timers below start from the current time.
        if (engine::time().timeSinceSceneLoad() < 1) co_await engine::waitSeconds(1);
        float now = engine::time().time();

        // Give up on a target that is gone.
        if (!target || (TargetAIComponent && !TargetAIComponent->isRunning() && !huntPlayer) ||
            (!huntPlayer && targetDead())) {
            // Clearing the heard flags matters as much as clearing the target: look() returns true
            // on either flag alone and would send the caller straight back in here.
            TargetAIComponent = nullptr;
            target = nullptr;
            timeout = 0;
            heardPlayer = false;
            heardTarget = false;
            damaged = false;
            co_return;
        }

        // Taunts come after the engagement's alert line.
        if (now > lastTauntTime + tauntDelay && engine::random().value() < tauntChance &&
            (alertTaunt || alertSnds.empty()) && !tauntSnds.empty()) {
            // The chance is drawn on each pass once tauntDelay has run out, so at frame rate a
            // chance of 0.5 delays the taunt by a few frames, not by seconds.
            playLine(tauntSnds, tauntVol);
            lastTauntTime = now;
        }
        if (!alertTaunt && !alertSnds.empty()) {
            playLine(alertSnds, alertVol);
            // Counting the alert line as a taunt keeps the first real taunt at least tauntDelay
            // away, so the two do not cut each other off on the shared voice source.
            lastTauntTime = now;
            alertTaunt = true;
        }

        // Measured once, before any movement in this pass; the range checks below all use this
        // value.
        const float d = engine::Vector3::distance(transform().position(), target->position());

        if (huntPlayer) {
            InitializeAnim();
            target = playerTransform.get();
            speedAmt = runSpeed;
            TravelToPoint(playerPosition());
        } else {
            if (heardPlayer && (targetIsPlayer() || targetIsLeanObject())) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(target->position());
            }
            if (heardTarget && target) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(target->position());
            }
            if (d > attackRangeAmt) {
                // Leaves the heard flags alone. If one is still set at the caller's next look(),
                // AttackTarget is entered without a target and the give-up branch above clears it.
                target = nullptr;
                speedAmt = walkSpeed;
                co_return;
            }
        }

        if (engine::Transform* t = target.get()) {
            fpskit::PlayerStance* stance = playerStance();
            engine::Transform* leanObject = stance ? stance->leanObject() : nullptr;
            // The aim must be set before the turn and the facing test below, which both read it.
            // While pursuing a player who has a lean object, that object replaces the body as the
            // aim.
            lastVisibleTargetPosition =
                pursueTarget && leanObject ? leanObject->position() : aimPointOf(*t);
            CanSeeTarget();
        } else {
            targetVisible = false;
        }
        now = engine::time().time();

        if (targetVisible && target) {
            // Each sighting renews six seconds of memory: a target last seen at 10 s is chased
            // until 16 s, then dropped by the timeout test further down.
            timeout = now + 6;
            if (d > shootRange) {
                if (!huntPlayer) SearchTarget(target->position());
            } else {
                // A turn in progress is left to finish, because it follows the target by itself.
                // Restarting it each pass would also restart its two-second limit.
                if (!turning) {
                    stopSequence("RotateTowards");
                    startSequence(RotateTowards(lastVisibleTargetPosition, 20, 2, true),
                                  "RotateTowards");
                }
                speedAmt = 0;
                SetSpeed(0);
                if (engine::NavigationAgent* n = nav()) n->speed = 0;
            }
            InitializeAnim();
            // Restores the running speed for the next chase. The navigation agent has already been
            // given speed 0 above and keeps it until TravelToPoint passes speedAmt on.
            speedAmt = runSpeed;

            // Facing: the angle on the ground plane between the NPC's forward and the aim.
            const engine::Vector3 f = transform().forward();
            engine::Vector3 v = lastVisibleTargetPosition - eyePoint();
            v.y = 0;
            const float lengths = f.length() * v.length();
            // A target directly overhead leaves no ground direction, so it counts as faced. The
            // clamp stops rounding from pushing the cosine past 1, where acos gives NaN and the
            // angle test would fail. Example: forward (0, 0, 1) and aim offset (0.1, 0, 2) give
            // about 2.9 degrees, just inside the limit of 3.
            const float angle =
                lengths < 1e-15f
                    ? 0.0f
                    : std::acos(engine::clamp(engine::Vector3::dot(f, v) / lengths, -1.0f, 1.0f)) *
                          engine::kRadToDeg;

            if (d < shootRange && angle < shootAngle) {
                if (attackFinished) {
                    // Waiting here suspends the whole attack loop until the shot and its pause are
                    // over.
                    co_await startSequence(Shoot(), "Shoot");
                } else {
                    speedAmt = 0;
                    SetSpeed(0);
                    stopMoving();
                }
            }
        } else if (!huntPlayer && attackFinished) {
            // Hunters skip this branch and so do not lose interest by time. With timeout still 0,
            // a target that has not been seen is dropped at once.
            if (timeout <= now) {
                heardPlayer = false;
                heardTarget = false;
                alertTaunt = false;
                speedAmt = 0;
                SetSpeed(0);
                stopMoving();
                target = nullptr;
                co_return;
            }
            InitializeAnim();
            speedAmt = runSpeed;
            SetSpeed(runSpeed);
            if (target) SearchTarget(target->position());
        }

        if (animInit)
            co_await engine::nextFrame();
        else
            co_await engine::waitSeconds(0.3f);
    }
}

engine::Sequence AI::Shoot() {
    // Set first, because it makes TravelToPoint refuse to move and stops SetSpeed(0) from choosing
    // state 0 just before the attack state is set.
    attackFinished = false;
    speedAmt = 0;
    SetSpeed(0);
    stopMoving();
    setAnimState(3);
    if (engine::AnimationController* a = AnimatorComponent.get()) a->setTrigger("Attack");
    co_await engine::waitSeconds(delayShootTime);

    if (fpskit::KitNpcAttack* weapon = fireComponent.get()) weapon->Fire();
    if (cancelAttackTaunt)
        if (engine::AudioSource* voice = vocalFx.get()) voice->stop();
    attackTime = engine::time().time() + 2;
    // With the default values the shot lasts 0.35 s before firing and 0.35 to 1.1 s after it.
    // attackTime lies two seconds past the firing, so the patrol code stands still for a while
    // after this sequence ends.
    co_await engine::waitSeconds(delayShootTime +
                                 engine::random().range(shotDuration, shotDuration + 0.75f));

    attackFinished = true;
    // Set directly, since SetSpeed would hold back state 0 until attackTime has passed.
    setAnimState(0);
}

engine::Sequence AI::RotateTowards(engine::Vector3 position, float rotationSpeed, float turnTimer,
                                   bool attacking) {
    const float start = engine::time().time();
    SetSpeed(0);
    stopMoving();
    // Runs for the full turnTimer even when already aligned, so an attacking turn keeps following
    // a moving target.
    while (engine::time().time() < start + turnTimer && !cancelRotate) {
        turning = true;
        if (!pursueTarget) {
            if (attacking && target && (targetIsPlayer() || targetIsLiveNpc()))
                lastVisibleTargetPosition = aimPointOf(*target);
            else
                lastVisibleTargetPosition = position;
        }
        const engine::Vector3 pos = transform().position();
        const float dx = lastVisibleTargetPosition.x - pos.x;
        const float dz = lastVisibleTargetPosition.z - pos.z;
        if (dx == 0 || dz == 0) break;
        const engine::Quaternion wanted = engine::Quaternion::facing({dx, 0, dz});
        // Covers a share of the remaining angle each frame: speed 20 at a 0.02 s frame gives 0.4.
        // The turn is therefore fast at first and eases in.
        const engine::Quaternion turned = engine::Quaternion::slerp(
            transform().rotation(), wanted, rotationSpeed * engine::time().deltaTime());
        transform().setRotation(engine::Quaternion::fromEuler(0, turned.euler().y, 0));
        co_await engine::nextFrame();
    }
    // Stopping the sequence from outside skips these resets. AttackTarget and CommandNPC stop it
    // only while turning is false, so the flag does not stay stuck.
    turning = false;
    cancelRotate = false;
}

}  // namespace game::ai
