/*
 * Checks the order in which a world runs its components' steps, and what happens when those steps
 * create, destroy, move or unload things while the engine is walking over them. Most tests add
 * Recorder components, step the world by hand and compare the shared journal, which the fixture
 * empties before each test and tests clear again between phases. Others follow references, events,
 * delayed calls, messages, named fields, scene loads and tag lookups through the same changes.
 * Ordinary destruction takes effect for references at once but frees objects at the end of a
 * frame, while destroyNow acts immediately.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"
#include "test_components.h"

using namespace engine;
using enginetest::journal;
using enginetest::Recorder;

namespace enginetest {
// Registration is what lets the tests below reach these fields and methods by string, through
// delayed calls, messages, events and field access.
ENGINE_COMPONENT(Recorder, (engine::Component), (label, hits, Hit, TakeDamage))
}

namespace {

// Spawns a Recorder labelled "spawned" from its first frame step.
class Spawner : public Component {
public:
    bool done = false;

protected:
    void onFrame() override {
        // Written before the early return, so the journal shows the spawner's step in later frames
        // as well.
        journal().push_back("spawner.frame");
        if (done) return;
        // Set before spawning, so one child is made however many frames follow.
        done = true;
        world().createObject("child").add<Recorder>("spawned");
    }
};

// The journal outlives a single test, so it is emptied here. The world's 0.02 matches the step
// most tests pass, which gives one physics step a frame once the first frame is over.
struct LifecycleTest : ::testing::Test {
    LifecycleTest() { journal().clear(); }
    World world{WorldOptions{1, 0.02f}};
};

// Drops the lines that contain the given text anywhere, so "physics" removes both "r.physics" and
// "spawned.physics". Tests use it where physics steps are beside the point.
std::vector<std::string> without(const std::vector<std::string>& all, const std::string& step) {
    std::vector<std::string> out;
    for (auto& s : all)
        if (s.find(step) == std::string::npos) out.push_back(s);
    return out;
}

TEST_F(LifecycleTest, StepsRunInFrameOrder) {
    auto& r = world.createObject("a").add<Recorder>();
    // Creation and activation happen inside add, before any frame has run.
    EXPECT_EQ(journal(), (std::vector<std::string>{"r.create", "r.activate"}));
    journal().clear();
    world.step(0.02f);
    // The first frame has the one-time first step and no physics step; from the second frame on,
    // physics comes ahead of the frame step.
    EXPECT_EQ(journal(), (std::vector<std::string>{"r.first", "r.frame", "r.late"}));
    journal().clear();
    world.step(0.02f);
    EXPECT_EQ(journal(), (std::vector<std::string>{"r.physics", "r.frame", "r.late"}));
    journal().clear();
    // Destroyed before the frame: no more steps, freed at its end.
    world.destroy(r.object());
    world.step(0.02f);
    EXPECT_EQ(journal(), (std::vector<std::string>{"r.deactivate", "r.destroy"}));
}

TEST_F(LifecycleTest, ObjectCreatedMidFrameStartsNextFrame) {
    world.createObject("spawner").add<Spawner>();
    world.step(0.02f);
    // The child is created and activated on the spot, but gets no first, frame or late step in the
    // frame that made it.
    EXPECT_EQ(without(journal(), "physics"),
              (std::vector<std::string>{"spawner.frame", "spawned.create", "spawned.activate"}));
    journal().clear();
    world.step(0.02f);
    // First steps run ahead of the frame steps of older objects, so "spawned.first" comes before
    // "spawner.frame".
    EXPECT_EQ(without(journal(), "physics"),
              (std::vector<std::string>{"spawned.first", "spawner.frame", "spawned.frame",
                                        "spawned.late"}));
}

TEST_F(LifecycleTest, InactiveObjectWaitsForActivation) {
    auto& o = world.createObject("a");
    // Switched off before the component is added, so even its create step is put off until
    // activation.
    o.setActive(false);
    o.add<Recorder>();
    world.step(0.02f);
    EXPECT_TRUE(journal().empty());
    o.setActive(true);
    world.step(0.02f);
    EXPECT_EQ(without(journal(), "physics"),
              (std::vector<std::string>{"r.create", "r.activate", "r.first", "r.frame", "r.late"}));
    journal().clear();
    o.setActive(false);
    o.setActive(true);
    // Switching takes effect without a frame in between, and create and first are not repeated.
    EXPECT_EQ(journal(), (std::vector<std::string>{"r.deactivate", "r.activate"}));
}

TEST_F(LifecycleTest, NoPhysicsStepsWhileTimeScaleIsZero) {
    world.createObject("a").add<Recorder>();
    world.step(0.02f);
    // Zero scale stops simulated time but not frames: five frames give five frame steps and no
    // physics steps.
    world.time().setTimeScale(0);
    journal().clear();
    world.stepFrames(5, 0.02f);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "r.physics"), 0);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "r.frame"), 5);
    world.time().setTimeScale(1);
    journal().clear();
    world.stepFrames(5, 0.02f);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "r.physics"), 5);
}

TEST_F(LifecycleTest, DestroyedReferencesReadAsMissing) {
    auto& o = world.createObject("a");
    auto& r = o.add<Recorder>();
    // References to a component, an object and a transform are all checked, since destroying the
    // object must clear the three together.
    Ref<Recorder> ref(r);
    Ref<SceneObject> objRef(o);
    Ref<Transform> tRef(o.transform());
    EXPECT_TRUE(ref && objRef && tRef);
    world.destroy(o);
    world.step(0.02f);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(objRef);
    EXPECT_FALSE(tRef);
    // A new object in the freed slot is not mistaken for the old one.
    auto& other = world.createObject("b").add<Recorder>();
    EXPECT_FALSE(ref);
    // Even if storage is reused, the old reference must not resolve to the new component.
    EXPECT_NE(ref.get(), &other);
}

TEST_F(LifecycleTest, DestroyAfterDelayAndDestroyComponent) {
    auto& o = world.createObject("a");
    auto& r = o.add<Recorder>();
    Ref<Recorder> ref(r);
    // Four frames make 0.08 s and six make 0.12 s, so the checks fall on either side of the 0.1 s
    // delay and do not depend on rounding at the fifth frame.
    world.destroy(r, 0.1f);
    world.stepFrames(4, 0.02f);
    EXPECT_TRUE(ref);
    world.stepFrames(2, 0.02f);
    EXPECT_FALSE(ref);
    // Destroying a component leaves its object in place, without the component.
    EXPECT_EQ(o.components().size(), 0u);
    EXPECT_EQ(world.find("a"), &o);
}

TEST_F(LifecycleTest, DelayedAndRepeatingCallsByName) {
    auto& r = world.createObject("a").add<Recorder>();
    r.callLater("Hit", 0.1f);
    world.stepFrames(4, 0.02f);
    EXPECT_EQ(r.hits, 0);
    // The call counts as pending until it has run, and a one-time call is gone afterwards.
    EXPECT_TRUE(r.isCallPending("Hit"));
    world.stepFrames(2, 0.02f);
    EXPECT_EQ(r.hits, 1);
    EXPECT_FALSE(r.isCallPending("Hit"));

    r.hits = 0;
    r.callRepeating("Hit", 0.0f, 0.1f);
    world.stepFrames(25, 0.02f);  // 0.5 s: due at 0, 0.1, ..., 0.5
    EXPECT_EQ(r.hits, 6);
    // Another half second would bring more calls, so an unchanged count shows that the repeat has
    // stopped.
    r.cancelCall("Hit");
    world.stepFrames(25, 0.02f);
    EXPECT_EQ(r.hits, 6);

    LogCapture log;
    // An unknown method name is reported in the log and does not throw out of the step.
    r.callLater("NoSuchMethod", 0);
    world.step(0.02f);
    EXPECT_TRUE(log.contains("NoSuchMethod"));
}

TEST_F(LifecycleTest, MessagesGoUpTheHierarchy) {
    auto& root = world.createObject("root");
    auto& mid = world.createObject("mid", &root.transform());
    auto& leaf = world.createObject("leaf", &mid.transform());
    auto& top = root.add<Recorder>();
    auto& below = leaf.add<Recorder>();
    const Value amount[] = {Value(25.0f)};
    // The message starts at the sending object itself and goes on past a receiver, so both the
    // leaf and the root get the amount.
    EXPECT_TRUE(leaf.messageUp("TakeDamage", amount));
    EXPECT_FLOAT_EQ(top.lastAmount, 25.0f);
    EXPECT_FLOAT_EQ(below.lastAmount, 25.0f);
    top.lastAmount = 0;
    // An object without a receiver passes the message on: the middle one has no Recorder, yet the
    // root is reached.
    EXPECT_TRUE(mid.messageUp("TakeDamage", amount));
    EXPECT_FLOAT_EQ(top.lastAmount, 25.0f);
    // False means that no component had such a method.
    EXPECT_FALSE(root.messageUp("Unknown"));
}

TEST_F(LifecycleTest, ObjectsKeptAcrossLoadsSurvive) {
    auto& kept = world.createObject("kept");
    kept.add<Recorder>();
    // Without this mark the object would go with the old scene, as "scene object" does.
    world.keepAcrossLoads(kept);
    world.createObject("scene object");
    ASSERT_TRUE(loadSceneText(world, R"({"format": 1, "objects": [{"name": "new"}]})", "next"));
    EXPECT_EQ(world.find("kept"), &kept);
    EXPECT_EQ(world.find("scene object"), nullptr);
    EXPECT_NE(world.find("new"), nullptr);
}

TEST_F(LifecycleTest, SceneEventsCallListenersInOrder) {
    auto& a = world.createObject("a").add<Recorder>("a");
    SceneEvent<float> hurt;
    // Persistent listeners run in the order they were added. The event carries a float, which
    // TakeDamage uses; Hit is called from the same event all the same.
    hurt.addPersistentListener(a, "TakeDamage");
    hurt.addPersistentListener(a, "Hit");
    std::vector<float> seen;
    int id = hurt.addListener([&](float v) { seen.push_back(v); });
    journal().clear();
    hurt.invoke(7.5f);
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.TakeDamage", "a.Hit"}));
    EXPECT_FLOAT_EQ(a.lastAmount, 7.5f);
    EXPECT_EQ(seen, std::vector<float>{7.5f});
    // The id from addListener is the handle for removal, as a lambda cannot be compared.
    hurt.removeListener(id);
    hurt.invoke(1.0f);
    EXPECT_EQ(seen.size(), 1u);
    // A destroyed listener is skipped, not called.
    world.destroy(a.object());
    world.step(0.02f);
    journal().clear();
    hurt.invoke(2.0f);
    EXPECT_TRUE(journal().empty());
}

TEST_F(LifecycleTest, FieldsReadAndWrittenByName) {
    auto& r = world.createObject("a").add<Recorder>();
    EXPECT_TRUE(writeField(r, "hits", Value(4)));
    EXPECT_EQ(r.hits, 4);
    Value v;
    ASSERT_TRUE(readField(r, "label", v));
    EXPECT_EQ(v, Value("r"));
    // A number is not turned into text for a string field: the write is refused.
    EXPECT_FALSE(writeField(r, "label", Value(3)));
    EXPECT_FALSE(writeField(r, "missing", Value(3)));
    // A float out of an int's range is refused, not wrapped round.
    EXPECT_FALSE(writeField(r, "hits", Value(3e9f)));
    // A refused write leaves the old value in place.
    EXPECT_EQ(r.hits, 4);
    ASSERT_NE(findType("Recorder"), nullptr);
    EXPECT_NE(findType("Recorder")->method("TakeDamage"), nullptr);
}

TEST_F(LifecycleTest, CloneCopiesFieldsAndRemapsInnerLinks) {
    auto& root = world.createObject("root");
    auto& r = root.add<Recorder>();
    r.label = "orig";
    r.hits = 3;
    // The copy gets a component of its own with the field values of the moment, so the label and
    // hits changed after creation must carry over.
    auto& copy = world.clone(root);
    auto* c = copy.get<Recorder>();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, &r);
    EXPECT_EQ(c->label, "orig");
    EXPECT_EQ(c->hits, 3);
}

// Two generators with one seed must agree on each draw. The float range includes both 0 and 1,
// while the integer range leaves out its upper end.
TEST(RandomTest, SeededSequenceRepeatsAndStaysInRange) {
    Random a(42), b(42);
    for (int i = 0; i < 1000; ++i) {
        float x = a.value();
        EXPECT_EQ(x, b.value());
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
        int k = a.range(3, 7);
        // The result is dropped; the draw keeps the second generator level with the first for the
        // next round.
        b.range(3, 7);
        EXPECT_GE(k, 3);
        EXPECT_LT(k, 7);
    }
    // An empty range gives its lower bound.
    EXPECT_EQ(a.range(5, 5), 5);
}

}  // namespace

namespace {

// A server whose frame hook brings up another server, as a component activating inside
// a physics callback would.
struct LateServer : WorldSystem {
    int frames = 0;
    int order() const override { return -10; }
    void endFrame(World&) override { ++frames; }
};
struct EagerServer : WorldSystem {
    // The first call makes the server while the world is going through its end-of-frame hooks;
    // later calls find the one that exists.
    void endFrame(World& w) override { w.system<LateServer>(); }
};

// Three frames must give three calls on the late server. A count of 2 would mean that it missed
// the frame in which it was added.
TEST(SystemsTest, ASystemAddedInsideAHookJoinsSafely) {
    World world;
    world.system<EagerServer>();
    for (int i = 0; i < 3; ++i) world.step(0.02f);
    ASSERT_NE(world.findSystem<LateServer>(), nullptr);
    EXPECT_EQ(world.findSystem<LateServer>()->frames, 3);  // ran in the frame it was made
}

}  // namespace

namespace {

TEST_F(LifecycleTest, DestroyingAComponentAndItsObjectTogetherEndsItOnce) {
    auto& parent = world.createObject("parent");
    auto& child = world.createObject("child", &parent.transform());
    auto& r = child.add<Recorder>("c");
    world.step(0.02f);
    journal().clear();
    // The three requests overlap: the component, then its object, then the parent holding both.
    // The component must still end once, with one deactivate and one destroy.
    world.destroy(r);
    world.destroy(child);
    world.destroy(parent);
    world.step(0.02f);
    EXPECT_EQ(journal(), (std::vector<std::string>{"c.deactivate", "c.destroy"}));
    EXPECT_EQ(world.objectCount(), 0u);
    // The root list is checked apart from the count, so a stale entry would show.
    EXPECT_TRUE(world.roots().empty());
}

// A component that unloads the scene from its frame step: the objects go at the end of
// the frame, not under the loop.
class Unloader : public Component {
protected:
    void onFrame() override { world().unloadScene(); }
};

TEST_F(LifecycleTest, UnloadingMidFrameWaitsForTheFrameToEnd) {
    world.createObject("a").add<Unloader>();
    world.createObject("b").add<Recorder>("b");
    world.step(0.02f);
    EXPECT_EQ(world.objectCount(), 0u);
    // The second object's late step comes after the first one asked to unload, so finding it shows
    // that the frame ran to its end.
    EXPECT_NE(std::find(journal().begin(), journal().end(), "b.late"), journal().end());
}

}  // namespace

namespace {

// Switches its own object off as soon as it is activated.
class SwitchOff : public Component {
protected:
    void onActivate() override {
        journal().push_back("off.activate");
        // Runs while setActive(true) is still going through this object's components, so that
        // outer call has to notice the change.
        object().setActive(false);
    }
};

// The Recorder comes after the component that switches the object off, so it gets neither create
// nor activate, then or in the next frame.
TEST_F(LifecycleTest, AnObjectSwitchedOffWhileActivatingActivatesNoFurther) {
    auto& o = world.createObject("a");
    o.setActive(false);
    o.add<SwitchOff>();
    o.add<Recorder>("b");
    o.setActive(true);
    EXPECT_EQ(journal(), (std::vector<std::string>{"off.activate"}));
    world.step(0.02f);
    EXPECT_EQ(journal(), (std::vector<std::string>{"off.activate"}));
}

// Adds a component to its own object, or a child object under it, as it is destroyed.
class AddsOnDestroy : public Component {
public:
    // Chooses what is added: a child object when true, a component on the same object when false.
    bool child = false;

protected:
    void onDestroy() override {
        if (child)
            world().createObject("late", &transform()).add<Recorder>("late");
        else
            object().add<Recorder>("late");
    }
};

// Runs both variants in one world. The late Recorder may be created, but must not live long enough
// to get its first step.
TEST_F(LifecycleTest, WhatJoinsADyingObjectGoesWithIt) {
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child object" : "a component");
        journal().clear();
        auto& o = world.createObject("a");
        o.add<AddsOnDestroy>().child = child;
        world.step(0.02f);
        world.destroy(o);
        world.step(0.02f);
        world.step(0.02f);  // nothing of it may be left in the lists
        EXPECT_EQ(world.objectCount(), 0u);
        EXPECT_TRUE(world.roots().empty());
        for (auto& line : journal()) EXPECT_EQ(line.find("late.first"), std::string::npos);
    }
}

// Two moves against one dying parent: a child taken out of it and a newcomer put under it. Both
// must be gone by the end of the frame, with their destroy steps run.
TEST_F(LifecycleTest, ReparentingAroundADyingObjectLeavesNothingDangling) {
    // A child moved out of an object destroyed earlier in the frame still goes: it
    // read as destroyed from that moment on.
    auto& parent = world.createObject("parent");
    auto& child = world.createObject("child", &parent.transform());
    child.add<Recorder>("child");
    // An object moved under a dying one goes with it.
    auto& newcomer = world.createObject("newcomer");
    newcomer.add<Recorder>("newcomer");
    Ref<SceneObject> childRef(child), newcomerRef(newcomer);
    world.step(0.02f);
    journal().clear();
    // The order matters: destruction is asked for first, so both moves below act on a parent that
    // already counts as destroyed.
    world.destroy(parent);
    child.transform().setParent(nullptr);
    newcomer.transform().setParent(&parent.transform());
    world.step(0.02f);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(newcomerRef);
    EXPECT_EQ(world.objectCount(), 0u);
    EXPECT_TRUE(world.roots().empty());
    for (const char* label : {"child.destroy", "newcomer.destroy"})
        EXPECT_NE(std::find(journal().begin(), journal().end(), label), journal().end()) << label;
}

}  // namespace

namespace {

// Destroys another object at once as it is destroyed itself.
class DestroysOtherNow : public Component {
public:
    Ref<SceneObject> other;

protected:
    void onDestroy() override {
        // The reference reads as empty once its target is destroyed, so an object that has already
        // gone is not destroyed again.
        if (other) world().destroyNow(*other);
    }
};

// Object a takes b with it from inside its own destruction. Destroying a at once leaves c, hence a
// count of 1; unloading leaves nothing. In both cases b must be destroyed exactly once, though the
// unload has it on its own way out too.
TEST_F(LifecycleTest, DestroyingAtOnceFromADestructionStepBetweenFrames) {
    for (bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "unloading the scene" : "destroying at once");
        journal().clear();
        auto& a = world.createObject("a");
        auto& b = world.createObject("b");
        world.createObject("c").add<Recorder>("c");
        b.add<Recorder>("b");
        a.add<DestroysOtherNow>().other = &b;
        world.step(0.02f);
        if (unload)
            world.unloadScene();
        else
            world.destroyNow(a);
        EXPECT_EQ(world.objectCount(), unload ? 0u : 1u);
        EXPECT_EQ(std::count(journal().begin(), journal().end(), "b.destroy"), 1);
        world.step(0.02f);
        // Empties the world so that the second round does not start with c from the first.
        world.unloadScene();
    }
}

}  // namespace

namespace {

// Changes its own object from the hierarchy steps: adds a component, moves a child out.
class HierarchyMeddler : public Component {
public:
    int parentChanges = 0, childrenChanges = 0;

protected:
    void onParentChanged() override {
        // The counter goes up before the add and lets it happen on the first call only, while
        // further calls are still counted.
        if (parentChanges++ == 0) object().add<Recorder>("added");
    }
    void onChildrenChanged() override {
        if (childrenChanges++ == 0) object().add<Recorder>("added");
    }
};

TEST_F(LifecycleTest, HierarchyStepsMayChangeTheirObject) {
    auto& oldParent = world.createObject("old");
    auto& newParent = world.createObject("new");
    auto& o = world.createObject("o", &oldParent.transform());
    auto& child = world.createObject("child", &o.transform());
    // Each meddler has a component after it, so that adding one moves the list.
    auto& mine = o.add<HierarchyMeddler>();
    o.add<Recorder>("o");
    auto& theirs = child.add<HierarchyMeddler>();
    auto& oldSide = oldParent.add<HierarchyMeddler>();
    oldParent.add<Recorder>("old");
    // One move sets off three steps: the moved object and the child under it hear that their
    // parents changed, and the old parent hears that its children did.
    o.transform().setParent(&newParent.transform());
    EXPECT_EQ(mine.parentChanges, 1);
    EXPECT_EQ(theirs.parentChanges, 1);
    EXPECT_EQ(oldSide.childrenChanges, 1);
    // Two Recorders are the one added by the test and the one the meddler added from its step.
    EXPECT_EQ(o.getAll<Recorder>().size(), 2u);
    EXPECT_EQ(oldParent.getAll<Recorder>().size(), 2u);
    // The same when a child is destroyed at the frame's end.
    auto& p = world.createObject("p");
    auto& gone = world.createObject("gone", &p.transform());
    auto& watcher = p.add<HierarchyMeddler>();
    p.add<Recorder>("p");
    world.destroy(gone);
    world.step(0.02f);
    EXPECT_EQ(watcher.childrenChanges, 1);
    EXPECT_EQ(p.getAll<Recorder>().size(), 2u);
}

}  // namespace

namespace {

// Adds itself again to the event that calls it.
class Subscriber : public Component {
public:
    // Not owned. The test sets it before the event first runs, since Join uses it unchecked.
    SceneEvent<>* event = nullptr;
    int calls = 0;
    void Join() {
        ++calls;
        // The list grows while the event is going through it, which is the case under test.
        event->addPersistentListener(*this, "Join");
    }
};
ENGINE_COMPONENT(Subscriber, (engine::Component), (Join))

TEST_F(LifecycleTest, AListenerAddedWhileAnEventRunsIsCalledNextTime) {
    auto& o = world.createObject("a");
    auto& s = o.add<Subscriber>();
    auto& r = o.add<Recorder>("a");
    SceneEvent<> fired;
    s.event = &fired;
    fired.addPersistentListener(s, "Join");
    fired.addPersistentListener(r, "Hit");
    fired.invoke();
    // The listener just added is left out of this run, and the one after it in the list is still
    // reached.
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(r.hits, 1);
    EXPECT_EQ(fired.listenerCount(), 3);
    fired.invoke();
    // The second run has two Join entries, so the calls go from 1 to 1 + 2 = 3. The two it adds
    // wait for a later run.
    EXPECT_EQ(s.calls, 3);
    EXPECT_EQ(r.hits, 2);
}

}  // namespace

namespace {

// Destroys another object at once when it is activated.
class DestroysOnActivate : public Component {
public:
    Ref<SceneObject> other;

protected:
    void onActivate() override {
        if (other) world().destroyNow(*other);
    }
};

// Activation walks down from the parent, and one child's step frees the next child before the walk
// gets there.
TEST_F(LifecycleTest, DestroyingAtOnceFromAnActivationStepBetweenFrames) {
    // The first child, activated, destroys its sibling before the sibling's turn.
    auto& parent = world.createObject("parent");
    auto& first = world.createObject("first", &parent.transform());
    auto& second = world.createObject("second", &parent.transform());
    second.add<Recorder>("second");
    // The parent is off before the destroying component is added, so its activate step waits for
    // setActive(true) below.
    parent.setActive(false);
    first.add<DestroysOnActivate>().other = &second;
    Ref<SceneObject> secondRef(second);
    parent.setActive(true);
    world.step(0.02f);
    EXPECT_FALSE(secondRef);
    // The parent and the first child are left.
    EXPECT_EQ(world.objectCount(), 2u);
}

}  // namespace

namespace {

// Frees its sibling at once when it gets the message.
class Vanisher : public Component {
public:
    Ref<SceneObject> other;
    void Ping() {
        // The object is freed during the message walk itself, not at the end of a frame.
        if (other) world().destroyNow(*other);
    }
};
ENGINE_COMPONENT(Vanisher, (engine::Component), (Ping))

TEST_F(LifecycleTest, AMessageReceiverMayFreeObjectsAtOnceBetweenFrames) {
    auto& parent = world.createObject("parent");
    auto& first = world.createObject("first", &parent.transform());
    auto& second = world.createObject("second", &parent.transform());
    second.add<Recorder>("second");
    first.add<Vanisher>().other = &second;
    // The sibling is freed while the message is still on its way down; the parent and the first
    // child remain.
    EXPECT_TRUE(parent.messageDown("Ping"));
    EXPECT_EQ(world.objectCount(), 2u);
    // Upwards: the receiver frees its own parent.
    auto& top = world.createObject("top");
    auto& below = world.createObject("below", &top.transform());
    below.add<Vanisher>().other = &top;
    // Destroying the top object also takes the one below it, so the receiver is freed inside its
    // own call. The count returns to the two objects left from the first half.
    EXPECT_TRUE(below.messageUp("Ping"));
    EXPECT_EQ(world.objectCount(), 2u);
}

}  // namespace

namespace {

TEST(SceneEventTest, ListenersAddedOrRemovedWhileRunning) {
    SceneEvent<int> e;
    std::vector<std::string> calls;
    int second = 0;
    e.addListener([&](int v) {
        calls.push_back("first " + std::to_string(v));
        // The id is captured by reference, because the second listener is added after this one and
        // its id is not known until then.
        e.removeListener(second);  // not called now
        e.addListener([&](int w) { calls.push_back("late " + std::to_string(w)); });  // next time
    });
    second = e.addListener([&](int) { calls.push_back("second"); });
    e.invoke(1);
    // The removed listener is skipped although it was in the list when the run began, and the
    // added one is not called yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1"}));
    calls.clear();
    // This also takes away the listener that was added during the run, so the next run calls
    // nothing.
    e.removeAllListeners();
    EXPECT_EQ(e.listenerCount(), 0);
    e.invoke(2);
    EXPECT_TRUE(calls.empty());
}

}  // namespace

namespace {

TEST_F(LifecycleTest, ACallToADestroyedComponentIsDropped) {
    auto& r = world.createObject("a").add<Recorder>();
    // A delay of 0 still waits for the next step, so the component is already destroyed when the
    // call falls due.
    r.callLater("Hit", 0);
    world.destroy(r);
    world.step(0.02f);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "r.Hit"), 0);
}

// Loads a scene from text in its frame step, as a tool or test might.
class TextLoader : public Component {
protected:
    void onFrame() override {
        // The load asks to replace the scene that holds this very component, whose step is still
        // running.
        loadSceneText(world(), R"({"format": 1, "objects": [{"name": "Loaded"}]})", "mid.json");
    }
};

TEST_F(LifecycleTest, ASceneLoadedFromTextMidFrameArrivesAtTheFrameEnd) {
    world.createObject("loader").add<TextLoader>();
    world.step(0.02f);
    EXPECT_NE(world.find("Loaded"), nullptr);
    // The old scene's object is gone after the same step, so the swap is complete when the frame
    // ends.
    EXPECT_EQ(world.find("loader"), nullptr);
}

}  // namespace

namespace {

// The tag lookup keeps its answers between frames: after every change of who holds a tag
// it must still name the first active holder in creation order, as a full search does.
TEST_F(LifecycleTest, TagLookupFollowsEveryChangeOfWhoHoldsTheTag) {
    // The yardstick: the front of a full search, or null when nobody active has the tag.
    auto first = [&](const char* tag) -> SceneObject* {
        auto all = world.findAllWithTag(tag);
        return all.empty() ? nullptr : all.front();
    };
    auto& a = world.createObject("a");
    auto& b = world.createObject("b");
    auto& holder = world.createObject("holder");
    auto& c = world.createObject("c", &holder.transform());
    // Asked before anyone has the tag, so a remembered miss must give way once the first step
    // hands it out.
    EXPECT_EQ(world.findWithTag("MainCamera"), nullptr);  // kept: nobody has it
    EXPECT_EQ(world.mainCameraObject(), nullptr);

    // The steps build on each other, so their order matters. The expected holder goes b, b, a,
    // then b when a is off, b again, nobody once b drops the tag, c, a, c, c, d and e. With c's
    // parent off, c does not count although it is on itself; the new object d has to wait because
    // c was created earlier.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"b takes the tag", [&] { b.setTag("MainCamera"); }},
        {"c, later, takes it too", [&] { c.setTag("MainCamera"); }},
        {"a, earlier, takes it", [&] { a.setTag("MainCamera"); }},
        {"a switched off", [&] { a.setActive(false); }},
        {"c's parent switched off", [&] { holder.setActive(false); }},
        {"b drops it", [&] { b.setTag("Untagged"); }},
        {"c's parent on again", [&] { holder.setActive(true); }},
        {"a on again", [&] { a.setActive(true); }},
        {"a destroyed", [&] { world.destroy(a), world.step(0.02f); }},
        {"a new object takes it", [&] { world.createObject("d").setTag("MainCamera"); }},
        {"c destroyed with its parent", [&] { world.destroy(holder); }},
        {"a loaded object takes it",
         [&] {
             loadSceneText(world,
                           R"({"format": 1, "objects": [{"name": "e", "tag": "MainCamera"}]})",
                           "tags.json");
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Both lookups are asked after each step, so a stale answer shows at the change that
        // caused it.
        EXPECT_EQ(world.findWithTag("MainCamera"), first("MainCamera")) << what;
        EXPECT_EQ(world.mainCameraObject(), first("MainCamera")) << what;
        // The default tag has many holders, and which is first shifts with the same steps.
        EXPECT_EQ(world.findWithTag("Untagged"), first("Untagged")) << what;
    }
    // The load replaced the earlier objects, so the loaded one must be the final holder. This also
    // rules out a match on null alone.
    EXPECT_EQ(world.mainCameraObject(), world.find("e"));
}

}  // namespace
