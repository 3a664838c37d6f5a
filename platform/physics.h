// Physics: colliders, rigid bodies, joints, casts and the simulation.
//
// The simulation is a server of the world (PhysicsWorld). Colliders and bodies register
// with it when they become active and leave when they stop being active; static
// colliders (those without a body) enter the simulation together at the next step or
// cast, so that a level of many thousands loads as one batch. Once per physics step,
// after the components' physics steps, the server:
//   1. reads the colliders and bodies whose transforms moved (nothing else: a level's
//      static colliders cost nothing while they stay put),
//   2. advances the simulation by one step (unless a component steps it by hand),
//   3. writes the pose of every moving dynamic body back onto its transform,
//   4. calls trigger enter/stay/exit and contact enter/stay/exit on the components of
//      the objects involved that listen to them; a rigid body's object also gets the
//      calls of the colliders below it.
//
// Conventions: world units, degrees (angular velocity in degrees per second), masses
// in kilograms, forces in newtons. Casts return hits into storage the caller provides
// or reuses; nothing here allocates in a step or a cast once its buffers have grown.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

class Collider;
class Rigidbody;
class Joint;
struct PhysicsInternals;

// ---- Layers --------------------------------------------------------------------------
// Layer 2 ("ignore raycast") is left out of casts that use the default mask.
constexpr int kIgnoreRaycastLayer = 2;
constexpr LayerMask kDefaultCastLayers{~(1u << kIgnoreRaycastLayer)};

// Whether a cast reports trigger colliders.
enum class TriggerHits : std::uint8_t {
    UseGlobal,  // the server's castsHitTriggers() setting (true unless changed)
    Ignore,     // never
    Hit,        // always
};

// ---- Materials -----------------------------------------------------------------------
// A collider names its material; the pair's friction is the mean of the two, its bounce
// the larger of the two. An unknown or empty name means the default material.
struct PhysicsMaterial {
    std::string name;
    float friction = 0.6f;  // 0 = ice
    float bounce = 0.0f;    // 0 = no bounce, 1 = keeps all its speed
};
inline constexpr std::string_view kDefaultMaterialName = "Default";
void definePhysicsMaterial(const PhysicsMaterial& material);    // adds or replaces by name
const PhysicsMaterial& physicsMaterial(std::string_view name);  // default when unknown

// ---- Results -------------------------------------------------------------------------
// A cast hit. `collider` is null when nothing was hit. Pointers are valid in the frame
// of the cast only (like every raw component pointer).
struct CastHit {
    Vector3 point;       // world position of the hit
    Vector3 normal;      // surface normal at the hit, pointing back at the caster
    float distance = 0;  // along the cast; 0 for a sphere that starts overlapping
    Collider* collider = nullptr;
    Transform* transform() const;  // the hit collider's transform
    Rigidbody* rigidbody() const;  // the body the hit collider belongs to, if any
    explicit operator bool() const { return collider != nullptr; }
};

// One point of a contact, as seen from the collider that receives the call.
struct ContactPoint {
    Vector3 point;         // world position
    Vector3 normal;        // from the other collider towards this one
    float separation = 0;  // negative while penetrating
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What a contact call receives.
struct Collision {
    Collider* collider = nullptr;            // the other collider
    Collider* thisCollider = nullptr;        // ours (may sit on a child of the receiving object)
    Rigidbody* rigidbody = nullptr;          // the other collider's body, if any
    Vector3 relativeVelocity;                // the other's velocity minus ours
    Vector3 impulse;                         // total impulse of the step, on us
    std::span<const ContactPoint> contacts;  // at least one on enter and stay; none on exit
    int contactCount() const { return static_cast<int>(contacts.size()); }
    SceneObject& object() const;   // the other collider's object
    Transform& transform() const;  // its transform
};

// ---- Colliders -----------------------------------------------------------------------
// A shape on an object. Without a rigid body above it, it is static (moving its
// transform moves it, but nothing pushes it); below a rigid body it becomes part of
// that body. A trigger reports overlaps and pushes nothing. Disabling a collider, or
// deactivating or destroying its object, ends its overlaps with exit calls.
// A collider reads its fields (shape, trigger flag, material) when it enters the
// simulation, and again at the next step after its transform moved (an awake body moves
// every step), its object's layer changed or its body's settings changed: a step looks
// at nothing else. An edit to a collider that stays put needs a move, or a disable and
// enable. A collider on a kinematic body below another kinematic one (a bone of a
// character) moves when it moves against that body, not when that body carries it.
class Collider : public Component {
public:
    // Scene data.
    bool isTrigger = false;
    std::string material;           // physics material name; "" = the default material
    Vector3 center;                 // offset of the shape in the object's space
    bool navigationStatic = false;  // part of the static geometry the navmesh is built from

    // Queries.
    bool castRay(const Ray& ray, CastHit& hit, float maxDistance) const;  // against this alone
    Vector3 closestPoint(Vector3 position) const;  // the position itself when inside
    Bounds bounds() const;                         // world-space box around the shape
    Rigidbody* attachedBody() const;               // the body it belongs to, if any
    const std::string& materialName() const;       // material, or the default name

    enum class Shape : std::uint8_t { Box, Sphere, Capsule, Mesh, HeightField };
    virtual Shape shape() const = 0;

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;
    void onParentChanged() override;

private:
    friend struct PhysicsInternals;
    int slot_ = -1;  // the server's record of this collider while it is registered
};

class BoxCollider : public Collider {
public:
    Vector3 size{1, 1, 1};
    Shape shape() const override { return Shape::Box; }
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    Shape shape() const override { return Shape::Sphere; }
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;  // end to end, caps included
    int direction = 1;    // axis of the length: 0 = x, 1 = y, 2 = z
    Shape shape() const override { return Shape::Capsule; }
};

// A triangle mesh in the object's space. A mesh on a rigid body, or marked convex, is
// simulated as its convex hull; a static mesh keeps its triangles.
class MeshCollider : public Collider {
public:
    std::vector<Vector3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle
    bool convex = false;
    void setMesh(std::span<const Vector3> vertices, std::span<const int> triangles);
    Shape shape() const override { return Shape::Mesh; }
    std::uint32_t revision() const { return revision_; }  // changes with every setMesh

private:
    std::uint32_t revision_ = 0;
};

// A terrain: resolution x resolution heights in 0..1, row by row along +z, each row
// along +x, spread over size.x by size.z with size.y as the height of 1. The object's
// position is the terrain's corner at height 0.
class HeightFieldCollider : public Collider {
public:
    int resolution = 0;
    std::vector<float> heights;
    Vector3 size{100, 10, 100};
    void setHeights(int resolution, std::span<const float> heights);
    Shape shape() const override { return Shape::HeightField; }
    std::uint32_t revision() const { return revision_; }

private:
    std::uint32_t revision_ = 0;
};

// ---- Rigid bodies --------------------------------------------------------------------
enum class ForceKind : std::uint8_t {
    Force,           // newtons, over the step
    Acceleration,    // ignores mass, over the step
    Impulse,         // newton seconds, at once
    VelocityChange,  // ignores mass, at once
};

// Bits of Rigidbody::constraints.
enum BodyLock : int {
    kLockPositionX = 1 << 1,
    kLockPositionY = 1 << 2,
    kLockPositionZ = 1 << 3,
    kLockRotationX = 1 << 4,
    kLockRotationY = 1 << 5,
    kLockRotationZ = 1 << 6,
    kLockPosition = kLockPositionX | kLockPositionY | kLockPositionZ,
    kLockRotation = kLockRotationX | kLockRotationY | kLockRotationZ,
};

// A simulated body made of the colliders on its object and below it (down to the next
// body). Dynamic bodies move under forces and write their pose onto the transform;
// kinematic bodies follow their transform and push dynamic ones. The fields may be
// changed at any time; the server picks the change up before the next step. For the
// layer matrix a body counts as on its own object's layer, whatever its parts' layers.
class Rigidbody : public Component {
public:
    // Scene data.
    float mass = 1.0f;
    float drag = 0.0f;          // linear damping per second
    float angularDrag = 0.05f;  // angular damping per second
    bool useGravity = true;
    bool isKinematic = false;
    bool detectCollisions = true;  // false: passes through everything, no calls
    int constraints = 0;           // BodyLock bits

    // Motion.
    Vector3 velocity() const;
    void setVelocity(Vector3 v);
    Vector3 angularVelocity() const;  // degrees per second about each world axis
    void setAngularVelocity(Vector3 degreesPerSecond);
    Vector3 position() const;  // as the simulation has it
    Quaternion rotation() const;
    void moveTo(Vector3 p);  // kinematic: moves there in the next step
    void turnTo(Quaternion q);

    // Forces, applied in the next step.
    void addForce(Vector3 force, ForceKind kind = ForceKind::Force);
    void addLocalForce(Vector3 localForce, ForceKind kind = ForceKind::Force);
    void addTorque(Vector3 torque, ForceKind kind = ForceKind::Force);
    void addForceAt(Vector3 force, Vector3 worldPoint, ForceKind kind = ForceKind::Force);
    // A push away from `origin` that fades to nothing at `radius`; `upwards` lifts the
    // apparent origin below the body by that much.
    void addBlastForce(float force, Vector3 origin, float radius, float upwards = 0,
                           ForceKind kind = ForceKind::Force);

    // Sleep: a body at rest stops being simulated until something touches or wakes it.
    void sleep();
    void wakeUp();
    bool sleeping() const;

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onParentChanged() override;

private:
    friend struct PhysicsInternals;
    int slot_ = -1;
    // Velocity asked for while the server could not take it (not yet registered, or
    // kinematic): applied when the body is simulated.
    Vector3 pendingVelocity_, pendingAngular_;
    bool hasPendingVelocity_ = false;
};

// Adds its forces to the rigid body on its object every physics step.
class ConstantForce : public Component {
public:
    Vector3 force;           // world space, newtons
    Vector3 relativeForce;   // the body's space
    Vector3 torque;          // world space
    Vector3 relativeTorque;  // the body's space

protected:
    void onPhysicsStep() override;
};

// ---- Joints --------------------------------------------------------------------------
// A joint ties the rigid body on its own object to `connectedBody` (or to the world
// when that is empty). The anchor is in the own object's space; the connected side is
// placed where the anchor is when the joint is made. A joint whose force or torque
// exceeds its break limit breaks: it stops acting and broken() turns true.
class Joint : public Component {
public:
    // Scene data.
    Ref<Rigidbody> connectedBody;
    Vector3 anchor;                 // in this object's space
    Vector3 axis{1, 0, 0};          // the main axis, in this object's space
    float breakForce = kInfinity;   // newtons
    float breakTorque = kInfinity;  // newton metres
    bool enableCollision = false;   // whether the two bodies still collide

    Vector3 currentForce() const;  // on this body in the last step, world space
    Vector3 currentTorque() const;
    bool broken() const { return broken_; }

    enum class Kind : std::uint8_t { Fixed, Hinge, Character };
    virtual Kind kind() const = 0;

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    friend struct PhysicsInternals;
    int slot_ = -1;
    bool broken_ = false;
};

class FixedJoint : public Joint {
public:
    Kind kind() const override { return Kind::Fixed; }
};

// Turns about `axis` only.
class HingeJoint : public Joint {
public:
    bool useLimits = false;
    float minAngle = 0, maxAngle = 0;  // degrees
    float angle() const;               // current turn, degrees
    Kind kind() const override { return Kind::Hinge; }
};

// A ball joint with twist about `axis` and swing about `swingAxis` and their cross.
class CharacterJoint : public Joint {
public:
    Vector3 swingAxis{0, 1, 0};
    float lowTwistLimit = -20, highTwistLimit = 70;  // degrees about axis
    float swing1Limit = 40;                          // degrees about swingAxis
    float swing2Limit = 40;                          // degrees about the third axis
    Kind kind() const override { return Kind::Character; }
};

// ---- The server ----------------------------------------------------------------------
class PhysicsWorld : public WorldSystem {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    int order() const override { return -100; }
    void simulate(World& world, float step) override;  // one step unless stepped by hand
    void sceneUnloaded(World& world) override;         // gravity follows the next scene

    // Settings. Gravity starts as the loaded scene's settings say.
    Vector3 gravity() const;
    void setGravity(Vector3 g);
    bool castsHitTriggers() const;  // what TriggerHits::UseGlobal means
    void setCastsHitTriggers(bool on);
    bool layersCollide(int a, int b) const;  // the layer matrix; all pairs by default
    void setLayersCollide(int a, int b, bool collide);
    // Both must be active; the pair is forgotten when either stops being active. Two
    // bodies made of several colliders stop colliding as wholes.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    bool collisionIgnored(const Collider& a, const Collider& b) const;

    // Stepping by hand: with manual stepping on, simulate() does nothing and the owner
    // calls step() (sync, advance, write back, calls), normally from its physics step.
    void setManualStepping(bool on);
    bool manualStepping() const;
    void step(float seconds);
    // Pushes moved transforms into the simulation now, for casts made in the same frame
    // as the move (the step does this by itself).
    void syncTransforms();

    // Casts. The closest forms fill `hit` and return whether anything was hit. The all
    // forms clear `hits`, fill it ordered near to far and return the count. A cast of
    // zero length or a direction of zero hits nothing.
    bool castRay(const Ray& ray, CastHit& hit, float maxDistance = kInfinity,
                 LayerMask mask = kDefaultCastLayers,
                 TriggerHits triggers = TriggerHits::UseGlobal);
    int castRayAll(const Ray& ray, std::vector<CastHit>& hits, float maxDistance = kInfinity,
                   LayerMask mask = kDefaultCastLayers,
                   TriggerHits triggers = TriggerHits::UseGlobal);
    // A sphere swept along the ray. Colliders that overlap the sphere at its start are
    // hits at distance 0 with the cast point as point and the reversed direction as
    // normal.
    bool castSphere(const Ray& ray, float radius, CastHit& hit, float maxDistance = kInfinity,
                    LayerMask mask = kDefaultCastLayers,
                    TriggerHits triggers = TriggerHits::UseGlobal);
    int castSphereAll(const Ray& ray, float radius, std::vector<CastHit>& hits,
                      float maxDistance = kInfinity, LayerMask mask = kDefaultCastLayers,
                      TriggerHits triggers = TriggerHits::UseGlobal);
    // The first hit on the segment from `from` to `to`.
    bool castLine(Vector3 from, Vector3 to, CastHit& hit, LayerMask mask = kDefaultCastLayers,
                  TriggerHits triggers = TriggerHits::UseGlobal);
    // Colliders touching or inside the sphere; clears `out`, returns the count.
    int overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out,
                      LayerMask mask = LayerMask::everything(),
                      TriggerHits triggers = TriggerHits::UseGlobal);

    // Counts, for tests and statistics.
    int colliderCount() const;
    int bodyCount() const;
    int jointCount() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The physics server of the current world, created on first use.
PhysicsWorld& physics();

}  // namespace engine
