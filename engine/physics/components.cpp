// The physics components: registration with the server and their per-object queries.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include "engine/physics/physics_internals.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {

namespace {

// Ties colliders, rigid bodies and joints to the physics server and answers their queries from
// what it holds. Activation registers a component, and from then on its slot indexes the server's
// records, through which the methods reach the Bullet objects; a negative slot means it is not
// registered. Queries without a server or slot fall back to a neutral value or to the object's
// transform. Changes to a dynamic body go straight to Bullet, while kinematic targets, and
// velocities set on other bodies, are only noted down here.
PhysicsWorld::Impl* serverOf(const Component& c) {
    auto* s = c.object().world().findSystem<PhysicsWorld>();
    return s ? &s->impl() : nullptr;
}

// For activation, where the server has to be there. Teardown and queries use serverOf and test for
// null instead.
PhysicsWorld::Impl& serverFor(Component& c) {
    return c.object().world().system<PhysicsWorld>().impl();
}

// The Bullet pieces that hold a collider's shape in the world, or null.
struct Placement {
    const btCollisionObject* object = nullptr;
    const btCollisionShape* shape = nullptr;
    btTransform transform;
};
// A collider either has a Bullet object of its own or is a part of its carrier body's compound.
// `shape` stays null without a server or slot, which is what the callers test.
Placement placementOf(const Collider& c) {
    Placement out;
    PhysicsWorld::Impl* impl = serverOf(c);
    int slot = PhysicsInternals::slot(c);
    if (!impl || slot < 0) return out;
    impl->flushStatics();  // a static collider added since the last step
    const auto& rec = impl->colliders[slot];
    out.shape = rec.shape.get();
    if (rec.object) {
        out.object = rec.object.get();
        out.transform = rec.object->getWorldTransform();
    } else if (rec.inCompound && rec.carrier >= 0) {
        // A compound part has no world transform of its own: its place within the body is applied
        // first, then the body's pose.
        const auto& b = impl->bodies[rec.carrier];
        out.object = b.rigid.get();
        out.transform =
            b.rigid->getWorldTransform() * partPlace(rec.localPos, rec.localRot, rec.offset);
    }
    return out;
}

// Closest point on a concave shape: the nearest of its triangles.
struct NearestTriangle : btTriangleCallback {
    // In the shape's own frame, like the triangles Bullet passes in.
    btVector3 target;
    btTransform toWorld;
    // Still this large after the walk when no triangle gave a distance; closestPoint tests for
    // that.
    btScalar best = BT_LARGE_FLOAT;
    btVector3 point;
    void processTriangle(btVector3* tri, int, int) override {
        btTriangleShape shape(tri[0], tri[1], tri[2]);
        // Bullet's default margin would thicken the triangle and shift the point found off its
        // surface.
        shape.setMargin(0);
        btGjkEpaSolver2::sResults r;
        btScalar d =
            btGjkEpaSolver2::SignedDistance(target, 0, &shape, btTransform::getIdentity(), r);
        if (d < best) best = d, point = r.witnesses[0];
    }
};

}  // namespace

// ---- Hits ------------------------------------------------------------------------------

Transform* CastHit::transform() const {
    return collider ? &collider->transform() : nullptr;
}
Rigidbody* CastHit::rigidbody() const {
    return collider ? collider->attachedBody() : nullptr;
}
// Unlike the CastHit queries this does not test `collider`, which must be set.
SceneObject& Collision::object() const {
    return collider->object();
}
Transform& Collision::transform() const {
    return collider->transform();
}

// ---- Colliders -------------------------------------------------------------------------

void Collider::onActivate() {
    serverFor(*this).addCollider(*this);
}

// Removal comes first, since the exits to deliver are those of the overlaps it ends. If the object
// is only switched off, they are left for later.
void Collider::onDeactivate() {
    PhysicsWorld::Impl* s = serverOf(*this);
    if (!s) return;
    s->removeCollider(*this);
    // A dying object hears its exits now, while all its components are still there:
    // their ends follow this pass, and nothing is called on a component after its end.
    if (object().destroyed()) s->flushExitsOf(*this);
}

void Collider::onDestroy() {
    // Exits for the overlaps it just left cannot wait for the next step: it is going.
    if (PhysicsWorld::Impl* s = serverOf(*this)) s->flushExitsOf(*this);
}

void Collider::onParentChanged() {
    PhysicsWorld::Impl* s = serverOf(*this);
    if (!s || slot_ < 0) return;
    // Only a change of body matters here; a new pose is picked up by the next step, and
    // the overlaps carry on (re-parenting into a moving platform must not flicker).
    Rigidbody* now = getInParents<Rigidbody>();
    // Passes over bodies that are not registered and goes on from the parent of each. For a
    // collider under A without a slot, itself under B in slot 3, the result is B and body becomes
    // 3.
    while (now && PhysicsInternals::slot(*now) < 0) {
        Transform* up = now->transform().parent();
        now = up ? up->object().getInParents<Rigidbody>() : nullptr;
    }
    // -1 stands for no body, in the collider's record as well, so losing the last body also counts
    // as a change.
    int body = now ? PhysicsInternals::slot(*now) : -1;
    if (body != s->colliders[slot_].body) s->reattachCollider(slot_);
}

// Answers from the server's record rather than the hierarchy, so it gives null until the collider
// is registered.
Rigidbody* Collider::attachedBody() const {
    PhysicsWorld::Impl* s = serverOf(*this);
    if (!s || slot_ < 0) return nullptr;
    int b = s->colliders[slot_].body;
    return b >= 0 ? s->bodies[b].component : nullptr;
}

// The fallback is static because a reference to it is returned.
const std::string& Collider::materialName() const {
    static const std::string fallback(kDefaultMaterialName);
    return material.empty() ? fallback : material;
}

// Tests this collider alone, without a search of the world. `hit` is cleared first, so a miss
// leaves no old result in it.
bool Collider::castRay(const Ray& ray, CastHit& hit, float maxDistance) const {
    hit = CastHit{};
    Placement p = placementOf(*this);
    Vector3 start, end;
    float len;
    if (!p.shape || !PhysicsWorld::Impl::segmentOf(ray, maxDistance, start, end, len)) return false;
    btVector3 from = toBt(start), to = toBt(end);
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    // Bullet's single-object test takes transforms; a ray has no orientation, so both rotations
    // are identity.
    btTransform tf(btQuaternion::getIdentity(), from), tt(btQuaternion::getIdentity(), to);
    btCollisionWorld::rayTestSingle(tf, tt, const_cast<btCollisionObject*>(p.object), p.shape,
                                    p.transform, cb);
    if (!cb.hasHit()) return false;
    hit.collider = const_cast<Collider*>(this);
    // The fraction runs along the segment from start to end: 0.25 of a length of 40 is a distance
    // of 10.
    hit.distance = cb.m_closestHitFraction * len;
    hit.point = fromBt(cb.m_hitPointWorld);
    hit.normal = fromBt(cb.m_hitNormalWorld).normalized();
    return true;
}

// A point inside a convex shape is its own closest point. Without a shape, or with one that is
// neither convex nor concave, the position also comes back unchanged, so that result alone does
// not prove contact.
Vector3 Collider::closestPoint(Vector3 position) const {
    Placement p = placementOf(*this);
    if (!p.shape) return position;
    if (p.shape->isConvex()) {
        btGjkEpaSolver2::sResults r;
        btScalar d = btGjkEpaSolver2::SignedDistance(
            toBt(position), 0, static_cast<const btConvexShape*>(p.shape), p.transform, r);
        // A distance of zero or less means touching or inside. Otherwise the first witness is the
        // point on the shape, already in world space because p.transform was passed in.
        return d <= 0 ? position : fromBt(r.witnesses[0]);
    }
    if (p.shape->isConcave()) {
        NearestTriangle cb;
        // The triangles come in local space, so the target is taken there and the result is
        // brought back with p.transform.
        cb.target = p.transform.inverse() * toBt(position);
        btVector3 lo, hi;
        // The box of the whole shape, so that no triangle is left out; the cost grows with the
        // size of the mesh.
        p.shape->getAabb(btTransform::getIdentity(), lo, hi);
        static_cast<const btConcaveShape*>(p.shape)->processAllTriangles(&cb, lo, hi);
        if (cb.best < BT_LARGE_FLOAT) return fromBt(p.transform * cb.point);
    }
    return position;
}

// Without a shape only the centre is filled in, from the transform. The extents are half sizes: a
// box from 2 to 6 on an axis has centre 4 and extent 2.
Bounds Collider::bounds() const {
    Placement p = placementOf(*this);
    Bounds b;
    b.center = transform().position();
    if (!p.shape) return b;
    btVector3 lo, hi;
    p.shape->getAabb(p.transform, lo, hi);
    b.center = fromBt((lo + hi) * 0.5f);
    b.extents = fromBt((hi - lo) * 0.5f);
    return b;
}

// Copies both arrays and leaves the Bullet shape alone; the raised revision_ is the only sign of
// the change. Writing the fields directly does not raise it.
void MeshCollider::setMesh(std::span<const Vector3> v, std::span<const int> t) {
    vertices.assign(v.begin(), v.end());
    triangles.assign(t.begin(), t.end());
    ++revision_;
}

void HeightFieldCollider::setHeights(int n, std::span<const float> h) {
    resolution = n;
    heights.assign(h.begin(), h.end());
    ++revision_;
}

// ---- Rigid bodies ----------------------------------------------------------------------

namespace {
// Null while the body is not registered, so each caller tests the result before using it.
btRigidBody* rigidOf(const Rigidbody& r) {
    PhysicsWorld::Impl* s = serverOf(r);
    int slot = PhysicsInternals::slot(r);
    return s && slot >= 0 ? s->bodies[slot].rigid.get() : nullptr;
}
PhysicsWorld::Impl::BodyRec* recordOf(const Rigidbody& r) {
    PhysicsWorld::Impl* s = serverOf(r);
    int slot = PhysicsInternals::slot(r);
    return s && slot >= 0 ? &s->bodies[slot] : nullptr;
}
}  // namespace

void Rigidbody::onActivate() {
    serverFor(*this).addBody(*this);
}

void Rigidbody::onDeactivate() {
    if (PhysicsWorld::Impl* s = serverOf(*this)) s->removeBody(*this);
}

void Rigidbody::onParentChanged() {
    // Colliders moved between bodies are re-placed by their own parent-change step; the
    // body's pose is taken up as a jump at the next step. What it rides on (or carries)
    // is decided again there too.
    if (PhysicsWorld::Impl* s = serverOf(*this)) s->regroupAround(slot_);
}

// A velocity still waiting to be applied wins, so what was set can be read back at once.
Vector3 Rigidbody::velocity() const {
    if (hasPendingVelocity_) return pendingVelocity_;
    PhysicsWorld::Impl* s = serverOf(*this);
    return s && slot_ >= 0 ? s->velocityOf(slot_) : Vector3{};
}

// A dynamic body gets the velocity straight away. For any other, or before registration, it is
// kept as pending.
void Rigidbody::setVelocity(Vector3 v) {
    btRigidBody* rb = rigidOf(*this);
    if (rb && !isKinematic && !rb->isStaticOrKinematicObject()) {
        rb->setLinearVelocity(toBt(v));
        // A zero velocity does not wake a sleeping body.
        if (v.lengthSquared() > 0) rb->activate(true);
        hasPendingVelocity_ = false;
        return;
    }
    // One flag covers both pending velocities, so the other half is filled with its current value
    // first. This must come before the flag is raised, since angularVelocity() would then return
    // the old pendingAngular_.
    if (!hasPendingVelocity_) pendingAngular_ = angularVelocity();
    pendingVelocity_ = v;
    hasPendingVelocity_ = true;
}

// Degrees per second on this side, radians per second in Bullet: about 3.14 there reads as 180
// here. The pending value is already in degrees.
Vector3 Rigidbody::angularVelocity() const {
    if (hasPendingVelocity_) return pendingAngular_;
    PhysicsWorld::Impl* s = serverOf(*this);
    return s && slot_ >= 0 ? s->angularVelocityOf(slot_) * kRadToDeg : Vector3{};
}

void Rigidbody::setAngularVelocity(Vector3 w) {
    btRigidBody* rb = rigidOf(*this);
    if (rb && !isKinematic && !rb->isStaticOrKinematicObject()) {
        rb->setAngularVelocity(toBt(w * kDegToRad));
        if (w.lengthSquared() > 0) rb->activate(true);
        return;
    }
    // The same care as in setVelocity, for the linear half.
    if (!hasPendingVelocity_) pendingVelocity_ = velocity();
    pendingAngular_ = w;
    hasPendingVelocity_ = true;
}

// A body riding on another is out of Bullet's world: its transform holds its pose.
Vector3 Rigidbody::position() const {
    const auto* rec = recordOf(*this);
    return rec && !rec->rides() ? fromBt(rec->rigid->getWorldTransform().getOrigin())
                                : transform().position();
}

Quaternion Rigidbody::rotation() const {
    const auto* rec = recordOf(*this);
    return rec && !rec->rides() ? fromBt(rec->rigid->getWorldTransform().getRotation())
                                : transform().rotation();
}

// For a registered kinematic body this only records a target, so position() does not change within
// the call, and a later call replaces the target. In every other case the transform moves at once.
void Rigidbody::moveTo(Vector3 p) {
    auto* rec = recordOf(*this);
    if (rec && isKinematic) {
        rec->targetPos = p, rec->hasTarget = true;
    } else {
        transform().setPosition(p);
    }
}

void Rigidbody::turnTo(Quaternion q) {
    auto* rec = recordOf(*this);
    if (rec && isKinematic) {
        // Has a flag of its own, so a turn can be asked for without a move.
        rec->targetRot = q, rec->hasTargetRot = true;
    } else {
        transform().setRotation(q);
    }
}

// Does nothing for a body that is unregistered, static or kinematic. Force and Acceleration build
// up and act over the step, while Impulse and VelocityChange alter the velocity at once.
void Rigidbody::addForce(Vector3 f, ForceKind kind) {
    btRigidBody* rb = rigidOf(*this);
    if (!rb || isKinematic || rb->isStaticOrKinematicObject()) return;
    // Bullet keeps the inverse mass, where 0 means immovable; the test avoids dividing by it.
    float m = rb->getInvMass() > 0 ? 1.0f / rb->getInvMass() : 0.0f;
    switch (kind) {
        case ForceKind::Force:
            rb->applyCentralForce(toBt(f));
            break;
        case ForceKind::Acceleration:
            rb->applyCentralForce(toBt(f * m));
            break;
        case ForceKind::Impulse:
            rb->applyCentralImpulse(toBt(f));
            break;
        case ForceKind::VelocityChange:
            // Multiplying by the mass cancels Bullet's division: with mass 4, a change of 3
            // becomes an impulse of 12, and 12 * 0.25 is 3 again.
            rb->applyCentralImpulse(toBt(f * m));
            break;
    }
    // Bullet does not move a sleeping body, so the push would otherwise have no visible effect.
    rb->activate(true);
}

void Rigidbody::addLocalForce(Vector3 f, ForceKind kind) {
    addForce(rotation() * f, kind);
}

void Rigidbody::addTorque(Vector3 t, ForceKind kind) {
    btRigidBody* rb = rigidOf(*this);
    if (!rb || isKinematic || rb->isStaticOrKinematicObject()) return;
    btVector3 bt = toBt(t);
    // The mass-free kinds scale by the inertia, as torque = I * angular acceleration.
    if (kind == ForceKind::Acceleration || kind == ForceKind::VelocityChange) {
        btMatrix3x3 invI = rb->getInvInertiaTensorWorld();
        // An inverse inertia with a zero axis cannot be inverted, and the value is then used as
        // plain torque. With an inverse of 0.5 on an axis, a wanted 3 becomes a torque of 6, and
        // Bullet's 6 * 0.5 gives 3.
        if (invI.determinant() != 0) bt = invI.inverse() * bt;
    }
    if (kind == ForceKind::Force || kind == ForceKind::Acceleration)
        rb->applyTorque(bt);
    else
        rb->applyTorqueImpulse(bt);
    rb->activate(true);
}

void Rigidbody::addForceAt(Vector3 f, Vector3 p, ForceKind kind) {
    btRigidBody* rb = rigidOf(*this);
    if (!rb || isKinematic || rb->isStaticOrKinematicObject()) return;
    float m = rb->getInvMass() > 0 ? 1.0f / rb->getInvMass() : 0.0f;
    // The lever arm runs from the centre of mass in world axes, so a push away from the centre
    // also turns the body. The mass-free kinds scale by mass alone here, not by inertia.
    btVector3 rel = toBt(p) - rb->getCenterOfMassPosition();
    switch (kind) {
        case ForceKind::Force:
            rb->applyForce(toBt(f), rel);
            break;
        case ForceKind::Acceleration:
            rb->applyForce(toBt(f * m), rel);
            break;
        case ForceKind::Impulse:
            rb->applyImpulse(toBt(f), rel);
            break;
        case ForceKind::VelocityChange:
            rb->applyImpulse(toBt(f * m), rel);
            break;
    }
    rb->activate(true);
}

// `upwards` lowers the point the push comes from but not the one distance is measured from: with
// the origin at zero, upwards 2 and the body at (3, 0, 0), the push points along (3, 2, 0) while
// the distance stays 3.
void Rigidbody::addBlastForce(float force, Vector3 origin, float radius, float upwards,
                              ForceKind kind) {
    Vector3 p = position();
    Vector3 from = origin - Vector3{0, upwards, 0};
    Vector3 d = p - from;
    float dist = Vector3::distance(p, origin);
    if (radius > 0 && dist > radius) return;
    // Fades linearly to zero at the radius: force 500, radius 10 and distance 4 give 500 * 0.6 =
    // 300. A radius of zero or less means no limit and no fading.
    float fade = radius > 0 ? 1.0f - dist / radius : 1.0f;
    // A body right at the lowered origin has no direction to normalize, so it is pushed straight
    // up.
    Vector3 dir = d.lengthSquared() > 1e-12f ? d.normalized() : Vector3::up();
    addForce(dir * (force * fade), kind);
}

void Rigidbody::sleep() {
    btRigidBody* rb = rigidOf(*this);
    if (!rb || isKinematic) return;
    rb->setLinearVelocity({0, 0, 0});
    rb->setAngularVelocity({0, 0, 0});
    // Bullet ignores this state change for a body whose deactivation is disabled.
    rb->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::wakeUp() {
    if (btRigidBody* rb = rigidOf(*this)) rb->activate(true);
}

// An unregistered or kinematic body reports false, whatever Bullet's state for it.
bool Rigidbody::sleeping() const {
    btRigidBody* rb = rigidOf(*this);
    return rb && !isKinematic && !rb->isActive();
}

void ConstantForce::onPhysicsStep() {
    Rigidbody* rb = get<Rigidbody>();
    if (!rb) return;
    // Read anew each step, so the relative parts follow the body as it turns.
    Quaternion q = rb->rotation();
    rb->addForce(force + q * relativeForce);
    Vector3 t = torque + q * relativeTorque;
    // addTorque wakes the body, so a zero torque is skipped; addForce above runs in any case.
    if (t.lengthSquared() > 0) rb->addTorque(t);
}

// ---- Joints ----------------------------------------------------------------------------

void Joint::onActivate() {
    // A broken joint stays out of the server even when its object is activated again.
    if (!broken_) serverFor(*this).addJoint(*this);
}

void Joint::onDeactivate() {
    if (PhysicsWorld::Impl* s = serverOf(*this)) s->removeJoint(*this);
}

// The load on the joint's first body as Bullet's feedback record holds it; zero while no
// constraint exists.
Vector3 Joint::currentForce() const {
    PhysicsWorld::Impl* s = serverOf(*this);
    if (!s || slot_ < 0 || !s->joints[slot_].constraint) return {};
    return fromBt(s->joints[slot_].feedback->m_appliedForceBodyA);
}

Vector3 Joint::currentTorque() const {
    PhysicsWorld::Impl* s = serverOf(*this);
    if (!s || slot_ < 0 || !s->joints[slot_].constraint) return {};
    return fromBt(s->joints[slot_].feedback->m_appliedTorqueBodyA);
}

float HingeJoint::angle() const {
    PhysicsWorld::Impl* s = serverOf(*this);
    int slot = PhysicsInternals::slot(*this);
    if (!s || slot < 0 || !s->joints[slot].constraint) return 0;
    // The cast relies on a HingeJoint's slot holding a hinge constraint and no other kind.
    auto* h = static_cast<btHingeConstraint*>(s->joints[slot].constraint.get());
    return h->getHingeAngle() * kRadToDeg;
}

// ---- Scene data ------------------------------------------------------------------------

ENGINE_COMPONENT(Collider, (engine::Component), (isTrigger, material, center, navigationStatic))
ENGINE_COMPONENT(BoxCollider, (engine::Collider), (size))
ENGINE_COMPONENT(SphereCollider, (engine::Collider), (radius))
ENGINE_COMPONENT(CapsuleCollider, (engine::Collider), (radius, height, direction))
ENGINE_COMPONENT(MeshCollider, (engine::Collider), (vertices, triangles, convex))
ENGINE_COMPONENT(HeightFieldCollider, (engine::Collider), (resolution, heights, size))
ENGINE_COMPONENT(Rigidbody, (engine::Component),
                 (mass, drag, angularDrag, useGravity, isKinematic, detectCollisions, constraints))
ENGINE_COMPONENT(ConstantForce, (engine::Component), (force, relativeForce, torque, relativeTorque))
ENGINE_COMPONENT(Joint, (engine::Component),
                 (connectedBody, anchor, axis, breakForce, breakTorque, enableCollision))
ENGINE_COMPONENT(FixedJoint, (engine::Joint), ())
ENGINE_COMPONENT(HingeJoint, (engine::Joint), (useLimits, minAngle, maxAngle))
ENGINE_COMPONENT(CharacterJoint, (engine::Joint),
                 (swingAxis, lowTwistLimit, highTwistLimit, swing1Limit, swing2Limit))

}  // namespace engine
