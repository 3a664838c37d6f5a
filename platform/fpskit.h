// The first-person kit: the player, its walker, look and weapons, the damage model and
// the NPC platform (registry, attack, spawner, waypoints). The game sits around the kit;
// where the kit reads or writes the game's own components, it does so through the small
// interfaces below, which the game's components implement. The kit never includes game
// code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace engine {
class AnimationController;
class Texture;
class Image;
class Collider;
class NavigationAgent;
class Rigidbody;
class Text;
class RectTransform;
class Camera;
class MeshRenderer;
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
    // May take off the limb it lands on when it kills: a close shotgun blast, a sniper
    // round, a grenade nearby.
    bool dismember = false;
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
    virtual void EnemyCounter() = 0;   // an enemy of the player went limp (once per enemy)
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

// ---- The player's stance, as NPCs read it -----------------------------------------
// The player's walker implements this; NPCs reach it through `NpcAgent::FPSWalker`.
class PlayerStance {
public:
    virtual ~PlayerStance() = default;
    virtual bool isCrouched() const = 0;
    virtual bool isProne() const = 0;
    virtual bool isSprinting() const = 0;
    virtual float capsuleHeight() const = 0;                // standing or crouched, as now
    virtual engine::Collider* capsuleCollider() const = 0;  // null when it has none
    virtual engine::Transform* leanObject() const = 0;      // moves out when leaning
    virtual engine::Collider* leanCollider() const = 0;
    virtual float leanAmount() const = 0;    // signed; 0 when upright
    virtual float lastDropTime() const = 0;  // game time of the walker's last drop
};

// ---- The player's weapons, as NPCs hear them -----------------------------------------
// The player's weapon manager implements this; NPCs reach it through
// `NpcAgent::weaponManager` and hear the current weapon's shots unless they are silent.
class PlayerWeapons {
public:
    virtual ~PlayerWeapons() = default;
    virtual engine::Component* drawnWeapon() const = 0;  // null when none is drawn
    virtual float shotStartTime() const = 0;  // game time of the current weapon's latest shot
    virtual bool silentShots() const = 0;     // the current weapon's shots are not heard
};

// ---- Player side -----------------------------------------------------------------------
// The player rig, as scene data lays it out:
//   Player (KitPlayer, KitWalker, KitInput, KitIronSights, Rigidbody, CapsuleCollider)
//     Lean                       the lean object: a small trigger that leads the head
//     Camera Pivot (KitLook, KitViewAnimation)
//       Main Camera (Camera, tagged "MainCamera")
//         Weapons (KitWeaponManager, KitSway)
//           Pistol, SMG, ...      one object per weapon (KitWeapon), from templates
//     Model (KitCharacterModel)   the body seen in third person
// Values that tune the feel (speeds, hit points, weapon stats) live in scene data and
// templates; the defaults below only keep a bare object sane.

class KitPlayer;
class KitWalker;
class KitInput;
class KitLook;
class KitWeapon;
class KitWeaponManager;
class KitIronSights;
class KitSway;
class KitViewAnimation;
class KitObjectPool;
class KitHud;

// On a panel that wants the pointer (an objective, a pause menu, a result): while any
// such panel is shown the cursor is free and the mouse neither looks nor fires, so a
// player can reach the panel's buttons without swinging the view.
class KitCursorRelease : public engine::Component {
public:
    ~KitCursorRelease() override;  // a world torn down runs no callbacks: still uncounted
    static int shownCount();

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

private:
    bool counted_ = false;
};

// Input mapping: reads the named inputs of the control layouts it instantiates (every
// device: keyboard and mouse, gamepad, touch) once per frame and keeps the player's
// view of them. Buttons read held, and pressed in the frame they went down.
class KitInput : public engine::Component {
public:
    std::vector<engine::Template> controlLayouts;  // instantiated below the player
    float mouseSensitivity = 2.0f;                 // degrees per unit of "Mouse X" / "Mouse Y"
    float gamepadLookSpeed = 60.0f;                // degrees per second per unit of stick
    float touchSensitivity = 2.0f;                 // degrees per unit of trackpad movement
    bool invertY = false;
    bool lockCursor = true;  // mouse look holds the cursor; Escape frees it

    // Set by other components (auto-fire): holds the trigger down as if pressed.
    bool fireHold = false;

    // This frame's values.
    engine::Vector2 move;  // x right, y forward, length <= 1
    engine::Vector2 look;  // degrees this frame: x yaw, y pitch (up positive)
    bool fireHeld = false, firePressed = false;
    bool aimHeld = false;
    bool jumpPressed = false;
    bool crouchPressed = false, pronePressed = false;
    bool sprintHeld = false;
    bool leanLeftHeld = false, leanRightHeld = false;
    bool reloadPressed = false;
    bool grenadeHeld = false, grenadePressed = false;
    bool meleePressed = false;
    bool usePressed = false;
    bool switchPressed = false;
    bool cameraToggleHeld = false, cameraTogglePressed = false;
    int weaponNumberPressed = -1;  // "Weapon1".."Weapon9" give 0..8; -1 none

    // A named input's current state, merged over every device (false/zero when absent).
    bool button(std::string_view name) const;
    engine::Vector2 direction(std::string_view name) const;

protected:
    void onCreate() override;
    void onFrame() override;

public:
    struct Binding;  // one input name and the hubs that feed it

private:
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<engine::Ref<engine::SceneObject>> touchLayouts_;
    bool touchShown_ = false, cursorFree_ = false;
    const Binding* find(std::string_view name) const;
    bool edge(std::string_view name);
};

// The rigid-body walker: a capsule on a dynamic body that walks, sprints, crouches,
// lies prone, leans, jumps, climbs steps and slopes and takes fall damage.
class KitWalker : public engine::Component, public PlayerStance {
public:
    float walkSpeed = 4.0f, sprintSpeed = 6.5f, crouchSpeed = 2.0f, proneSpeed = 0.9f;
    float aimSpeedFactor = 0.6f;  // speed while aiming down the sights
    float acceleration = 40.0f;   // units per second squared on the ground
    float airControl = 0.25f;     // fraction of the ground acceleration in the air
    float jumpSpeed = 4.6f;
    float standHeight = 1.8f, crouchHeight = 1.2f, proneHeight = 0.6f;
    float standEyeHeight = 1.62f, crouchEyeHeight = 1.05f, proneEyeHeight = 0.42f;
    float stepHeight = 0.42f;
    float maxSlope = 46.0f;           // degrees the walker stands on
    float fallDamageHeight = 4.0f;    // falls shorter than this cost nothing
    float fallDamagePerUnit = 12.0f;  // hit points per unit fallen beyond it
    float leanDistance = 0.55f;       // sideways head shift at full lean
    float leanAngle = 14.0f;          // roll at full lean, degrees
    float leanSpeed = 5.0f;
    float camDampSpeed = 0.08f;    // eye-height smoothing time
    engine::LayerMask groundMask;  // what counts as ground and blocks stepping and leaning
    engine::AudioClip landSound;
    std::vector<engine::AudioClip> footsteps;
    float footstepInterval = 2.1f;  // units walked between two steps

    // Links, found on creation.
    engine::Ref<engine::CapsuleCollider> capsule;
    engine::Ref<engine::Rigidbody> body;
    engine::Ref<engine::SceneObject> mainObj;  // the object the walker moves (its own)
    engine::Ref<engine::SceneObject> leanObj;  // leads the head while leaning
    engine::Ref<engine::Collider> leanCol;     // the lean object's collider

    // State, read by the camera, the weapons and the NPCs.
    bool grounded = false, moving = false, sprinting = false, crouched = false, prone = false;
    bool jumping = false, swimming = false, falling = false;
    float inputX = 0, inputY = 0;  // movement input this frame
    float leanAmt = 0;             // -1 full left .. 1 full right, 0 upright
    float leanPos = 0;             // sideways head shift of the lean, units
    float midPos = 1.62f;          // eye height wanted for the stance
    float fallingDistance = 0;     // fallen since the highest point of this flight
    float lastFallDistance = 0;    // of the last landing
    float landTime = -10;          // time of the last landing
    float dropTime = 0;            // when the player was last put into the level

    // What NPCs read of the stance.
    bool isCrouched() const override { return crouched; }
    bool isProne() const override { return prone; }
    bool isSprinting() const override { return sprinting; }
    float capsuleHeight() const override;
    engine::Collider* capsuleCollider() const override;
    engine::Transform* leanObject() const override;
    engine::Collider* leanCollider() const override { return leanCol.get(); }
    float leanAmount() const override { return leanAmt; }
    float lastDropTime() const override { return dropTime; }
    engine::Vector3 velocity() const;

    void setStance(bool crouch, bool prone);  // refused when there is no headroom
    void Teleport(engine::Vector3 position);  // also sets dropTime

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onPhysicsStep() override;

private:
    float peakY_ = 0, stepDistance_ = 0;
    int footstepIndex_ = 0;
    bool wasGrounded_ = true;
    bool jumpQueued_ = false;
    float jumpTime_ = -10, stepUpTime_ = -10;
    engine::Vector3 groundNormal_{0, 1, 0};
    bool headroomFor(float height) const;
    void applyHeight(float height);
};

// Look: turns the player (yaw) and the camera pivot (pitch) from the input's look
// values, with recoil that kicks the view and recovers.
class KitLook : public engine::Component {
public:
    float minimumY = -85, maximumY = 85;  // pitch limits, degrees
    float recoilRecovery = 9.0f;          // per second, towards no recoil
    float recoilKept = 0.35f;             // share of each kick that stays (the rest springs back)
    float smoothing = 0.0f;               // seconds; 0 follows the input at once
    float aimSensitivityFactor = 0.9f;    // while aiming down the sights
    float fovReference = 65;              // a narrower view turns slower by its ratio to this
    engine::Ref<engine::Transform> playerBody;  // what the yaw turns; the player by default

    // Angles and state the camera reads and writes.
    float rotationX = 0;             // yaw, degrees
    float rotationY = 0;             // pitch, degrees, up positive
    float recoilX = 0, recoilY = 0;  // horizontal and vertical recoil in force
    float horizontalDelta = 0;       // yaw turned this frame
    float playerMovedTime = 0;       // last time the look or the player moved
    bool thirdPerson = false, idleRotate = false;
    engine::Quaternion xQuaternion, yQuaternion, originalRotation;

    void Kick(float pitch, float yaw);  // adds recoil
    float sensitivityScale() const;     // input degrees to view degrees now (aim, zoom)
    void SetAngles(float yaw, float pitch);

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    engine::Vector2 smoothed_;
};

// Camera movement the weapons and the walker play on the view: a position offset and
// angles (x yaw, y pitch, z roll) that spring back.
class KitViewAnimation : public engine::Component {
public:
    float returnSpeed = 10.0f;
    float bobSpeed = 9.0f, bobAmount = 0.035f, sprintBobFactor = 1.6f;
    engine::Vector3 camPosAnim;                                  // position animation
    engine::Vector3 camAngleAnim;                                // angle animation, degrees
    void Shake(engine::Vector3 angles, engine::Vector3 offset);  // adds an impulse

protected:
    void onFrame() override;

private:
    engine::Vector3 angleVel_, posVel_;
    float bobPhase_ = 0;
};

// Aiming down the sights, weapon bob and the roll values of the first-person view.
class KitIronSights : public engine::Component {
public:
    float aimSpeed = 10.0f;  // how fast the weapon comes to the eye
    float bobAmount = 0.012f, bobSpeed = 10.0f;
    float sprintTilt = 22.0f;                 // weapon turned aside while sprinting, degrees
    engine::Ref<engine::Image> scopeOverlay;  // shown while a scoped weapon aims
    // Values the camera reads.
    engine::Vector3 CameraBobAmt{1, 1, 1};  // camera angle bob amounts
    engine::Vector3 CameraPosBob{1, 1, 1};  // camera position bob amounts
    float sprintStrafeRoll = 2.0f, walkStrafeRoll = 1.0f;
    float lookRoll = 0.02f, bulletTimeRoll = 0.01f, swimLookRoll = 0.01f;
    float rollReturnSpeed = 4.0f, swimRollReturnSpeed = 2.0f;
    float sideOffset = 0, raiseOffset = 0;  // weapon offsets from the sway
    float jumpAmt = 0;                      // landing dip, written by the camera

    float aimAmount = 0;  // 0 at the hip .. 1 at the eye
    bool scoped = false;  // the scope overlay is up

protected:
    void onCreate() override;
    void onLateFrame() override;

private:
    float bobPhase_ = 0, baseFov_ = 60;
    engine::Ref<engine::Camera> camera_;
};

// Weapon sway: the weapons lag behind the look and the walk.
class KitSway : public engine::Component {
public:
    float swayAmount = 0.0035f;  // units per degree turned
    float maxSway = 0.05f;
    float smooth = 8.0f;
    float sideOffset = 0, raiseOffset = 0;  // written by the camera too
    engine::Vector3 offset() const { return offset_; }

protected:
    void onFrame() override;

private:
    engine::Vector3 offset_;
};

// What a surface answers to a bullet: its sound and the mark it keeps. Matched by the
// hit collider's material name; "flesh" for anything that takes damage.
struct KitSurface {
    std::string material;
    engine::AudioClip sound;
    engine::Color decalColor{0.1f, 0.1f, 0.1f, 0.9f};
    bool decal = true;
    engine::Color puffColor{0.7f, 0.68f, 0.62f, 0.8f};  // dust, splinters or blood
    // Spawned at the hit, one of them at random (blood on flesh), with its x axis out of
    // the surface and its y as near world up as that allows; it rides on what moves and
    // goes after `effectLifetime` seconds.
    std::vector<engine::Template> effects;
    float effectLifetime = 6;
};

// The feel of a weapon: fire, spread, recoil, magazine, melee and throw values, all data.
class KitWeaponStats : public engine::Component {
public:
    // Fire.
    bool automatic = true;
    float fireRate = 10;  // shots per second
    float damage = 20;    // per bullet (per pellet for a shotgun)
    float headshotMultiplier = 2.5f;
    float range = 200;
    float falloffStart = 40;  // damage falls to falloffMinimum at range
    float falloffMinimum = 0.5f;
    int pellets = 1;
    float hipSpread = 2.0f, aimSpread = 0.4f;  // cone half-angle, degrees
    float moveSpreadFactor = 1.6f;             // while moving
    float spreadPerShot = 0.25f, maxExtraSpread = 3.0f, spreadRecovery = 6.0f;
    float recoilPitch = 1.2f, recoilYaw = 0.35f;  // view kick per shot, degrees
    float aimRecoilFactor = 0.6f;
    float kickBack = 0.04f;     // weapon pushed back per shot, units
    float dismemberRange = 0;   // a killing hit closer than this takes a limb off; 0 never
    float force = 4;            // impulse on loose bodies per bullet
    engine::LayerMask hitMask;  // what bullets hit, less the player's own layer
    int bulletsPerMag = 30;
    int bulletsLeft = 30;  // in the magazine
    int ammo = 90;         // in reserve
    int maxAmmo = 180;
    float reloadTime = 2.0f;
    float readyTime = 0.45f;  // after a switch before it fires
    engine::AudioClip fireSound, reloadSound, emptySound, drawSound;
    float fireVolume = 0.9f;
    engine::Ref<engine::SceneObject> muzzleFlash;  // shown for a moment per shot
    float muzzleFlashTime = 0.05f;
    std::shared_ptr<engine::Texture> muzzleFlashTexture;  // of the flash made when none is set
    engine::Vector3 muzzlePoint{0, 0.08f, 0.6f};          // local, for the flash

    // Melee.
    float meleeDamage = 50, meleeRange = 1.8f, meleeRate = 1.4f, meleeSwingDelay = 0;

    // Grenades (isGrenade).
    engine::Template grenadeTemplate;
    float throwSpeed = 17, throwUp = 3.5f;
};

// One weapon: hit-scan (or grenade) fire, magazine and reserve ammunition, reload,
// spread, recoil, muzzle flash, impacts and melee. The feel is all data.
class KitWeapon : public KitWeaponStats {
public:
    std::string weaponName = "Weapon";
    int weaponNumber = 0;         // index in the weapon manager's ordered list
    std::string model;            // content path of the first-person model
    engine::Vector3 modelOffset;  // of the model under the weapon object
    engine::Vector3 modelRotation;
    engine::Vector3 hipPosition{0.18f, -0.2f, 0.42f};  // weapon object, camera space
    engine::Vector3 aimPosition{0, -0.11f, 0.3f};
    float aimFov = 45;            // camera field of view while aiming
    bool scope = false;           // aiming shows the scope overlay, model hidden
    bool firstPersonAim = false;  // aims in first person even in third person
    bool haveWeapon = false;      // owned
    bool isGrenade = false;       // throws grenades instead of shooting
    bool disposable = false;      // no reload, no launcher: owned while it has ammunition
    bool silentShots = false;     // NPCs do not hear it

    // State read by the camera and the NPCs.
    float shotStartTime = -100;  // time of the latest shot
    float releaseTimer = -100;   // time the trigger was last released after firing
    bool reloading = false;
    float switchTime = -100;  // when it was last drawn

    // Operations.
    bool CanFire() const;
    bool Fire();  // one trigger pull's worth of shots; false when it could not
    void Reload();
    void Melee();
    void ThrowGrenade();  // isGrenade: one throw, as the off-hand throw uses it
    void Draw();          // becomes the current weapon
    void Holster();
    float CurrentSpread() const;
    bool Disposable() const { return disposable && !isGrenade; }

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onDeactivate() override;

private:
    friend class KitWeaponManager;
    friend class KitIronSights;
    float nextFireTime_ = 0, nextMeleeTime_ = 0, reloadEnd_ = 0, flashEnd_ = 0;
    float extraSpread_ = 0, kick_ = 0;
    bool storeRead_ = false;
    void readStoredGrenades();  // once, on its first frame or its manager's
    engine::Ref<engine::SceneObject> model_;
    void shootRay(engine::Vector3 origin, engine::Vector3 dir, float spread);
    void impact(const engine::CastHit& hit, engine::Vector3 dir, bool damaged);
    KitPlayer* player() const;
    KitWeaponManager* manager() const;
};

// The ordered weapon list, selection and the shared impact effects.
class KitWeaponManager : public engine::Component, public PlayerWeapons {
public:
    std::vector<engine::Ref<KitWeapon>>
        weaponOrder;      // in order; empty: the weapons below, by number
    int firstWeapon = 0;  // selected when the store names nothing usable
    std::vector<KitSurface> surfaces;
    engine::Ref<KitObjectPool> decalPool;
    int decalPoolIndex = 1;
    int impactPoolIndex = 2;  // the puff at every hit; 0 for none
    float surfaceVolume = 0.7f;
    bool readProgress = true;  // owned weapons and the carried one from the store
    engine::Ref<KitHud> hud;   // shows hits; found on the first frame when not set

    int currentWeapon = -1;     // index into weaponOrder; -1 none
    float switchTime = -100;    // when the last switch began
    bool offhandThrow = false;  // a grenade throw without switching is running

    KitWeapon* CurrentWeaponBehavior() const;

    // What NPCs hear of the weapon in hand.
    engine::Component* drawnWeapon() const override;
    float shotStartTime() const override;
    bool silentShots() const override;
    KitWeapon* WeaponByNumber(int number) const;
    KitWeapon* GrenadeWeapon() const;
    void SelectWeapon(int index);  // owned weapons only; starts the switch
    void NextWeapon(int step);     // the next owned weapon, either way round
    void OffhandThrow();           // throws with the grenade weapon and switches back

    // Walks the list: owned from "PurchasedGun" + i, then selects "CurrentGun".
    void ReadProgress();
    const KitSurface* Surface(std::string_view material) const;

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    int pending_ = -1;  // waits for the game to start
    float offhandEnd_ = 0;
    void activate(int index);
};

// On the body the player sees of himself in third person: the selected weapon in his
// hand. Each weapon's model is made once, in the hand bone, and shown while that weapon
// is the one selected; the body is hidden in first person, and the weapon with it.
class KitHeldWeapon : public engine::Component {
public:
    engine::Ref<KitWeaponManager> weapons;  // empty: the player's, above
    std::string handBone = "RightHand";     // below this object
    engine::Vector3 heldPosition;           // of each model in the hand bone
    engine::Vector3 heldRotation;           // Euler degrees, likewise

    engine::SceneObject* heldModel() const;  // the model shown; null without one

protected:
    void onLateFrame() override;

private:
    struct Held {
        engine::Ref<KitWeapon> weapon;
        engine::Ref<engine::SceneObject> model;  // empty: the weapon has no model
    };
    std::vector<Held> held_;
    engine::Ref<KitWeapon> holding_;
    engine::Ref<engine::Transform> hand_;
    bool synced_ = false;  // the models shown match holding_
    bool reportedNoHand_ = false;
    engine::SceneObject* modelFor(KitWeapon& weapon);
};

// The player: hit points, damage, death, the map restart, the use action and the HUD
// figures. Mission hooks carry health, death and head shots to the game when set.
class KitPlayer : public engine::Component, public Damageable {
public:
    float hitPoints = 100;
    float maximumHitPoints = 100;
    engine::Ref<engine::SceneObject> weaponObj;  // the weapons root
    engine::Ref<engine::SceneObject> cameraObj;  // the main camera
    engine::Ref<engine::SceneObject> modelObj;   // the body shown in third person
    float useRange = 2.6f;
    engine::LayerMask useMask;
    float restartFadeTime = 0.6f;  // seconds of real time
    bool restartOnDeath = false;   // the range restarts itself; levels use their panel
    float restartDelay = 2.5f;
    float regenerationDelay = 0;  // seconds after a hit before healing; 0 never heals
    float regenerationRate = 10;
    engine::AudioClip painSound, deathSound;
    // Own HUD pieces, used besides the mission hooks (and instead of them in the range).
    engine::Ref<engine::Image> healthBar;
    engine::Ref<engine::Image> damageFlash;      // full-screen flash on a hit
    engine::Ref<engine::Image> damageIndicator;  // turned towards the attacker
    engine::Ref<engine::Image> headshotImage;
    engine::Ref<engine::Image> fadeImage;  // covers the screen for the restart
    float thirdPersonDistance = 2.8f;      // the range's own over-the-shoulder view
    float flashTime = 0.5f;

    bool dead = false;
    bool zoomed = false;           // aiming down the sights
    bool removePrefabRoot = true;  // the player object stands alone at the root
    bool thirdPerson = false;      // the simple view of the range (no game camera)
    bool placeCamera = true;       // puts the camera at the eye; off under the game's CameraControl
    float lastHitTime = -100;
    engine::Vector3 lastHitDirection;  // from the player towards the attacker

    void applyDamage(const Damage& damage) override;
    bool alive() const override { return !dead; }
    void ApplyDamage(float amount);  // by name, from scene data
    void HealPlayer(float amount);
    void UseAction();
    void RestartMap();
    void ShowHeadshot();
    engine::Sequence RestartSequence();

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onLateFrame() override;

private:
    void die();
    bool restarting_ = false;
    float headshotEnd_ = -1;
    float eyeY_ = 1.6f, eyeVel_ = 0, tpBlend_ = 0;
    void placeView();
};

// Keeps the player near the world's origin in large levels: when he strays farther than
// `distance`, every root object moves back by his offset (floats stay precise). Static
// batches are not rebuilt: use it in scenes without static renderers.
class KitWorldRecentre : public engine::Component {
public:
    float distance = 0;         // 0 never recentres
    float recentreTime = -100;  // when it last did
    void Recentre();

protected:
    void onLateFrame() override;
};

// The body the player sees of himself in third person.
class KitCharacterModel : public engine::Component {
public:
    float tpSwitchTime = -100;  // when the view last went to third person
    engine::Ref<engine::SceneObject> body;
    // Drives the body's controller: "AnimState" 0 idle, 1 walk, 2 run, 3 aim; "Crouch".
    engine::Ref<engine::AnimationController> animator;

protected:
    void onLateFrame() override;
};

// Thrown grenade: bounces, burns its fuse and explodes with damage that falls off
// with distance, and pushes loose bodies.
class KitGrenade : public engine::Component {
public:
    float fuse = 3.0f;
    float radius = 7.0f;
    float damage = 120;                         // at the centre; none at the edge
    float impulse = 14;                         // push on bodies at the centre, newton seconds
    float bounciness = 0.35f, friction = 0.8f;  // of its colliders
    float dismemberRadius = 0;                  // a kill this close takes a limb off; 0 never
    engine::LayerMask damageMask;
    engine::LayerMask blockMask;  // what shelters from the blast
    engine::AudioClip explosionSound, bounceSound;
    engine::Template explosionEffect;
    engine::Ref<engine::SceneObject> thrower;
    bool fromPlayer = true;
    bool exploded = false;

    void Explode();
    // The damage at a distance from the centre, before shelter.
    float DamageAt(float distance) const;

protected:
    void onCreate() override;
    void onFrame() override;
    void onContactEnter(const engine::Collision&) override;

private:
    float explodeAt_ = 0, lastBounce_ = -1;
};

// Reusable copies of templates, handed out and taken back instead of created and
// destroyed (decals, impacts, pickups).
struct KitPoolEntry {
    engine::Template prefab;
    int size = 16;
};

class KitObjectPool : public engine::Component {
public:
    std::vector<KitPoolEntry> pools;  // index 0 is unused: 0 means "not pooled"
    static KitObjectPool* instance();

    // The next object of pool `index`, activated at the pose (the oldest in use when
    // all are taken). Null for an index with no pool.
    engine::SceneObject* Spawn(int index, engine::Vector3 position, engine::Quaternion rotation,
                               engine::Transform* parent = nullptr);
    void GiveBack(int index, engine::SceneObject& object);  // under the pool, inactive
    int CountActive(int index) const;

protected:
    void onCreate() override;
    void onDestroy() override;

private:
    struct Slot {
        std::vector<engine::Ref<engine::SceneObject>> objects;
        int next = 0;
    };
    std::vector<Slot> slots_;
};

// A mark on a surface that fades and goes back to the pool.
class KitDecal : public engine::Component {
public:
    float lifetime = 12, fadeTime = 2;
    int poolIndex = 0;
    void Place(engine::Vector3 point, engine::Vector3 normal, engine::Transform* surface,
               engine::Color color);
    void Release();  // back under the pool, inactive

protected:
    void onFrame() override;

private:
    float born_ = 0;
    engine::Color color_;
    engine::Ref<engine::MeshRenderer> renderer_;
};

// Gives back the kit's things attached below an object before it goes: its decals.
void FreePooledObjects(engine::SceneObject& object);

// Positional one-shot sounds from a ring of sources, so nothing is created per sound.
class KitClipPlayer : public engine::Component {
public:
    int voices = 24;
    static KitClipPlayer* instance();  // made on first use when the scene has none
    void PlayClipAt(const engine::AudioClip& clip, engine::Vector3 position, float volume = 1,
                    float spatialBlend = 1, float pitch = 1, float minDistance = 1,
                    float maxDistance = 500);

protected:
    void onCreate() override;
    void onFirstFrame() override;

private:
    std::vector<engine::Ref<engine::AudioSource>> sources_;
    int next_ = 0;
};

// The kit's ammunition box: feeds the current weapon or, marked as a grenade box, the
// grenade weapon and the stored count. Taken on touch or by the use action.
class KitAmmoPickup : public engine::Component {
public:
    int weaponNumber = 0;
    int ammoToAdd = 30;
    bool isGrenade = false;
    bool removeOnUse = true;
    int objectPoolIndex = 0;
    engine::AudioClip pickupSound, fullSound;
    void PickUpItem(engine::SceneObject* user);

protected:
    void onTriggerEnter(engine::Collider& other) override;
};

// A shooting-range target: takes hits, falls over at zero and stands up again.
class KitTarget : public engine::Component, public Damageable {
public:
    float hitPoints = 60;
    float resetTime = 3;
    float fallAngle = 85;  // degrees it tips back about its base
    engine::Color hitColor{1, 0.3f, 0.2f, 1};
    engine::AudioClip hitSound, fallSound;
    int hits = 0, falls = 0;  // for the range's score and tests
    bool down = false;

    void applyDamage(const Damage& damage) override;
    bool alive() const override { return !down; }
    void ResetTarget();

protected:
    void onCreate() override;
    void onFrame() override;

private:
    float health_ = 0, downTime_ = 0, flashEnd_ = 0, tilt_ = 0;
    engine::Quaternion standing_;
    std::vector<engine::Ref<engine::MeshRenderer>> renderers_;
    std::vector<engine::Color> colors_;
};

// The HUD of the range and of any level without its own: ammunition, health, weapon
// name, crosshair that opens with the spread, hit marker.
class KitHud : public engine::Component {
public:
    engine::Ref<KitPlayer> player;
    engine::Ref<engine::Text> ammoText, healthText, weaponText, grenadeText;
    std::vector<engine::Ref<engine::RectTransform>> crosshair;  // up, down, left, right
    engine::Ref<engine::Image> hitMarker;
    float crosshairGap = 10, gapPerDegree = 9;

    void ShowHitMarker();

protected:
    void onFrame() override;

private:
    int shownAmmo_ = -1, shownReserve_ = -1, shownHealth_ = -1, shownGrenades_ = -1;
    int shownWeapon_ = -2;
    float hitEnd_ = -1;
};

// Stored progress the kit reads and writes.
namespace progress {
int grenades(int fallback);    // "TotalGrenade"
void addGrenades(int amount);  // absent counts as 0
}  // namespace progress

// Damageable on an object or the nearest of its parents; null when none.
Damageable* findDamageable(engine::SceneObject& object);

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
// (reported once to the mission through EnemyCounter, unless its agent is no enemy of
// the player: a faction-1 friend, or of no faction, that does not hunt him) or is
// replaced by a dead body.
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
    void cutLimbNear(const Damage& damage);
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
// mission's head-shot marker for the player's hits. On a limb that can come off (the
// mesh kit's joint dismemberment beside it), a killing hit that may dismember cuts it.
class KitHitLocation : public engine::Component, public Damageable {
public:
    float damageMultiplier = 1;  // the head: several times the damage
    bool headshot = false;       // hits here are head shots
    float markerTime = 1;        // seconds the head-shot marker stays up

    void applyDamage(const Damage& damage) override;
    bool alive() const override;
    bool canComeOff() const;  // a limb the body can lose
    bool CutLimb();           // asks for the cut; false where nothing comes off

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
