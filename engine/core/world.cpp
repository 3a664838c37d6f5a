// The world: object ownership, the lifecycle and the frame loop.
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "engine/core/guarded_call.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace engine {
namespace {

World* currentWorld = nullptr;

}  // namespace

// Calls the protected lifecycle steps on the world's behalf.
struct LifecycleCalls;

World& world() {
    if (!currentWorld) {
        logError("no world exists: the engine was used before it started");
        std::terminate();
    }
    return *currentWorld;
}

bool hasWorld() {
    return currentWorld != nullptr;
}

World::World(WorldOptions options)
    : random_(options.seed), internals_(std::make_unique<Internals>()) {
    time_.setPhysicsStep(options.physicsStep);
    internals_->tagLookups.reserve(Internals::kKeptTags);
    currentWorld = this;
}

World::~World() {
    forEachSystem([&](WorldSystem& s) { s.sceneUnloaded(*this); });
    // Free sequences before the components that own their frames' captures.
    for (auto& r : internals_->sequences)
        if (r->handle) r->handle.destroy(), r->handle = {};
    internals_->sequences.clear();
    internals_->running.clear();
    for (auto& o : objects_) {
        for (auto& c : o->components_) c->destroying_ = true;
    }
    // Children before parents does not matter here: no callbacks run at teardown.
    objects_.clear();
    systems_.clear();
    if (currentWorld == this) currentWorld = nullptr;
}

// ---- Objects -----------------------------------------------------------------------

SceneObject& World::createDetached(std::string name) {
    objects_.push_back(std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name))));
    return *objects_.back();
}

SceneObject& World::createObject(std::string name, Transform* parent) {
    SceneObject& o = createDetached(std::move(name));
    o.inWorld_ = true;
    o.transform_.attach(parent, -1);
    if (!parent) roots_.push_back(&o);
    o.running_ = parent ? parent->object().running_ : true;
    internals_->tagTouched(o.tag_);
    return o;
}

void World::commit(std::span<SceneObject* const> newRoots) {
    internals_->forgetTags();
    ++building_;
    auto join = [](auto& self, SceneObject& o) -> void {
        o.inWorld_ = true;
        for (Transform* c : o.transform_.children()) self(self, c->object());
    };
    for (SceneObject* r : newRoots) {
        join(join, *r);
        if (!r->transform_.parent()) roots_.push_back(r);
    }
    --building_;
    for (SceneObject* r : newRoots) {
        Transform* p = r->transform_.parent();
        propagateActive(*r, p ? p->object().running_ : true);
    }
}

void World::discardDetached(SceneObject& root) {
    // Never joined the world: no lifecycle step ran, so none runs now.
    std::vector<SceneObject*> all{&root};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (Transform* c : all[i]->transform_.children()) all.push_back(&c->object());
    if (Transform* p = root.transform_.parent()) std::erase(p->children_, &root.transform_);
    for (SceneObject* o : all)
        for (auto& c : o->components_) c->destroying_ = true;
    // A refused hierarchy was built last: searched from the end of the list, the cost
    // follows its size, not the world's.
    std::unordered_set<const SceneObject*> doomed(all.begin(), all.end());
    std::size_t found = 0, first = objects_.size();
    for (std::size_t i = objects_.size(); i-- > 0 && found < all.size();)
        if (doomed.count(objects_[i].get())) ++found, first = i;
    auto from = objects_.begin() + static_cast<std::ptrdiff_t>(first);
    objects_.erase(std::remove_if(from, objects_.end(),
                                  [&](const std::unique_ptr<SceneObject>& o) {
                                      return doomed.count(o.get()) > 0;
                                  }),
                   objects_.end());
}

void World::destroy(SceneObject& o, float delay) {
    if (delay > 0) {
        internals_->timedDestroys.push_back(
            {ObjectHandle{o.handleId()}, {}, time_.timePrecise() + delay});
        return;
    }
    if (o.destroyPending_) return;
    auto mark = [this](auto& self, SceneObject& x) -> void {
        x.destroyPending_ = true;
        internals_->tagTouched(x.tag_);
        for (auto& c : x.components_) c->destroying_ = true;
        for (Transform* ch : x.transform_.children()) self(self, ch->object());
    };
    mark(mark, o);
    internals_->objectsToDestroy.push_back(&o);
}

void World::destroy(Component& c, float delay) {
    if (delay > 0) {
        internals_->timedDestroys.push_back(
            {{}, ComponentHandle{c.handleId()}, time_.timePrecise() + delay});
        return;
    }
    if (c.destroying_) return;
    c.destroying_ = true;
    internals_->componentsToDestroy.push_back(&c);
}

void World::destroyNow(SceneObject& o) {
    if (internals_->inFrame || internals_->activating > 0) {
        destroy(o);  // freeing mid-frame would pull objects from under the loop
        return;
    }
    destroy(o);
    runDeferredDestruction();
}

void World::keepAcrossLoads(SceneObject& o) {
    Transform& root = o.transform().root();
    root.object().keepAcrossLoads_ = true;
}

void World::unloadScene() {
    if (internals_->busy()) {  // objects may not vanish under a running step
        internals_->atFrameEnd.push_back([this] { unloadScene(); });
        return;
    }
    std::vector<SceneObject*> doomed;
    for (SceneObject* r : roots_)
        if (!r->keepAcrossLoads_) doomed.push_back(r);
    for (SceneObject* r : doomed) destroy(*r);
    runDeferredDestruction();
    internals_->calls.erase(std::remove_if(internals_->calls.begin(), internals_->calls.end(),
                                           [](const ScheduledCall& c) { return !c.target.get(); }),
                            internals_->calls.end());
    forEachSystem([&](WorldSystem& s) { s.sceneUnloaded(*this); });
    time_.sceneLoadTime_ = time_.time_;
}

void World::setSceneInfo(int index, std::string path) {
    sceneIndex_ = index;
    scenePath_ = std::move(path);
    time_.sceneLoadTime_ = time_.time_;
}

// ---- Activation --------------------------------------------------------------------

void World::propagateActive(SceneObject& o, bool parentActive) {
    // Steps run from here cannot free objects at once: the children are walked below.
    ++internals_->activating;
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{internals_->activating};
    bool now = parentActive && o.activeFlag_ && !o.destroyPending_;
    if (now != o.running_) {
        o.running_ = now;
        internals_->tagTouched(o.tag_);
        if (now) {
            // Components added during a step are handled by attachComponent; index loop.
            // A step that switches the object off again ends the pass (it was handled
            // by the nested call).
            for (std::size_t i = 0; i < o.components_.size() && o.running_; ++i) {
                Component& c = *o.components_[i];
                if (c.enabled_ && !c.destroying_) componentBecameActive(c);
            }
        } else {
            for (std::size_t i = 0; i < o.components_.size() && !o.running_; ++i) {
                Component& c = *o.components_[i];
                if (c.active_) componentBecameInactive(c);
            }
            if (!o.running_) internals_->stopOwnedByObject(o);
        }
    }
    auto children = o.transform_.children();  // steps may re-parent
    for (Transform* c : children) propagateActive(c->object(), o.running_);
}

void World::componentBecameActive(Component& c) {
    if (!c.created_) {
        c.created_ = true;
        guardedCall(c, "onCreate", [&] { c.onCreate(); });
        if (!c.isRunning()) return;  // onCreate switched it off again
    }
    if (!c.active_) {
        c.active_ = true;
        guardedCall(c, "onActivate", [&] { c.onActivate(); });
    }
    if (!c.started_ && !c.queuedForStart_) {
        c.queuedForStart_ = true;
        starting_.push_back(&c);
    }
}

void World::componentBecameInactive(Component& c) {
    if (!c.active_) return;
    c.active_ = false;
    guardedCall(c, "onDeactivate", [&] { c.onDeactivate(); });
}

// ---- The frame ---------------------------------------------------------------------

void World::stepFrames(int frames, float unscaledDelta) {
    for (int i = 0; i < frames; ++i) step(unscaledDelta);
}

void World::step(float unscaledDelta) {
    Internals& in = *internals_;
    // Background work that finished joins here, at a fixed point of the frame.
    // A load held back waits here every frame: its work is kept, in kept buffers.
    if (!in.atFrameStart.empty()) {
        std::swap(in.frameStartWork, in.atFrameStart);
        for (auto& w : in.frameStartWork) {
            bool again = false;
            try {  // a load that fails is logged and dropped; the frame goes on
                again = w();
            } catch (const std::exception& e) {
                logError(std::string("background work failed: ") + e.what());
            } catch (...) {
                logError("background work failed");
            }
            if (again) in.atFrameStart.push_back(std::move(w));
        }
        in.frameStartWork.clear();
    }
    in.inFrame = true;

    unscaledDelta = std::max(0.0f, unscaledDelta);
    time_.frameCount_++;
    time_.unscaledDelta_ = unscaledDelta;
    time_.delta_ = std::min(unscaledDelta, time_.maxCatchUp_) * time_.timeScale_;
    time_.smoothDelta_ = time_.frameCount_ == 1
                             ? time_.delta_
                             : time_.smoothDelta_ + (time_.delta_ - time_.smoothDelta_) * 0.2f;
    time_.realTime_ += unscaledDelta;
    time_.time_ += time_.delta_;

    forEachSystem([&](WorldSystem& s) { s.beginFrame(*this); });
    runPhysicsSteps();
    runFirstFrames();

    for (std::size_t i = 0; i < frameList_.size(); ++i) {
        Component* c = frameList_[i];
        if (!c || !c->isRunning()) continue;
        guardedCall(*c, "onFrame", [&] { c->onFrame(); });
        if (!(c->steps_ & Component::kFrameStep)) frameList_[i] = nullptr, listsDirty_ = true;
    }

    in.resumeDue(*this, false);
    in.runCalls(*this);

    for (std::size_t i = 0; i < lateList_.size(); ++i) {
        Component* c = lateList_[i];
        if (!c || !c->isRunning()) continue;
        guardedCall(*c, "onLateFrame", [&] { c->onLateFrame(); });
        if (!(c->steps_ & Component::kLateStep)) lateList_[i] = nullptr, listsDirty_ = true;
    }

    forEachSystem([&](WorldSystem& s) { s.endFrame(*this); });
    runDeferredDestruction();
    in.collectFinished();
    in.inFrame = false;

    if (!in.atFrameEnd.empty()) {
        auto work = std::move(in.atFrameEnd);
        in.atFrameEnd.clear();
        for (auto& w : work) w();
    }
}

void World::runPhysicsSteps() {
    Internals& in = *internals_;
    time_.physicsAccumulator_ += time_.delta_;
    const double step = time_.physicsStep_;
    // No steps at all while the time scale is 0: the accumulator does not grow.
    while (time_.physicsAccumulator_ + 1e-9 >= step) {
        time_.physicsAccumulator_ -= step;
        time_.inPhysicsStep_ = true;
        time_.physicsTime_ += step;
        // Counted at the start: a wait begun anywhere in this step ends with the next.
        ++in.physicsStepCount;
        for (std::size_t i = 0; i < physicsList_.size(); ++i) {
            Component* c = physicsList_[i];
            if (!c || !c->isRunning()) continue;
            guardedCall(*c, "onPhysicsStep", [&] { c->onPhysicsStep(); });
            if (!(c->steps_ & Component::kPhysicsStep))
                physicsList_[i] = nullptr, listsDirty_ = true;
        }
        forEachSystem([&](WorldSystem& s) { s.simulate(*this, static_cast<float>(step)); });
        in.resumeDue(*this, true);
        time_.inPhysicsStep_ = false;
    }
}

void World::runFirstFrames() {
    // Components started here may create others; those start in this same pass.
    for (std::size_t i = 0; i < starting_.size(); ++i) {
        Component* c = starting_[i];
        c->queuedForStart_ = false;
        if (c->started_ || !c->isRunning()) continue;  // re-queued on activation
        c->started_ = true;
        guardedCall(*c, "onFirstFrame", [&] { c->onFirstFrame(); });
        if (c->destroying_) continue;
        if (c->steps_ & Component::kFrameStep) frameList_.push_back(c);
        if (c->steps_ & Component::kPhysicsStep) physicsList_.push_back(c);
        if (c->steps_ & Component::kLateStep) lateList_.push_back(c);
    }
    starting_.clear();
}

// The last steps of a dying component, run once even when both it and its object were
// destroyed in the same frame.
void World::endComponent(Component& c) {
    if (c.ended_) return;
    c.ended_ = true;
    if (c.active_) c.active_ = false, guardedCall(c, "onDeactivate", [&] { c.onDeactivate(); });
    internals_->stopOwnedBy(c);
    if (c.created_) guardedCall(c, "onDestroy", [&] { c.onDestroy(); });
}

void World::runDeferredDestruction() {
    Internals& in = *internals_;
    // A step run from here that destroys at once (or unloads) only queues: the pass
    // already running frees it, after its own objects.
    if (in.destroying) return;
    in.destroying = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{in.destroying};
    // Timed destruction that fell due.
    if (!in.timedDestroys.empty()) {
        double now = time_.timePrecise();
        auto due =
            std::stable_partition(in.timedDestroys.begin(), in.timedDestroys.end(),
                                  [now](const ScheduledDestroy& d) { return d.due > now + 1e-5; });
        std::vector<ScheduledDestroy> ready(due, in.timedDestroys.end());
        in.timedDestroys.erase(due, in.timedDestroys.end());
        for (auto& d : ready) {
            if (SceneObject* o = d.object.get()) destroy(*o);
            if (Component* c = d.component.get()) destroy(*c);
        }
    }
    if (in.objectsToDestroy.empty() && in.componentsToDestroy.empty()) {
        if (listsDirty_) {
            for (auto* list : {&frameList_, &physicsList_, &lateList_}) std::erase(*list, nullptr);
            listsDirty_ = false;
        }
        return;
    }

    std::vector<SceneObject*> deadObjects;
    std::vector<Component*> deadComponents;
    // Callbacks may destroy more, or change the hierarchy: loop until nothing new is
    // queued.
    while (!in.objectsToDestroy.empty() || !in.componentsToDestroy.empty()) {
        auto objects = std::move(in.objectsToDestroy);
        auto components = std::move(in.componentsToDestroy);
        in.objectsToDestroy.clear();
        in.componentsToDestroy.clear();
        for (Component* c : components) {
            endComponent(*c);
            deadComponents.push_back(c);
        }
        for (SceneObject* o : objects) {
            // An object destroyed with its parent is visited once, through the parent.
            // Steps may add components and children: index loops. What they add is
            // picked up below.
            auto visit = [&](auto& self, SceneObject& x) -> void {
                if (x.destroyNotified_) return;
                x.destroyNotified_ = true;
                for (std::size_t i = 0; i < x.components_.size(); ++i) {
                    Component* c = x.components_[i].get();
                    if (c->active_)
                        c->active_ = false,
                        guardedCall(*c, "onDeactivate", [&] { c->onDeactivate(); });
                }
                in.stopOwnedByObject(x);
                for (std::size_t i = 0; i < x.components_.size(); ++i)
                    endComponent(*x.components_[i]);
                forEachSystem([&](WorldSystem& s) { s.objectDestroyed(x); });
                for (std::size_t i = 0; i < x.transform_.children_.size(); ++i)
                    if (SceneObject& ch = x.transform_.children_[i]->owner_; ch.destroyPending_)
                        self(self, ch);
            };
            visit(visit, *o);
            deadObjects.push_back(o);
        }
        if (!in.objectsToDestroy.empty() || !in.componentsToDestroy.empty()) continue;
        // The hierarchy as it stands now decides: a marked object moved out from under
        // its dying parent ends on its own, an object put under a dying one goes too.
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            SceneObject& x = *objects_[i];
            if (!x.inWorld_ || x.destroyNotified_) continue;
            Transform* p = x.transform_.parent();
            if (x.destroyPending_)
                in.objectsToDestroy.push_back(&x);
            else if (p && p->object().destroyPending_)
                destroy(x);
        }
    }

    auto dying = [](Component* c) { return !c || c->destroying_; };
    for (auto* list : {&frameList_, &physicsList_, &lateList_, &starting_})
        std::erase_if(*list, dying);
    listsDirty_ = false;

    for (Component* c : deadComponents) {
        SceneObject& o = *c->object_;
        if (o.destroyPending_) continue;  // goes with its object
        detail::releaseHandle(c->handle_.index);
        c->handle_ = {};
        std::erase_if(o.components_,
                      [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    }
    for (SceneObject* o : deadObjects) {
        Transform* parent = o->transform_.parent();
        if (!parent) {
            std::erase(roots_, o);
            continue;
        }
        if (parent->object().destroyPending_) continue;  // leaves with its parent
        std::erase(parent->children_, &o->transform_);
        auto& list = parent->object().components_;  // the step may add components
        for (std::size_t i = 0, n = list.size(); i < n && i < list.size(); ++i)
            if (Component* c = list[i].get(); !c->destroying_ && c->created_)
                guardedCall(*c, "onChildrenChanged", [&] { c->onChildrenChanged(); });
    }
    std::erase_if(objects_,
                  [](const std::unique_ptr<SceneObject>& o) { return o->destroyPending_; });
}

// ---- Lookup ------------------------------------------------------------------------

void SceneObject::setTag(std::string t) {
    if (t == tag_) return;
    // Both tags' kept answers may change: this object may now come first under either.
    world_.internals().tagTouched(tag_);
    world_.internals().tagTouched(t);
    tag_ = std::move(t);
}

SceneObject* World::find(std::string_view name) const {
    auto slash = name.find('/');
    std::string_view first = name.substr(0, slash);
    for (auto& o : objects_) {
        if (!o->inWorld_ || !o->running_ || o->destroyPending_ || o->name_ != first) continue;
        if (slash == std::string_view::npos) return o.get();
        if (Transform* t = o->transform_.find(name.substr(slash + 1)); t && t->object().running_)
            return &t->object();
    }
    return nullptr;
}

SceneObject* World::findWithTag(std::string_view tag) const {
    auto search = [&]() -> SceneObject* {
        for (auto& o : objects_)
            if (o->inWorld_ && o->running_ && !o->destroyPending_ && o->tag_ == tag) return o.get();
        return nullptr;
    };
    std::vector<Internals::TagLookup>& kept = internals_->tagLookups;
    for (Internals::TagLookup& l : kept) {
        if (l.tag != tag) continue;
        if (!l.valid) l.found = search(), l.valid = true;
        return l.found;
    }
    SceneObject* found = search();
    if (kept.size() < Internals::kKeptTags) kept.push_back({std::string(tag), found, true});
    return found;
}

std::vector<SceneObject*> World::findAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (o->inWorld_ && o->running_ && !o->destroyPending_ && o->tag_ == tag)
            out.push_back(o.get());
    return out;
}

SceneObject* World::mainCameraObject() const {
    return findWithTag("MainCamera");
}

void World::sortSystems() {
    systemsUnsorted_ = false;
    std::stable_sort(systems_.begin(), systems_.end(),
                     [](const auto& a, const auto& b) { return a->order() < b->order(); });
}

void World::addSystem(std::unique_ptr<WorldSystem> s) {
    // A system made inside a hook (a component activating in a physics callback) waits
    // until the hook has gone through the list.
    systems_.push_back(std::move(s));
    if (systemLoops_ == 0)
        sortSystems();
    else
        systemsUnsorted_ = true;
}

// ---- Random (xoshiro128**) ----------------------------------------------------------

void Random::setSeed(std::uint64_t seed) {
    auto splitmix = [&seed]() {
        std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    std::uint64_t a = splitmix(), b = splitmix();
    s_[0] = static_cast<std::uint32_t>(a);
    s_[1] = static_cast<std::uint32_t>(a >> 32);
    s_[2] = static_cast<std::uint32_t>(b);
    s_[3] = static_cast<std::uint32_t>(b >> 32);
}

std::uint32_t Random::next() {
    auto rotl = [](std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
    std::uint32_t result = rotl(s_[1] * 5, 7) * 9;
    std::uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 11);
    return result;
}

float Random::value() {
    return static_cast<float>(next() >> 8) / 16777215.0f;
}

float Random::range(float min, float max) {
    return min + (max - min) * value();
}

int Random::range(int min, int max) {
    if (max <= min) return min;
    std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
    return static_cast<int>(min + static_cast<std::int64_t>((next() * span) >> 32));
}

Vector3 Random::pointInSphere() {
    while (true) {
        Vector3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
        if (p.lengthSquared() <= 1.0f) return p;
    }
}

Vector2 Random::pointInCircle() {
    while (true) {
        Vector2 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
        if (p.lengthSquared() <= 1.0f) return p;
    }
}

}  // namespace engine
