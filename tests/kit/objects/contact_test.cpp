// Contact pieces: launch pads, snapping to a moving object, material events, and the
// particle sensor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "journal.h"
#include "kit/objects/collision_material_controller.h"
#include "kit/objects/object_impulse_physics.h"
#include "kit/objects/object_particle_physics.h"
#include "kit/objects/object_snap_physics.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scenes.h"

using namespace engine;
using kit::objects::CollisionData;
using kit::objects::CollisionMaterialController;
using kit::objects::ObjectImpulsePhysics;
using kit::objects::ObjectParticlePhysics;
using kit::objects::ObjectSnapPhysics;
using objects_test::Journal;

namespace {

using Lines = std::vector<std::string>;

// Each axis is checked on its own, so a failure names the axis that is off. The tolerance is also
// per axis: a point may be off by that much on x, y and z at once.
void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Stands in for a sensor by building a contact record by hand. Only OtherCollider is filled in,
// and each call makes a new record, so tests that attach and then detach keep one record and pass
// it to both.
std::shared_ptr<CollisionData> contactWith(Collider& c) {
    auto record = std::make_shared<CollisionData>();
    record->OtherCollider = &c;
    return record;
}

// ---- Launch pad ----------------------------------------------------------------------

TEST(ImpulsePad, ReplacesTheVelocityOfABodyThatEnters) {
    // The expected velocity is the direction scaled to length one, turned by the pad's rotation
    // and multiplied by power. The length given in direction must not matter.
    struct Case {
        const char* name;
        Vector3 padEuler, direction;
        float power;
        Vector3 expected;
    };
    // In the second row {0, 2, 0} shrinks to {0, 1, 0}, the roll of 90 degrees turns it to {-1, 0,
    // 0}, and power 10 gives {-10, 0, 0}. In the third, local forward under a yaw of 90 degrees
    // points along +x, so power 4 gives {4, 0, 0}. A zero direction gives zero whatever the power.
    const Case cases[] = {
        {"zero direction stops it", {0, 0, 0}, {0, 0, 0}, 10, {0, 0, 0}},
        {"up, pad rolled onto its side", {0, 0, 90}, {0, 2, 0}, 10, {-10, 0, 0}},
        {"local forward of a turned pad", {0, 90, 0}, {0, 0, 5}, 4, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        // Without gravity only the pad can change the ball's velocity. With it, the loop below
        // would end after the first step, long before the ball is near the pad.
        physics().setGravity({0, 0, 0});
        SceneObject& pad = world.createObject("Pad");
        pad.transform().setEuler(c.padEuler);
        auto& trigger = pad.add<BoxCollider>();
        trigger.isTrigger = true;
        trigger.size = {2, 2, 2};
        auto& impulse = pad.add<ObjectImpulsePhysics>();
        impulse.Direction = c.direction;
        impulse.Power = c.power;
        SceneObject& ball = world.createObject("Ball");
        // The ball's front is at z = -2.75 and the trigger's near face at z = -1. At 6 units per
        // second a step covers 0.12, so the 1.75 gap takes about 15 steps.
        ball.transform().setPosition({0, 0, -3});
        ball.add<SphereCollider>().radius = 0.25f;
        auto& body = ball.add<Rigidbody>();
        body.setVelocity({0, 0, 6});  // runs into the pad, not added to the launch
        // Stops at the first step in which the velocity differs from the approach speed. The limit
        // of 30 steps is about twice what the approach needs, and makes a pad that does nothing
        // fail the checks below instead of looping forever.
        for (int i = 0; i < 30 && Vector3::distance(body.velocity(), {0, 0, 6}) < 1e-3f; ++i)
            world.step(0.02f);
        expectNear(body.velocity(), c.expected);
        EXPECT_NEAR(body.velocity().length(), c.expected.length(), 1e-3f);
    }
}

TEST(ImpulsePad, IgnoresAColliderWithoutABody) {
    World world;
    LogCapture log;
    SceneObject& pad = world.createObject("Pad");
    auto& trigger = pad.add<BoxCollider>();
    trigger.isTrigger = true;
    trigger.size = {2, 2, 2};
    pad.add<ObjectImpulsePhysics>().Power = 5;
    SceneObject& crate = world.createObject("Static crate");
    // The crate begins outside the trigger, which reaches one unit from the origin, and one step
    // runs there. Its later move is then a fresh overlap and not one that existed from the start.
    crate.transform().setPosition({0, 0, 5});
    crate.add<BoxCollider>();
    world.step(0.02f);
    crate.transform().setPosition({0, 0, 0});  // a static collider moved into the pad
    world.stepFrames(3, 0.02f);
    // The pad must neither give the crate a body to push nor report the missing one as an error.
    EXPECT_EQ(crate.get<Rigidbody>(), nullptr);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

// ---- Snapping ------------------------------------------------------------------------

class SnapTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and each one below uses those above
    // it. World has to stay first: it creates the objects that the references point to.
    World world;
    SceneObject& platform = world.createObject("Platform");
    ObjectSnapPhysics& snap = platform.add<ObjectSnapPhysics>();
    SceneObject& crate = world.createObject("Crate");
    // The collider sits on a child of the crate, so a contact never names the object that has to
    // be attached. The search for a body must go up from the part.
    SceneObject& part = world.createObject("Part", &crate.transform());
    Collider& partCollider = part.add<BoxCollider>();

    void SetUp() override {
        platform.transform().setPosition({10, 1, 0});
        crate.transform().setPosition({10, 2, 0});
        // Kinematic, so gravity doesn't move the crate during a step and its position changes only
        // through its parent or by a direct set.
        crate.add<Rigidbody>().isKinematic = true;
    }
};

TEST_F(SnapTest, CarriesTheOutermostBodyAndLetsItGoBesideThePlatform) {
    // The platform gets a parent of its own, so that a crate put beside it can be told from one
    // put at the top of the scene.
    SceneObject& holder = world.createObject("Holder");
    holder.transform().setPosition({0, 0, 3});
    platform.transform().setParent(&holder.transform());
    part.add<Rigidbody>().isKinematic = true;  // an inner body: the outer one moves
    auto contact = contactWith(partCollider);
    snap.Attach(contact);
    EXPECT_EQ(crate.transform().parent(), &platform.transform());
    expectNear(crate.transform().position(), {10, 2, 0});  // placement kept
    snap.Attach(contact);                                  // already attached: nothing changes
    EXPECT_EQ(snap.attachedCount(), 1);
    // The platform moves 4 along z and the crate, now its child, goes from z = 0 to z = 4 without
    // being moved itself.
    platform.transform().translate({0, 0, 4}, true);
    expectNear(crate.transform().position(), {10, 2, 4});
    // One Detach is enough after two calls of Attach, since the second made no further entry. The
    // crate keeps its world position at z = 4 although its new parent was placed at z = 3.
    snap.Detach(contact);
    EXPECT_EQ(crate.transform().parent(), &holder.transform());  // a sibling of the platform
    expectNear(crate.transform().position(), {10, 2, 4});
    EXPECT_EQ(snap.attachedCount(), 0);
}

// Detach changes the parent only while the body still hangs under the platform, but drops the
// entry in either case. Otherwise it would pull the crate away from whatever took it over.
TEST_F(SnapTest, DetachLeavesABodyThatWasMovedElsewhereAndForgetsADestroyedOne) {
    auto contact = contactWith(partCollider);
    snap.Attach(contact);
    SceneObject& other = world.createObject("Other");
    crate.transform().setParent(&other.transform());
    snap.Detach(contact);
    EXPECT_EQ(crate.transform().parent(), &other.transform());
    EXPECT_EQ(snap.attachedCount(), 0);

    // Back at the top of the scene, the crate can be attached again, because the earlier Detach
    // has already removed its entry.
    crate.transform().setParent(nullptr);
    snap.Attach(contact);
    ASSERT_EQ(snap.attachedCount(), 1);
    // The part goes with its parent, which is why the record's collider reads as null after the
    // step. From here on the references to crate, part and partCollider must not be used.
    world.destroy(crate);
    world.step(0.02f);
    EXPECT_EQ(contact->OtherCollider.get(), nullptr);
    snap.Detach(contact);  // the record of a collider that is gone still finds its entry
    EXPECT_EQ(snap.attachedCount(), 0);
    EXPECT_EQ(platform.transform().childCount(), 0);
}

TEST_F(SnapTest, AColliderWithoutABodyIsNotAttached) {
    SceneObject& wall = world.createObject("Wall");
    snap.Attach(contactWith(wall.add<BoxCollider>()));
    EXPECT_EQ(snap.attachedCount(), 0);
    EXPECT_EQ(wall.transform().parent(), nullptr);
}

// Here the whole chain runs: the trigger raises its enter and exit events, and the listeners named
// in the scene data call Attach and Detach.
TEST_F(SnapTest, ASensorOnAMovingSurfaceCarriesADroppedBodyUntilItLeaves) {
    World w;
    // The lift's solid top is at y = 1.2 and the trigger fills the space from there to y = 1.8.
    // The crate's underside starts at 2.1, above the trigger, so it enters by falling, and rests
    // with its centre at 1.6, inside the trigger.
    const char* scene = R"({"format": 1, "objects": [
      {"name": "Lift", "id": "lift", "position": [0, 1, 0],
       "components": [{"type": "BoxCollider", "size": [4, 0.4, 4]},
                      {"type": "BoxCollider", "isTrigger": true, "center": [0, 0.5, 0], "size": [3.8, 0.6, 3.8]},
                      {"type": "ObjectTriggerPhysics",
                       "OnContactEnterEvent": [{"target": "#lift/ObjectSnapPhysics", "method": "Attach"}],
                       "OnContactExitEvent": [{"target": "#lift/ObjectSnapPhysics", "method": "Detach"}]},
                      {"type": "ObjectSnapPhysics"}]},
      {"name": "Crate", "position": [0, 2.5, 0],
       "components": [{"type": "Rigidbody", "mass": 2}, {"type": "BoxCollider", "size": [0.8, 0.8, 0.8]}]}
    ]})";
    ASSERT_TRUE(loadSceneText(w, scene, "lift.json"));
    SceneObject* lift = w.find("Lift");
    SceneObject* crate = w.find("Crate");
    w.stepFrames(60, 0.02f);  // the crate lands on the lift
    ASSERT_EQ(crate->transform().parent(), &lift->transform());
    // 50 moves of 0.04 take the lift 2 units along x. The crate began at x = 0 and nothing else
    // pushes it sideways, so ending near 2 shows that it was carried.
    for (int i = 0; i < 50; ++i) {
        lift->transform().translate({0.04f, 0, 0}, true);
        w.step(0.02f);
    }
    EXPECT_NEAR(crate->transform().position().x, 2.0f, 0.1f);
    // The position is set while the crate is still a child of the lift; the following steps notice
    // the lost overlap and raise the exit event. The lift has no parent, so the crate ends up with
    // none either.
    crate->transform().setPosition({0, 8, 20});  // lifted away: the contact ends
    w.stepFrames(3, 0.02f);
    EXPECT_EQ(crate->transform().parent(), nullptr);
}

// ---- Material events -----------------------------------------------------------------

class MaterialTest : public ::testing::Test {
protected:
    World world;
    Journal* journal = nullptr;
    CollisionMaterialController* controller = nullptr;

    // The extra entry is pasted straight behind the Mud entry inside the JSON array, so it has to
    // begin with a comma. Both pointers of the fixture stay null until this has run.
    void load(bool everyCollision, const char* extraEntry = "") {
        std::string scene = R"({"format": 1, "objects": [
          {"name": "Journal", "id": "j", "components": [{"type": "Journal"}]},
          {"name": "Feet", "components": [{"type": "CollisionMaterialController",
             "InvokeEveryCollision": )" +
                            std::string(everyCollision ? "true" : "false") + R"(,
             "MaterialEvents": [
               {"name": "Ice", "OnCollide": [{"target": "#j/Journal", "method": "Note", "arg": "ice"}]},
               {"name": "Mud", "OnCollide": [{"target": "#j/Journal", "method": "Note", "arg": "mud"}]})" +
                            extraEntry + R"(]}]}]})";
        ASSERT_TRUE(loadSceneText(world, scene, "materials.json"));
        journal = world.findComponent<Journal>();
        controller = world.findComponent<CollisionMaterialController>();
    }
    // Each call makes another object and collider, even for a name used before. When a repeated
    // surface raises no event, that is because of its material name and not because the collider
    // is the same.
    std::shared_ptr<CollisionData> surface(const std::string& material) {
        SceneObject& o = world.createObject("Surface " + material);
        auto& c = o.add<BoxCollider>();
        c.material = material;
        return contactWith(c);
    }
};

TEST_F(MaterialTest, EventsAreChosenByNameWithoutTheInstanceSuffix) {
    load(false);
    controller->UpdateMaterial(surface("Ice (Instance)"));
    EXPECT_EQ(controller->Material(), "Ice");
    controller->UpdateMaterial(surface("Ice"));   // the same name again: once only
    controller->UpdateMaterial(surface("Rock"));  // no entry: only remembered
    EXPECT_EQ(controller->Material(), "Rock");
    controller->UpdateMaterial(surface("Mud"));
    // An empty name is remembered as the default material's name. It has no entry in this scene,
    // so it adds no line.
    controller->UpdateMaterial(surface(""));  // no material of its own
    EXPECT_EQ(journal->lines, (Lines{"ice", "mud"}));
    EXPECT_EQ(controller->Material(), std::string(kDefaultMaterialName));
}

// With InvokeEveryCollision set, the comparison with the remembered name no longer holds an event
// back: two contacts with Ice give two lines, where the other mode gives one.
TEST_F(MaterialTest, EveryCollisionRaisesTheEventEachTime) {
    load(true);
    controller->UpdateMaterial(surface("Ice"));
    controller->UpdateMaterial(surface("Ice"));
    EXPECT_EQ(journal->lines, (Lines{"ice", "ice"}));
}

TEST_F(MaterialTest, ASecondEntryOfOneNameStopsTheRegistrationThere) {
    LogCapture log;
    // The second Ice entry has no listener and Sand comes after it. The first Ice entry must keep
    // its own listener, which the single "ice" line at the end shows.
    load(false, R"(, {"name": "Ice"}, {"name": "Sand",
        "OnCollide": [{"target": "#j/Journal", "method": "Note", "arg": "sand"}]})");
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("material \"Ice\" is listed twice"));
    controller->UpdateMaterial(surface("Ice"));
    controller->UpdateMaterial(surface("Sand"));  // after the duplicate: not registered
    EXPECT_EQ(journal->lines, (Lines{"ice"}));
}

// ---- Particle sensor -----------------------------------------------------------------

TEST(ParticleSensor, EveryParticleOfItsOwnSystemIsOneEnter) {
    // A burst of three particles from the nozzle has to give three enter events, one for each hit,
    // although all of them strike the same collider.
    World world;
    Journal& journal = world.createObject("Journal").add<Journal>();
    Journal& otherJournal = world.createObject("Other journal").add<Journal>();
    SceneObject& wall = world.createObject("Wall");
    wall.transform().setPosition({0, 0, 3});
    // The wall's near face is at z = 3 - 0.25 = 2.75, the depth expected of each hit point. It is
    // wide enough to catch the whole cone of the nozzle.
    wall.add<BoxCollider>().size = {6, 6, 0.5f};
    // The wall sprays too, away from the emitter: its hits are not the emitter's.
    auto& wallSpray = wall.add<ParticleEmitter>();
    wallSpray.playOnActivate = false;
    auto& wallSensor = wall.add<ObjectParticlePhysics>();
    wallSensor.OnContactEnterEvent.addPersistentListener(otherJournal, "Entered");

    SceneObject& nozzle = world.createObject("Nozzle");
    auto& emitter = nozzle.add<ParticleEmitter>();
    // With no automatic start and a rate of zero, the particles come from the emit call alone, so
    // the number of hits can be compared exactly.
    emitter.playOnActivate = false;
    emitter.rate = 0;
    emitter.startSpeed = 20;
    emitter.shapeAngle = 10;
    emitter.collision = true;
    emitter.collideWithGround = false;
    emitter.collisionLayers = LayerMask::everything();
    auto& sensor = nozzle.add<ObjectParticlePhysics>();
    sensor.OnContactEnterEvent.addPersistentListener(journal, "Entered");
    world.step(0.02f);
    emitter.emit(3);
    // At 20 units per second the wall is reached after about 0.14 seconds, or 7 steps; 20 steps
    // leave room to spare.
    world.stepFrames(20, 0.02f);
    ASSERT_EQ(journal.lines, (Lines{"enter Wall", "enter Wall", "enter Wall"}));
    EXPECT_TRUE(otherJournal.lines.empty());
    EXPECT_FALSE(sensor.IsColliding());  // keeps no entries
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(journal.records[i]->Point.z, 2.75f, 0.05f);
        // A particle's record carries the hit point but leaves the normal at zero, so listeners
        // can't take a surface direction from it.
        expectNear(journal.records[i]->Normal, {0, 0, 0});
        // Every pair of records is compared by address. Each hit has its own record, so a listener
        // may keep one without a later hit overwriting it.
        for (int j = 0; j < i; ++j) EXPECT_NE(journal.records[i], journal.records[j]);
    }
}

}  // namespace
