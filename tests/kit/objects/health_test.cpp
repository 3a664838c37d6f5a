// Health: the event order of the setters, and the one-shot and continuous changes of
// the collision health controller.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kit/objects/collision_health_controller.h"
#include "kit/objects/object_health_controller.h"
#include "platform/physics.h"
#include "platform/reflection.h"

using namespace engine;
using kit::objects::CollisionData;
using kit::objects::CollisionHealthController;
using kit::objects::ObjectHealthController;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Halves round away from zero, so 0.5 is written as "1". That is why a fall to 0.5 is listed as
// "changed 30 1" although 0.5 is what gets stored.
std::string whole(float v) {
    return std::to_string(static_cast<int>(std::lround(v)));
}

// Writes every event of a health component, each with the health it reads meanwhile.
std::vector<std::string>& watch(ObjectHealthController& h) {
    // One list serves all calls, which keeps the returned reference valid after the return. A new
    // call empties it, so only one component can be watched at a time.
    static std::vector<std::string> lines;
    lines.clear();
    // Each listener holds its own copy of this lambda, but the component is held by reference and
    // must outlive its events. The number after "@" is the health stored at that moment, which
    // shows whether a setter has already written the new value.
    auto note = [&h](std::string what) { lines.push_back(what + " @" + whole(h.Health())); };
    h.OnHealthChanged.addListener(
        [note](float a, float b) { note("changed " + whole(a) + " " + whole(b)); });
    h.OnResurrect.addListener([note] { note("resurrect"); });
    h.OnDeath.addListener([note] { note("death"); });
    h.OnHealthIncreased.addListener([note] { note("increased"); });
    h.OnHealthDecreased.addListener([note] { note("decreased"); });
    h.OnMaxHealthChanged.addListener(
        [note](float a, float b) { note("max " + whole(a) + " " + whole(b)); });
    return lines;
}

// Every "@" in the table shows the old health: a setter raises all its events first and stores
// last. A listener that needs the new health has to take it from the event's arguments.
TEST(ObjectHealthControllerTest, SettersRaiseTheirEventsInOrderBeforeStoring) {
    enum Op { Health, Max, Full };
    struct Case {
        const char* name;
        float health, max;
        Op op;
        float value;
        std::vector<std::string> events;
        float healthAfter, maxAfter;
    };
    // In the first row -5 is clamped to 0, so the events report 10 to 0, then the death, then the
    // decrease. A cut of the maximum from 100 to 50 reports the maximum first and then takes
    // health from 80 to 50 with the usual events. A value that is unchanged after clamping raises
    // nothing.
    const Case cases[] = {
        {"below zero dies",
         10,
         100,
         Health,
         -5,
         {"changed 10 0 @10", "death @10", "decreased @10"},
         0,
         100},
        {"zero again is silent", 0, 100, Health, 0, {}, 0, 100},
        {"same value is silent", 40, 100, Health, 40, {}, 40, 100},
        {"not a number is ignored", 40, 100, Health, kNaN, {}, 40, 100},
        {"above the maximum resurrects",
         0,
         100,
         Health,
         500,
         {"changed 0 100 @0", "resurrect @0", "increased @0"},
         100,
         100},
        {"a rise above zero", 30, 100, Health, 60, {"changed 30 60 @30", "increased @30"}, 60, 100},
        {"a fall above zero",
         30,
         100,
         Health,
         0.5f,
         {"changed 30 1 @30", "decreased @30"},
         0.5f,
         100},
        {"full health from zero",
         0,
         80,
         Full,
         0,
         {"changed 0 80 @0", "resurrect @0", "increased @0"},
         80,
         80},
        {"lower maximum cuts health",
         80,
         100,
         Max,
         50,
         {"max 100 50 @80", "changed 80 50 @80", "decreased @80"},
         50,
         50},
        {"negative maximum kills",
         80,
         100,
         Max,
         -1,
         {"max 100 0 @80", "changed 80 0 @80", "death @80", "decreased @80"},
         0,
         0},
        {"negative maximum when dead", 0, 100, Max, -1, {"max 100 0 @0"}, 0, 0},
        {"higher maximum leaves health", 80, 100, Max, 200, {"max 100 200 @80"}, 80, 200},
        {"same maximum is silent", 80, 100, Max, 100, {}, 80, 100},
        {"maximum not a number is ignored", 80, 100, Max, kNaN, {}, 80, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        auto& h = world.createObject("Body").add<ObjectHealthController>();
        // The starting values are written to the fields directly and before the listeners are
        // added. They raise no events, so the list holds only what the tested call causes.
        h.health = c.health;
        h.maxHealth = c.max;
        auto& lines = watch(h);
        if (c.op == Health)
            h.SetHealth(c.value);
        else if (c.op == Max)
            h.SetMaxHealth(c.value);
        else
            h.SetFullHealth();
        EXPECT_EQ(lines, c.events);
        EXPECT_FLOAT_EQ(h.Health(), c.healthAfter);
        EXPECT_FLOAT_EQ(h.MaxHealth(), c.maxAfter);
    }
}

TEST(ObjectHealthControllerTest, RiseOrFallIsJudgedAfterTheChangeListenersRan) {
    World world;
    auto& h = world.createObject("Body").add<ObjectHealthController>();
    h.health = 10;
    // These listeners are added before the one that changes the health again, and so they run
    // first. That is why "changed 10 20" comes before the lines of the inner call.
    auto& lines = watch(h);
    // The inner call raises the same event and runs this listener again while health still reads
    // 10. Without the flag it would call itself without end.
    bool once = true;
    h.OnHealthChanged.addListener([&](float, float) {
        if (std::exchange(once, false)) h.SetHealth(30);  // stores 30 before the outer call goes on
    });
    // The inner call still finds 10, reports a rise to 30 and stores it. The outer call then goes
    // on with its own 20 and has the last word.
    h.SetHealth(20);
    // 20 is below the 30 stored meanwhile: the outer call reports a fall, then stores 20.
    EXPECT_EQ(lines, (std::vector<std::string>{"changed 10 20 @10", "changed 10 30 @10",
                                               "increased @10", "decreased @30"}));
    EXPECT_FLOAT_EQ(h.Health(), 20);
}

// A body with a health component on its root and colliders on the root and a child,
// and a controller that a test feeds records by hand.
class CollisionHealthTest : public ::testing::Test {
protected:
    World world;
    CollisionHealthController& controller =
        world.createObject("Damage").add<CollisionHealthController>();

    struct Body {
        ObjectHealthController* health;
        Collider* root;
        Collider* limb;
    };
    // Health sits on the root only, and the limb is a child object with just a collider. A record
    // of the limb therefore reaches the health component only by a search upwards.
    Body body(const std::string& name, float health = 100) {
        SceneObject& o = world.createObject(name);
        auto& h = o.add<ObjectHealthController>();
        h.health = health;
        auto& root = o.add<BoxCollider>();
        auto& limb = world.createObject(name + " limb", &o.transform()).add<SphereCollider>();
        return {&h, &root, &limb};
    }
    // A record doesn't keep its collider alive. It may be passed on after the collider was
    // destroyed, and the controller has to cope with that.
    static std::shared_ptr<CollisionData> record(Collider* c) {
        auto r = std::make_shared<CollisionData>();
        r->OtherCollider = c;
        return r;
    }
    // Components take physics steps once they had their first frame.
    void SetUp() override { world.step(world.time().physicsStep()); }
    // A frame exactly one physics step long runs one physics step while the time scale is 1, so n
    // frames give n changes per contact.
    void physicsSteps(int n) {
        for (int i = 0; i < n; ++i) world.step(world.time().physicsStep());
    }
};

// One call changes the health once by the full HealthDelta, and limb and root lead to the same
// component: 100 - 15 = 85, then 85 - 15 = 70.
TEST_F(CollisionHealthTest, OneShotFindsTheNearestHealthAbove) {
    Body b = body("Body");
    controller.HealthDelta = -15;
    controller.SetHealth(record(b.limb));
    controller.SetHealth(record(b.root));
    EXPECT_FLOAT_EQ(b.health->Health(), 70);

    auto& bare = world.createObject("Rock").add<BoxCollider>();
    controller.SetHealth(record(&bare));  // no health anywhere above: ignored
    controller.SetHealth(nullptr);
    EXPECT_FLOAT_EQ(b.health->Health(), 70);

    // The record is made while the limb exists. destroyNow works at once, without a step in
    // between, so the next call already finds the collider gone.
    auto gone = record(b.limb);
    world.destroyNow(b.limb->object());
    controller.SetHealth(gone);  // the collider no longer exists
    EXPECT_FLOAT_EQ(b.health->Health(), 70);

    controller.HealthDelta = 5;  // healing, with no time scale applied
    // A time scale of 0 would cancel a change that is scaled by time. The one-shot call still adds
    // the full 5, from 70 to 75.
    world.time().setTimeScale(0);
    controller.SetHealth(record(b.root));
    EXPECT_FLOAT_EQ(b.health->Health(), 75);
}

TEST_F(CollisionHealthTest, ContinuousChangePerPhysicsStepScaledByTime) {
    struct Case {
        const char* name;
        float delta, timeScale;
        int steps;
        bool bothColliders, addTwice;
        float expected;
    };
    // The change per step is delta times the time scale for each collider: 3 steps of -2 give 94,
    // at half scale 97, and with two colliders 3 * 2 * 2 = 12 is lost, giving 88. Adding one
    // collider twice makes one entry, so it gives 94 again. Healing by 30 goes from 50 to 80 and
    // then stops at 100 instead of reaching 110.
    const Case cases[] = {
        {"one contact", -2, 1, 3, false, false, 94},
        {"half time scale", -2, 0.5f, 3, false, false, 97},
        {"two colliders of one body", -2, 1, 3, true, false, 88},
        {"same collider added twice", -2, 1, 3, false, true, 94},
        {"healing stops at the maximum", 30, 1, 3, false, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own world, so no contact, health or time scale carries over from the
        // row before. The fixture's controller takes no part.
        World local;
        auto& ctl = local.createObject("Damage").add<CollisionHealthController>();
        SceneObject& o = local.createObject("Body");
        auto& h = o.add<ObjectHealthController>();
        h.health = c.delta > 0 ? 50 : 100;
        auto& a = o.add<BoxCollider>();
        auto& b = local.createObject("Limb", &o.transform()).add<SphereCollider>();
        // This step runs before any contact is added, so it changes no health and doesn't count
        // towards the steps of the row.
        local.step(local.time().physicsStep());  // the controller's physics steps begin
        ctl.HealthDelta = c.delta;
        ctl.AddCollision(record(&a));
        if (c.addTwice) ctl.AddCollision(record(&a));
        if (c.bothColliders) ctl.AddCollision(record(&b));
        // At a scale of 0.5 the loop passes frames twice as long, which keeps the number of
        // physics steps at 3. The smaller loss then comes from scaling the change and not from
        // running fewer steps.
        local.time().setTimeScale(c.timeScale);
        // One physics step per frame: the frame's game time is one step long.
        for (int i = 0; i < c.steps; ++i) local.step(local.time().physicsStep() / c.timeScale);
        EXPECT_FLOAT_EQ(h.Health(), c.expected);
    }
}

TEST_F(CollisionHealthTest, RemoveStopsAndUnknownCollidersAreNotAdded) {
    Body b = body("Body");
    controller.HealthDelta = -1;
    auto& bare = world.createObject("Rock").add<BoxCollider>();
    // An entry needs a health component on the collider's object or above it. The rock has none
    // and the second call has no record at all, so neither is counted.
    controller.AddCollision(record(&bare));
    controller.AddCollision(nullptr);
    EXPECT_EQ(controller.contactCount(), 0);

    auto contact = record(b.root);
    controller.AddCollision(contact);
    physicsSteps(2);
    // Two steps have taken the health from 100 to 98. The two steps after the removal must leave
    // it there.
    controller.RemoveCollision(contact);
    controller.RemoveCollision(contact);  // not there any more: nothing
    physicsSteps(2);
    EXPECT_FLOAT_EQ(b.health->Health(), 98);
}

// The controller has to allow its list to be changed from inside a health event, while it is still
// going through that list.
TEST_F(CollisionHealthTest, ListenersMayChangeTheContactsDuringThePass) {
    Body a = body("A"), c = body("C");
    controller.HealthDelta = -1;
    // Both records are named here because the listener below captures them by reference and uses
    // them while the steps run.
    auto contactA = record(a.root), contactC = record(c.root);
    controller.AddCollision(contactA);
    // A's first change removes A and adds C: A is changed once, C from the next step on.
    a.health->OnHealthChanged.addListener([&](float, float) {
        controller.RemoveCollision(contactA);
        controller.AddCollision(contactC);
    });
    // A's event comes before its new health is stored, so its entry is removed halfway through its
    // own change; the 99 is still written. C was added during this pass and stays at 100.
    physicsSteps(1);
    EXPECT_FLOAT_EQ(a.health->Health(), 99);
    EXPECT_FLOAT_EQ(c.health->Health(), 100);
    // Two more steps change C alone, from 100 to 98. A no longer changes, so its listener isn't
    // called again.
    physicsSteps(2);
    EXPECT_FLOAT_EQ(a.health->Health(), 99);
    EXPECT_FLOAT_EQ(c.health->Health(), 98);
}

TEST_F(CollisionHealthTest, EntriesOfADestroyedHealthComponentAreDropped) {
    Body a = body("A"), b = body("B");
    controller.HealthDelta = -1;
    controller.AddCollision(record(a.root));
    controller.AddCollision(record(b.root));
    controller.AddCollision(record(b.limb));
    // Only the health component goes; B's object and both its colliders stay. Both of B's entries
    // must still disappear, which leaves A's as the one contact.
    world.destroy(*b.health);
    physicsSteps(2);
    EXPECT_EQ(controller.contactCount(), 1);
    EXPECT_FLOAT_EQ(a.health->Health(), 98);

    // A destroyed collider whose body lives keeps its entry and its change.
    world.destroyNow(a.limb->object());
    physicsSteps(1);
    EXPECT_FLOAT_EQ(a.health->Health(), 97);
}

}  // namespace

namespace {

// Health read and written by name goes through the setters and their events.
TEST(HealthByName, PropertiesUseTheSetters) {
    World world;
    auto& h = world.createObject("body").add<ObjectHealthController>();
    // The maximum is set before the health, because SetHealth clamps to the maximum in force at
    // that time. Both calls come before watch, so their events aren't in the list.
    h.SetMaxHealth(100);
    h.SetHealth(100);
    auto& lines = watch(h);
    // 250 is cut to the maximum of 100, which equals the stored health. An empty list shows that
    // the write was clamped and compared; a plain write to the field would have left 250.
    ASSERT_TRUE(writeField(h, "Health", Value(250.0f)));  // clamped: no change at all
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(writeField(h, "Health", Value(40.0f)));
    EXPECT_FLOAT_EQ(h.Health(), 40);
    EXPECT_FALSE(lines.empty());
    Value v;
    ASSERT_TRUE(readField(h, "MaxHealth", v));
    EXPECT_EQ(v, Value(100.0f));
    // The normalised value is computed from the other two: 40 of 100 gives 0.4.
    ASSERT_TRUE(readField(h, "NormalizedHealth", v));
    EXPECT_EQ(v, Value(0.4f));
}

}  // namespace
