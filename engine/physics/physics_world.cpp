// The physics server on Bullet: registration of colliders, bodies and joints, the
// per-step synchronisation with transforms, contact and trigger bookkeeping, casts.
#include "engine/physics/physics_internals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>

#include "engine/core/guarded_call.h"
#include "engine/core/lifecycle_calls.h"
#include "engine/core/transform_tracking.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/scenes.h"

namespace engine {

// ---- Materials -----------------------------------------------------------------------

namespace {
std::map<std::string, PhysicsMaterial, std::less<>>& materialTable() {
    static std::map<std::string, PhysicsMaterial, std::less<>> table = [] {
        std::map<std::string, PhysicsMaterial, std::less<>> t;
        PhysicsMaterial d;
        d.name = std::string(kDefaultMaterialName);
        t.emplace(d.name, d);
        return t;
    }();
    return table;
}

// Friction is the mean of the two surfaces, bounce the larger of the two.
bool combineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                      const btCollisionObjectWrapper* b, int, int) {
    const btCollisionObject* oa = a->getCollisionObject();
    const btCollisionObject* ob = b->getCollisionObject();
    cp.m_combinedFriction = 0.5f * (oa->getFriction() + ob->getFriction());
    cp.m_combinedRestitution = std::max(oa->getRestitution(), ob->getRestitution());
    return true;
}
}  // namespace

void definePhysicsMaterial(const PhysicsMaterial& material) {
    if (material.name.empty()) return logError("physics material without a name ignored");
    materialTable()[material.name] = material;
}

const PhysicsMaterial& physicsMaterial(std::string_view name) {
    auto& t = materialTable();
    auto it = t.find(name.empty() ? kDefaultMaterialName : name);
    if (it == t.end()) it = t.find(kDefaultMaterialName);
    return it->second;
}

// ---- Conversions -----------------------------------------------------------------------

btVector3 toBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion toBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
Quaternion fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
btTransform toBt(Vector3 p, Quaternion q) {
    return btTransform(toBt(q.normalized()), toBt(p));
}

// No matrix inverse: the compound parts of every moving body come through here each step.
void poseInBody(const Transform& carrier, const Transform& t, Vector3& position,
                Quaternion& rotation) {
    const Quaternion back = carrier.rotation().inverse();
    position = back * (t.position() - carrier.position());
    rotation = back * t.rotation();
}

// The rotation is near unit length, and Bullet's basis scales it out.
btTransform partPlace(Vector3 position, Quaternion rotation, Vector3 offset) {
    return btTransform(toBt(rotation), toBt(position + rotation * offset));
}

namespace {

Vector3 absVec(Vector3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

constexpr float kTouchDistance = 0.01f;  // manifold points closer than this count as touching

}  // namespace

// ---- The overlap filter: which pairs the broadphase keeps ------------------------------

namespace {
// What kind of thing a broadphase proxy is, in Bullet's filter bits: a test of two
// words that turns away most pairs the rules below would refuse (static with static,
// kinematic with static or kinematic) before looking up any record.
enum : int {
    kDynamicBits = 1,
    kStaticBits = 2,
    kKinematicBits = 4,
    kStaticTriggerBits = 16,
    kBodyTriggerBits = 32,
    kAllBits = 63,
};
constexpr int kStaticMask = kDynamicBits | kBodyTriggerBits;
constexpr int kStaticTriggerMask = kDynamicBits | kKinematicBits | kBodyTriggerBits;
constexpr int kKinematicMask = kStaticTriggerBits | kDynamicBits | kBodyTriggerBits;
}  // namespace

struct PhysicsWorld::Impl::PairFilter : btOverlapFilterCallback {
    Impl* impl = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        auto* a = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* b = static_cast<btCollisionObject*>(p1->m_clientObject);
        return impl->pairAllowed(a, b);
    }
};

PhysicsWorld::Impl::Impl() {
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    filter = std::make_unique<PairFilter>();
    filter->impl = this;
    makeDynamics(true);
    gContactAddedCallback = combineMaterials;
    castSphereShape = std::make_unique<btSphereShape>(0.5f);
    for (auto& row : layerMatrix) row = 0xffffffffu;
    runs.reserve(256);
    previousPairs.reserve(256);
    currentPairs.reserve(256);
    events.reserve(256);
    eventContacts.reserve(512);
    movedColliders.reserve(256);
    movedScratch.reserve(256);
    bodyParts.reserve(256);
}

// Kinematic bodies and static colliders that are no trigger pair with neither static
// nor kinematic things (kKinematicMask, kStaticMask): the broadphase spares them
// searching for those.
void PhysicsWorld::Impl::makeDynamics(bool sparing) {
    dynamics.reset();
    broadphase = std::make_unique<ApartBroadphase>(kKinematicBits | kStaticBits, sparing);
    dynamics = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                         solver.get(), config.get());
    dynamics->setForceUpdateAllAabbs(false);  // static colliders are updated when they move
    dynamics->getPairCache()->setOverlapFilterCallback(filter.get());
    dynamics->setGravity(toBt(gravity));
}

bool PhysicsWorld::Impl::spareKinematicSearches(bool on) {
    if (colliders.count() > 0 || bodies.count() > 0 || joints.count() > 0) return false;
    if (broadphase->spares() != on) makeDynamics(on);
    return true;
}

PhysicsWorld::Impl::~Impl() {
    // Constraints first, then bodies, then loose objects: Bullet keeps references.
    for (auto& j : joints)
        if (j.constraint) dynamics->removeConstraint(j.constraint.get());
    for (auto& b : bodies)
        if (b.rigid && !b.rides()) dynamics->removeRigidBody(b.rigid.get());
    for (auto& c : colliders)
        if (c.object && c.inWorld) dynamics->removeCollisionObject(c.object.get());
}

// ---- Records ---------------------------------------------------------------------------

int PhysicsWorld::Impl::colliderOf(const btCollisionObject* o, int childIndex) const {
    const btCollisionShape* s = o->getCollisionShape();
    if (s->isCompound()) {
        auto* cs = static_cast<const btCompoundShape*>(s);
        if (childIndex < 0 || childIndex >= cs->getNumChildShapes()) {
            // A compound of one child is the common case: any part is that child.
            return cs->getNumChildShapes() == 1 ? cs->getChildShape(0)->getUserIndex() : -1;
        }
        return cs->getChildShape(childIndex)->getUserIndex();
    }
    return s->getUserIndex();
}

// Where a compound part is among its compound's children: the place found last time
// while it holds, else looked for (a removed part moves the last one into its place).
int PhysicsWorld::Impl::childIndexOf(ColliderRec& rec, const btCompoundShape& cs) {
    const int n = cs.getNumChildShapes();
    if (rec.child >= 0 && rec.child < n && cs.getChildShape(rec.child) == rec.shape.get())
        return rec.child;
    rec.child = -1;
    for (int k = 0; k < n && rec.child < 0; ++k)
        if (cs.getChildShape(k) == rec.shape.get()) rec.child = k;
    return rec.child;
}

int PhysicsWorld::Impl::colliderOfWrap(const btCollisionObjectWrapper* w) const {
    int idx = w->getCollisionShape()->getUserIndex();
    if (idx >= 0) return idx;
    const btCollisionShape* s = w->getCollisionObject()->getCollisionShape();
    if (!s->isCompound()) return s->getUserIndex();
    return colliderOf(w->getCollisionObject(), w->m_index);
}

bool PhysicsWorld::Impl::pairAllowed(const btCollisionObject* a, const btCollisionObject* b) const {
    ObjectInfo ia = infoOf(a), ib = infoOf(b);
    if (ia.body >= 0 && ia.body == ib.body) return false;  // parts of one body
    if (!ia.detect || !ib.detect) return false;
    if (!(layerMatrix[ia.layer & 31] & (1u << (ib.layer & 31)))) return false;
    if (ia.trigger || ib.trigger) {
        if (ia.body < 0 && ib.body < 0) return false;  // two static things never meet
    } else if (!ia.dynamic && !ib.dynamic) {
        return false;
    }
    if (!ignored.empty() && objectsIgnored(a, b)) return false;
    return true;
}

PhysicsWorld::Impl::ObjectInfo PhysicsWorld::Impl::infoOf(const btCollisionObject* o) const {
    ObjectInfo info;
    int kind = o->getUserIndex2();
    int slot = o->getUserIndex();
    if (kind == kBodyObject) {
        const BodyRec& b = bodies[slot];
        info.body = slot;
        info.layer = b.layer;
        info.detect = b.detect;
        info.dynamic = !b.kinematic;
    } else if (kind == kColliderObject) {
        const ColliderRec& c = colliders[slot];
        info.trigger = c.trigger;
        info.layer = c.layer;
        if (!c.problem.empty()) info.detect = false;
        info.body = c.body;
        if (c.body >= 0) {
            info.detect = bodies[c.body].detect;
            info.dynamic = false;  // a trigger that rides on a body
        }
    }
    return info;
}

bool PhysicsWorld::Impl::objectsIgnored(const btCollisionObject* a,
                                        const btCollisionObject* b) const {
    // A body answers for every part in its compound, its riders' too.
    auto collidersOf = [&](const btCollisionObject* o, int* out, int max) {
        int n = 0;
        if (o->getUserIndex2() == kBodyObject) {
            const btCompoundShape& cs = *bodies[o->getUserIndex()].compound;
            for (int k = 0; k < cs.getNumChildShapes() && n < max; ++k)
                out[n++] = cs.getChildShape(k)->getUserIndex();
        } else {
            out[n++] = o->getUserIndex();
        }
        return n;
    };
    int ca[64], cb[64];
    int na = collidersOf(a, ca, 64), nb = collidersOf(b, cb, 64);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (std::binary_search(ignored.begin(), ignored.end(), pairKey(ca[i], cb[j])))
                return true;
    return false;
}

std::uint64_t PhysicsWorld::Impl::pairKey(int a, int b) {
    auto lo = static_cast<std::uint32_t>(std::min(a, b));
    auto hi = static_cast<std::uint32_t>(std::max(a, b));
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// ---- Shapes ----------------------------------------------------------------------------

namespace {

// Parameters of a collider's shape, compared every step to notice edits.
ShapeKey shapeKeyOf(const Collider& c, Vector3 scale, bool convexOnly) {
    ShapeKey k;
    k.scale = scale;
    k.center = c.center;
    k.convexOnly = convexOnly;
    switch (c.shape()) {
        case Collider::Shape::Box: {
            Vector3 s = static_cast<const BoxCollider&>(c).size;
            k.v[0] = s.x, k.v[1] = s.y, k.v[2] = s.z;
            break;
        }
        case Collider::Shape::Sphere:
            k.v[0] = static_cast<const SphereCollider&>(c).radius;
            break;
        case Collider::Shape::Capsule: {
            auto& cc = static_cast<const CapsuleCollider&>(c);
            k.v[0] = cc.radius, k.v[1] = cc.height, k.v[2] = static_cast<float>(cc.direction);
            break;
        }
        case Collider::Shape::Mesh: {
            auto& m = static_cast<const MeshCollider&>(c);
            k.revision = m.revision();
            k.v[0] = static_cast<float>(m.vertices.size());
            k.v[1] = static_cast<float>(m.triangles.size());
            k.v[2] = m.convex ? 1.0f : 0.0f;
            break;
        }
        case Collider::Shape::HeightField: {
            auto& h = static_cast<const HeightFieldCollider&>(c);
            k.revision = h.revision();
            k.v[0] = h.size.x, k.v[1] = h.size.y, k.v[2] = h.size.z;
            k.v[3] = static_cast<float>(h.resolution);
            k.v[4] = static_cast<float>(h.heights.size());
            break;
        }
    }
    return k;
}

// The every-step test for edits: the same as comparing shapeKeyOf with the key, without
// building one (this runs for every collider on every step).
bool shapeUnchanged(const Collider& c, Collider::Shape kind, Vector3 scale, bool convexOnly,
                    const ShapeKey& k) {
    if (!(scale == k.scale) || !(c.center == k.center) || convexOnly != k.convexOnly) return false;
    switch (kind) {
        case Collider::Shape::Box: {
            Vector3 s = static_cast<const BoxCollider&>(c).size;
            return s.x == k.v[0] && s.y == k.v[1] && s.z == k.v[2];
        }
        case Collider::Shape::Sphere:
            return static_cast<const SphereCollider&>(c).radius == k.v[0];
        case Collider::Shape::Capsule: {
            auto& cc = static_cast<const CapsuleCollider&>(c);
            return cc.radius == k.v[0] && cc.height == k.v[1] &&
                   static_cast<float>(cc.direction) == k.v[2];
        }
        default:
            return shapeKeyOf(c, scale, convexOnly) == k;
    }
}

}  // namespace

bool operator==(const ShapeKey& a, const ShapeKey& b) {
    return a.scale == b.scale && a.center == b.center && a.convexOnly == b.convexOnly &&
           a.revision == b.revision && std::equal(a.v, a.v + 5, b.v);
}

// Builds the Bullet shape of a collider at the given scale. `offset` receives the shape's
// origin in the object's (unscaled) space. Bad parameters give a small valid shape and a
// logged error.
std::unique_ptr<btCollisionShape> PhysicsWorld::Impl::buildShape(ColliderRec& rec, Vector3 scale,
                                                                 bool convexOnly) {
    Collider& c = *rec.collider;
    Vector3 s = absVec(scale);
    rec.offset = Vector3::scale(c.center, scale);
    rec.mesh.reset();
    rec.problem.clear();
    rec.reported = false;
    // Reported at the next step, so that code may still fill in a collider it just added.
    auto fail = [&](const char* what) {
        rec.problem = what;
        return std::make_unique<btSphereShape>(0.001f);
    };
    switch (c.shape()) {
        case Collider::Shape::Box: {
            Vector3 h = Vector3::scale(absVec(static_cast<BoxCollider&>(c).size), s) * 0.5f;
            if (!(h.x > 0 && h.y > 0 && h.z > 0)) return fail("box of zero size");
            auto shape = std::make_unique<btBoxShape>(toBt(h));
            // Bullet's margin would round a thin box; keep it inside the box.
            shape->setMargin(std::min(0.04f, 0.5f * std::min({h.x, h.y, h.z})));
            return shape;
        }
        case Collider::Shape::Sphere: {
            float r = std::fabs(static_cast<SphereCollider&>(c).radius) * std::max({s.x, s.y, s.z});
            if (!(r > 0)) return fail("sphere of zero radius");
            return std::make_unique<btSphereShape>(r);
        }
        case Collider::Shape::Capsule: {
            auto& cc = static_cast<CapsuleCollider&>(c);
            int axis = std::clamp(cc.direction, 0, 2);
            float along = s[axis];
            float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
            float r = std::fabs(cc.radius) * across;
            float h = std::fabs(cc.height) * along;
            if (!(r > 0)) return fail("capsule of zero radius");
            float cyl = std::max(0.0f, h - 2 * r);
            if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
            if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
            return std::make_unique<btCapsuleShape>(r, cyl);
        }
        case Collider::Shape::Mesh: {
            auto& m = static_cast<MeshCollider&>(c);
            std::size_t nv = m.vertices.size();
            std::size_t nt = m.triangles.size() / 3;
            if (nv < 3 || (!m.convex && !convexOnly && nt == 0)) return fail("empty mesh");
            if (m.convex || convexOnly) {
                auto hull = std::make_unique<btConvexHullShape>();
                for (const Vector3& v : m.vertices)
                    hull->addPoint(toBt(Vector3::scale(v, scale)), false);
                hull->recalcLocalAabb();
                return hull;
            }
            for (std::size_t i = 0; i < nt * 3; ++i)
                if (m.triangles[i] < 0 || static_cast<std::size_t>(m.triangles[i]) >= nv)
                    return fail("mesh triangle index out of range");
            auto data = std::make_unique<MeshData>();
            data->vertices.resize(nv * 3);
            for (std::size_t i = 0; i < nv; ++i) {
                Vector3 v = Vector3::scale(m.vertices[i], scale);
                data->vertices[i * 3] = v.x, data->vertices[i * 3 + 1] = v.y,
                                   data->vertices[i * 3 + 2] = v.z;
            }
            data->indices.assign(m.triangles.begin(),
                                 m.triangles.begin() + static_cast<long>(nt * 3));
            btIndexedMesh part;
            part.m_numTriangles = static_cast<int>(nt);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data->indices.data());
            part.m_triangleIndexStride = 3 * sizeof(int);
            part.m_numVertices = static_cast<int>(nv);
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(data->vertices.data());
            part.m_vertexStride = 3 * sizeof(float);
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_FLOAT;
            data->array = std::make_unique<btTriangleIndexVertexArray>();
            data->array->addIndexedMesh(part, PHY_INTEGER);
            auto shape = std::make_unique<btBvhTriangleMeshShape>(data->array.get(), true);
            rec.mesh = std::move(data);
            return shape;
        }
        case Collider::Shape::HeightField: {
            auto& h = static_cast<HeightFieldCollider&>(c);
            int n = h.resolution;
            if (n < 2 || h.heights.size() < static_cast<std::size_t>(n) * n)
                return fail("height field with fewer heights than resolution squared");
            auto data = std::make_unique<MeshData>();
            data->heights.assign(h.heights.begin(), h.heights.begin() + static_cast<long>(n) * n);
            auto [lo, hi] = std::minmax_element(data->heights.begin(), data->heights.end());
            float minH = *lo, maxH = *hi > *lo ? *hi : *lo + 1e-3f;
            auto shape = std::make_unique<btHeightfieldTerrainShape>(n, n, data->heights.data(),
                                                                     minH, maxH, 1, false);
            Vector3 cell{h.size.x / (n - 1), h.size.y, h.size.z / (n - 1)};
            shape->setLocalScaling(toBt(Vector3::scale(cell, s)));
            // Bullet centres the field on its box; our origin is its corner at height 0.
            Vector3 mid{h.size.x * 0.5f, (minH + maxH) * 0.5f * h.size.y, h.size.z * 0.5f};
            rec.offset = rec.offset + Vector3::scale(mid, scale);
            rec.mesh = std::move(data);
            return shape;
        }
    }
    return fail("unknown shape");
}

// ---- Registration ----------------------------------------------------------------------

int PhysicsWorld::Impl::addCollider(Collider& c) {
    int slot = colliders.acquire();
    ColliderRec& rec = colliders[slot];
    rec.collider = &c;
    rec.ref = Ref<Collider>(&c);
    PhysicsInternals::setSlot(c, slot);
    world = &c.object().world();
    rec.track = trackOf(c.transform());
    rec.nextOnTrack = tracks[rec.track].firstCollider;
    tracks[rec.track].firstCollider = slot;
    attachCollider(slot);
    return slot;
}

// The track record of a transform, made when it has none.
int PhysicsWorld::Impl::trackOf(Transform& t) {
    int s = TransformTracking::slot(t);
    if (tracks.live(s) && tracks[s].transform == &t) return s;
    s = tracks.acquire();
    tracks[s].transform = &t;
    TransformTracking::track(t, s);
    return s;
}

void PhysicsWorld::Impl::untrackIfUnused(int s) {
    if (!tracks.live(s)) return;
    TrackRec& r = tracks[s];
    if (r.firstCollider >= 0 || r.body >= 0) return;
    if (r.partsOf >= 0) riderPartsStale = true;  // a way up is no longer watched
    if (TransformTracking::slot(*r.transform) == s) TransformTracking::track(*r.transform, -1);
    tracks.release(s);
}

// The nearest registered body above a body's own transform, or -1.
int PhysicsWorld::Impl::bodyOver(int body) const {
    Transform* up = bodies[body].component->transform().parent();
    return up ? bodyAbove(*up) : -1;
}

// The registered body on this transform or the nearest one above it, or -1.
int PhysicsWorld::Impl::bodyAbove(Transform& from) const {
    for (Transform* t = &from; t; t = t->parent()) {
        int s = TransformTracking::slot(*t);
        if (tracks.live(s) && tracks[s].transform == t && tracks[s].body >= 0)
            return tracks[s].body;
    }
    return -1;
}

// Places a registered collider: into its body's compound, or as an object of its own.
// Static colliders wait for the next flush, which takes them into Bullet together.
void PhysicsWorld::Impl::attachCollider(int slot) {
    ++receiverChanges;
    ColliderRec& rec = colliders[slot];
    rec.body = bodyAbove(rec.collider->transform());
    if (rec.body < 0) {
        rec.trigger = rec.collider->isTrigger;
        rec.pending = static_cast<int>(pendingStatics.size());
        pendingStatics.push_back(slot);
        return;
    }
    placeCollider(slot);
}

// Builds the collider's shape from its fields as they are now, and its place in Bullet;
// a static collider's object is made but left for the caller to add.
void PhysicsWorld::Impl::placeCollider(int slot) {
    ColliderRec& rec = colliders[slot];
    Collider& c = *rec.collider;
    rec.trigger = c.isTrigger;
    rec.layer = c.object().layer();
    rec.materialName = c.material;
    const PhysicsMaterial& mat = physicsMaterial(c.material);
    rec.friction = mat.friction;
    rec.bounce = mat.bounce;
    Transform& t = c.transform();
    rec.scale = t.worldScale();
    rec.matrix = t.localToWorld();
    bool inCompound = rec.body >= 0 && !rec.trigger;
    rec.key = shapeKeyOf(c, rec.scale, inCompound);
    rec.kind = c.shape();
    rec.shape = buildShape(rec, rec.scale, inCompound);
    rec.shape->setUserIndex(slot);
    rec.inCompound = inCompound;
    rec.carrier = carrierOf(rec.body);
    rec.followsBody =
        rec.body >= 0 && (!inCompound || &t == &bodies[rec.carrier].component->transform());
    if (!rec.problem.empty()) unreported.push_back(slot);
    if (inCompound) {
        btVector3 lo, hi;
        rec.shape->getAabb(btTransform::getIdentity(), lo, hi);
        rec.reach = btVector3(std::max(-lo.x(), hi.x()), std::max(-lo.y(), hi.y()),
                              std::max(-lo.z(), hi.z()))
                        .length();
        BodyRec& own = bodies[rec.body];
        own.colliders.push_back(slot);
        if (own.colliders.size() == 1) {
            own.rigid->setFriction(rec.friction);
            own.rigid->setRestitution(rec.bounce);
        }
        BodyRec& b = bodies[rec.carrier];
        if (rec.carrier != rec.body) riderPartsStale = true;
        poseInBody(b.component->transform(), t, rec.localPos, rec.localRot);
        b.compound->addChildShape(partPlace(rec.localPos, rec.localRot, rec.offset),
                                  rec.shape.get());
        b.roomyBounds = false;  // Bullet's own again
        if (!b.compound->getDynamicAabbTree() &&
            b.compound->getNumChildShapes() > kPartsWithoutTree)
            b.compound->createAabbTreeFromChildren();
        b.massDirty = true;
        chooseBodyShape(b);
        return;
    }
    rec.object = std::make_unique<btCollisionObject>();
    rec.object->setCollisionShape(rec.shape.get());
    rec.object->setUserIndex(slot);
    rec.object->setUserIndex2(kColliderObject);
    rec.object->setFriction(rec.friction);
    rec.object->setRestitution(rec.bounce);
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (rec.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    flags |= rec.body >= 0 ? btCollisionObject::CF_KINEMATIC_OBJECT
                           : btCollisionObject::CF_STATIC_OBJECT;
    rec.object->setCollisionFlags(flags);
    rec.pos = t.position();
    rec.rot = t.rotation();
    rec.object->setWorldTransform(toBt(rec.pos + rec.rot * rec.offset, rec.rot));
    if (rec.body < 0) return;
    addObject(rec, false);
    if (bodies[rec.body].triggers.empty())
        bodiesWithTriggers.insert(
            std::lower_bound(bodiesWithTriggers.begin(), bodiesWithTriggers.end(), rec.body),
            rec.body);
    bodies[rec.body].triggers.push_back(slot);
    regroupAround(rec.body);  // a body carrying a trigger keeps its own place
}

void PhysicsWorld::Impl::addObject(ColliderRec& rec, bool inBatch) {
    int group = rec.body >= 0 ? kBodyTriggerBits : rec.trigger ? kStaticTriggerBits : kStaticBits;
    int mask = rec.body >= 0 ? kAllBits : rec.trigger ? kStaticTriggerMask : kStaticMask;
    dynamics->addCollisionObject(rec.object.get(), group, mask);
    // With the contact margin, as Bullet's own updates and every later move give it:
    // a grazing ray must not depend on whether the collider ever moved. A batch widens
    // only the proxy's box, which its place in the static tree is made from (below);
    // an update would take its leaf out of the tree and put it back.
    if (inBatch) {
        btBroadphaseProxy* proxy = rec.object->getBroadphaseHandle();
        btVector3 margin(gContactBreakingThreshold, gContactBreakingThreshold,
                         gContactBreakingThreshold);
        proxy->m_aabbMin -= margin;
        proxy->m_aabbMax += margin;
    } else {
        dynamics->updateSingleAabb(rec.object.get());
    }
    // Static things sleep so that only moving ones cost anything per step.
    rec.object->forceActivationState(rec.body >= 0 ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    rec.inWorld = true;
}

// Takes the static colliders registered since the last flush into Bullet. Many at once
// (a level loading) go in as one batch: Bullet's broadphase inserts a proxy by walking
// down its tree and testing it against everything it overlaps, which is slow for tens
// of thousands and ruinous when they arrive in grid order (the tree grows into one long
// branch). The batch goes in shuffled and without those tests, the trees are rebuilt
// top-down, and one pass finds the new pairs.
void PhysicsWorld::Impl::flushStatics() {
    if (pendingStatics.empty()) return;
    // Taken out first: building reads only the components, but keep the list stable.
    std::vector<int> batch;
    batch.swap(pendingStatics);
    for (int s : batch) {
        colliders[s].pending = -1;
        placeCollider(s);
    }
    if (batch.size() < kBulkStatics) {
        for (int s : batch) addObject(colliders[s], false);
    } else {
        // A fixed shuffle: the same level builds the same tree every time.
        std::uint32_t seed = 2463534242u;
        for (std::size_t i = batch.size() - 1; i > 0; --i) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            std::swap(batch[i], batch[seed % (i + 1)]);
        }
        broadphase->m_deferedcollide = true;
        for (int s : batch) addObject(colliders[s], true);
        broadphase->collide(dispatcher.get());  // deferred: the pairs of the new proxies
        broadphase->m_deferedcollide = false;
        // The new proxies move to the static tree, their leaves made from their boxes.
        broadphase->collide(dispatcher.get());
        // Bullet's best tree (bottom-up merging in groups of 128) makes casts cheapest,
        // but its cost grows with the cube of the group: large levels get smaller groups.
        btDbvt& statics = broadphase->m_sets[1];
        statics.optimizeTopDown(statics.m_leaves <= 512 ? 128 : 32);
    }
    batch.clear();
    if (pendingStatics.empty()) pendingStatics.swap(batch);  // keep the capacity
}

// Takes a collider out of Bullet without forgetting it.
void PhysicsWorld::Impl::detachCollider(int slot) {
    ++receiverChanges;
    ColliderRec& rec = colliders[slot];
    if (rec.inCompound && rec.body >= 0) {
        if (rec.carrier != rec.body) {
            // Its transform was left queued while it rode (see takeMoved): its next move
            // reaches the step again.
            riderPartsStale = true;
            TransformTracking::taken(*tracks[rec.track].transform);
        }
        std::erase(bodies[rec.body].colliders, slot);
        BodyRec& b = bodies[rec.carrier];
        b.compound->removeChildShape(rec.shape.get());
        b.roomyBounds = false;
        b.massDirty = true;
        chooseBodyShape(b);
        // Manifolds may hold the removed child's index: drop the body's contacts.
        dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
            b.rigid->getBroadphaseHandle(), dispatcher.get());
    } else if (rec.object) {
        if (rec.inWorld) dynamics->removeCollisionObject(rec.object.get());
        rec.object.reset();
        if (rec.body >= 0) {
            std::erase(bodies[rec.body].triggers, slot);
            if (bodies[rec.body].triggers.empty()) std::erase(bodiesWithTriggers, rec.body);
            regroupAround(rec.body);
        }
    }
    if (rec.pending >= 0) {
        int last = pendingStatics.back();
        pendingStatics[rec.pending] = last;
        colliders[last].pending = rec.pending;
        pendingStatics.pop_back();
        rec.pending = -1;
    }
    rec.inWorld = false;
    rec.inCompound = false;
    rec.followsBody = false;
    rec.body = rec.carrier = -1;
    rec.shape.reset();
    rec.mesh.reset();
}

void PhysicsWorld::Impl::reattachCollider(int slot) {
    detachCollider(slot);
    attachCollider(slot);
}

void PhysicsWorld::Impl::removeCollider(Collider& c) {
    int slot = PhysicsInternals::slot(c);
    if (!colliders.live(slot)) return;
    endPairsOf(slot);
    detachCollider(slot);
    std::erase_if(ignored, [slot](std::uint64_t k) {
        return static_cast<int>(k >> 32) == slot || static_cast<int>(k & 0xffffffffu) == slot;
    });
    int track = colliders[slot].track;
    for (int* link = &tracks[track].firstCollider; *link >= 0; link = &colliders[*link].nextOnTrack)
        if (*link == slot) {
            *link = colliders[slot].nextOnTrack;
            break;
        }
    colliders.release(slot);
    untrackIfUnused(track);
    PhysicsInternals::setSlot(c, -1);
}

// The collider leaves: every pair it was in ends, and the exits wait for the next step
// (or for the collider's destruction, whichever comes first).
void PhysicsWorld::Impl::endPairsOf(int slot) {
    for (const PairState& p : previousPairs) {
        if (p.a != slot && p.b != slot) continue;
        PendingExit e;
        e.a = colliders[p.a].ref;
        e.b = colliders[p.b].ref;
        // The bodies as they are now: the collider may leave its body before the call.
        if (int ba = colliders[p.a].body; ba >= 0) e.bodyA = &bodies[ba].component->object();
        if (int bb = colliders[p.b].body; bb >= 0) e.bodyB = &bodies[bb].component->object();
        e.trigger = p.trigger;
        pendingExits.push_back(e);
    }
    std::erase_if(previousPairs, [slot](const PairState& p) { return p.a == slot || p.b == slot; });
}

void PhysicsWorld::Impl::flushExitsOf(Collider& c) {
    if (pendingExits.empty()) return;
    // Take them out first: the calls may disable more colliders.
    std::vector<PendingExit> mine;
    std::erase_if(pendingExits, [&](const PendingExit& e) {
        if (e.a.get() != &c && e.b.get() != &c) return false;
        mine.push_back(e);
        return true;
    });
    for (const PendingExit& e : mine) deliverExit(e);
}

void PhysicsWorld::Impl::deliverExit(const PendingExit& e) {
    Collider* a = e.a.get();
    Collider* b = e.b.get();
    if (!a || !b) return;
    if (e.trigger) {
        deliverTrigger(*a, *b, 2, e.bodyA.get());
        if (e.a.get() && e.b.get()) deliverTrigger(*b, *a, 2, e.bodyB.get());
    } else {
        Collision ca, cb;
        fillCollision(ca, *a, *b, {}, Vector3{});
        fillCollision(cb, *b, *a, {}, Vector3{});
        deliverContact(*a, ca, 2, e.bodyA.get());
        if (e.a.get() && e.b.get()) deliverContact(*b, cb, 2, e.bodyB.get());
    }
}

int PhysicsWorld::Impl::addBody(Rigidbody& r) {
    int slot = bodies.acquire();
    BodyRec& b = bodies[slot];
    b.component = &r;
    // Without a tree of its parts until it has many: a skeleton's moving parts would
    // each update it every step, where a look at every part costs less.
    b.compound = std::make_unique<PartsShape>(false, 4);
    b.compound->setUserIndex(-1);
    readBodyFlags(b);
    // Made with its mass even when kinematic: Bullet simulates only bodies that had a
    // mass when they were added, so one added kinematic would never fall once released.
    // applyBodyFlags below makes it kinematic.
    btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, b.compound.get(),
                                                  btVector3(0, 0, 0));
    b.rigid = std::make_unique<btRigidBody>(info);
    b.rigid->setUserIndex(slot);
    b.rigid->setUserIndex2(kBodyObject);
    Transform& t = r.transform();
    b.writtenPos = t.position();
    b.writtenRot = t.rotation();
    b.rigid->setWorldTransform(toBt(b.writtenPos, b.writtenRot));
    b.rigid->setInterpolationWorldTransform(b.rigid->getWorldTransform());
    b.rigid->setCollisionFlags(b.rigid->getCollisionFlags() |
                               btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    dynamics->addRigidBody(b.rigid.get(), b.kinematic ? kKinematicBits : kDynamicBits,
                           b.kinematic ? kKinematicMask : kAllBits);
    PhysicsInternals::setSlot(r, slot);
    world = &r.object().world();
    b.track = trackOf(t);
    tracks[b.track].body = slot;
    b.sentRot = b.writtenRot;
    applyBodyFlags(b);
    // Colliders below that were static (or on an outer body) now belong to this body.
    reattachBelow(t);
    if (PhysicsInternals::hasPendingVelocity(r)) applyPendingVelocity(bodies[slot]);
    regroupAround(slot);
    return slot;
}

// Every registered collider on `t` and below it finds its body again.
void PhysicsWorld::Impl::reattachBelow(Transform& t) {
    int s = TransformTracking::slot(t);
    if (tracks.live(s) && tracks[s].transform == &t)
        for (int c = tracks[s].firstCollider; c >= 0; c = colliders[c].nextOnTrack)
            reattachCollider(c);
    for (Transform* child : t.children()) reattachBelow(*child);
}

void PhysicsWorld::Impl::removeBody(Rigidbody& r) {
    int slot = PhysicsInternals::slot(r);
    if (!bodies.live(slot)) return;
    // Its riders take their own places again, and it leaves its host; what is above it
    // decides again.
    while (!bodies[slot].riders.empty()) {
        const int rider = bodies[slot].riders.back();
        unride(rider);
        regroupAround(rider);
    }
    if (bodies[slot].rides()) unride(slot);
    regroupAround(bodyOver(slot));
    BodyRec& b = bodies[slot];
    for (auto& j : joints)
        if (j.bodyA == slot || j.bodyB == slot) unbuildJoint(j);
    // Its colliders fall back to whatever holds them now.
    std::vector<int> mine = b.colliders;
    mine.insert(mine.end(), b.triggers.begin(), b.triggers.end());
    for (int c : mine) {
        endPairsOf(c);
        detachCollider(c);
    }
    dynamics->removeRigidBody(b.rigid.get());
    int track = b.track;
    tracks[track].body = -1;
    bodies.release(slot);
    PhysicsInternals::setSlot(r, -1);
    for (int c : mine) attachCollider(c);
    untrackIfUnused(track);
    // A dying body's object hears the exits of its parts before its components end.
    if (r.object().destroyed()) {
        std::vector<Ref<Collider>> parts;
        for (int c : mine) parts.push_back(colliders[c].ref);
        for (auto& p : parts)
            if (Collider* c = p.get()) flushExitsOf(*c);
    }
}

void PhysicsWorld::Impl::readBodyFlags(BodyRec& b) {
    Rigidbody& r = *b.component;
    b.mass = std::max(r.mass, 1e-4f);
    b.kinematic = r.isKinematic;
    b.gravity = r.useGravity;
    b.detect = r.detectCollisions;
    b.constraints = r.constraints;
    b.drag = r.drag;
    b.angularDrag = r.angularDrag;
    b.layer = r.object().layer();
}

void PhysicsWorld::Impl::applyBodyFlags(BodyRec& b) {
    btRigidBody& rb = *b.rigid;
    int flags = rb.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    rb.setCollisionFlags(flags);
    updateMass(b);
    rb.setFlags(b.gravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(b.gravity ? dynamics->getGravity() : btVector3(0, 0, 0));
    rb.setDamping(1.0f - std::exp(-std::max(0.0f, b.drag)),
                  1.0f - std::exp(-std::max(0.0f, b.angularDrag)));
    auto lockOf = [&](int bit) { return (b.constraints & bit) ? 0.0f : 1.0f; };
    rb.setLinearFactor({lockOf(kLockPositionX), lockOf(kLockPositionY), lockOf(kLockPositionZ)});
    rb.setAngularFactor({lockOf(kLockRotationX), lockOf(kLockRotationY), lockOf(kLockRotationZ)});
    if (b.kinematic) {
        rb.setLinearVelocity({0, 0, 0});
        rb.setAngularVelocity({0, 0, 0});
        rb.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        rb.forceActivationState(ACTIVE_TAG);
        rb.activate(true);
    }
    if (btBroadphaseProxy* proxy = rb.getBroadphaseHandle()) {
        proxy->m_collisionFilterGroup = b.kinematic ? kKinematicBits : kDynamicBits;
        proxy->m_collisionFilterMask = b.kinematic ? kKinematicMask : kAllBits;
    }
    dynamics->refreshBroadphaseProxy(&rb);
}

// A body of one collider on its own object, centred on it, simulates that shape itself:
// Bullet's pair algorithms for two plain shapes are far cheaper than for compounds.
void PhysicsWorld::Impl::chooseBodyShape(BodyRec& b) {
    btCollisionShape* want = b.compound.get();
    if (b.colliders.size() == 1 && b.riders.empty()) {
        const ColliderRec& c = colliders[b.colliders[0]];
        if (&c.collider->transform() == &b.component->transform() && c.offset == Vector3{})
            want = c.shape.get();
    }
    if (b.rigid->getCollisionShape() != want) b.rigid->setCollisionShape(want);
    dynamics->refreshBroadphaseProxy(b.rigid.get());
}

void PhysicsWorld::Impl::updateMass(BodyRec& b) {
    btRigidBody& rb = *b.rigid;
    b.compound->recalculateLocalAabb();
    b.roomyBounds = false;
    if (b.kinematic) {
        rb.setMassProps(0, btVector3(0, 0, 0));
    } else {
        btVector3 inertia(0, 0, 0);
        const btCollisionShape* shape = rb.getCollisionShape();
        if (shape != b.compound.get())
            shape->calculateLocalInertia(b.mass, inertia);
        else if (b.compound->getNumChildShapes() > 0)
            b.compound->calculateLocalInertia(b.mass, inertia);
        if (inertia.length2() < 1e-12f)
            inertia.setValue(b.mass * 0.1f, b.mass * 0.1f, b.mass * 0.1f);
        rb.setMassProps(b.mass, inertia);
    }
    rb.updateInertiaTensor();
    b.massDirty = false;
}

void PhysicsWorld::Impl::applyPendingVelocity(BodyRec& b) {
    Rigidbody& r = *b.component;
    if (b.kinematic || !PhysicsInternals::hasPendingVelocity(r)) return;
    b.rigid->setLinearVelocity(toBt(PhysicsInternals::pendingVelocity(r)));
    b.rigid->setAngularVelocity(toBt(PhysicsInternals::pendingAngular(r) * kDegToRad));
    b.rigid->activate(true);
    PhysicsInternals::clearPendingVelocity(r);
}

// ---- Riding ----------------------------------------------------------------------------

void PhysicsWorld::Impl::groupKinematicBodies(bool on) {
    grouping = on;
    groupsStale = regroupEverything = true;
}

void PhysicsWorld::Impl::regroupAround(int body) {
    if (body < 0) return;
    regroupRoots.push_back(body);
    groupsStale = true;
}

// The body `slot` rides on, or -1: the top of the chain of alike kinematic bodies above
// it, climbing past those free to ride themselves.
int PhysicsWorld::Impl::hostFor(int slot, const std::vector<char>& held) const {
    if (!grouping || held[static_cast<std::size_t>(slot)]) return -1;
    const BodyRec& b = bodies[slot];
    const btRigidBody& rb = *b.rigid;
    int host = -1;
    for (int at = slot;;) {
        const int above = bodyOver(at);
        if (above < 0) break;
        const BodyRec& a = bodies[above];
        // One Bullet body answers for all of them: the same rules, layer and surface.
        if (!a.kinematic || a.layer != b.layer || a.detect != b.detect ||
            a.rigid->getFriction() != rb.getFriction() ||
            a.rigid->getRestitution() != rb.getRestitution())
            break;
        host = above;
        if (held[static_cast<std::size_t>(above)]) break;
        at = above;
    }
    return host;
}

// Adds every body on the transforms of `body`'s topmost body above and below that one
// to regroupList: riding depends on the chain above a body, and on nothing else.
void PhysicsWorld::Impl::collectRegroup(int body) {
    if (!bodies.live(body)) return;
    for (int above = bodyOver(body); above >= 0; above = bodyOver(body)) body = above;
    if (regroupSeen[static_cast<std::size_t>(body)]) return;
    auto walk = [&](auto& self, Transform& t) -> void {
        const int s = TransformTracking::slot(t);
        if (tracks.live(s) && tracks[s].transform == &t && tracks[s].body >= 0) {
            const int b = tracks[s].body;
            if (!regroupSeen[static_cast<std::size_t>(b)]) {
                regroupSeen[static_cast<std::size_t>(b)] = 1;
                regroupList.push_back(b);
            }
        }
        for (Transform* child : t.children()) self(self, *child);
    };
    walk(walk, bodies[body].component->transform());
}

// Decides again which kinematic bodies ride, for the bodies around those whose bodies,
// flags, joints or triggers changed. A body keeps its own place in Bullet while it is
// dynamic, carries a trigger, or has a joint that is still to be built (from its Bullet
// pose) or that meets a dynamic body (which is solved against its Bullet pose).
void PhysicsWorld::Impl::regroup() {
    groupsStale = false;
    const auto n = static_cast<std::size_t>(bodies.size());
    regroupSeen.assign(n, 0);
    heldApart.assign(n, 0);
    wantedHosts.assign(n, -1);
    regroupList.clear();
    if (regroupEverything) {
        for (auto it = bodies.begin(); it != bodies.end(); ++it) collectRegroup(it.slot());
    } else {
        for (int body : regroupRoots) collectRegroup(body);
    }
    regroupEverything = false;
    regroupRoots.clear();
    if (regroupList.empty()) return;
    for (int b : regroupList)
        heldApart[static_cast<std::size_t>(b)] =
            !bodies[b].kinematic || !bodies[b].triggers.empty();
    auto hold = [&](int body) {
        if (body >= 0) heldApart[static_cast<std::size_t>(body)] = 1;
    };
    for (const JointRec& rec : joints) {
        if (rec.constraint) {
            if (!bodies[rec.bodyA].kinematic || (rec.bodyB >= 0 && !bodies[rec.bodyB].kinematic))
                hold(rec.bodyA), hold(rec.bodyB);
        } else if (!rec.joint->broken()) {
            const Rigidbody* own = rec.joint->get<Rigidbody>();
            const Rigidbody* other = rec.joint->connectedBody.get();
            hold(own ? PhysicsInternals::slot(*own) : -1);
            hold(other ? PhysicsInternals::slot(*other) : -1);
        }
    }
    for (int b : regroupList) wantedHosts[static_cast<std::size_t>(b)] = hostFor(b, heldApart);
    // Nobody rides on a rider.
    for (int b : regroupList) {
        int& host = wantedHosts[static_cast<std::size_t>(b)];
        if (host >= 0 && wantedHosts[static_cast<std::size_t>(host)] >= 0) host = -1;
    }
    for (int b : regroupList)
        if (bodies[b].rides() && bodies[b].host != wantedHosts[static_cast<std::size_t>(b)])
            unride(b);
    for (int b : regroupList) {
        const int host = wantedHosts[static_cast<std::size_t>(b)];
        if (host >= 0 && !bodies[b].rides()) ride(b, host);
    }
    for (int b : regroupList)
        if (bodies[b].massDirty) updateMass(bodies[b]);
}

// Its solid parts move into the host's compound, its own Bullet body out of the world.
void PhysicsWorld::Impl::ride(int slot, int host) {
    std::vector<int> parts = bodies[slot].colliders;
    for (int c : parts) detachCollider(c);
    dynamics->removeRigidBody(bodies[slot].rigid.get());
    bodies[slot].host = host;
    if (bodies[host].riders.empty()) carriers.push_back(host);
    bodies[host].riders.push_back(slot);
    for (int c : parts) attachCollider(c);
}

// Back into the world as a body of its own, where its transform is now.
void PhysicsWorld::Impl::unride(int slot) {
    std::vector<int> parts = bodies[slot].colliders;
    for (int c : parts) detachCollider(c);
    BodyRec& b = bodies[slot];
    std::erase(bodies[b.host].riders, slot);
    if (bodies[b.host].riders.empty()) std::erase(carriers, b.host);
    chooseBodyShape(bodies[b.host]);
    b.host = -1;
    Transform& t = b.component->transform();
    b.writtenPos = t.position();
    b.writtenRot = t.rotation();
    b.sentRot = b.writtenRot;
    const btTransform x = toBt(b.writtenPos, b.writtenRot);
    b.rigid->setWorldTransform(x);
    b.rigid->setInterpolationWorldTransform(x);
    dynamics->addRigidBody(b.rigid.get(), b.kinematic ? kKinematicBits : kDynamicBits,
                           b.kinematic ? kKinematicMask : kAllBits);
    applyBodyFlags(b);
    for (int c : parts) attachCollider(c);
    // Its transform was left queued while it rode (see takeMoved), as its parts' were
    // (detachCollider): its next move reaches the step again.
    TransformTracking::taken(*tracks[b.track].transform);
    jointsToCheckStale = true;
}

// ---- Joints ----------------------------------------------------------------------------

int PhysicsWorld::Impl::addJoint(Joint& j) {
    int slot = joints.acquire();
    JointRec& rec = joints[slot];
    rec.joint = &j;
    PhysicsInternals::setSlot(j, slot);
    jointsToCheckStale = true;
    if (const Rigidbody* own = j.get<Rigidbody>()) regroupAround(PhysicsInternals::slot(*own));
    if (const Rigidbody* other = j.connectedBody.get())
        regroupAround(PhysicsInternals::slot(*other));
    return slot;  // built at the next step, once both bodies are registered
}

void PhysicsWorld::Impl::removeJoint(Joint& j) {
    int slot = PhysicsInternals::slot(j);
    if (!joints.live(slot)) return;
    unbuildJoint(joints[slot]);
    joints.release(slot);
    PhysicsInternals::setSlot(j, -1);
    jointsToCheckStale = true;
}

void PhysicsWorld::Impl::unbuildJoint(JointRec& rec) {
    if (rec.constraint) dynamics->removeConstraint(rec.constraint.get());
    rec.constraint.reset();
    regroupAround(rec.bodyA);
    regroupAround(rec.bodyB);
    rec.bodyA = rec.bodyB = -1;
    jointsToCheckStale = true;
}

namespace {
// A frame whose x axis is `x` and whose y axis is as close to `y` as it can be.
btMatrix3x3 frameBasis(Vector3 x, Vector3 y) {
    Vector3 fx = x.normalized();
    if (fx.lengthSquared() == 0) fx = {1, 0, 0};
    Vector3 fz = Vector3::cross(fx, y).normalized();
    if (fz.lengthSquared() == 0) {
        fz = Vector3::cross(fx, std::fabs(fx.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{0, 0, 1})
                 .normalized();
    }
    Vector3 fy = Vector3::cross(fz, fx);
    return btMatrix3x3(fx.x, fy.x, fz.x, fx.y, fy.y, fz.y, fx.z, fy.z, fz.z);
}
}  // namespace

void PhysicsWorld::Impl::buildJoint(JointRec& rec) {
    Joint& j = *rec.joint;
    if (j.broken()) return;
    Rigidbody* own = j.get<Rigidbody>();
    if (!own || PhysicsInternals::slot(*own) < 0) return;
    Rigidbody* other = j.connectedBody.get();
    if (j.connectedBody.id().index != HandleId{}.index && !other) return;  // target gone
    if (other && PhysicsInternals::slot(*other) < 0) return;               // not yet active
    rec.bodyA = PhysicsInternals::slot(*own);
    rec.bodyB = other ? PhysicsInternals::slot(*other) : -1;
    btRigidBody& a = *bodies[rec.bodyA].rigid;
    btRigidBody& b = other ? *bodies[rec.bodyB].rigid : btTypedConstraint::getFixedBody();

    Transform& t = j.transform();
    Vector3 pivot = Vector3::scale(j.anchor, t.worldScale());
    Vector3 secondary = j.kind() == Joint::Kind::Character
                            ? static_cast<CharacterJoint&>(j).swingAxis
                            : Vector3{0, 1, 0};
    btMatrix3x3 basis = frameBasis(j.axis, secondary);
    if (j.kind() == Joint::Kind::Hinge) {
        // Bullet hinges turn about the frame's z axis: rotate x,y,z into y,z,x.
        btVector3 cx = basis.getColumn(0), cy = basis.getColumn(1), cz = basis.getColumn(2);
        basis = btMatrix3x3(cy.x(), cz.x(), cx.x(), cy.y(), cz.y(), cx.y(), cy.z(), cz.z(), cx.z());
    }
    btTransform frameA(basis, toBt(pivot));
    btTransform worldAnchor = a.getWorldTransform() * frameA;
    btTransform frameB = b.getWorldTransform().inverse() * worldAnchor;

    switch (j.kind()) {
        case Joint::Kind::Fixed:
            rec.constraint = std::make_unique<btFixedConstraint>(a, b, frameA, frameB);
            break;
        case Joint::Kind::Hinge: {
            auto& h = static_cast<HingeJoint&>(j);
            auto hinge = std::make_unique<btHingeConstraint>(a, b, frameA, frameB);
            if (h.useLimits) hinge->setLimit(h.minAngle * kDegToRad, h.maxAngle * kDegToRad);
            rec.constraint = std::move(hinge);
            break;
        }
        case Joint::Kind::Character: {
            auto& c = static_cast<CharacterJoint&>(j);
            auto six = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, frameA, frameB);
            six->setLinearLowerLimit({0, 0, 0});
            six->setLinearUpperLimit({0, 0, 0});
            float s1 = std::clamp(c.swing1Limit, 0.0f, 89.0f) * kDegToRad;
            float s2 = std::clamp(c.swing2Limit, 0.0f, 177.0f) * kDegToRad;
            six->setAngularLowerLimit({c.lowTwistLimit * kDegToRad, -s1, -s2});
            six->setAngularUpperLimit({c.highTwistLimit * kDegToRad, s1, s2});
            rec.constraint = std::move(six);
            break;
        }
    }
    if (!rec.feedback) rec.feedback = std::make_unique<btJointFeedback>();
    btJointFeedback& fb = *rec.feedback;
    fb.m_appliedForceBodyA = fb.m_appliedTorqueBodyA = btVector3(0, 0, 0);
    fb.m_appliedForceBodyB = fb.m_appliedTorqueBodyB = btVector3(0, 0, 0);
    rec.constraint->setJointFeedback(rec.feedback.get());
    rec.constraint->enableFeedback(true);
    dynamics->addConstraint(rec.constraint.get(), !j.enableCollision);
    jointsToCheckStale = true;
    regroupAround(rec.bodyA);  // its bodies may ride now
    regroupAround(rec.bodyB);
    a.activate(true);
    if (other) b.activate(true);
}

// ---- The step --------------------------------------------------------------------------

namespace {
// The passes over records go in slot order, but what a record points at is spread over
// the heap: asked for a few records ahead, it has mostly arrived when its turn comes.
constexpr int kLookAhead = 4;
inline void prefetch(const void* p) {
    __builtin_prefetch(p);
}
}  // namespace

// Takes the world's list of moved transforms: their static colliders and compound
// parts are synced this step, their bodies re-read. Nothing else is looked at.
void PhysicsWorld::Impl::takeMoved() {
    if (!world) return;
    std::vector<int>& list = TransformTracking::moved(*world);
    if (list.empty()) return;
    movedScratch.swap(list);
    for (std::size_t i = 0; i < movedScratch.size(); ++i) {
        const int s = movedScratch[i];
        if (i + kLookAhead < movedScratch.size()) {
            const int a = movedScratch[i + kLookAhead];
            if (tracks.live(a)) {
                prefetch(tracks[a].transform);
                if (tracks[a].firstCollider >= 0) prefetch(&colliders[tracks[a].firstCollider]);
            }
        }
        if (!tracks.live(s)) continue;
        TrackRec& tr = tracks[s];
        if (TransformTracking::slot(*tr.transform) != s) continue;
        // A rider's parts are placed by their carrier's pass from local poses: their
        // transforms stay queued, so that moving them costs no world pose and no sync.
        if (tr.body >= 0 ? bodies[tr.body].rides()
                         : tr.firstCollider >= 0 && colliders[tr.firstCollider].carrier !=
                                                        colliders[tr.firstCollider].body)
            continue;
        TransformTracking::taken(*tr.transform);
        for (int c = tr.firstCollider; c >= 0; c = colliders[c].nextOnTrack) {
            ColliderRec& rec = colliders[c];
            if (!rec.queued) rec.queued = true, movedColliders.push_back(c);
        }
        if (tr.body >= 0) bodies[tr.body].moved = true;
    }
    movedScratch.clear();
}

void PhysicsWorld::Impl::syncColliders() {
    flushStatics();
    takeMoved();
    movedSynced = static_cast<int>(movedColliders.size());
    // Index loop: a rebuild may queue more.
    for (std::size_t i = 0; i < movedColliders.size(); ++i) {
        int slot = movedColliders[i];
        if (i + kLookAhead < movedColliders.size() &&
            colliders.live(movedColliders[i + kLookAhead]))
            prefetch(colliders[movedColliders[i + kLookAhead]].collider);
        if (!colliders.live(slot)) continue;
        colliders[slot].queued = false;
        if (colliders[slot].pending < 0) syncCollider(slot, true);
    }
    movedColliders.clear();
    for (int slot : unreported) {
        if (!colliders.live(slot)) continue;
        ColliderRec& rec = colliders[slot];
        if (rec.problem.empty() || rec.reported) continue;
        rec.reported = true;
        logError("collider on \"" + rec.collider->name() + "\": " + rec.problem +
                 "; it touches nothing");
    }
    unreported.clear();
    boundPlacedObjects();
    flushStatics();  // the static colliders rebuilt just now
}

namespace {
// The pose of `t` in the frame of `carrier`, an ancestor, from the local poses between
// them; false when one of them is scaled (the world poses answer then).
bool poseFromChain(const Transform& carrier, const Transform& t, Vector3& position,
                   Quaternion& rotation) {
    const Vector3 one{1, 1, 1};
    position = Vector3{};
    rotation = Quaternion::identity();
    for (const Transform* x = &t; x != &carrier; x = x->parent()) {
        if (!x || !(x->localScale() == one)) return false;
        const Quaternion r = x->localRotation();
        position = r * position + x->localPosition();
        rotation = r * rotation;
    }
    return true;
}
}  // namespace

// Lists every rider part by carrier, and watches the transforms on the way up from a
// part to its carrier where all of them are tracked.
void PhysicsWorld::Impl::listRiderParts() {
    riderPartsStale = false;
    for (int s : watchedTracks)
        if (tracks.live(s) && tracks[s].partsOf >= 0) {
            tracks[s].partsOf = -1;
            TransformTracking::watchOwnChanges(*tracks[s].transform, false);
        }
    watchedTracks.clear();
    riderParts.clear();
    carrierParts.clear();
    std::vector<int> unwatched;
    for (int c : carriers) {
        const Transform* top = &bodies[c].component->transform();
        CarrierParts list{c, static_cast<int>(riderParts.size()), 0, 0};
        unwatched.clear();
        for (int r : bodies[c].riders)
            for (int slot : bodies[r].colliders) {
                Transform* t = &colliders[slot].collider->object().transform();
                bool watched = true;
                for (const Transform* x = t; watched && x != top; x = x->parent()) {
                    const int s = x ? TransformTracking::slot(*x) : -1;
                    watched = tracks.live(s) && tracks[s].transform == x;
                }
                if (!watched) {
                    unwatched.push_back(slot);
                    continue;
                }
                for (Transform* x = t; x != top; x = x->parent()) {
                    const int s = TransformTracking::slot(*x);
                    if (tracks[s].partsOf == c) continue;
                    tracks[s].partsOf = c;
                    tracks[s].parentWas = x->parent();
                    TransformTracking::watchOwnChanges(*x, true);
                    watchedTracks.push_back(s);
                }
                riderParts.push_back({slot, c, t});
            }
        list.unwatched = static_cast<int>(riderParts.size());
        for (int slot : unwatched)
            riderParts.push_back({slot, c, &colliders[slot].collider->object().transform()});
        list.end = static_cast<int>(riderParts.size());
        bodies[c].partsShifted = true;  // placed afresh
        carrierParts.push_back(list);
    }
}

// Marks the carriers below which a watched transform changed itself; one under a new
// parent has the parts listed again.
void PhysicsWorld::Impl::takeOwnChanges() {
    if (!world) return;
    std::vector<int>& list = TransformTracking::ownChanges(*world);
    for (int s : list) {
        if (!tracks.live(s)) continue;
        TrackRec& tr = tracks[s];
        if (TransformTracking::slot(*tr.transform) != s) continue;
        TransformTracking::ownChangeTaken(*tr.transform);
        if (tr.partsOf < 0) continue;
        if (tr.transform->parent() != tr.parentWas) riderPartsStale = true;
        if (bodies.live(tr.partsOf)) bodies[tr.partsOf].partsShifted = true;
    }
    list.clear();
}

// Places the parts of riding bodies in their carriers' compounds. Their transforms are
// not followed by the moved list (see takeMoved): a part is looked at, from the local
// poses up to its carrier, when a transform on its way up changed itself (or at every
// step, when one of those is not tracked), and goes to Bullet when its place changed. A
// part whose fields were edited, or that has a scale on its way, goes through
// syncCollider. A carrier that moves carries its parts along without a look at them.
void PhysicsWorld::Impl::syncRiders() {
    takeOwnChanges();
    if (riderPartsStale) listRiderParts();
    if (riderParts.empty()) return;
    const Vector3 one{1, 1, 1};
    partMoves.clear();
    reboundCarriers.clear();
    partsToSync.clear();
    partsToVisit.clear();
    for (const CarrierParts& list : carrierParts) {
        BodyRec& host = bodies[list.carrier];
        const bool plain = host.component->transform().worldScale() == one;
        const bool all = host.partsShifted || !plain || plain != host.partsPlain;
        host.partsShifted = false;
        host.partsPlain = plain;
        for (int i = all ? list.begin : list.unwatched; i < list.end; ++i)
            partsToVisit.push_back(i);
    }
    int carrier = -1;
    BodyRec* host = nullptr;
    const Transform* ht = nullptr;
    PartsShape* cs = nullptr;
    bool plain = true, outside = false;
    auto carrierDone = [&] {
        if (host && outside) reboundCarriers.push_back(host);
    };
    const std::size_t n = partsToVisit.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kLookAhead < n) {
            const RiderPart& next = riderParts[partsToVisit[i + kLookAhead]];
            const ColliderRec& ahead = colliders[next.slot];
            prefetch(&ahead);
            prefetch(&ahead.scale);
            prefetch(&ahead.localPos);
            prefetch(ahead.collider);
            prefetch(next.transform);
        }
        const RiderPart part = riderParts[partsToVisit[i]];
        if (part.carrier != carrier) {
            carrierDone();
            carrier = part.carrier;
            host = &bodies[carrier];
            ht = &host->component->transform();
            cs = host->compound.get();
            plain = host->partsPlain;
            outside = false;
        }
        ColliderRec& rec = colliders[part.slot];
        const Collider& col = *rec.collider;
        Vector3 p;
        Quaternion q;
        if (!plain || !(rec.scale == one) || col.isTrigger != rec.trigger ||
            col.object().layer() != rec.layer || col.material != rec.materialName ||
            !shapeUnchanged(col, rec.kind, rec.scale, true, rec.key) ||
            !poseFromChain(*ht, *part.transform, p, q)) {
            partsToSync.push_back(part.slot);
            continue;
        }
        if (p == rec.localPos && q == rec.localRot) continue;
        rec.localPos = p, rec.localRot = q;
        const int k = childIndexOf(rec, *cs);
        if (k < 0) continue;
        const btTransform place = partPlace(p, q, rec.offset);
        partMoves.push_back({cs, k, place});
        const btVector3 reach(rec.reach, rec.reach, rec.reach);
        const btVector3 lo = place.getOrigin() - reach, hi = place.getOrigin() + reach;
        if (!host->roomyBounds || lo.x() < cs->boundsMin().x() || lo.y() < cs->boundsMin().y() ||
            lo.z() < cs->boundsMin().z() || hi.x() > cs->boundsMax().x() ||
            hi.y() > cs->boundsMax().y() || hi.z() > cs->boundsMax().z())
            outside = true;
    }
    carrierDone();
    {
        LibraryTimer timer{timeLibrary, libraryMs};
        for (const PartMove& m : partMoves)
            m.compound->updateChildTransform(m.child, m.place, false);
    }
    // A carrier's bounds hold every part's reach with room to spare: most steps its parts
    // move inside them, and the bounds are left as they are.
    constexpr float kRoom = 0.2f;
    for (BodyRec* b : reboundCarriers) {
        PartsShape& shape = *b->compound;
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
        for (int k = 0; k < shape.getNumChildShapes(); ++k) {
            const float r = colliders[shape.getChildShape(k)->getUserIndex()].reach + kRoom;
            const btVector3& at = shape.getChildTransform(k).getOrigin();
            lo.setMin(at - btVector3(r, r, r));
            hi.setMax(at + btVector3(r, r, r));
        }
        shape.setBounds(lo, hi);
        b->roomyBounds = true;
    }
    for (int slot : partsToSync)
        if (colliders.live(slot)) syncCollider(slot, true);
}

// Picks up edits of one collider's fields, and its pose when `moved` (the pose of a part
// on its body's own transform, or of a trigger riding on a body, follows the body).
void PhysicsWorld::Impl::syncCollider(int slot, bool moved) {
    ColliderRec& rec = colliders[slot];
    Collider& c = *rec.collider;
    Transform& t = c.object().transform();  // inline, unlike Component::transform()
    Vector3 scale = rec.scale;
    if (moved && rec.followsBody) {
        scale = t.worldScale();  // only the scale can matter: the body carries the pose
        moved = false;
    } else if (moved) {
        // One compare of the world matrix tells whether pose or scale may have changed.
        const Matrix4x4& m = t.localToWorld();
        moved = std::memcmp(&m, &rec.matrix, sizeof m) != 0;
        if (moved) rec.matrix = m, scale = t.worldScale();
    }
    // Flags and shape edits rebuild the collider's place in Bullet.
    bool inCompound = rec.body >= 0 && !c.isTrigger;
    // The pairs carry on; one that turns from trigger to solid ends and starts again.
    if (c.isTrigger != rec.trigger || !shapeUnchanged(c, rec.kind, scale, inCompound, rec.key)) {
        reattachCollider(slot);
        return;
    }
    if (c.object().layer() != rec.layer) {
        rec.layer = c.object().layer();
        if (rec.object)
            dynamics->refreshBroadphaseProxy(rec.object.get());
        else if (rec.carrier >= 0)
            dynamics->refreshBroadphaseProxy(bodies[rec.carrier].rigid.get());
    }
    if (c.material != rec.materialName) {
        rec.materialName = c.material;
        const PhysicsMaterial& m = physicsMaterial(c.material);
        rec.friction = m.friction, rec.bounce = m.bounce;
        btCollisionObject* o = rec.object
                                   ? rec.object.get()
                                   : (rec.body >= 0 ? bodies[rec.body].rigid.get() : nullptr);
        if (o) o->setFriction(m.friction), o->setRestitution(m.bounce);
        regroupAround(rec.body);  // a rider has the surface of its host
    }
    if (!moved) return;
    if (rec.inCompound) {
        BodyRec& b = bodies[rec.carrier];
        Transform& bt = b.component->transform();
        if (&bt == &t) return;  // on the body's own object: never moves relative to it
        Vector3 lp;
        Quaternion lr;
        poseInBody(bt, t, lp, lr);
        if (lp == rec.localPos && lr == rec.localRot) return;
        rec.localPos = lp, rec.localRot = lr;
        btCompoundShape& cs = *b.compound;
        // The compound's bounds are made again once, with its mass (updateMass).
        if (const int k = childIndexOf(rec, cs); k >= 0)
            cs.updateChildTransform(k, partPlace(lp, lr, rec.offset), false);
        b.massDirty = true;
    } else if (rec.object && rec.body < 0) {
        placeObject(rec, t);
    }
}

void PhysicsWorld::Impl::syncBodies() {
    const int count = bodies.size();
    for (int slot = 0; slot < count; ++slot) {
        if (slot + kLookAhead < count) {
            const BodyRec& ahead = bodies[slot + kLookAhead];
            prefetch(ahead.component);
            prefetch(ahead.rigid.get());
            if (ahead.track >= 0) prefetch(tracks[ahead.track].transform);
        }
        if (!bodies.live(slot)) continue;
        BodyRec& b = bodies[slot];
        Rigidbody& r = *b.component;
        bool wasKinematic = b.kinematic;
        // The layer can only have changed with a move: setting it queues the transform.
        if (std::max(r.mass, 1e-4f) != b.mass || r.isKinematic != b.kinematic ||
            r.useGravity != b.gravity || r.detectCollisions != b.detect ||
            r.constraints != b.constraints || r.drag != b.drag || r.angularDrag != b.angularDrag ||
            (b.moved && r.object().layer() != b.layer)) {
            readBodyFlags(b);
            applyBodyFlags(b);
            regroupAround(slot);
            if (wasKinematic && !b.kinematic) applyPendingVelocity(b);
            if (wasKinematic != b.kinematic) {
                b.moved = true, b.sentRot = Quaternion{0, 0, 0, 0};
                jointsToCheckStale = true;
            }
            // New settings are the moment to look at its colliders' fields too (a body
            // turned dynamic whose collider stops being a trigger, say).
            bodyParts.assign(b.colliders.begin(), b.colliders.end());
            bodyParts.insert(bodyParts.end(), b.triggers.begin(), b.triggers.end());
            for (int slot : bodyParts) syncCollider(slot, false);  // a rebuild edits the lists
            flushStatics();
        } else if (b.massDirty) {
            updateMass(b);
        }
        // A body at rest is not looked at further (not even its transform).
        if (!b.moved && !b.hasTarget && !b.hasTargetRot) continue;
        Transform& t = r.object().transform();
        btRigidBody& rb = *b.rigid;
        if (b.rides()) {
            // Its parts carry its pose, relative to the host's: a target moves them now.
            const bool targeted = b.hasTarget || b.hasTargetRot;
            if (b.hasTarget) t.setPosition(b.targetPos);
            if (b.hasTargetRot) t.setRotation(b.targetRot);
            b.hasTarget = b.hasTargetRot = false;
            b.moved = false;
            if (!targeted) continue;
            bodyParts.assign(b.colliders.begin(), b.colliders.end());
            for (int part : bodyParts) syncCollider(part, true);
            if (BodyRec& h = bodies[b.host]; h.massDirty) updateMass(h);
            continue;
        }
        if (b.kinematic) {
            if (b.hasTarget) t.setPosition(b.targetPos), b.moved = true;
            if (b.hasTargetRot) t.setRotation(b.targetRot), b.moved = true;
            b.hasTarget = b.hasTargetRot = false;
            // Only a moved body goes to Bullet; a turn costs a normalisation, a shift not.
            // Bullet's own basis is read only when it is kept.
            if (b.moved) {
                btTransform x;
                Quaternion q = t.rotation();
                if (!(q == b.sentRot))
                    x.setRotation(toBt(q.normalized())), b.sentRot = q;
                else
                    x.setBasis(rb.getWorldTransform().getBasis());
                x.setOrigin(toBt(t.position()));
                rb.setWorldTransform(x);
            }
        } else if (b.moved) {
            // Someone moved a dynamic body's transform: the body jumps there.
            Vector3 p = t.position();
            Quaternion q = t.rotation();
            if (!(p == b.writtenPos) || !(q == b.writtenRot)) {
                btTransform x = toBt(p, q);
                rb.setWorldTransform(x);
                rb.setInterpolationWorldTransform(x);
                rb.activate(true);
                b.writtenPos = p, b.writtenRot = q;
                b.sentRot = q;
            }
        }
        b.moved = false;
    }
}

void PhysicsWorld::Impl::syncBodyTriggers() {
    for (int body : bodiesWithTriggers)
        for (int slot : bodies[body].triggers) {
            ColliderRec& rec = colliders[slot];
            placeObject(rec, rec.collider->object().transform());
        }
    boundPlacedObjects();
}

// Puts a collider's own collision object where its transform is, when that moved. Its
// bounds in the broadphase follow in boundPlacedObjects, with the others of the pass.
void PhysicsWorld::Impl::placeObject(ColliderRec& rec, const Transform& t) {
    Vector3 p = t.position();
    Quaternion q = t.rotation();
    if (p == rec.pos && q == rec.rot) return;
    rec.pos = p, rec.rot = q;
    rec.object->setWorldTransform(toBt(p + q * rec.offset, q));
    placedObjects.push_back(rec.object.get());
}

void PhysicsWorld::Impl::boundPlacedObjects() {
    if (placedObjects.empty()) return;
    LibraryTimer timer{timeLibrary, libraryMs};
    for (btCollisionObject* o : placedObjects) dynamics->updateSingleAabb(o);
    placedObjects.clear();
}

void PhysicsWorld::Impl::writeBack() {
    for (BodyRec& b : bodies) {
        if (b.kinematic || !b.rigid->isActive()) continue;
        const btTransform& x = b.rigid->getWorldTransform();
        Vector3 p = fromBt(x.getOrigin());
        Quaternion q = fromBt(x.getRotation());
        Transform& t = b.component->object().transform();
        t.setPositionAndRotation(p, q);
        // Keep what the transform reports, so float round trips are not taken as moves.
        b.writtenPos = t.position();
        b.writtenRot = t.rotation();
        b.sentRot = Quaternion{0, 0, 0, 0};  // Bullet's rotation came from the simulation
    }
}

void PhysicsWorld::Impl::checkJoints() {
    if (jointsToCheckStale) {
        jointsToCheckStale = false;
        jointsToCheck.clear();
        for (auto it = joints.begin(); it != joints.end(); ++it) {
            const JointRec& rec = *it;
            const bool dynamicA = rec.bodyA >= 0 && !bodies[rec.bodyA].kinematic;
            const bool dynamicB = rec.bodyB >= 0 && !bodies[rec.bodyB].kinematic;
            if (!rec.constraint || dynamicA || dynamicB) jointsToCheck.push_back(it.slot());
        }
    }
    // Index loop: building or breaking one marks the list stale, to be rebuilt next time.
    for (std::size_t i = 0; i < jointsToCheck.size(); ++i) {
        const int slot = jointsToCheck[i];
        if (!joints.live(slot)) continue;
        JointRec& rec = joints[slot];
        if (!rec.constraint) {
            buildJoint(rec);
            continue;
        }
        Joint& j = *rec.joint;
        float f = rec.feedback->m_appliedForceBodyA.length();
        float tq = rec.feedback->m_appliedTorqueBodyA.length();
        if (f > j.breakForce || tq > j.breakTorque || !rec.constraint->isEnabled()) {
            PhysicsInternals::setBroken(j);
            unbuildJoint(rec);
        }
    }
}

void PhysicsWorld::Impl::collectPairs() {
    runs.clear();
    int n = dispatcher->getNumManifolds();
    for (int m = 0; m < n; ++m) {
        const btPersistentManifold* man = dispatcher->getManifoldByIndexInternal(m);
        int np = man->getNumContacts();
        if (np == 0) continue;
        const btCollisionObject* o0 = man->getBody0();
        const btCollisionObject* o1 = man->getBody1();
        // Without a compound on either side every point is of the same pair.
        bool onePair =
            !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
        int first = static_cast<int>(runs.size());
        for (int i = 0; i < np; ++i) {
            const btManifoldPoint& pt = man->getContactPoint(i);
            if (pt.getDistance() > kTouchDistance) continue;
            int c0 = colliderOf(o0, pt.m_index0);
            int c1 = colliderOf(o1, pt.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            std::uint64_t key = pairKey(c0, c1);
            bool known = false;
            for (int r = first; r < static_cast<int>(runs.size()) && !known; ++r)
                known = runs[r].key == key;
            if (known) continue;
            ManifoldRun run;
            run.key = key;
            run.a = std::min(c0, c1);
            run.b = std::max(c0, c1);
            run.trigger = colliders[c0].trigger || colliders[c1].trigger;
            run.manifold = man;
            run.order = static_cast<int>(runs.size());
            runs.push_back(run);
            if (onePair) break;
        }
    }
    // By pair, in manifold order within a pair (std::stable_sort would allocate).
    std::sort(runs.begin(), runs.end(), [](const ManifoldRun& x, const ManifoldRun& y) {
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });
    currentPairs.clear();
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i;
        while (j < runs.size() && runs[j].key == runs[i].key) ++j;
        PairState p;
        p.key = runs[i].key;
        p.a = runs[i].a;
        p.b = runs[i].b;
        p.trigger = runs[i].trigger;
        p.firstRun = static_cast<int>(i);
        p.runCount = static_cast<int>(j - i);
        currentPairs.push_back(p);
        i = j;
    }
}

// Copies a pair's touching points out of Bullet, for a call that will read them: the
// calls may remove colliders, and their manifolds with them.
void PhysicsWorld::Impl::gatherContacts(const PairState& p, Event& e) {
    e.firstContact = static_cast<int>(eventContacts.size());
    Vector3 impulse;
    for (int r = p.firstRun; r < p.firstRun + p.runCount; ++r) {
        const btPersistentManifold* man = runs[r].manifold;
        const btCollisionObject* o0 = man->getBody0();
        const btCollisionObject* o1 = man->getBody1();
        for (int i = 0; i < man->getNumContacts(); ++i) {
            const btManifoldPoint& pt = man->getContactPoint(i);
            if (pt.getDistance() > kTouchDistance) continue;
            int c0 = colliderOf(o0, pt.m_index0);
            int c1 = colliderOf(o1, pt.m_index1);
            if (c0 < 0 || c1 < 0 || pairKey(c0, c1) != p.key) continue;
            Vector3 nB = fromBt(pt.m_normalWorldOnB);  // from body 1 towards body 0
            ContactPoint cp;
            cp.normal = c0 == p.a ? nB : -nB;
            cp.point = (fromBt(pt.getPositionWorldOnA()) + fromBt(pt.getPositionWorldOnB())) * 0.5f;
            cp.separation = pt.getDistance();
            eventContacts.push_back(cp);
            impulse += cp.normal * pt.getAppliedImpulse();
        }
    }
    e.contactCount = static_cast<int>(eventContacts.size()) - e.firstContact;
    e.impulseOnA = impulse;
}

// Whether any component that would receive a collider's call of this kind listens.
bool PhysicsWorld::Impl::anyHears(int slot, bool trigger, int kind) const {
    const ColliderRec& rec = colliders[slot];
    auto objectHears = [&](const SceneObject& o) {
        for (const auto& comp : o.components())
            if (trigger ? LifecycleCalls::hearsTrigger(*comp, kind)
                        : LifecycleCalls::hearsContact(*comp, kind))
                return true;
        return false;
    };
    const SceneObject& own = rec.collider->object();
    if (objectHears(own)) return true;
    if (rec.body < 0) return false;
    const SceneObject& body = bodies[rec.body].component->object();
    return &body != &own && objectHears(body);
}

void PhysicsWorld::Impl::buildEvents() {
    events.clear();
    eventContacts.clear();
    // A pair whose stays nobody heard stays unheard while no component was added
    // anywhere and no collider changed hands (listening only ever stops), so it is not
    // looked at again until then.
    std::uint64_t epoch = (world ? world->internals().componentsAdded : 0) + receiverChanges;
    auto addEvent = [&](PairState& p, int kind, const PairState* before = nullptr) {
        // A call nobody listens to is not made, and its points are never copied. A
        // component added by a call of this step hears the pair from the next step on.
        if (kind == 1 && before && before->unheardAt == epoch) {
            p.unheardAt = epoch;
            return;
        }
        Event e;
        e.toA = anyHears(p.a, p.trigger, kind);
        e.toB = anyHears(p.b, p.trigger, kind);
        if (!e.toA && !e.toB) {
            if (kind == 1) p.unheardAt = epoch;
            return;
        }
        e.kind = kind;
        e.trigger = p.trigger;
        e.a = colliders[p.a].ref;
        e.b = colliders[p.b].ref;
        e.firstContact = static_cast<int>(eventContacts.size());
        if (kind != 2 && !p.trigger) gatherContacts(p, e);
        events.push_back(e);
    };
    // Both lists are sorted by key: one merge gives enter, stay and exit.
    std::size_t i = 0, j = 0;
    while (i < currentPairs.size() || j < previousPairs.size()) {
        if (j == previousPairs.size() ||
            (i < currentPairs.size() && currentPairs[i].key < previousPairs[j].key)) {
            addEvent(currentPairs[i++], 0);
        } else if (i == currentPairs.size() || previousPairs[j].key < currentPairs[i].key) {
            addEvent(previousPairs[j++], 2);
        } else {
            PairState& cur = currentPairs[i];
            if (cur.trigger != previousPairs[j].trigger) {
                addEvent(previousPairs[j], 2);
                addEvent(cur, 0);
            } else {
                addEvent(cur, 1, &previousPairs[j]);
            }
            ++i, ++j;
        }
    }
    std::swap(previousPairs, currentPairs);
}

Vector3 PhysicsWorld::Impl::bodyVelocity(const Collider& c) const {
    int slot = PhysicsInternals::slot(c);
    if (slot < 0) return {};
    int b = colliders[slot].body;
    return b >= 0 ? velocityOf(b) : Vector3{};
}

// A riding body moves with the one it rides on: it has that body's velocity at its place.
Vector3 PhysicsWorld::Impl::velocityOf(int body) const {
    const BodyRec& b = bodies[body];
    if (!b.rides()) return fromBt(b.rigid->getLinearVelocity());
    const btRigidBody& c = *bodies[b.host].rigid;
    const btVector3 arm = toBt(b.component->transform().position()) - c.getCenterOfMassPosition();
    return fromBt(c.getLinearVelocity() + c.getAngularVelocity().cross(arm));
}

Vector3 PhysicsWorld::Impl::angularVelocityOf(int body) const {
    return fromBt(bodies[carrierOf(body)].rigid->getAngularVelocity());
}

// The body of a registered collider, straight from the records (no server lookup).
Rigidbody* PhysicsWorld::Impl::bodyOf(const Collider& c) const {
    int slot = PhysicsInternals::slot(c);
    if (!colliders.live(slot)) return nullptr;
    int b = colliders[slot].body;
    return b >= 0 ? bodies[b].component : nullptr;
}

void PhysicsWorld::Impl::fillCollision(Collision& out, Collider& self, Collider& other,
                                       std::span<const ContactPoint> contacts, Vector3 impulse) {
    out.collider = &other;
    out.thisCollider = &self;
    out.rigidbody = bodyOf(other);
    out.relativeVelocity = bodyVelocity(other) - bodyVelocity(self);
    out.impulse = impulse;
    out.contacts = contacts;
}

// Calls go to the collider's own object, and to its body's object when that is another.
template <class F>
void PhysicsWorld::Impl::forEachReceiver(Collider& c, SceneObject* bodyObject, F&& f) {
    SceneObject& own = c.object();
    if (!bodyObject)
        if (Rigidbody* body = bodyOf(c)) bodyObject = &body->object();
    bool bodyIsOwn = bodyObject == &own;
    // Held by handle: a call may free either object at once (a step run by hand between
    // frames has no frame end to defer that to).
    Ref<SceneObject> ownRef(&own), bodyRef(bodyIsOwn ? nullptr : bodyObject);
    auto visit = [&](const Ref<SceneObject>& ref) {
        SceneObject* o = ref.get();
        if (!o || (!o->isRunning() && !o->destroyed())) return;
        for (std::size_t i = 0; (o = ref.get()) && i < o->components().size(); ++i)
            f(*o->components()[i]);
    };
    visit(ownRef);
    visit(bodyRef);
}

void PhysicsWorld::Impl::deliverTrigger(Collider& self, Collider& other, int kind,
                                        SceneObject* selfBody) {
    Ref<Collider> selfRef(&self), otherRef(&other);
    forEachReceiver(self, selfBody, [&](Component& comp) {
        if (!selfRef || !otherRef) return;  // destroyed at once by an earlier call
        if (!LifecycleCalls::hearsTrigger(comp, kind)) return;
        ++callsMade;
        static constexpr const char* steps[] = {"onTriggerEnter", "onTriggerStay", "onTriggerExit"};
        guardedCall(comp, steps[kind], [&] {
            if (kind == 0)
                LifecycleCalls::triggerEnter(comp, other);
            else if (kind == 1)
                LifecycleCalls::triggerStay(comp, other);
            else
                LifecycleCalls::triggerExit(comp, other);
        });
    });
}

void PhysicsWorld::Impl::deliverContact(Collider& self, const Collision& k, int kind,
                                        SceneObject* selfBody) {
    Ref<Collider> selfRef(&self), otherRef(k.collider);
    forEachReceiver(self, selfBody, [&](Component& comp) {
        if (!selfRef || !otherRef) return;
        if (!LifecycleCalls::hearsContact(comp, kind)) return;
        ++callsMade;
        static constexpr const char* steps[] = {"onContactEnter", "onContactStay", "onContactExit"};
        guardedCall(comp, steps[kind], [&] {
            if (kind == 0)
                LifecycleCalls::contactEnter(comp, k);
            else if (kind == 1)
                LifecycleCalls::contactStay(comp, k);
            else
                LifecycleCalls::contactExit(comp, k);
        });
    });
}

void PhysicsWorld::Impl::dispatchEvents() {
    if (!pendingExits.empty()) {
        std::vector<PendingExit> exits;
        exits.swap(pendingExits);
        for (const PendingExit& e : exits) deliverExit(e);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        Collider* a = e.a.get();
        Collider* b = e.b.get();
        if (!a || !b) continue;
        if (e.trigger) {
            if (e.toA) deliverTrigger(*a, *b, e.kind);
            if (e.toB && e.a.get() && e.b.get()) deliverTrigger(*b, *a, e.kind);
            continue;
        }
        std::span<const ContactPoint> forA(eventContacts.data() + e.firstContact,
                                           static_cast<std::size_t>(e.contactCount));
        if (e.toA) {
            for (int k = 0; k < e.contactCount; ++k) {
                eventContacts[e.firstContact + k].thisCollider = a;
                eventContacts[e.firstContact + k].otherCollider = b;
            }
            Collision ca;
            fillCollision(ca, *a, *b, forA, e.impulseOnA);
            deliverContact(*a, ca, e.kind);
        }
        // `a`'s calls may have destroyed either at once: check again.
        if (!e.toB || !e.a.get() || !e.b.get()) continue;
        flipped.clear();
        for (ContactPoint cp : forA) {
            cp.thisCollider = b, cp.otherCollider = a;
            cp.normal = -cp.normal;
            flipped.push_back(cp);
        }
        Collision cb;
        fillCollision(cb, *b, *a, std::span<const ContactPoint>(flipped), -e.impulseOnA);
        deliverContact(*b, cb, e.kind);
    }
}

void PhysicsWorld::Impl::stepOnce(float seconds) {
    if (!(seconds > 0)) return;
    if (gravityFromScene && hasWorld()) {
        Vector3 g = sceneSettings().gravity;
        if (!(g == gravity)) gravity = g, dynamics->setGravity(toBt(g));
    }
    syncColliders();
    syncRiders();
    syncBodies();
    if (groupsStale) regroup();
    checkJoints();
    syncBodyTriggers();
    {
        LibraryTimer timer{timeLibrary, libraryMs};
        dynamics->stepSimulation(seconds, 0, seconds);
    }
    writeBack();
    checkJoints();
    syncBodyTriggers();  // for casts until the next step
    collectPairs();
    buildEvents();
    dispatchEvents();
}

bool PhysicsWorld::Impl::noTriggersOnBodies() const {
    return bodiesWithTriggers.empty();
}

// ---- Casts -----------------------------------------------------------------------------

bool PhysicsWorld::Impl::accepts(int slot, LayerMask mask, bool triggers) const {
    if (!colliders.live(slot)) return false;
    const ColliderRec& rec = colliders[slot];
    if (!rec.problem.empty()) return false;
    if (rec.trigger && !triggers) return false;
    return mask.contains(rec.collider->object().layer());
}

bool PhysicsWorld::Impl::hitsTriggers(TriggerHits t) const {
    return t == TriggerHits::Hit || (t == TriggerHits::UseGlobal && castsHitTriggers);
}

namespace {

struct ClosestRay : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl* impl;
    LayerMask mask;
    bool triggers;
    int collider = -1;
    btVector3 normal;
    ClosestRay(const PhysicsWorld::Impl* i, LayerMask m, bool t) : impl(i), mask(m), triggers(t) {}
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int idx = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int slot = impl->colliderOf(r.m_collisionObject, idx);
        if (!impl->accepts(slot, mask, triggers)) return m_closestHitFraction;
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        collider = slot;
        normal = normalInWorld
                     ? r.m_hitNormalLocal
                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

// One hit per collider in all-hits results (a mesh reports each triangle it crosses):
// the nearest one stays.
void addNearestPerCollider(std::vector<CastHit>& out, const CastHit& h) {
    for (CastHit& old : out)
        if (old.collider == h.collider) {
            if (h.distance < old.distance) old = h;
            return;
        }
    out.push_back(h);
}

struct AllRay : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl* impl;
    LayerMask mask;
    bool triggers;
    std::vector<CastHit>* out;
    Vector3 from, to;
    float length;
    AllRay(const PhysicsWorld::Impl* i, LayerMask m, bool t, std::vector<CastHit>* o)
        : impl(i), mask(m), triggers(t), out(o) {}
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int idx = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int slot = impl->colliderOf(r.m_collisionObject, idx);
        if (!impl->accepts(slot, mask, triggers)) return m_closestHitFraction;
        btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                    : r.m_collisionObject->getWorldTransform().getBasis() *
                                          r.m_hitNormalLocal;
        CastHit h;
        h.collider = impl->colliders[slot].collider;
        h.point = Vector3::lerpUnclamped(from, to, r.m_hitFraction);
        h.normal = fromBt(n).normalized();
        h.distance = r.m_hitFraction * length;
        addNearestPerCollider(*out, h);
        return m_closestHitFraction;
    }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    const PhysicsWorld::Impl* impl;
    LayerMask mask;
    bool triggers;
    std::vector<CastHit>* out;  // null: closest only
    float length;
    CastHit best;
    SweepCallback(const PhysicsWorld::Impl* i, LayerMask m, bool t, std::vector<CastHit>* o)
        : impl(i), mask(m), triggers(t), out(o) {}
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        int idx = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int slot = impl->colliderOf(r.m_hitCollisionObject, idx);
        if (!impl->accepts(slot, mask, triggers)) return m_closestHitFraction;
        btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                    : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                          r.m_hitNormalLocal;
        CastHit h;
        h.collider = impl->colliders[slot].collider;
        h.point = fromBt(r.m_hitPointLocal);
        h.normal = fromBt(n).normalized();
        h.distance = r.m_hitFraction * length;
        if (!out) {
            if (r.m_hitFraction <= m_closestHitFraction) {
                m_closestHitFraction = r.m_hitFraction;
                best = h;
            }
            return m_closestHitFraction;
        }
        addNearestPerCollider(*out, h);
        return m_closestHitFraction;
    }
};

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const PhysicsWorld::Impl* impl;
    LayerMask mask;
    bool triggers;
    std::vector<Collider*>* out = nullptr;  // overlap queries
    std::vector<CastHit>* hits = nullptr;   // sweeps that start inside
    Vector3 origin, normal;
    Collider* first = nullptr;
    OverlapCallback(const PhysicsWorld::Impl* i, LayerMask m, bool t)
        : impl(i), mask(m), triggers(t) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return o->getUserIndex2() != PhysicsWorld::Impl::kQueryObject;
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        if (cp.getDistance() > 0) return 0;
        const btCollisionObjectWrapper* other =
            w0->getCollisionObject()->getUserIndex2() == PhysicsWorld::Impl::kQueryObject ? w1 : w0;
        int slot = impl->colliderOfWrap(other);
        if (!impl->accepts(slot, mask, triggers)) return 0;
        Collider* c = impl->colliders[slot].collider;
        if (out) {
            if (std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
        } else if (hits) {
            for (const CastHit& h : *hits)
                if (h.collider == c) return 0;
            CastHit h;
            h.collider = c;
            h.point = origin;
            h.normal = normal;
            h.distance = 0;
            hits->push_back(h);
        } else if (!first) {
            first = c;
        }
        return 0;
    }
};

void sortHits(std::vector<CastHit>& hits) {
    std::sort(hits.begin(), hits.end(),
              [](const CastHit& a, const CastHit& b) { return a.distance < b.distance; });
}

}  // namespace

bool PhysicsWorld::Impl::segmentOf(const Ray& ray, float maxDistance, Vector3& from, Vector3& to,
                                   float& length) {
    Vector3 dir = ray.direction;
    float d2 = dir.lengthSquared();
    if (d2 == 0 || !(maxDistance > 0)) return false;
    // A Ray holds a unit direction already; normalising it again would move the end point.
    if (std::fabs(d2 - 1) > 1e-5f) dir = dir / std::sqrt(d2);
    length = std::min(maxDistance, kFarCast);
    from = ray.origin;
    to = ray.origin + dir * length;
    return true;
}

bool PhysicsWorld::Impl::castSegment(Vector3 from, Vector3 to, float length, CastHit& hit,
                                     LayerMask mask, TriggerHits t) {
    hit = CastHit{};
    flushStatics();
    ClosestRay cb(this, mask, hitsTriggers(t));
    {
        const LibraryTimer timer = timeQuery();
        dynamics->rayTest(toBt(from), toBt(to), cb);
    }
    if (cb.collider < 0) return false;
    float f = cb.m_closestHitFraction;
    hit.collider = colliders[cb.collider].collider;
    hit.distance = f * length;
    hit.point = Vector3::lerpUnclamped(from, to, f);
    hit.normal = fromBt(cb.normal).normalized();
    return true;
}

int PhysicsWorld::Impl::castSegmentAll(Vector3 from, Vector3 to, float length,
                                       std::vector<CastHit>& hits, LayerMask mask, TriggerHits t) {
    hits.clear();
    flushStatics();
    AllRay cb(this, mask, hitsTriggers(t), &hits);
    cb.from = from;
    cb.to = to;
    cb.length = length;
    {
        const LibraryTimer timer = timeQuery();
        dynamics->rayTest(toBt(from), toBt(to), cb);
    }
    sortHits(hits);
    return static_cast<int>(hits.size());
}

void PhysicsWorld::Impl::startOverlaps(Vector3 center, float radius,
                                       btCollisionWorld::ContactResultCallback& cb) {
    flushStatics();
    castSphereShape->setUnscaledRadius(radius);
    queryObject.setCollisionShape(castSphereShape.get());
    queryObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(center)));
    queryObject.setUserIndex2(kQueryObject);
    const LibraryTimer timer = timeQuery();
    dynamics->contactTest(&queryObject, cb);
}

bool PhysicsWorld::Impl::castSphere(const Ray& ray, float radius, CastHit& hit, float maxDistance,
                                    LayerMask mask, TriggerHits t) {
    hit = CastHit{};
    Vector3 dir = ray.direction.normalized();
    if (dir.lengthSquared() == 0 || !(maxDistance > 0) || !(radius > 0)) return false;
    bool trig = hitsTriggers(t);
    OverlapCallback start(this, mask, trig);
    startOverlaps(ray.origin, radius, start);
    if (start.first) {
        hit.collider = start.first;
        hit.point = ray.origin;
        hit.normal = -dir;
        hit.distance = 0;
        return true;
    }
    float len = std::min(maxDistance, kFarCast);
    flushStatics();
    SweepCallback cb(this, mask, trig, nullptr);
    cb.length = len;
    castSphereShape->setUnscaledRadius(radius);
    btTransform from(btQuaternion::getIdentity(), toBt(ray.origin));
    btTransform to(btQuaternion::getIdentity(), toBt(ray.origin + dir * len));
    {
        const LibraryTimer timer = timeQuery();
        dynamics->convexSweepTest(castSphereShape.get(), from, to, cb, 0);
    }
    if (!cb.best.collider) return false;
    hit = cb.best;
    return true;
}

int PhysicsWorld::Impl::castSphereAll(const Ray& ray, float radius, std::vector<CastHit>& hits,
                                      float maxDistance, LayerMask mask, TriggerHits t) {
    hits.clear();
    Vector3 dir = ray.direction.normalized();
    if (dir.lengthSquared() == 0 || !(maxDistance > 0) || !(radius > 0)) return 0;
    bool trig = hitsTriggers(t);
    OverlapCallback start(this, mask, trig);
    start.hits = &hits;
    start.origin = ray.origin;
    start.normal = -dir;
    startOverlaps(ray.origin, radius, start);
    float len = std::min(maxDistance, kFarCast);
    SweepCallback cb(this, mask, trig, &hits);
    cb.length = len;
    castSphereShape->setUnscaledRadius(radius);
    btTransform from(btQuaternion::getIdentity(), toBt(ray.origin));
    btTransform to(btQuaternion::getIdentity(), toBt(ray.origin + dir * len));
    {
        const LibraryTimer timer = timeQuery();
        dynamics->convexSweepTest(castSphereShape.get(), from, to, cb, 0);
    }
    sortHits(hits);
    return static_cast<int>(hits.size());
}

int PhysicsWorld::Impl::overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out,
                                      LayerMask mask, TriggerHits t) {
    out.clear();
    if (!(radius > 0)) return 0;
    OverlapCallback cb(this, mask, hitsTriggers(t));
    cb.out = &out;
    startOverlaps(center, radius, cb);
    return static_cast<int>(out.size());
}

// ---- PhysicsWorld ----------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
    if (hasWorld()) {
        impl_->gravity = sceneSettings().gravity;
        impl_->dynamics->setGravity(toBt(impl_->gravity));
    }
}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::simulate(World&, float step) {
    if (!impl_->manual) impl_->stepOnce(step);
}

void PhysicsWorld::sceneUnloaded(World&) {
    impl_->gravityFromScene = true;  // the next scene's settings decide again
}

void PhysicsWorld::step(float seconds) {
    impl_->stepOnce(seconds);
}
void PhysicsWorld::syncTransforms() {
    impl_->syncColliders();  // flushes the static colliders added since the last step
    impl_->syncRiders();
    impl_->syncBodies();
    impl_->syncBodyTriggers();
    for (auto& b : impl_->bodies)
        if (!b.rides()) impl_->dynamics->updateSingleAabb(b.rigid.get());
}
void PhysicsWorld::setManualStepping(bool on) {
    impl_->manual = on;
}
bool PhysicsWorld::manualStepping() const {
    return impl_->manual;
}

Vector3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}
void PhysicsWorld::setGravity(Vector3 g) {
    impl_->gravityFromScene = false;
    impl_->gravity = g;
    impl_->dynamics->setGravity(toBt(g));
    for (auto& b : impl_->bodies)
        if (!b.kinematic) b.rigid->activate(true);
}
bool PhysicsWorld::castsHitTriggers() const {
    return impl_->castsHitTriggers;
}
void PhysicsWorld::setCastsHitTriggers(bool on) {
    impl_->castsHitTriggers = on;
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->layerMatrix[a] >> b) & 1u;
}

void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return logError("layer out of range 0..31");
    auto set = [&](int x, int y) {
        if (collide)
            impl_->layerMatrix[x] |= 1u << y;
        else
            impl_->layerMatrix[x] &= ~(1u << y);
    };
    set(a, b);
    set(b, a);
    impl_->refreshAllPairs();
}

void PhysicsWorld::Impl::refreshAllPairs() {
    flushStatics();
    for (auto& c : colliders)
        if (c.object) dynamics->refreshBroadphaseProxy(c.object.get());
    for (auto& b : bodies) dynamics->refreshBroadphaseProxy(b.rigid.get());
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    int sa = PhysicsInternals::slot(a), sb = PhysicsInternals::slot(b);
    if (sa < 0 || sb < 0) return logError("ignoreCollision: both colliders must be active");
    impl_->flushStatics();
    std::uint64_t k = Impl::pairKey(sa, sb);
    auto& v = impl_->ignored;
    auto it = std::lower_bound(v.begin(), v.end(), k);
    bool present = it != v.end() && *it == k;
    if (ignore && !present) v.insert(it, k);
    if (!ignore && present) v.erase(it);
    auto refresh = [&](int slot) {
        const auto& rec = impl_->colliders[slot];
        if (rec.object)
            impl_->dynamics->refreshBroadphaseProxy(rec.object.get());
        else if (rec.carrier >= 0)
            impl_->dynamics->refreshBroadphaseProxy(impl_->bodies[rec.carrier].rigid.get());
    };
    refresh(sa);
    refresh(sb);
}

bool PhysicsWorld::collisionIgnored(const Collider& a, const Collider& b) const {
    int sa = PhysicsInternals::slot(a), sb = PhysicsInternals::slot(b);
    if (sa < 0 || sb < 0) return false;
    return std::binary_search(impl_->ignored.begin(), impl_->ignored.end(), Impl::pairKey(sa, sb));
}

bool PhysicsWorld::castRay(const Ray& ray, CastHit& hit, float maxDistance, LayerMask mask,
                           TriggerHits triggers) {
    Vector3 from, to;
    float length;
    if (!Impl::segmentOf(ray, maxDistance, from, to, length)) {
        hit = CastHit{};
        return false;
    }
    return impl_->castSegment(from, to, length, hit, mask, triggers);
}
int PhysicsWorld::castRayAll(const Ray& ray, std::vector<CastHit>& hits, float maxDistance,
                             LayerMask mask, TriggerHits triggers) {
    Vector3 from, to;
    float length;
    if (!Impl::segmentOf(ray, maxDistance, from, to, length)) {
        hits.clear();
        return 0;
    }
    return impl_->castSegmentAll(from, to, length, hits, mask, triggers);
}
bool PhysicsWorld::castSphere(const Ray& ray, float radius, CastHit& hit, float maxDistance,
                              LayerMask mask, TriggerHits triggers) {
    return impl_->castSphere(ray, radius, hit, maxDistance, mask, triggers);
}
int PhysicsWorld::castSphereAll(const Ray& ray, float radius, std::vector<CastHit>& hits,
                                float maxDistance, LayerMask mask, TriggerHits triggers) {
    return impl_->castSphereAll(ray, radius, hits, maxDistance, mask, triggers);
}
bool PhysicsWorld::castLine(Vector3 from, Vector3 to, CastHit& hit, LayerMask mask,
                            TriggerHits triggers) {
    float len = (to - from).length();
    if (!(len > 0)) {
        hit = CastHit{};
        return false;
    }
    return impl_->castSegment(from, to, len, hit, mask, triggers);
}
int PhysicsWorld::overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out,
                                LayerMask mask, TriggerHits triggers) {
    return impl_->overlapSphere(center, radius, out, mask, triggers);
}

int PhysicsWorld::colliderCount() const {
    return impl_->colliders.count();
}
int PhysicsWorld::bodyCount() const {
    return impl_->bodies.count();
}
int PhysicsWorld::jointCount() const {
    int n = 0;
    for (auto& j : impl_->joints) n += j.constraint ? 1 : 0;
    return n;
}

PhysicsWorld& physics() {
    return world().system<PhysicsWorld>();
}

}  // namespace engine
