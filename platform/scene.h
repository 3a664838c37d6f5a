// The scene: objects, transforms, components and their lifecycle, time, random numbers,
// lookup, templates and destruction. Game and kit code reach the engine through this
// header and its siblings in platform/.
//
// One frame, in order:
//   input -> physics steps due (component physics steps, simulate, trigger and contact
//   callbacks, resume sequences waiting for a physics step) -> first-frame steps ->
//   frame steps -> resume sequences waiting a frame, for time or a condition ->
//   delayed calls -> late frame steps -> animation, skinning, audio, render ->
//   deferred destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"
#include "platform/sequence.h"
#include "platform/value.h"

namespace engine {

class World;
struct TrackLists;
class SceneObject;
class Component;
struct TypeInfo;
struct Collision;
struct ParticleHit;
class Collider;

// ---- Transform ---------------------------------------------------------------------
// Position, rotation and scale of an object, local to its parent. World values are
// cached and recomputed only after a change above them.
class alignas(64) Transform {
public:
    SceneObject& object() const { return owner_; }

    // World pose.
    Vector3 position() const {
        updateWorld();
        if (!parent_) return localPosition_;
        return {localToWorld_.m[3][0], localToWorld_.m[3][1], localToWorld_.m[3][2]};
    }
    void setPosition(Vector3 p);
    Quaternion rotation() const {
        updateWorld();
        return worldRotation_;
    }
    void setRotation(Quaternion q);
    Vector3 euler() const { return rotation().euler(); }
    void setEuler(Vector3 e) { setRotation(Quaternion::fromEuler(e)); }
    Vector3 worldScale() const {
        updateWorld();
        return worldScale_;
    }
    void setPositionAndRotation(Vector3 p, Quaternion q);

    // Local pose. A write of the very value held (bit for bit, so a -0 still replaces a 0)
    // changes nothing and marks nothing: a character's animation, agent and AI write poses
    // every frame, and each mark reaches every bone and collider below.
    Vector3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vector3 p) {
        if (sameBits(localPosition_, p)) return;
        localPosition_ = p;
        markDirty();
    }
    Quaternion localRotation() const { return localRotation_; }
    void setLocalRotation(Quaternion q) {
        if (sameBits(localRotation_, q)) return;
        localRotation_ = q;
        markDirty();
    }
    Vector3 localEuler() const { return localRotation_.euler(); }
    void setLocalEuler(Vector3 e) { setLocalRotation(Quaternion::fromEuler(e)); }
    Vector3 localScale() const { return localScale_; }
    void setLocalScale(Vector3 s) {
        if (sameBits(localScale_, s)) return;
        localScale_ = s;
        markDirty();
    }
    void setLocalPositionAndRotation(Vector3 p, Quaternion q) {
        if (sameBits(localPosition_, p) && sameBits(localRotation_, q)) return;
        localPosition_ = p;
        localRotation_ = q;
        markDirty();
    }

    // Directions of the world pose.
    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    void setForward(Vector3 f) { setRotation(Quaternion::facing(f)); }

    // Conversions between this transform's space and world space.
    Vector3 toWorldPoint(Vector3 p) const;
    Vector3 toLocalPoint(Vector3 p) const;
    Vector3 toWorldDirection(Vector3 d) const { return rotation() * d; }
    Vector3 toLocalDirection(Vector3 d) const { return rotation().inverse() * d; }
    Vector3 toWorldVector(Vector3 v) const;  // with scale
    Vector3 toLocalVector(Vector3 v) const;
    const Matrix4x4& localToWorld() const;
    Matrix4x4 worldToLocal() const { return localToWorld().inverse(); }

    // Movement.
    void translate(Vector3 delta, bool inWorldSpace = false);
    void rotate(Vector3 eulerDegrees, bool inWorldSpace = false);
    void rotateAround(Vector3 point, Vector3 axis, float degrees);
    void lookAt(Vector3 target, Vector3 up = Vector3::up());

    // Hierarchy. Re-parenting keeps the world pose unless told otherwise.
    Transform* parent() const { return parent_; }
    void setParent(Transform* parent, bool keepWorldPose = true);
    Transform& root();
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform& child(int index) const { return *children_[index]; }
    const std::vector<Transform*>& children() const { return children_; }
    Transform* find(std::string_view path) const;      // "Arm/Hand": children by name
    Transform* findDeep(std::string_view name) const;  // any descendant by name
    bool isChildOf(const Transform& ancestor) const;   // true for itself too
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void detachChildren();

private:
    friend class SceneObject;
    friend class World;
    friend struct TransformTracking;
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    // The checks are inline; the work behind them is not, and seldom needed.
    void markDirty() {
        noteOwnChangeIfWatched();
        // A dirty transform always has dirty descendants, so an already dirty one stops here.
        if (!dirty_) markTree();
    }
    void markTree();
    void noteMoved();
    void noteOwnChangeIfWatched() {
        if (ownChangeWatch_ == kOwnChangeWatched) noteOwnChange();
    }
    void noteOwnChange();
    void updateWorld() const {
        if (dirty_) recompute();
    }
    void recompute() const;
    void attach(Transform* parent, int index);

    // Three cache lines. The first holds what a pose write, a dirty mark and a world
    // recompute read of the transform itself; the second the cached world values and the
    // hierarchy; the third the matrix. A world position is the matrix's (a root's is its
    // local one), so it takes no field of its own.
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_{1, 1, 1};
    int trackSlot_ = -1;        // the physics server's record of it, while it has one
    bool trackQueued_ = false;  // on the world's list of moved transforms
    mutable bool dirty_ = true;
    mutable bool matrixDirty_ = false;  // a root's matrix is built when first asked for
    // For the physics server: a watched transform notes a change of its own (not one of an
    // ancestor) on a list of its own (transform_tracking.h).
    enum : std::uint8_t { kOwnChangeWatched = 1, kOwnChangeQueued = 2 };
    std::uint8_t ownChangeWatch_ = 0;
    Transform* parent_ = nullptr;
    TrackLists* trackLists_ = nullptr;  // where a tracked one notes its moves

    std::vector<Transform*> children_;
    mutable Quaternion worldRotation_;
    mutable Vector3 worldScale_{1, 1, 1};  // the product of the local scales up the chain
    SceneObject& owner_;

    mutable Matrix4x4 localToWorld_;
};

// ---- Component ---------------------------------------------------------------------
// Base of every behaviour. Override the steps you need; a step left alone costs nothing
// after the first frame (the engine drops the component from that step's list).
class Component {
public:
    Component() = default;
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *object_; }
    Transform& transform() const;
    const std::string& name() const;
    const std::string& tag() const;
    bool hasTag(std::string_view t) const;
    HandleId handleId() const { return handle_; }
    const TypeInfo* typeInfo() const;  // null for a type that was never registered
    std::string typeName() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isRunning() const;  // inline below: the engine asks it of every step it calls

    // Components on this object, its ancestors or its descendants.
    template <class T>
    T* get() const;
    template <class T>
    T* getInParents() const;
    template <class T>
    T* getInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getAll() const;
    template <class T>
    std::vector<T*> getAllInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getAllInParents() const;

    // Timed sequences owned by this component.
    SequenceHandle startSequence(Sequence s, std::string_view name = {});
    SequenceHandle startSequence(std::string_view methodName);  // a registered method
    void stopSequence(std::string_view name);  // every running sequence of that name
    void stopSequence(SequenceHandle handle);
    void stopAllSequences();

    // Methods by name: calls scheduled in game time, repeating calls, messages.
    void callLater(std::string_view method, float delaySeconds);
    void callRepeating(std::string_view method, float delaySeconds, float intervalSeconds);
    void cancelCall(std::string_view method);  // every pending call of that name
    void cancelAllCalls();
    bool isCallPending(std::string_view method) const;
    bool call(std::string_view method, std::span<const Value> args = {});  // false if absent

protected:
    // ---- Lifecycle, in the order the engine calls them ----
    virtual void onCreate() {}                         // once, when first in an active hierarchy
    virtual void onActivate() {}                       // each time it becomes active and enabled
    virtual void onFirstFrame() {}                     // once, before its first frame step
    virtual void onFrame() { steps_ &= ~kFrameStep; }  // every frame
    virtual void onPhysicsStep() { steps_ &= ~kPhysicsStep; }  // every physics step
    virtual void onLateFrame() { steps_ &= ~kLateStep; }       // after every frame
    virtual void onDeactivate() {}                             // each time it stops being active
    virtual void onDestroy() {}                                // once, before it is freed
    virtual void onParentChanged() {}
    virtual void onChildrenChanged() {}
    // Trigger and contact calls: one it does not override costs nothing after the first
    // (that first call tells the engine the component does not listen). An override
    // that calls the base version stops its own calls of that kind.
    virtual void onTriggerEnter(Collider&) { hears_ &= ~kTriggerEnter; }
    virtual void onTriggerStay(Collider&) { hears_ &= ~kTriggerStay; }
    virtual void onTriggerExit(Collider&) { hears_ &= ~kTriggerExit; }
    virtual void onContactEnter(const Collision&) { hears_ &= ~kContactEnter; }
    virtual void onContactStay(const Collision&) { hears_ &= ~kContactStay; }
    virtual void onContactExit(const Collision&) { hears_ &= ~kContactExit; }
    virtual void onParticleHit(const ParticleHit&) {}
    virtual void onDebugDraw() {}

private:
    friend class SceneObject;
    friend class World;
    friend class Transform;
    friend struct LifecycleCalls;
    enum : std::uint8_t { kFrameStep = 1, kPhysicsStep = 2, kLateStep = 4 };
    enum : std::uint8_t {
        kTriggerEnter = 1,
        kTriggerStay = 2,
        kTriggerExit = 4,
        kContactEnter = 8,
        kContactStay = 16,
        kContactExit = 32,
    };

    SceneObject* object_ = nullptr;
    HandleId handle_;
    bool enabled_ = true;
    bool created_ = false;  // onCreate ran
    bool started_ = false;  // onFirstFrame ran
    bool active_ = false;   // last reported onActivate without onDeactivate
    bool destroying_ = false;
    bool ended_ = false;  // onDestroy ran
    bool queuedForStart_ = false;
    std::uint8_t steps_ = kFrameStep | kPhysicsStep | kLateStep;  // steps it overrides
    std::uint8_t hears_ = 63;  // trigger and contact calls it may override
};

// ---- SceneObject -------------------------------------------------------------------
class SceneObject {
public:
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t);
    bool hasTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int layer);
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    World& world() const { return world_; }
    HandleId handleId() const { return handle_; }

    bool activeFlag() const { return activeFlag_; }
    bool isRunning() const { return running_; }
    void setActive(bool on);
    bool destroyed() const { return destroyPending_; }  // destruction is scheduled

    // Components.
    template <class T, class... Args>
    T& add(Args&&... args);
    Component* addByType(std::string_view typeName);  // null if the type is unknown
    template <class T>
    T* get() const;
    template <class T>
    std::vector<T*> getAll() const;
    template <class T>
    T* getInParents() const;
    template <class T>
    T* getInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getAllInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getAllInParents() const;
    Component* getByTypeName(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Messages by method name to the components of this object ...
    bool message(std::string_view method, std::span<const Value> args = {});
    // ... and of every ancestor, nearest first. True when any component took it.
    bool messageUp(std::string_view method, std::span<const Value> args = {});
    bool messageDown(std::string_view method, std::span<const Value> args = {});

private:
    friend class World;
    friend class Transform;
    friend class Component;
    SceneObject(World& world, std::string name);
    void attachComponent(std::unique_ptr<Component> c);

    Transform transform_;  // first: it is aligned to a cache line, so no padding goes before it
    World& world_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeFlag_ = true;
    bool running_ = false;  // set when it joins the world
    bool destroyPending_ = false;
    bool destroyNotified_ = false;
    bool inWorld_ = false;
    bool keepAcrossLoads_ = false;
    HandleId handle_;
    std::vector<std::unique_ptr<Component>> components_;
    std::size_t worldIndex_ = 0;
};

// ---- Time --------------------------------------------------------------------------
class Time {
public:
    float time() const { return static_cast<float>(time_); }  // game time, scaled
    double timePrecise() const { return time_; }
    float deltaTime() const { return inPhysicsStep_ ? physicsStep_ : delta_; }
    float realDeltaTime() const { return unscaledDelta_; }
    float smoothedDeltaTime() const { return smoothDelta_; }
    float physicsStep() const { return physicsStep_; }  // fixed step length
    float physicsTime() const { return static_cast<float>(physicsTime_); }
    double physicsTimePrecise() const { return physicsTime_; }  // game time of the last step
    float timeScale() const { return timeScale_; }
    float timeSinceSceneLoad() const { return static_cast<float>(time_ - sceneLoadTime_); }
    float realTime() const { return static_cast<float>(realTime_); }  // since start
    double realTimePrecise() const { return realTime_; }
    std::int64_t frameCount() const { return frameCount_; }
    bool inPhysicsStep() const { return inPhysicsStep_; }

    void setTimeScale(float s) { timeScale_ = s < 0.0f ? 0.0f : s; }
    void setPhysicsStep(float s) { physicsStep_ = s > 1e-4f ? s : 1e-4f; }
    void setMaximumCatchUp(float s) { maxCatchUp_ = s; }  // most game time one frame steps

private:
    friend class World;
    double time_ = 0, physicsTime_ = 0, realTime_ = 0, sceneLoadTime_ = 0;
    float delta_ = 0, unscaledDelta_ = 0, smoothDelta_ = 0;
    float physicsStep_ = 0.02f, timeScale_ = 1.0f, maxCatchUp_ = 0.3333f;
    double physicsAccumulator_ = 0;
    std::int64_t frameCount_ = 0;
    bool inPhysicsStep_ = false;
};

// ---- Random ------------------------------------------------------------------------
// One seeded generator for the whole game (xoshiro128**), so `--seed` fixes a run.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) { setSeed(seed); }
    void setSeed(std::uint64_t seed);
    float value();                      // uniform in [0, 1]
    float range(float min, float max);  // uniform in [min, max]
    int range(int min, int max);        // uniform in [min, max); min when max <= min
    Vector3 pointInSphere();
    Vector2 pointInCircle();
    std::uint32_t next();

private:
    std::uint32_t s_[4];
};

// ---- Systems -----------------------------------------------------------------------
// Engine servers (input, physics, animation, audio, render) hook the frame here.
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    virtual int order() const { return 0; }           // lower runs first in each hook
    virtual void beginFrame(World&) {}                // input
    virtual void simulate(World&, float /*step*/) {}  // physics, contact callbacks
    virtual void endFrame(World&) {}                  // animation, audio, render
    virtual void objectDestroyed(SceneObject&) {}
    virtual void sceneUnloaded(World&) {}
};

// ---- Templates ---------------------------------------------------------------------
// A loaded template file (an object hierarchy to instantiate). Cheap to copy.
class Template {
public:
    Template() = default;
    bool valid() const { return data_ != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& path() const;
    struct Data;
    const Data* data() const { return data_.get(); }
    explicit Template(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
    bool operator==(const Template& o) const { return data_ == o.data_; }

private:
    std::shared_ptr<const Data> data_;
};

// ---- The world ---------------------------------------------------------------------
struct WorldOptions {
    std::uint64_t seed = 1;
    float physicsStep = 0.02f;
};

class World {
public:
    explicit World(WorldOptions options = {});  // becomes the current world
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Runs one frame of `unscaledDelta` seconds of real time.
    void step(float unscaledDelta);
    void stepFrames(int frames, float unscaledDelta);

    // Objects.
    SceneObject& createObject(std::string name, Transform* parent = nullptr);
    SceneObject& instantiate(const Template& t, Transform* parent = nullptr);
    SceneObject& instantiate(const Template& t, Vector3 position, Quaternion rotation,
                             Transform* parent = nullptr);
    SceneObject& clone(const SceneObject& original, Transform* parent = nullptr);
    void destroy(SceneObject& o, float delaySeconds = 0);
    void destroy(Component& c, float delaySeconds = 0);
    void destroyNow(SceneObject& o);       // at once, not at the end of the frame
    void keepAcrossLoads(SceneObject& o);  // a root object that survives scene loads
    const std::vector<SceneObject*>& roots() const { return roots_; }
    std::size_t objectCount() const { return objects_.size(); }

    // Lookup. Only active objects unless asked otherwise.
    SceneObject* find(std::string_view name) const;  // a name, or a path "A/B/C"
    SceneObject* findWithTag(std::string_view tag) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
    template <class T>
    T* findComponent(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> findComponents(bool includeInactive = false) const;
    SceneObject* mainCameraObject() const;  // the active object tagged "MainCamera"

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Random& random() { return random_; }

    // Systems.
    template <class S>
    S* findSystem() const;
    template <class S>
    S& system();  // finds or creates it
    void addSystem(std::unique_ptr<WorldSystem> s);

    // Scenes (see platform/scenes.h for loading by build index).
    void unloadScene();  // destroys every object not kept across loads, at once
    int sceneIndex() const { return sceneIndex_; }
    const std::string& scenePath() const { return scenePath_; }

    // Used by the loaders: build objects detached, then commit them all at once.
    SceneObject& createDetached(std::string name);
    void commit(std::span<SceneObject* const> roots);  // lifecycle starts here
    void discardDetached(SceneObject& root);           // refuse a half-built hierarchy
    void setSceneInfo(int index, std::string path);

    // Internal plumbing for components and the scheduler.
    struct Internals;
    Internals& internals() { return *internals_; }

private:
    friend class SceneObject;
    friend class Component;
    friend class Transform;

    void removeObject(SceneObject& o);
    void destroyImmediately(SceneObject& o);
    void destroyComponentNow(Component& c);
    void propagateActive(SceneObject& o, bool parentActive);
    void componentBecameActive(Component& c);
    void componentBecameInactive(Component& c);
    void endComponent(Component& c);
    SceneObject& buildDetached(const Template& t, Transform* parent);
    void runPhysicsSteps();
    void runFirstFrames();
    void runDeferredDestruction();
    void sortSystems();
    // Runs fn on every system, including any added while it runs (at the end, sorted
    // into place afterwards).
    template <class F>
    void forEachSystem(F&& fn) {
        ++systemLoops_;
        for (std::size_t i = 0; i < systems_.size(); ++i) fn(*systems_[i]);
        if (--systemLoops_ == 0 && systemsUnsorted_) sortSystems();
    }

    Time time_;
    Random random_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    std::vector<Component*> starting_;
    std::vector<Component*> frameList_, physicsList_, lateList_;
    std::vector<std::unique_ptr<WorldSystem>> systems_;
    std::unique_ptr<Internals> internals_;
    int sceneIndex_ = -1;
    std::string scenePath_;
    bool listsDirty_ = false;
    int building_ = 0;
    int systemLoops_ = 0;
    bool systemsUnsorted_ = false;
};

// The current world: the one the game is running. Tests make their own.
World& world();
bool hasWorld();

// Shortcuts on the current world, as game code uses them.
inline Time& time() {
    return world().time();
}
inline Random& random() {
    return world().random();
}
inline void destroy(SceneObject& o, float delay = 0) {
    world().destroy(o, delay);
}
inline void destroy(Component& c, float delay = 0) {
    world().destroy(c, delay);
}
inline SceneObject& instantiate(const Template& t, Vector3 p, Quaternion r,
                                Transform* parent = nullptr) {
    return world().instantiate(t, p, r, parent);
}
inline SceneObject& instantiate(const Template& t, Transform* parent = nullptr) {
    return world().instantiate(t, parent);
}

// Layers: 0..31. Their names, for scene data and masks, are the project's one table,
// "layers.json" under the content roots (0 "default", 2 "ignore raycast", the game's
// own from 10 up). It is read on the first lookup and again after the content roots
// change; a bad table is logged and gives no names. Layers without a name go by number.
int layerFromName(std::string_view name);        // -1 when unknown
std::string_view layerName(int layer);           // "" when unnamed
void setLayerName(int layer, std::string name);  // until the table is read again
LayerMask layerMask(std::initializer_list<std::string_view> names);

// ---- Inline implementations ----------------------------------------------------------

inline bool Component::isRunning() const {
    return enabled_ && !destroying_ && object_ && object_->running_;
}

// ---- Template implementations --------------------------------------------------------

template <class T>
void Ref<T>::reset(T* target) {
    if (!target) {
        id_ = {};
    } else if constexpr (std::is_same_v<T, Transform>) {
        id_ = target->object().handleId();
    } else {
        id_ = target->handleId();
    }
}

template <class T, class... Args>
T& SceneObject::add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    attachComponent(std::move(c));
    return ref;
}

template <class T>
T* SceneObject::get() const {
    for (auto& c : components_)
        if (!c->destroying_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getAll() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->destroying_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* SceneObject::getInParents() const {
    for (const Transform* t = &transform_; t; t = t->parent())
        if (T* c = t->object().get<T>()) return c;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getAllInParents() const {
    std::vector<T*> out;
    for (const Transform* t = &transform_; t; t = t->parent())
        for (T* c : t->object().getAll<T>()) out.push_back(c);
    return out;
}

template <class T>
T* SceneObject::getInChildren(bool includeInactive) const {
    if (!includeInactive && !running_ && inWorld_) return nullptr;
    if (T* c = get<T>()) return c;
    for (Transform* child : transform_.children())
        if (T* c = child->object().getInChildren<T>(includeInactive)) return c;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getAllInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !running_ && inWorld_) return out;
    for (T* c : getAll<T>()) out.push_back(c);
    for (Transform* child : transform_.children())
        for (T* c : child->object().getAllInChildren<T>(includeInactive)) out.push_back(c);
    return out;
}

template <class T>
T* Component::get() const {
    return object_->get<T>();
}
template <class T>
T* Component::getInParents() const {
    return object_->getInParents<T>();
}
template <class T>
T* Component::getInChildren(bool inactive) const {
    return object_->getInChildren<T>(inactive);
}
template <class T>
std::vector<T*> Component::getAll() const {
    return object_->getAll<T>();
}
template <class T>
std::vector<T*> Component::getAllInChildren(bool inactive) const {
    return object_->getAllInChildren<T>(inactive);
}
template <class T>
std::vector<T*> Component::getAllInParents() const {
    return object_->getAllInParents<T>();
}

template <class T>
T* World::findComponent(bool includeInactive) const {
    for (auto& o : objects_) {
        if (!o->inWorld_ || o->destroyPending_) continue;
        if (!includeInactive && !o->running_) continue;
        if (T* c = o->get<T>()) return c;
    }
    return nullptr;
}

template <class T>
std::vector<T*> World::findComponents(bool includeInactive) const {
    std::vector<T*> out;
    for (auto& o : objects_) {
        if (!o->inWorld_ || o->destroyPending_) continue;
        if (!includeInactive && !o->running_) continue;
        for (T* c : o->getAll<T>()) out.push_back(c);
    }
    return out;
}

template <class S>
S* World::findSystem() const {
    for (auto& s : systems_)
        if (auto* t = dynamic_cast<S*>(s.get())) return t;
    return nullptr;
}

template <class S>
S& World::system() {
    if (S* s = findSystem<S>()) return *s;
    auto owned = std::make_unique<S>();
    S& ref = *owned;
    addSystem(std::move(owned));
    return ref;
}

template <class T>
T* findComponent(bool includeInactive = false) {
    return world().findComponent<T>(includeInactive);
}
template <class T>
std::vector<T*> findComponents(bool includeInactive = false) {
    return world().findComponents<T>(includeInactive);
}

}  // namespace engine
