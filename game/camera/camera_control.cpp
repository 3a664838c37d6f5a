/*
 * Places the player's view each frame, either at the head in first person or on a zooming orbit in
 * third person. Each running frame settles which view applies, from the toggle key and from
 * weapons that aim in first person, then computes the follow point camPos, and then lets one of
 * the two view methods place the pivot and camera from it. The flag tpState records which view ran
 * last, so each view does its takeover work once, on its first frame. The landing dip is stepped
 * apart from this, even while the view itself is held back. The links between components are
 * resolved on the first frame and checked before each use of the rig.
 */
#include "game/camera/camera_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/animation.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace game::camera {

namespace {
// Multiplied by the frame time, so the window depends on the frame rate: 30 frames of 1/60 s last
// 0.5 s, and of 1/30 s a full second.
constexpr float kTogglePressWindow = 30;  // frame times within which a press is short
constexpr float kOrbitHoldTime = 0.2f;    // a press held longer orbits the camera
constexpr float kNoLagTime = 0.75f;       // after movingTime: no follow lag, no dip

float yawOf(const engine::Transform& t) {
    return t.euler().y;
}
}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------------

void CameraControl::onFirstFrame() {
    myTransform = &transform();
    engine::SceneObject* mainCamera = object().world().mainCameraObject();
    mainCameraTransform = mainCamera ? &mainCamera->transform() : &transform();
    engine::SceneObject* player = playerObj.get();
    if (!player) {
        engine::logError("CameraControl on \"" + object().name() +
                         "\": playerObj is not set, so the view is left alone");
        // Keeps linked() from logging a second error for the same cause.
        reportedMissing_ = true;
    } else {
        playerObjTransform = &player->transform();
        kitPlayer = player->get<fpskit::KitPlayer>();
        // A rig without a kit player keeps the weapons root the scene gave it.
        if (kitPlayer && kitPlayer->weaponObj) weaponObj = kitPlayer->weaponObj.get();
        // The look and the view animation sit on the parent pivot, not on the player. With no
        // parent both stay null, and linked() then names the missing pivot.
        if (engine::Transform* pivot = transform().parent()) {
            MouseLookComponent = pivot->object().get<fpskit::KitLook>();
            viewAnimations = pivot->object().get<fpskit::KitViewAnimation>();
        }
        if (engine::SceneObject* weapons = weaponObj.get()) {
            weaponSway = weapons->get<fpskit::KitSway>();
            weaponManager = weapons->get<fpskit::KitWeaponManager>();
        }
        FPSWalkerComponent = player->get<fpskit::KitWalker>();
        sightsComponent = player->get<fpskit::KitIronSights>();
        InputComponent = player->get<fpskit::KitInput>();
        if (auto* recentre = player->get<fpskit::KitWorldRecentre>()) recentreComponent = recentre;
    }
    AnimatorComponent = get<engine::AnimationController>();
    // offsetAmt is the working copy that the view switch eases away and back; offset keeps the
    // resting value it returns to.
    offsetAmt = offset;
    currentDistance = 0;
    zoomDistance = 0;
}

void CameraControl::onFrame() {
    const engine::Time& time = engine::time();
    const float now = time.time();
    const float dt = time.deltaTime();
    const float sdt = time.smoothedDeltaTime();
    // The views need a time scale above zero, since the orbit's turn rate is divided by it. A
    // paused frame therefore leaves pivot and camera where they were.
    const bool running = time.timeScale() > 0 && dt > 0 && sdt > 0 && now > 0;
    if (running && linked()) {
        const bool aiming = kitPlayer->zoomed;
        currentWeapon = weaponManager ? weaponManager->CurrentWeaponBehavior() : nullptr;
        if (allowThirdPerson) pressAndHold(now, dt, aiming);
        // Comes after the key handling and before the flag is copied to the kit, because it can
        // still change thirdPersonActive for this frame.
        scopeSuspension(now, aiming);
        // The kit shows the body and hides the first-person weapon model by this flag.
        kitPlayer->thirdPerson = thirdPersonActive;
        if (engine::AnimationController* a = AnimatorComponent.get()) {
            engine::StateInfo state = a->currentState();
            // Once the clip is practically over its angles are cleared; otherwise firstPersonView
            // would go on adding the last ones every frame.
            if (state.valid() && state.normalizedTime > 0.99f) CameraAnglesAnim = {};
        }
        follow(now, dt, sdt, aiming);
        if (thirdPersonActive)
            thirdPersonView(now, dt, sdt, aiming);
        else
            firstPersonView(now, dt);
    }
    landingDip(now, dt);
}

// ---- Operations ----------------------------------------------------------------------------

float CameraControl::ClampAngle(float angle, float min, float max) {
    // The remainder keeps its sign: 370 becomes 10 and -370 becomes -10. With limits of -360 and
    // 360 the call therefore only wraps and never clamps.
    const float a = std::fmod(angle, 360.0f);
    if (a < min) return min;
    if (a > max) return max;
    return a;
}

// Returns a correction to the zoom, not a distance: 0 when the line is clear. With zoomDistance 4,
// a hit at 2.5 and a padding of 0.1 the result is -1.4, which thirdPersonView eases and adds to
// the smoothed distance.
float CameraControl::AdjustLineOfSight(engine::Vector3 target, engine::Vector3 dir) {
    if (!(zoomDistance > 0) || dir.lengthSquared() < 1e-8f) return 0;
    engine::CastHit h;
    if (!engine::physics().castSphere(engine::Ray(target, dir), sphereSizeTpCol, h, zoomDistance,
                                      clipMask, engine::TriggerHits::Ignore) ||
        !blocks(h))
        return 0;
    return h.distance - zoomDistance + rayTestPadding;
}

// Asks the player object itself when weaponObj is unset, so it does not depend on the links made
// on the first frame.
engine::SceneObject* CameraControl::weaponsRoot() const {
    if (engine::SceneObject* w = weaponObj.get()) return w;
    engine::SceneObject* player = playerObj.get();
    auto* kit = player ? player->get<fpskit::KitPlayer>() : nullptr;
    return kit ? kit->weaponObj.get() : nullptr;
}

// ---- Frame step ----------------------------------------------------------------------------

bool CameraControl::linked() {
    // These links are dereferenced without a further test by the steps that follow. The weapon
    // manager, sway, view animation and recentre links are optional and are tested where they are
    // used.
    if (playerObjTransform && kitPlayer && FPSWalkerComponent && MouseLookComponent &&
        InputComponent && sightsComponent && transform().parent())
        return true;
    // The error is logged once, while the false result repeats each frame and keeps the view
    // untouched.
    if (!reportedMissing_) {
        reportedMissing_ = true;
        std::string missing;
        auto need = [&](bool present, const char* what) {
            if (present) return;
            if (!missing.empty()) missing += ", ";
            missing += what;
        };
        need(bool(kitPlayer), "a KitPlayer on playerObj");
        need(bool(FPSWalkerComponent), "a KitWalker on playerObj");
        need(bool(InputComponent), "a KitInput on playerObj");
        need(bool(sightsComponent), "a KitIronSights on playerObj");
        need(transform().parent() != nullptr, "a parent pivot");
        need(bool(MouseLookComponent), "a KitLook on the pivot");
        engine::logError("CameraControl on \"" + object().name() + "\": the rig lacks " + missing +
                         ", so the view is left alone");
    }
    return false;
}

void CameraControl::pressAndHold(float now, float dt, bool aiming) {
    const fpskit::KitInput& in = *InputComponent;
    if (in.cameraTogglePressed) {
        tpPressTime = now;
        // tpPressState means that the press is used up. Clearing it here lets the coming release
        // count as a short press.
        tpPressState = false;
        // A press in first person switches at once; its release does not switch back.
        if (!thirdPersonActive) {
            thirdPersonActive = true;
            tpPressState = true;
        }
    }
    if (in.cameraToggleHeld) {
        if (now > tpPressTime + kOrbitHoldTime && !aiming) {
            rotating = true;
            // A hold that orbits is used up: its release keeps third person.
            tpPressState = true;
        }
        // While the key is down nothing below may run, as that part handles the release.
        return;
    }
    // With frames of 0.016 s the window is 0.48 s. A press at 10.0 released at 10.1 in third
    // person starts the zoom into first person; one held to 10.3 without aiming was used up by the
    // orbit just after 10.2, so its release changes nothing.
    if (now < tpPressTime + kTogglePressWindow * dt && !tpPressState) {
        if (!thirdPersonActive)
            thirdPersonActive = true;
        else if (allowFirstPerson && !tpSwitching)
            tpSwitching = true;
    }
    rotating = false;
    // The mark survives the release only if the player was moving in the orbit's last frame.
    // thirdPersonView then takes the heading from the pivot when it returns to aim mode.
    if (idleRotating) rotated = false;
    // This part runs on each frame with the key up, so the press has to be used up for the release
    // to act just once.
    tpPressState = true;
}

void CameraControl::scopeSuspension(float now, bool aiming) {
    fpskit::KitWeapon* w = currentWeapon.get();
    // Switching to a weapon without this kind of aim drops the suspension but does not bring third
    // person back.
    if (!w || !w->firstPersonAim) {
        tpScopeState = false;
        return;
    }
    // With no weapon manager the switch counts as long past, so the ready time does not hold the
    // aim back.
    const float switchTime = weaponManager ? weaponManager->switchTime : -100.0f;
    // Leaves third person directly, without the zoom that tpSwitching runs. tpScopeState remembers
    // that the view must return when the aim ends.
    if (aiming && thirdPersonActive && now > switchTime + w->readyTime) {
        tpScopeState = true;
        thirdPersonActive = false;
    }
    if (tpScopeState && !aiming) {
        thirdPersonActive = true;
        tpScopeState = false;
    }
}

void CameraControl::follow(float now, float dt, float sdt, bool aiming) {
    const engine::Transform& player = *playerObjTransform;
    const fpskit::KitWalker& walker = *FPSWalkerComponent;
    targetPos = player.position();
    // Leaning moves the follow point only in first person; the orbit stays centred on the body.
    if (!thirdPersonActive) targetPos += player.right() * walker.leanPos;

    float smoothing;
    const fpskit::KitWorldRecentre* recentre = recentreComponent.get();
    if (recentre && now < recentre->recentreTime + engine::time().timeScale() * 0.1f) {
        // The player has just been moved with the whole world, so the follow point jumps along.
        // Damping from the old place would sweep the view across the entire shift.
        tempLerpPos = player.position();
        smoothing = lerpSpeedAmt;
    } else if (now < movingTime + kNoLagTime) {
        // Also resets the stored lag, so that after this period it builds up from zero instead of
        // returning at full strength.
        lerpSpeedAmt = 0;
        smoothing = 0;
    } else {
        // Put under another parent (a vehicle, a lift), the view follows almost at once.
        const engine::Transform* parent = player.parent();
        // The expected parent depends on the kit: none at all when the prefab root was removed,
        // otherwise the walker's main object.
        const bool normalPlace = kitPlayer->removePrefabRoot
                                     ? parent == nullptr
                                     : (walker.mainObj && parent == &walker.mainObj->transform());
        lerpSpeedAmt = engine::stepTowards(lerpSpeedAmt, normalPlace ? camSmoothSpeed : 0.01f, dt);
        smoothing = lerpSpeedAmt;
    }
    tempLerpPos = engine::Vector3::smoothDamp(tempLerpPos, targetPos, dampVel, smoothing, sdt);

    // Eased in both views, though only first person reads it, so the eye height is already settled
    // when the view switches back.
    dampOrg = engine::smoothDamp(dampOrg, walker.midPos, dampVelocity, walker.camDampSpeed, sdt);

    if (walker.crouched && walker.moving)
        stancePos = offsetAmt.y * 0.5f;
    else if (walker.prone)
        stancePos = offsetAmt.y * -0.7f;
    else if (walker.swimming && aiming)
        stancePos = offsetAmt.y * -0.3f;
    else
        stancePos = 0;
    // At a frame time of 0.02 s this covers 8 percent of the remaining way per frame. The clamp
    // stops a long frame from overshooting.
    stancePosAmt = engine::lerp(stancePosAmt, stancePos, engine::clamp01(4 * dt));

    if (thirdPersonActive) {
        // The main height offset is left out here; thirdPersonView adds offsetAmt.y itself when it
        // places the camera.
        camPos = tempLerpPos + player.up() * stancePosAmt;
        return;
    }
    engine::Vector3 anim = viewAnimations ? viewAnimations->camPosAnim : engine::Vector3{};
    const engine::Vector3 bob = sightsComponent->CameraPosBob;
    camPos = tempLerpPos + player.right() * (anim.x * bob.x) +
             engine::Vector3::up() * (dampOrg + anim.y * bob.y);
}

bool CameraControl::playerBusy(float now, bool aiming) const {
    const fpskit::KitInput& in = *InputComponent;
    const fpskit::KitWeapon* w = currentWeapon.get();
    return in.move.x != 0 || in.move.y != 0 || in.fireHeld || in.grenadeHeld || in.meleePressed ||
           (w && now < w->releaseTimer + 0.1f) || (weaponManager && weaponManager->offhandThrow) ||
           constantLooking || aiming;
}

void CameraControl::thirdPersonView(float now, float dt, float sdt, bool aiming) {
    fpskit::KitLook& look = *MouseLookComponent;
    const fpskit::KitWalker& walker = *FPSWalkerComponent;
    engine::Transform& pivot = *transform().parent();
    engine::Transform& cam = mainCameraTransform ? *mainCameraTransform : transform();
    const engine::Vector3 up = playerObjTransform->up();

    // Takeover from first person: the orbit starts from the pivot's rotation and close to the
    // head, then eases out to 65 percent of maxZoom, so a maxZoom of 4 gives 2.6. The sway turned
    // off here is turned on again by firstPersonView.
    if (!tpState) {
        look.playerMovedTime = now;
        look.rotationX = yawOf(pivot);
        camRotation = pivot.rotation();
        currentDistance = 0;
        smoothedDistance = tpModeSwitchZoomDist - (walker.sprinting ? 0.35f : 0.2f);
        zoomDistance = maxZoom * 0.65f;
        if (weaponSway) weaponSway->setEnabled(false);
        tpState = true;
    }
    // The camera has not been placed yet in this frame, so the weapons take its rotation as the
    // last frame left it.
    if (weaponObj) weaponObj->transform().setRotation(cam.rotation());

    look.thirdPerson = true;
    horizontal = look.rotationX;
    // Recoil is folded into the orbit's pitch here, which is why firstPersonView clears it when it
    // takes this angle over.
    vertical = ClampAngle(look.rotationY + look.recoilY, verticalMin, verticalMax);
    horizontal = ClampAngle(horizontal, -360, 360);
    smoothedDistance = engine::lerp(smoothedDistance, zoomDistance, engine::clamp01(9 * sdt));
    targetPos2 = camPos + up * (offsetAmt.y * 1.25f);
    // The step is sdt times 21 over the time scale. An sdt of 1/60 at normal speed gives 0.35, and
    // 1/120 at half speed gives 0.35 too, so slow motion does not make the turning sluggish.
    camRotation = engine::Quaternion::slerp(camRotation,
                                            engine::Quaternion::fromEuler(-vertical, horizontal, 0),
                                            sdt * 0.35f * 60 / engine::time().timeScale());
    // Behind the look-at point, shifted so that at the eased distance the sideways offset
    // is the horizontal offset.
    if (smoothedDistance != 0)
        direction = camRotation * engine::Vector3{-offsetAmt.x / smoothedDistance, 0, -1};

    const float ease = engine::clamp01(6 * sdt);
    // Zooms in to the head before first person takes over; offsets and distance ease together so
    // that the cut is small.
    if (tpSwitching) {
        offsetAmt.x = engine::lerp(offsetAmt.x, 0, ease);
        zoomDistance = tpModeSwitchZoomDist;
        offsetAmt.y = engine::lerp(offsetAmt.y, fpZoomHeadHeight, ease);
        currentDistance = engine::smoothDamp(currentDistance, 0, distanceVelocity, 0.075f, dt);
        // The eased distance only approaches its goal, so the switch completes within 0.2 of it
        // instead of waiting for equality.
        if (smoothedDistance < tpModeSwitchZoomDist + 0.2f) {
            // With all distances at zero, the place computed below for this last orbit frame falls
            // at head height above camPos. firstPersonView runs from the next frame on.
            currentDistance = smoothedDistance = targetDistance = zoomDistance = 0;
            if (characterModel) characterModel->tpSwitchTime = now;
            targetPos2 = camPos + up * (offsetAmt.y * (walker.capsuleHeight() * 0.5f));
            thirdPersonActive = false;
            tpSwitching = false;
        }
    } else {
        // The cap of 0.5 past the target makes the pull-in quick: with currentDistance 0 and a
        // target of -2, the result is at most -1.5 in the same frame. On the way out the damped
        // value is the smaller one and decides.
        targetDistance = AdjustLineOfSight(targetPos2, direction);
        // In at once, out again smoothly.
        currentDistance = std::min(
            engine::smoothDamp(currentDistance, targetDistance, distanceVelocity, 0.15f, dt),
            targetDistance + 0.5f);
        offsetAmt.x = engine::lerp(offsetAmt.x, offset.x, ease);
        offsetAmt.y = engine::lerp(offsetAmt.y, offset.y, ease);
        if (aiming) {
            if (!zoomState) {
                // Stored once per aim, before minZoom overwrites it; storing it on each frame
                // would lose the player's own zoom.
                previousZoomDist = zoomDistance;
                zoomState = true;
            }
            const fpskit::KitWeapon* w = currentWeapon.get();
            const float switchTime = weaponManager ? weaponManager->switchTime : -100.0f;
            if (w && now > switchTime + w->readyTime && w->meleeSwingDelay == 0)
                zoomDistance = minZoom;
        } else {
            if (zoomState) {
                zoomDistance = previousZoomDist;
                zoomState = false;
            }
            if (rotating)
                zoomDistance = engine::clamp(
                    zoomDistance - 5 * engine::input::axis("Mouse Scroll Wheel"), minZoom, maxZoom);
        }
    }

    engine::Vector3 place =
        camPos + direction * (currentDistance + smoothedDistance) + up * offsetAmt.y;
    // Cast from the look-at point to the final place, after all easing, so no later step can push
    // the camera back into a wall.
    place = clearOfWalls(targetPos2, place);
    if (!rotating && playerBusy(now, aiming)) {
        // Aim mode: the pivot, and with it the player's aim, follows the orbit.
        if (!angleState) {
            if (rotated) {
                look.rotationX = yawOf(pivot);
                rotated = false;
            }
            // Puts the camera exactly on the pivot first. A camera below the pivot in the
            // hierarchy is then carried along when the pivot moves to the orbit place.
            cam.setPositionAndRotation(pivot.position(), pivot.rotation());
            angleState = true;
        }
        idleRotating = false;
        look.idleRotate = false;
        pivot.setPositionAndRotation(place, camRotation);
    } else {
        // Free orbit: only the camera moves; the pivot keeps the player's aim.
        if (angleState) {
            // Hands the rotation last seen to the pivot before the camera starts to move alone, so
            // the player keeps aiming where the view pointed.
            pivot.setRotation(cam.rotation());
            angleState = false;
        }
        const fpskit::KitInput& in = *InputComponent;
        // Only an orbit made while moving sets the mark that later takes the heading from the
        // pivot.
        if (rotating && (in.move.x != 0 || in.move.y != 0)) {
            rotated = true;
            idleRotating = false;
        } else {
            idleRotating = true;
        }
        look.idleRotate = true;
        cam.setPositionAndRotation(place, camRotation);
    }
    if (!walker.moving) {
        sightsComponent->sideOffset = 0;
        sightsComponent->raiseOffset = 0;
    }
}

void CameraControl::firstPersonView(float now, float dt) {
    fpskit::KitLook& look = *MouseLookComponent;
    const fpskit::KitWalker& walker = *FPSWalkerComponent;
    const fpskit::KitIronSights& sights = *sightsComponent;
    engine::Transform& pivot = *transform().parent();
    engine::Transform& cam = mainCameraTransform ? *mainCameraTransform : transform();
    engine::Transform& own = transform();
    const engine::Time& time = engine::time();

    // tpState is still set on the first frame after third person, whether the zoom finished or a
    // weapon's aim cut it short, so both ways pass through this takeover.
    if (tpState) {
        // The mouse look carries on from the orbit's last angles, with no recoil left.
        look.playerMovedTime = now;
        look.setEnabled(false);
        pivot.setRotation(engine::Quaternion::fromEuler(-vertical, horizontal, 0));
        cam.setRotation(pivot.rotation());
        look.setEnabled(true);
        look.rotationX = horizontal;
        look.rotationY = vertical;
        look.horizontalDelta = 0;
        // The angle in vertical already contains recoilY; leaving it in place would count the kick
        // twice.
        look.recoilX = look.recoilY = 0;
        look.xQuaternion = look.yQuaternion = look.originalRotation =
            engine::Quaternion::identity();
        if (fpskit::KitSway* sway = weaponSway.get()) {
            sway->setEnabled(true);
            sway->sideOffset = sway->raiseOffset = 0;
        }
        tpState = false;
    }
    // Pivot before camera: moving the parent carries its children, so the camera's own position
    // has to be written last.
    pivot.setPosition(camPos);
    cam.setPosition(camPos);
    look.thirdPerson = false;

    const float scale = time.timeScale();
    if (time.timeSinceSceneLoad() < 1)
        returnSpeedAmt = 32;  // settles whatever the load left at once
    else
        returnSpeedAmt = viewUnderwater ? sights.swimRollReturnSpeed : sights.rollReturnSpeed;
    if (walker.sprinting) {
        rollAmt = sights.sprintStrafeRoll;
        // Gives no roll at normal speed; at a time scale of 0.5 it is -500 times bulletTimeRoll,
        // twice what walking gives.
        lookRollAmt = (1 - scale) * -1000 * sights.bulletTimeRoll;
    } else {
        rollAmt = sights.walkStrafeRoll;
        if (viewUnderwater)
            lookRollAmt = sights.swimLookRoll * -100;
        else if (scale < 1)
            lookRollAmt = (1 - scale) * -500 * sights.bulletTimeRoll;
        else
            lookRollAmt = sights.lookRoll * -100;
    }

    // Pulls the local rotation back towards rest before this frame's bob and roll are added.
    // Without the pull those additions would pile up from frame to frame.
    own.setLocalRotation(engine::Quaternion::slerp(
        own.localRotation(), engine::Quaternion::identity(), dt * returnSpeedAmt));
    // Expresses the frame time in 75ths of a second, so 0.02 s gives 1.5; a frame longer than one
    // second counts as one second.
    deltaAmt = dt < 0 ? 0 : engine::clamp01(dt) * 75;

    const engine::Vector3 e = own.localEuler();
    const engine::Vector3 a = viewAnimations ? viewAnimations->camAngleAnim : engine::Vector3{};
    const engine::Vector3 b = sights.CameraBobAmt;
    const engine::Vector3 c = CameraAnglesAnim;
    const float r = returnSpeedAmt;
    // The animation's y drives the pitch and its x the yaw.
    const float pitch = e.x - a.y * b.y * deltaAmt + deltaAmt * c.x;
    const float yaw = e.y - a.x * b.x * deltaAmt + deltaAmt * c.y;
    // Lean, strafe and look roll use the same dt * r as the pull to rest, so they settle at a
    // fixed tilt whatever the return speed: a steady leanAmt of 1 ends near -3 degrees.
    const float roll = e.z - a.z * b.z * deltaAmt + deltaAmt * c.z - 3 * walker.leanAmt * dt * r -
                       walker.inputX * rollAmt * dt * r - sights.sideOffset * lookRollAmt * dt * r;
    tempCamAngles = engine::Quaternion::fromEuler(pitch, yaw, roll);
    own.setLocalRotation(tempCamAngles);
}

void CameraControl::landingDip(float now, float dt) {
    const fpskit::KitWalker* walker = FPSWalkerComponent.get();
    // This step also runs when linked() failed, so the walker may be absent here, and the kit
    // player and sights are tested below as well.
    if (!walker) return;
    // landState means that the player counts as grounded, and the dip starts on the frame it
    // becomes true. It is dropped only after landTime has passed, so a hop during the dip does not
    // restart it.
    if (walker->fallingDistance < 1.25f && !walker->jumping) {
        if (!landState) {
            landStartTime = now;
            landState = true;
        }
    } else if (landState && now > landStartTime + landTime) {
        landState = false;
    }
    // Down for the first half of landTime and up for the second. With landAmt 1 and landTime 0.4
    // the value reaches about -0.2 halfway and returns to about 0; uneven frames leave a
    // remainder, which the reset afterwards removes.
    if (now < landStartTime + landTime) {
        const float step = landAmt * std::min(dt, 0.1f);
        if (now <= landStartTime + landTime * 0.5f)
            landValue -= step;
        else
            landValue += step;
    } else {
        landValue = 0;
    }
    const bool aiming = kitPlayer && kitPlayer->zoomed;
    // A dip of -0.2 lowers the gun by 0.06 from the hip but only by 0.02 when aiming.
    gunDown = landValue * (aiming ? 0.1f : 0.3f);
    if (fpskit::KitIronSights* sights = sightsComponent.get())
        sights->jumpAmt = now > movingTime + kNoLagTime ? gunDown : 0;
}

// ---- Collision -----------------------------------------------------------------------------

bool CameraControl::blocks(const engine::CastHit& h) const {
    if (!h.collider) return false;
    const engine::SceneObject& o = h.collider->object();
    // Objects with either tag do not pull the camera in, neither in the zoom correction nor in the
    // final placement.
    return !o.hasTag("Usable") && !o.hasTag("NoHitMark");
}

// The camera's final place, kept on the near side of whatever stands between it and
// the look-at point: the pull-in eases and starts from a line that is not quite the
// camera's own, so on its own it can leave the camera inside a wall or the ground.
engine::Vector3 CameraControl::clearOfWalls(engine::Vector3 from, engine::Vector3 to) const {
    const engine::Vector3 d = to - from;
    const float length = d.length();
    // Avoids dividing by a length near zero; the two points are then practically the same.
    if (length < 1e-4f) return to;
    engine::CastHit h;
    if (engine::physics().castSphere(engine::Ray(from, d), sphereSizeTpCol, h, length, clipMask,
                                     engine::TriggerHits::Ignore) &&
        blocks(h))
        return from + d * (h.distance / length);
    return to;
}

// The three registrations form a chain through their second argument: CameraControl names
// CameraOrbitData as its base, which in turn names CameraRigLinks. The lists use the fields' own
// identifiers, so a renamed field has to be renamed here too.
ENGINE_COMPONENT(CameraRigLinks, (engine::Component),
                 (gun, playerObj, weaponObj, myTransform, FPSWalkerComponent, sightsComponent,
                  MouseLookComponent, recentreComponent, kitPlayer, InputComponent, weaponSway,
                  viewAnimations, AnimationComponent, AnimatorComponent, weaponManager,
                  currentWeapon, characterModelObj, characterModel, constantLooking,
                  CameraAnglesAnim, bobAngles, tempCamAngles, deltaAmt, landState, landStartTime,
                  landValue, gunDown, dampOriginX, dampOriginY))

ENGINE_COMPONENT(CameraOrbitData, (CameraRigLinks),
                 (allowThirdPerson, allowFirstPerson, thirdPersonActive, dampVel, camSmoothSpeed,
                  lerpSpeedAmt, playerObjTransform, mainCameraTransform, movingTime, targetPos,
                  targetPos2, camPos, tempLerpPos, rollAmt, lookRollAmt, horizontalRotateSpeed,
                  verticalRotateSpeed, offset, offsetAmt, minZoom, maxZoom, vertical, horizontal,
                  verticalMin, verticalMax, angleState, tpState, tpPressTime, tpPressState,
                  rotating, idleRotating, rotated))

ENGINE_COMPONENT(CameraControl, (CameraOrbitData),
                 (zoomDistance, previousZoomDist, zoomState, sphereSizeTpCol, rayTestPadding,
                  smoothedDistance, targetDistance, currentDistance, direction, camRotation,
                  tpSwitching, tpScopeState, fpZoomHeadHeight, tpModeSwitchZoomDist,
                  distanceVelocity, dampVelocity, dampOrg, stancePos, stancePosAmt, viewUnderwater,
                  clipMask))

}  // namespace game::camera
