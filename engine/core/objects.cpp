// Transforms, components and scene objects.
#include <algorithm>
#include <cstring>

#include "engine/core/type_names.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene.h"

namespace engine {

Transform* detail::transformOf(void* sceneObject) {
    return &static_cast<SceneObject*>(sceneObject)->transform();
}

// ---- Transform ---------------------------------------------------------------------

static_assert(sizeof(Transform) == 192, "a transform is meant to fill three cache lines");

// Marks this clean transform and the clean ones below it dirty, noting the tracked ones
// as moved. A walk of its own: the calls stay inside this file.
void Transform::markTree() {
    auto mark = [](auto& self, Transform& t) -> void {
        t.dirty_ = true;
        if (t.trackSlot_ >= 0 && !t.trackQueued_) {
            t.trackQueued_ = true;
            t.trackLists_->moved.push_back(t.trackSlot_);
        }
        for (Transform* c : t.children_) __builtin_prefetch(c);  // their loads overlap
        for (Transform* c : t.children_)
            if (!c->dirty_) self(self, *c);
    };
    mark(mark, *this);
}

void Transform::noteMoved() {
    if (trackQueued_) return;
    trackQueued_ = true;
    trackLists_->moved.push_back(trackSlot_);
}

void Transform::noteOwnChange() {
    ownChangeWatch_ |= kOwnChangeQueued;
    trackLists_->ownChanges.push_back(trackSlot_);
}

namespace {

// A child's world matrix, the parent's times the child's local one, four lanes at a time.
// Each lane does the very steps, in the same order, of Matrix4x4::compose and of the
// general product, so the matrix comes out the same to the bit. What the last rows
// (0, 0, 0, 1) contribute is left out: the sums start from +0, which a running sum
// never leaves for -0, so adding their zero terms would change nothing.
using Lanes = float __attribute__((vector_size(16)));

Lanes column(const float* c) {
    Lanes v;
    std::memcpy(&v, c, sizeof v);
    return v;
}

void childMatrix(const Matrix4x4& above, Vector3 t, Quaternion q, Vector3 s, Matrix4x4& out) {
    // The scaled axes turned by q, one axis a lane: lane k is q * (s_k along axis k).
    const Lanes vx{s.x, 0, 0, 0}, vy{0, s.y, 0, 0}, vz{0, 0, s.z, 0};
    const Lanes tx = (q.y * vz - q.z * vy) * 2.0f, ty = (q.z * vx - q.x * vz) * 2.0f,
                tz = (q.x * vy - q.y * vx) * 2.0f;
    const Lanes rx = vx + tx * q.w + (q.y * tz - q.z * ty),
                ry = vy + ty * q.w + (q.z * tx - q.x * tz),
                rz = vz + tz * q.w + (q.x * ty - q.y * tx);
    const Lanes a0 = column(above.m[0]), a1 = column(above.m[1]), a2 = column(above.m[2]),
                a3 = column(above.m[3]);
    const Lanes zero{0, 0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        const Lanes o = zero + a0 * rx[c] + a1 * ry[c] + a2 * rz[c];
        std::memcpy(out.m[c], &o, sizeof o);
    }
    const Lanes o = zero + a0 * t.x + a1 * t.y + a2 * t.z + a3;
    std::memcpy(out.m[3], &o, sizeof o);
}

}  // namespace

void Transform::recompute() const {
    if (parent_) {
        const Transform& p = *parent_;
        const Matrix4x4& above = p.dirty_ || p.matrixDirty_ ? p.localToWorld() : p.localToWorld_;
        childMatrix(above, localPosition_, localRotation_, localScale_, localToWorld_);
        worldRotation_ = (p.worldRotation_ * localRotation_).normalized();
        worldScale_ = Vector3::scale(localScale_, p.worldScale_);
        matrixDirty_ = false;
    } else {
        // A root's world pose is its local one; its matrix waits until someone asks, since
        // moved bodies are read back every physics step and drawn far less often.
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
        matrixDirty_ = true;
    }
    dirty_ = false;
}

void Transform::setPosition(Vector3 p) {
    setLocalPosition(parent_ ? parent_->toLocalPoint(p) : p);
}

void Transform::setRotation(Quaternion q) {
    setLocalRotation(parent_ ? (parent_->rotation().inverse() * q).normalized() : q.normalized());
}

void Transform::setPositionAndRotation(Vector3 p, Quaternion q) {
    setPosition(p);
    setRotation(q);
}

const Matrix4x4& Transform::localToWorld() const {
    updateWorld();
    if (matrixDirty_) {
        localToWorld_ = Matrix4x4::compose(localPosition_, localRotation_, localScale_);
        matrixDirty_ = false;
    }
    return localToWorld_;
}

Vector3 Transform::toWorldPoint(Vector3 p) const {
    return localToWorld().mapPointAffine(p);
}
Vector3 Transform::toLocalPoint(Vector3 p) const {
    return localToWorld().inverse().mapPointAffine(p);
}
Vector3 Transform::toWorldVector(Vector3 v) const {
    return localToWorld().mapVector(v);
}
Vector3 Transform::toLocalVector(Vector3 v) const {
    return localToWorld().inverse().mapVector(v);
}

void Transform::translate(Vector3 delta, bool inWorldSpace) {
    setPosition(position() + (inWorldSpace ? delta : rotation() * delta));
}

void Transform::rotate(Vector3 e, bool inWorldSpace) {
    Quaternion q = Quaternion::fromEuler(e);
    if (inWorldSpace)
        setRotation(q * rotation());
    else
        setLocalRotation((localRotation_ * q).normalized());
}

void Transform::rotateAround(Vector3 point, Vector3 axis, float degrees) {
    Quaternion q = Quaternion::fromAxisAngle(degrees, axis);
    setPosition(point + q * (position() - point));
    setRotation(q * rotation());
}

void Transform::lookAt(Vector3 target, Vector3 up) {
    Vector3 d = target - position();
    if (d.lengthSquared() > 1e-12f) setRotation(Quaternion::facing(d, up));
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

Transform* Transform::find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty() && t) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const Transform* next = nullptr;
        for (Transform* c : t->children_)
            if (c->owner_.name() == part) {
                next = c;
                break;
            }
        t = next;
    }
    return const_cast<Transform*>(t);
}

Transform* Transform::findDeep(std::string_view name) const {
    for (Transform* c : children_) {
        if (c->owner_.name() == name) return c;
        if (Transform* d = c->findDeep(name)) return d;
    }
    return nullptr;
}

bool Transform::isChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &ancestor) return true;
    return false;
}

int Transform::siblingIndex() const {
    if (parent_) {
        auto& list = parent_->children_;
        return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
    }
    auto& roots = owner_.world().roots();
    auto it = std::find(roots.begin(), roots.end(), &owner_);
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
}

void Transform::setSiblingIndex(int index) {
    if (!parent_) return;
    auto& list = parent_->children_;
    std::erase(list, this);
    index = clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
}

void Transform::attach(Transform* parent, int index) {
    parent_ = parent;
    if (parent) {
        auto& list = parent->children_;
        if (index < 0 || index > static_cast<int>(list.size()))
            index = static_cast<int>(list.size());
        list.insert(list.begin() + index, this);
    }
    dirty_ = false;  // force the propagation below
    markDirty();
}

void Transform::setParent(Transform* parent, bool keepWorldPose) {
    if (parent == parent_) return;
    if (parent && parent->isChildOf(*this)) {
        logError("cannot parent \"" + owner_.name() + "\" under its own descendant \"" +
                 parent->owner_.name() + "\"");
        return;
    }
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 keptScale = worldScale();
    // The world axes as they are drawn: a rotated child of a non-uniformly scaled parent is
    // stretched along the parent's axes, not its own, so the plain product of scales lies.
    const Vector3 axes[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};
    Vector3 worldAxes[3];
    if (keepWorldPose)
        for (int i = 0; i < 3; ++i) worldAxes[i] = localToWorld().mapVector(axes[i]);
    Transform* old = parent_;
    World& w = owner_.world();
    if (old) {
        std::erase(old->children_, this);
    } else if (owner_.inWorld_) {
        std::erase(w.roots_, &owner_);
    }
    attach(parent, -1);
    if (!parent && owner_.inWorld_) w.roots_.push_back(&owner_);
    if (keepWorldPose) {
        setPosition(worldPos);
        setRotation(worldRot);
        // Each local axis gets the scale that brings it closest to its old world axis once
        // the new parent's scale acts on it; exact unless the parent would shear the child.
        float scale[3] = {keptScale.x, keptScale.y, keptScale.z};
        for (int i = 0; i < 3; ++i) {
            Vector3 unit = localRotation_ * axes[i];
            if (parent) unit = parent->localToWorld().mapVector(unit);
            const float reach = unit.lengthSquared();
            if (reach > 1e-16f) scale[i] = Vector3::dot(worldAxes[i], unit) / reach;
        }
        setLocalScale({scale[0], scale[1], scale[2]});
    }
    if (!owner_.inWorld_) return;
    w.propagateActive(owner_, parent ? parent->owner_.isRunning() : true);
    // The steps may add components and move children: index loops over what was there.
    auto notifyParentChanged = [](auto& self, Transform& t) -> void {
        auto& list = t.owner_.components_;
        for (std::size_t i = 0, n = list.size(); i < n && i < list.size(); ++i)
            if (Component* c = list[i].get(); !c->destroying_ && c->created_) c->onParentChanged();
        for (std::size_t i = 0; i < t.children_.size(); ++i) self(self, *t.children_[i]);
    };
    notifyParentChanged(notifyParentChanged, *this);
    for (Transform* p : {old, parent}) {
        if (!p) continue;
        auto& list = p->owner_.components_;
        for (std::size_t i = 0, n = list.size(); i < n && i < list.size(); ++i)
            if (Component* c = list[i].get(); !c->destroying_ && c->created_)
                c->onChildrenChanged();
    }
}

void Transform::detachChildren() {
    auto copy = children_;
    for (Transform* c : copy) c->setParent(nullptr, true);
}

// ---- Component ---------------------------------------------------------------------

Component::~Component() = default;

Transform& Component::transform() const {
    return object_->transform();
}
const std::string& Component::name() const {
    return object_->name();
}
const std::string& Component::tag() const {
    return object_->tag();
}
bool Component::hasTag(std::string_view t) const {
    return object_->hasTag(t);
}
const TypeInfo* Component::typeInfo() const {
    return findType(std::type_index(typeid(*this)));
}

std::string Component::typeName() const {
    const TypeInfo* t = typeInfo();
    return t ? t->name : detail::demangledName(typeid(*this));
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!object_ || !object_->inWorld_ || !object_->running_ || destroying_) return;
    if (on)
        object_->world_.componentBecameActive(*this);
    else
        object_->world_.componentBecameInactive(*this);
}

SequenceHandle Component::startSequence(Sequence s, std::string_view name) {
    if (!s.valid()) return {};
    if (!object_ || !object_->running_ || destroying_) {
        logError("cannot start sequence \"" + std::string(name) + "\" on \"" +
                 (object_ ? object_->name() : std::string("?")) + "\": its object is inactive");
        return {};
    }
    return object_->world_.internals().start(object_->world_, *this, std::move(s), name);
}

SequenceHandle Component::startSequence(std::string_view methodName) {
    const TypeInfo* t = typeInfo();
    const MethodInfo* m = t ? t->method(methodName) : nullptr;
    if (!m || !m->returnsSequence || m->arity != 0) {
        logError("no sequence \"" + std::string(methodName) + "\" on " + typeName());
        return {};
    }
    auto& in = object_->world_.internals();
    std::uint64_t before = in.nextSequenceId;
    std::string error;
    m->invoke(*this, {}, &error);
    return before == in.nextSequenceId ? SequenceHandle{} : SequenceHandle{before};
}

void Component::stopSequence(std::string_view name) {
    for (auto& r : object_->world_.internals().sequences)
        if (!r->finished && r->name == name && r->owner.get() == this)
            object_->world_.internals().stop(*r);
}

void Component::stopSequence(SequenceHandle handle) {
    auto& in = object_->world_.internals();
    SequenceRecord* r = in.findRunning(handle.id());
    if (r && r->owner.get() == this) in.stop(*r);
}

void Component::stopAllSequences() {
    object_->world_.internals().stopOwnedBy(*this);
}

void Component::callLater(std::string_view method, float delay) {
    callRepeating(method, delay, -1.0f);
}

void Component::callRepeating(std::string_view method, float delay, float interval) {
    auto& in = object_->world_.internals();
    ScheduledCall call;
    call.target = ComponentHandle{handle_};
    call.method = std::string(method);
    call.due = object_->world_.time().timePrecise() + std::max(0.0f, delay);
    call.interval = interval;
    call.order = in.nextCallOrder++;
    in.calls.push_back(std::move(call));
}

void Component::cancelCall(std::string_view method) {
    for (auto& c : object_->world_.internals().calls)
        if (c.target.get() == this && c.method == method) c.cancelled = true;
}

void Component::cancelAllCalls() {
    for (auto& c : object_->world_.internals().calls)
        if (c.target.get() == this) c.cancelled = true;
}

bool Component::isCallPending(std::string_view method) const {
    for (auto& c : object_->world_.internals().calls)
        if (!c.cancelled && c.target.get() == this && c.method == method) return true;
    return false;
}

bool Component::call(std::string_view method, std::span<const Value> args) {
    const TypeInfo* t = typeInfo();
    const MethodInfo* m = t ? t->method(method) : nullptr;
    if (!m) return false;
    std::string error;
    if (!m->invoke(*this, args, &error)) {
        logError(typeName() + "." + std::string(method) + ": " + error);
        return false;
    }
    return true;
}

// ---- SceneObject -------------------------------------------------------------------

SceneObject::SceneObject(World& world, std::string name)
    : transform_(*this), world_(world), name_(std::move(name)) {
    handle_ = {detail::allocateHandle(this), 0};
    handle_.generation = detail::HandleTable::slots[handle_.index].generation;
}

SceneObject::~SceneObject() {
    for (auto& c : components_)
        if (c->handle_.index != HandleId{}.index) detail::releaseHandle(c->handle_.index);
    components_.clear();
    detail::releaseHandle(handle_.index);
}

void SceneObject::setLayer(int layer) {
    layer = clamp(layer, 0, 31);
    if (layer == layer_) return;
    layer_ = layer;
    if (transform_.trackSlot_ >= 0) transform_.noteMoved();  // its colliders read the layer
    transform_.noteOwnChangeIfWatched();
}

void SceneObject::setActive(bool on) {
    if (activeFlag_ == on) return;
    activeFlag_ = on;
    if (!inWorld_) return;
    Transform* p = transform_.parent();
    world_.propagateActive(*this, p ? p->object().isRunning() : true);
}

void SceneObject::attachComponent(std::unique_ptr<Component> c) {
    Component& ref = *c;
    ref.object_ = this;
    ref.handle_ = {detail::allocateHandle(&ref), 0};
    ref.handle_.generation = detail::HandleTable::slots[ref.handle_.index].generation;
    if (destroyPending_) ref.destroying_ = true;  // never starts: it goes with its object
    components_.push_back(std::move(c));
    ++world_.internals().componentsAdded;
    if (inWorld_ && running_ && world_.building_ == 0) world_.componentBecameActive(ref);
}

Component* SceneObject::addByType(std::string_view typeName) {
    const TypeInfo* t = findType(typeName);
    if (!t || !t->create) return nullptr;
    auto c = t->create();
    Component* raw = c.get();
    attachComponent(std::move(c));
    return raw;
}

Component* SceneObject::getByTypeName(std::string_view typeName) const {
    const TypeInfo* wanted = findType(typeName);
    if (!wanted) return nullptr;
    for (auto& c : components_) {
        if (c->destroying_) continue;
        const TypeInfo* t = c->typeInfo();
        if (t && t->isA(*wanted)) return c.get();
    }
    return nullptr;
}

bool SceneObject::message(std::string_view method, std::span<const Value> args) {
    bool taken = false;
    // Receivers may add components: walk a snapshot of handles.
    std::vector<ComponentHandle> receivers;
    for (auto& c : components_) receivers.push_back({c->handleId()});
    for (auto& h : receivers)
        if (Component* c = h.get(); c && !c->destroying_) taken |= c->call(method, args);
    return taken;
}

// Receivers may free objects at once between frames: both walks go by handle.
bool SceneObject::messageUp(std::string_view method, std::span<const Value> args) {
    bool taken = false;
    ObjectHandle next{handle_};
    while (SceneObject* o = next.get()) {
        Transform* up = o->transform_.parent();
        next = ObjectHandle{up ? up->object().handleId() : HandleId{}};
        taken |= o->message(method, args);
    }
    return taken;
}

bool SceneObject::messageDown(std::string_view method, std::span<const Value> args) {
    ObjectHandle self{handle_};
    bool taken = message(method, args);
    SceneObject* me = self.get();
    if (!me) return taken;
    std::vector<ObjectHandle> children;
    for (Transform* c : me->transform_.children()) children.push_back({c->object().handleId()});
    for (auto& h : children)
        if (SceneObject* c = h.get()) taken |= c->messageDown(method, args);
    return taken;
}

}  // namespace engine
