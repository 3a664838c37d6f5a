// Inside the physics server: the records that tie components to Bullet objects. Only
// engine/physics includes this (it pulls in Bullet).
#pragma once

#include "engine/core/library_timer.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/slot_pool.h"
#include "engine/physics/apart_broadphase.h"
#include "platform/physics.h"

namespace engine {

btVector3 toBt(Vector3 v);
Vector3 fromBt(const btVector3& v);
btQuaternion toBt(Quaternion q);
Quaternion fromBt(const btQuaternion& q);
btTransform toBt(Vector3 p, Quaternion q);
// Where `t` stands in the unscaled frame of a body on `carrier`.
void poseInBody(const Transform& carrier, const Transform& t, Vector3& position,
                Quaternion& rotation);
// A compound part's place in its body, its shape's origin `offset` from its own.
btTransform partPlace(Vector3 position, Quaternion rotation, Vector3 offset);

// Reaches the private bookkeeping of the components.
struct PhysicsInternals {
    static int slot(const Collider& c) { return c.slot_; }
    static void setSlot(Collider& c, int s) { c.slot_ = s; }
    static int slot(const Rigidbody& r) { return r.slot_; }
    static void setSlot(Rigidbody& r, int s) { r.slot_ = s; }
    static int slot(const Joint& j) { return j.slot_; }
    static void setSlot(Joint& j, int s) { j.slot_ = s; }
    static void setBroken(Joint& j) { j.broken_ = true; }
    static bool hasPendingVelocity(const Rigidbody& r) { return r.hasPendingVelocity_; }
    static Vector3 pendingVelocity(const Rigidbody& r) { return r.pendingVelocity_; }
    static Vector3 pendingAngular(const Rigidbody& r) { return r.pendingAngular_; }
    static void clearPendingVelocity(Rigidbody& r) { r.hasPendingVelocity_ = false; }
};

// What a collider's shape was built from; a difference means a rebuild.
struct ShapeKey {
    Vector3 scale, center;
    float v[5] = {0, 0, 0, 0, 0};
    std::uint32_t revision = 0;
    bool convexOnly = false;
};
bool operator==(const ShapeKey& a, const ShapeKey& b);

// Geometry Bullet reads in place: it must outlive the shape.
struct MeshData {
    std::vector<float> vertices;
    std::vector<int> indices;
    std::vector<float> heights;
    std::unique_ptr<btTriangleIndexVertexArray> array;
};

// A body's compound of parts, whose bounds the server may set itself (see syncRiders).
struct PartsShape : btCompoundShape {
    using btCompoundShape::btCompoundShape;
    const btVector3& boundsMin() const { return m_localAabbMin; }
    const btVector3& boundsMax() const { return m_localAabbMax; }
    void setBounds(const btVector3& lo, const btVector3& hi) {
        m_localAabbMin = lo;
        m_localAabbMax = hi;
    }
};

struct PhysicsWorld::Impl {
    static constexpr int kColliderObject = 1, kBodyObject = 2, kQueryObject = 3;
    static constexpr float kFarCast = 1e5f;       // "infinite" casts stop here
    static constexpr int kPartsWithoutTree = 24;  // a compound with more parts gets a tree of them

    struct ColliderRec {
        // Read at every move: kept together at the front.
        Collider* collider = nullptr;
        bool inCompound = false;  // a solid part of its body
        bool trigger = false;
        bool followsBody = false;  // its pose comes with its body's (own part, or trigger)
        bool queued = false;       // on this step's list of colliders to sync
        bool reported = false;
        Collider::Shape kind = Collider::Shape::Box;
        int body = -1;     // the body it belongs to
        int carrier = -1;  // the body whose Bullet shape holds it: `body`, or its host
        int child = -1;    // its last known place among the carrier's compound parts
        float reach = 0;   // how far its shape reaches from the shape's origin
        int layer = 0;
        int nextOnTrack = -1;  // the next collider on the same transform
        ShapeKey key;
        std::string materialName;
        Vector3 scale, offset;  // offset: shape origin in the unscaled object space
        Matrix4x4 matrix;       // the transform's world matrix when last looked at
        Vector3 pos;            // last world pose pushed (own objects)
        Quaternion rot;
        Vector3 localPos;  // pose in the body's frame (compound parts)
        Quaternion localRot;
        float friction = 0.6f, bounce = 0;
        std::string problem;  // why the shape could not be built; it then touches nothing
        Ref<Collider> ref;
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<MeshData> mesh;
        std::unique_ptr<btCollisionObject> object;  // static colliders and triggers
        int track = -1;                             // the record of its transform
        int pending = -1;      // its place in pendingStatics while it waits for a flush
        bool inWorld = false;  // `object` is in Bullet's world
    };

    // A transform that carries registered colliders or a body: the physics side of
    // TransformTracking. Its moves reach the step through the world's moved list.
    struct TrackRec {
        Transform* transform = nullptr;
        int firstCollider = -1;  // colliders on it, linked by nextOnTrack
        int body = -1;           // the body on it
        // The carrier whose riding parts it places: it lies on their way up to the
        // carrier, and is watched for changes of its own (see syncRiders). A new parent
        // means another way up.
        int partsOf = -1;
        const Transform* parentWas = nullptr;
    };

    struct BodyRec {
        // Read every step: kept together at the front.
        Rigidbody* component = nullptr;
        std::unique_ptr<btRigidBody> rigid;
        float mass = 1, drag = 0, angularDrag = 0;
        int constraints = 0, layer = 0;
        bool kinematic = false, gravity = true, detect = true, massDirty = false;
        bool moved = false;  // its transform moved since the last sync
        bool hasTarget = false, hasTargetRot = false;
        Quaternion sentRot;  // the rotation Bullet last got from the transform
        Vector3 writtenPos;  // pose last written to (or read from) the transform
        Quaternion writtenRot;
        Vector3 targetPos;
        Quaternion targetRot;
        std::unique_ptr<PartsShape> compound;
        // Its compound's bounds are the server's, with room around its parts (syncRiders).
        bool roomyBounds = false;
        // A carrier's: a transform on the way up from a part changed since the last pass,
        // and whether its own scale was one then.
        bool partsShifted = false, partsPlain = true;
        std::vector<int> colliders;  // solid parts
        std::vector<int> triggers;   // triggers riding on it
        int track = -1;
        // A kinematic body below another kinematic one (a bone of a character) rides on
        // it: its solid parts join the host's compound and its own Bullet body leaves the
        // world, so that a skeleton costs Bullet one moving body instead of one a bone.
        int host = -1;            // the body it rides on
        std::vector<int> riders;  // the bodies riding on it
        bool rides() const { return host >= 0; }
    };

    struct JointRec {
        Joint* joint = nullptr;
        // On the heap: Bullet keeps its address while the records move as they grow.
        std::unique_ptr<btJointFeedback> feedback;
        std::unique_ptr<btTypedConstraint> constraint;
        int bodyA = -1, bodyB = -1;
    };

    struct PairState {
        std::uint64_t key = 0;
        int a = -1, b = -1;  // a < b
        bool trigger = false;
        int firstRun = 0, runCount = 0;   // its manifolds in this step's runs
        std::uint64_t unheardAt = ~0ull;  // the listener epoch its stays were found unheard in
    };

    // A manifold's touching points of one collider pair (a manifold of a compound body
    // may hold several pairs). Points stay in Bullet until a call needs them.
    struct ManifoldRun {
        std::uint64_t key;
        int a, b;
        bool trigger;
        const btPersistentManifold* manifold;
        int order;
    };

    struct Event {
        int kind = 0;  // 0 enter, 1 stay, 2 exit
        bool trigger = false;
        bool toA = false, toB = false;  // whose side has a component that listens
        Ref<Collider> a, b;
        int firstContact = 0, contactCount = 0;
        Vector3 impulseOnA;
    };

    struct PendingExit {
        Ref<Collider> a, b;
        Ref<SceneObject> bodyA, bodyB;  // the objects of their bodies when the pair ended
        bool trigger = false;
    };

    struct ObjectInfo {
        int body = -1, layer = 0;
        bool trigger = false, detect = true, dynamic = false;
    };

    struct PairFilter;

    Impl();
    ~Impl();
    void makeDynamics(bool sparing);
    // Whether the broadphase spares moving kinematic bodies its searches for pairs they
    // cannot have (the default). Only an empty world changes (false otherwise); tests
    // compare the two.
    bool spareKinematicSearches(bool on);
    // Whether kinematic bodies ride on the kinematic body above them (the default).
    // Tests compare the two.
    void groupKinematicBodies(bool on);

    // Registration.
    static constexpr std::size_t kBulkStatics = 256;  // a flush this big goes in as a batch
    int addCollider(Collider& c);
    int trackOf(Transform& t);
    void untrackIfUnused(int track);
    int bodyAbove(Transform& t) const;
    int bodyOver(int body) const;
    void placeCollider(int slot);
    void addObject(ColliderRec& rec, bool inBatch);
    void flushStatics();
    void reattachBelow(Transform& t);
    void removeCollider(Collider& c);
    void attachCollider(int slot);
    void detachCollider(int slot);
    void reattachCollider(int slot);
    std::unique_ptr<btCollisionShape> buildShape(ColliderRec& rec, Vector3 scale, bool convexOnly);
    int addBody(Rigidbody& r);
    void removeBody(Rigidbody& r);
    void readBodyFlags(BodyRec& b);
    void applyBodyFlags(BodyRec& b);
    void updateMass(BodyRec& b);
    void chooseBodyShape(BodyRec& b);
    void applyPendingVelocity(BodyRec& b);
    int addJoint(Joint& j);
    void removeJoint(Joint& j);
    void buildJoint(JointRec& rec);
    void unbuildJoint(JointRec& rec);

    // Riding (see BodyRec::host).
    void regroup();
    void regroupAround(int body);  // its riding may have changed: decide again at the step
    void collectRegroup(int body);
    int hostFor(int body, const std::vector<char>& held) const;
    void ride(int body, int host);
    void unride(int body);
    int carrierOf(int body) const {
        return body >= 0 && bodies[body].rides() ? bodies[body].host : body;
    }

    // Pair rules.
    bool pairAllowed(const btCollisionObject* a, const btCollisionObject* b) const;
    ObjectInfo infoOf(const btCollisionObject* o) const;
    bool objectsIgnored(const btCollisionObject* a, const btCollisionObject* b) const;
    static std::uint64_t pairKey(int a, int b);
    void refreshAllPairs();
    int colliderOf(const btCollisionObject* o, int childIndex) const;
    static int childIndexOf(ColliderRec& rec, const btCompoundShape& cs);
    int colliderOfWrap(const btCollisionObjectWrapper* w) const;

    // The step.
    void stepOnce(float seconds);
    void takeMoved();
    void takeOwnChanges();
    void listRiderParts();
    void syncRiders();
    void syncColliders();
    void syncCollider(int slot, bool moved);
    void syncBodies();
    void syncBodyTriggers();
    void placeObject(ColliderRec& rec, const Transform& t);
    void boundPlacedObjects();
    void writeBack();
    void checkJoints();
    void collectPairs();
    void buildEvents();
    void gatherContacts(const PairState& p, Event& e);
    bool anyHears(int slot, bool trigger, int kind) const;
    void dispatchEvents();
    bool noTriggersOnBodies() const;
    void endPairsOf(int slot);
    void flushExitsOf(Collider& c);
    void deliverExit(const PendingExit& e);
    template <class F>
    void forEachReceiver(Collider& c, SceneObject* bodyObject, F&& f);
    void deliverTrigger(Collider& self, Collider& other, int kind, SceneObject* selfBody = nullptr);
    void deliverContact(Collider& self, const Collision& k, int kind,
                        SceneObject* selfBody = nullptr);
    void fillCollision(Collision& out, Collider& self, Collider& other,
                       std::span<const ContactPoint> contacts, Vector3 impulse);
    Vector3 bodyVelocity(const Collider& c) const;
    Vector3 velocityOf(int body) const;         // of its motion
    Vector3 angularVelocityOf(int body) const;  // radians a second
    Rigidbody* bodyOf(const Collider& c) const;

    // Casts.
    bool accepts(int slot, LayerMask mask, bool triggers) const;
    bool hitsTriggers(TriggerHits t) const;
    // Rays go to Bullet as the segment from the origin to origin + direction x length,
    // lines as the segment the caller gave: a rebuilt end point can turn a grazing hit.
    static bool segmentOf(const Ray& ray, float maxDistance, Vector3& from, Vector3& to,
                          float& length);
    bool castSegment(Vector3 from, Vector3 to, float length, CastHit& hit, LayerMask mask,
                     TriggerHits t);
    int castSegmentAll(Vector3 from, Vector3 to, float length, std::vector<CastHit>& hits,
                       LayerMask mask, TriggerHits t);
    bool castSphere(const Ray& ray, float radius, CastHit& hit, float maxDistance, LayerMask mask,
                    TriggerHits t);
    int castSphereAll(const Ray& ray, float radius, std::vector<CastHit>& hits, float maxDistance,
                      LayerMask mask, TriggerHits t);
    int overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out, LayerMask mask,
                      TriggerHits t);
    void startOverlaps(Vector3 center, float radius, btCollisionWorld::ContactResultCallback& cb);

    // Bullet.
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<ApartBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;
    std::unique_ptr<PairFilter> filter;
    std::unique_ptr<btSphereShape> castSphereShape;
    btCollisionObject queryObject;

    // Time inside the library's own calls, summed while timeLibrary is set (benchmarks).
    bool timeLibrary = false;
    double libraryMs = 0;
    int libraryCalls = 0;  // casts and overlap tests
    LibraryTimer timeQuery() {  // for a cast or an overlap test
        libraryCalls += timeLibrary;
        return {timeLibrary, libraryMs};
    }

    // Records.
    SlotPool<ColliderRec> colliders;
    SlotPool<BodyRec> bodies;
    SlotPool<JointRec> joints;
    SlotPool<TrackRec> tracks;
    World* world = nullptr;           // the world of the registered components
    std::vector<int> pendingStatics;  // static colliders not yet in Bullet
    std::vector<int> movedColliders;  // to sync this step: their transforms moved
    std::vector<int> movedScratch;    // the world's moved list, while it is read
    std::vector<int> unreported;      // colliders whose shape failed, logged at the next step
    std::vector<int> bodyParts;       // a body's colliders, while they are checked
    // The joints a step looks at: those not built yet and those with a dynamic body.
    // Bullet leaves a joint between two kinematic bodies alone, so its forces cannot
    // have changed. Rebuilt when joints come or go or a body turns (non-)kinematic.
    std::vector<int> jointsToCheck;
    bool jointsToCheckStale = true;
    bool grouping = true;            // kinematic bodies ride (see BodyRec::host)
    bool groupsStale = false;        // bodies, flags or joints changed since the last regroup
    bool regroupEverything = false;  // the rule changed: every body decides again
    std::vector<int> regroupRoots;   // bodies whose riding may have changed
    // regroup's scratch, by body slot: in the bodies looked at, held apart, wanted host.
    std::vector<char> regroupSeen, heldApart;
    std::vector<int> wantedHosts, regroupList;
    std::vector<int> carriers;  // the bodies with riders, in the order they got them
    // A rider part's new place in its carrier's compound, staged so that the library's
    // work of a step is done (and timed) in one go.
    struct PartMove {
        btCompoundShape* compound;
        int child;
        btTransform place;
    };
    std::vector<PartMove> partMoves;
    std::vector<btCollisionObject*> placedObjects;  // moved this pass, bounds to update
    std::vector<BodyRec*> reboundCarriers;          // parts moved out of their bounds this pass
    std::vector<int> partsToSync;  // rider parts the fast pass leaves to syncCollider
    // Every rider part, by carrier: made again when a body rides or stops, or a part or a
    // transform on the way up from one comes or goes. A carrier's watched parts come
    // first: every transform on their way up is tracked and watched, so that they are
    // looked at only after one of those changed. Its other parts are looked at every step.
    struct RiderPart {
        int slot, carrier;
        const Transform* transform;  // the part's own
    };
    struct CarrierParts {
        int carrier;
        int begin, unwatched, end;  // in riderParts
    };
    std::vector<RiderPart> riderParts;
    std::vector<CarrierParts> carrierParts;
    std::vector<int> watchedTracks;  // the tracks with a partsOf
    std::vector<int> partsToVisit;   // this pass's, in riderParts
    bool riderPartsStale = false;
    std::vector<int> bodiesWithTriggers;  // the bodies triggers ride on, in slot order
    std::uint64_t receiverChanges = 0;    // colliders attached or detached (see buildEvents)
    std::vector<std::uint64_t> ignored;   // sorted pair keys
    std::array<std::uint32_t, 32> layerMatrix{};

    // Per-step buffers, kept to avoid allocation.
    std::vector<ManifoldRun> runs;
    std::vector<PairState> previousPairs, currentPairs;
    std::vector<Event> events;
    std::vector<ContactPoint> eventContacts, flipped;
    std::vector<PendingExit> pendingExits;
    std::int64_t callsMade = 0;  // trigger and contact calls delivered, for tests
    int movedSynced = 0;         // colliders the last sync looked at for moves, for tests

    // Settings.
    Vector3 gravity{0, -9.81f, 0};
    bool gravityFromScene = true;
    bool castsHitTriggers = true;
    bool manual = false;
};

}  // namespace engine
