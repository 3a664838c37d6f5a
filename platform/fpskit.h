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
class KitWalker : public engine::Component {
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
    float capsuleHeight() const;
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
class KitWeaponManager : public engine::Component {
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

}  // namespace fpskit
