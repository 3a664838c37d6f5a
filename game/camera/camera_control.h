// The player's camera: on the main camera of a level, it places and turns the view every
// frame, in first person (at the eye, with bob, roll, lean and the landing dip) or in
// third person (an orbiting, zoomable camera that keeps out of walls and the ground).
// It is also where enemies and pickups find the player: `playerObj` and `weaponObj`.
//
// The rig it expects, as the kit lays it out: the camera's parent (the pivot) carries the
// kit look and view animations; `playerObj` carries the kit player, walker, input and
// iron sights (and may carry the world recentre); the kit player's weapons root carries
// the weapon manager and the sway.
#pragma once

#include "platform/fpskit.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace engine {
class AnimationController;
class ClipPlayer;
}  // namespace engine

namespace game::camera {

// The links to the rig, what other components set, and the first-person angles and
// landing dip.
class CameraRigLinks : public engine::Component {
public:
    // Links.
    engine::Ref<engine::SceneObject> gun;        // not used by the camera
    engine::Ref<engine::SceneObject> playerObj;  // the player's root object; must be set
    engine::Ref<engine::SceneObject> weaponObj;  // the kit player's weapons root
    engine::Ref<engine::Transform> myTransform;
    engine::Ref<fpskit::KitWalker> FPSWalkerComponent;
    engine::Ref<fpskit::KitIronSights> sightsComponent;
    engine::Ref<fpskit::KitLook> MouseLookComponent;          // on the pivot
    engine::Ref<fpskit::KitWorldRecentre> recentreComponent;  // may be absent
    engine::Ref<fpskit::KitPlayer> kitPlayer;
    engine::Ref<fpskit::KitInput> InputComponent;
    engine::Ref<fpskit::KitSway> weaponSway;
    engine::Ref<fpskit::KitViewAnimation> viewAnimations;        // on the pivot
    engine::Ref<engine::ClipPlayer> AnimationComponent;          // not used by the camera
    engine::Ref<engine::AnimationController> AnimatorComponent;  // on the camera itself
    engine::Ref<fpskit::KitWeaponManager> weaponManager;
    engine::Ref<fpskit::KitWeapon> currentWeapon;           // refreshed every frame
    engine::Ref<engine::SceneObject> characterModelObj;     // not used by the camera
    engine::Ref<fpskit::KitCharacterModel> characterModel;  // optional

    // Set by other components.
    bool constantLooking = false;      // aim mode in third person even while idle
    engine::Vector3 CameraAnglesAnim;  // extra first-person view angles, degrees
    engine::Vector3 bobAngles;         // not used by the camera

    // First-person angles and landing dip.
    engine::Quaternion tempCamAngles;  // last composed first-person view rotation
    float deltaAmt = 0;                // frame-time factor of the angle animation
    float returnSpeedAmt = 4;          // roll return speed in force (not editable)
    bool landState = false;            // a landing has been registered
    float landStartTime = 0;
    float landTime = 0.35f;  // duration of the landing dip (not editable)
    float landAmt = 1;       // rate of the landing dip (not editable)
    float landValue = 0;
    float gunDown = 0;                       // landing dip handed to the iron sights
    float dampOriginX = 0, dampOriginY = 0;  // not used by the camera
};

// Mode control and the follow and orbit state up to the press-and-hold toggle.
class CameraOrbitData : public CameraRigLinks {
public:
    // Mode control.
    bool allowThirdPerson = true;
    bool allowFirstPerson = true;  // switching back from third person
    bool thirdPersonActive = false;

    // Follow and third-person orbit.
    engine::Vector3 dampVel;        // velocity of the follow smoothing
    float camSmoothSpeed = 0.075f;  // follow smoothing time in normal play
    float lerpSpeedAmt = 0;         // smoothing time in force
    engine::Ref<engine::Transform> playerObjTransform;
    engine::Ref<engine::Transform> mainCameraTransform;
    float movingTime = 0;  // set by others: for 0.75 s after it the follow does not lag
    engine::Vector3 targetPos{1, 1, 1};    // follow target of this frame
    engine::Vector3 targetPos2;            // third-person look-at point
    engine::Vector3 camPos;                // camera base point of this frame
    engine::Vector3 tempLerpPos{1, 1, 1};  // the smoothed player position
    float rollAmt = 0;                     // strafe roll factor in force
    float lookRollAmt = 0;                 // look roll factor in force
    float horizontalRotateSpeed = 5;       // not read by the camera itself
    float verticalRotateSpeed = 5;         // not read by the camera itself
    engine::Vector2 offset;                // third-person offset: horizontal, vertical
    engine::Vector2 offsetAmt;             // offset in force, eased towards `offset`
    float minZoom = 1.45f;
    float maxZoom = 10;
    float vertical = 0, horizontal = 0;  // orbit pitch and yaw, degrees
    float verticalMin = -25;
    float verticalMax = 85;
    bool angleState = false;    // aim mode has taken over the pivot
    bool tpState = false;       // the previous frame was third person
    float tpPressTime = 0;      // last press of the camera toggle
    bool tpPressState = true;   // the current press has been used
    bool rotating = false;      // free orbit, the toggle held
    bool idleRotating = false;  // free orbit, the player idle
    bool rotated = false;       // orbited by hand: the look's yaw must be resynchronised
};

// The camera component.
class CameraControl : public CameraOrbitData {
public:
    float zoomDistance = 0;              // wanted third-person distance
    float previousZoomDist = 0;          // restored after aiming
    bool zoomState = false;              // the aiming zoom is in force
    float sphereSizeTpCol = 0.3f;        // radius of the camera's collision sphere
    float rayTestPadding = -0.5f;        // added to the pull-in (negative pulls further in)
    float smoothedDistance = 0;          // eased camera distance
    float targetDistance = 0;            // collision pull-in of this frame
    float currentDistance = 0;           // smoothed pull-in
    engine::CastHit hit;                 // not used by the camera
    engine::Vector3 direction;           // look-at point towards the camera, not normalised
    engine::Quaternion camRotation;      // smoothed orbit rotation
    bool tpSwitching = false;            // switching back to first person
    bool tpScopeState = false;           // third person suspended while a first-person weapon aims
    float fpZoomHeadHeight = 1.27f;      // height eased to while switching to first person
    float tpModeSwitchZoomDist = 0.65f;  // camera distance at the moments of switching
    float distanceVelocity = 0;
    float dampVelocity = 0;
    float dampOrg = 0;  // smoothed eye height above the follow point
    float stancePos = 0;
    float stancePosAmt = 0;
    bool viewUnderwater = false;                                // set by others
    engine::LayerMask clipMask = engine::LayerMask::nothing();  // what the camera keeps out of

    // `angle` taken modulo 360 (keeping its sign), then clamped to [min, max].
    static float ClampAngle(float angle, float min, float max);
    // How far the third-person camera must come in (0 or negative) for a clear view from
    // `target` along `direction` out to `zoomDistance`.
    float AdjustLineOfSight(engine::Vector3 target, engine::Vector3 direction);

    // The weapons root: `weaponObj`, or the kit player's before the first frame took it.
    engine::SceneObject* weaponsRoot() const;

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    bool linked();
    void pressAndHold(float now, float dt, bool aiming);
    void scopeSuspension(float now, bool aiming);
    void follow(float now, float dt, float sdt, bool aiming);
    void thirdPersonView(float now, float dt, float sdt, bool aiming);
    void firstPersonView(float now, float dt);
    void landingDip(float now, float dt);
    bool playerBusy(float now, bool aiming) const;
    bool blocks(const engine::CastHit& h) const;
    engine::Vector3 clearOfWalls(engine::Vector3 from, engine::Vector3 to) const;
    bool reportedMissing_ = false;
};

}  // namespace game::camera
