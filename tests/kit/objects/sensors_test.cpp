// Collision sensors on the physics server: enter and exit order, the shared record,
// cast modes, the hit marker, and the demo scene's wiring.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "journal.h"
#include "kit/objects/collision_health_controller.h"
#include "kit/objects/object_collider_physics.h"
#include "kit/objects/object_raycast_physics.h"
#include "kit/objects/object_trigger_physics.h"
#include "platform/physics.h"
#include "platform/scenes.h"

using namespace engine;
using kit::objects::ObjectColliderPhysics;
using kit::objects::ObjectHealthController;
using kit::objects::ObjectRaycastPhysics;
using kit::objects::ObjectTriggerPhysics;
using objects_test::Journal;

namespace {

using Lines = std::vector<std::string>;

// Runs contact sensors in small worlds, one physics step at a time, and compares what a listener
// wrote down with what the sensor reports about itself. The fixture's sensor helper connects both
// contact events to one Journal, whose lines keep the order of the events and whose records keep
// the data passed with them. Contacts change in a step, so a test sets up or moves objects, steps,
// and then checks. Tests that loop over cases build a new World for each, so contacts and settings
// of one case cannot reach the next.
void expectNear(Vector3 a, Vector3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

class SensorTest : public ::testing::Test {
protected:
    World world;
    // Declared after world because the initializer creates an object in it; members are
    // initialised in the order of their declaration.
    Journal& journal = world.createObject("Journal").add<Journal>();

    // The box is centred on pos, so its faces lie half a size away: at z = 10 with the default
    // size the near face is z = 9.5, the number many checks below are built on. It gets no
    // Rigidbody; a test that needs one adds it.
    SceneObject& box(const std::string& name, Vector3 pos, Vector3 size = {1, 1, 1}) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        o.add<BoxCollider>().size = size;
        return o;
    }
    template <class S>
    S& sensor(Vector3 pos) {
        SceneObject& o = world.createObject("Sensor");
        o.transform().setPosition(pos);
        S& s = o.add<S>();
        // The handlers are given as strings, so a rename in Journal has to be repeated here and in
        // the collider test, which connects its sensor by hand.
        s.OnContactEnterEvent.addPersistentListener(journal, "Entered");
        s.OnContactExitEvent.addPersistentListener(journal, "Exited");
        return s;
    }
    // Components take physics steps from their first frame on: the first frame starts them.
    void start() { world.step(world.time().physicsStep()); }
    // Each frame lasts exactly one physics step, so n counts frames and physics steps alike. The
    // length is read anew each time, from the world's own clock.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) world.step(world.time().physicsStep());
    }
};

// ---- Raycast sensor --------------------------------------------------------------------

TEST_F(SensorTest, RayChangingTargetExitsTheOldBeforeTheNewEntersInOneStep) {
    box("A", {0, 0, 10});
    box("B", {5, 0, 10});
    auto& ray = sensor<ObjectRaycastPhysics>({0, 0, 0});
    step(3);
    EXPECT_EQ(journal.lines, (Lines{"enter A"}));  // once, however many steps hit it
    // A reaches from x = -0.5 to 0.5, so at x = 5 the ray leaves A and meets B within the same
    // cast. Both events must come out of the single step below, the exit first.
    ray.transform().setPosition({5, 0, 0});
    step();
    EXPECT_EQ(journal.lines, (Lines{"enter A", "exit A", "enter B"}));
    ASSERT_EQ(ray.Collisions.size(), 1u);
    EXPECT_EQ(ray.Collisions.begin()->second->OtherCollider.get()->object().name(), "B");
    EXPECT_EQ(journal.records[0], journal.records[1]);  // enter and exit share the record
}

TEST_F(SensorTest, RayRecordFollowsTheHitInPlace) {
    box("A", {0, 0, 10});
    auto& ray = sensor<ObjectRaycastPhysics>({0, 0, 0});
    start();
    step();
    ASSERT_EQ(journal.records.size(), 1u);
    // Taken before the move, so the later checks read through the old handle. A sensor that put a
    // new record in the table would leave this one at 9.5.
    auto record = journal.records[0];
    EXPECT_NEAR(record->Distance, 9.5f, 1e-3f);
    EXPECT_NEAR(ray.Distance(), 9.5f, 1e-3f);
    // From z = 4 the near face at 9.5 is 5.5 away, and the sideways shift of 0.2 appears in the
    // hit point. The collider stays the same, so no second enter is due.
    ray.transform().setPosition({0.2f, 0, 4});
    step();
    EXPECT_EQ(journal.lines, (Lines{"enter A"}));
    EXPECT_NEAR(record->Distance, 5.5f, 1e-3f);
    expectNear(record->Point, {0.2f, 0, 9.5f});
    expectNear(record->Normal, {0, 0, -1});
}

TEST_F(SensorTest, RayDistanceWithoutHitIsMaxDistanceInBothModes) {
    for (auto mode : {ObjectRaycastPhysics::CastMode::Default,
                      ObjectRaycastPhysics::CastMode::TrackDeltaPosition}) {
        World local;
        SceneObject& o = local.createObject("Sensor");
        auto& ray = o.add<ObjectRaycastPhysics>();
        ray.Mode = mode;
        ray.MaxDistance = 12;
        for (int i = 0; i < 3; ++i) {
            // Gives the tracking mode a path to cast along. That path is 1 long per step, yet a
            // miss still has to report the full 12.
            o.transform().translate({0, 0, 1});
            local.step(local.time().physicsStep());
        }
        EXPECT_FLOAT_EQ(ray.Distance(), 12);
        EXPECT_FALSE(ray.IsColliding());
    }
}

TEST_F(SensorTest, TrackedPathCastsOnlyWhileMovingAndExitsWhenStill) {
    box("Wall", {0, 0, 2});
    auto& ray = sensor<ObjectRaycastPhysics>({0, 0, 0});
    ray.Mode = ObjectRaycastPhysics::CastMode::TrackDeltaPosition;
    step(2);  // not moving: a zero-length path hits nothing
    EXPECT_TRUE(journal.lines.empty());
    // The path runs from z = 0 to 1.8 and crosses the near face at 2 - 0.5 = 1.5, which is the
    // distance expected below.
    ray.transform().setPosition({0, 0, 1.8f});  // passes through the wall's near face
    step();
    EXPECT_EQ(journal.lines, (Lines{"enter Wall"}));
    EXPECT_NEAR(ray.Distance(), 1.5f, 1e-3f);
    step();  // still: the contact exits
    EXPECT_EQ(journal.lines, (Lines{"enter Wall", "exit Wall"}));
    EXPECT_FALSE(ray.IsColliding());
}

TEST_F(SensorTest, ThicknessChoosesBetweenRayAndSphere) {
    struct Case {
        float thickness;
        bool hits;
    };
    // The box's edge lies 0.05 beside the line of the cast.
    for (Case c : {Case{0, false}, Case{-1, false}, Case{0.1f, true}}) {
        SCOPED_TRACE(c.thickness);
        World local;
        SceneObject& wall = local.createObject("Wall");
        wall.transform().setPosition({0.55f, 0, 5});
        wall.add<BoxCollider>();
        auto& ray = local.createObject("Sensor").add<ObjectRaycastPhysics>();
        ray.Thickness = c.thickness;
        local.stepFrames(2, local.time().physicsStep());
        EXPECT_EQ(ray.IsColliding(), c.hits);
    }
}

TEST_F(SensorTest, HitShotFollowsTheHitAndTurnsByMode) {
    struct Case {
        ObjectRaycastPhysics::HitDirectionMode mode;
        Vector3 sensorForward;
        Vector3 markerForward;
    };
    using M = ObjectRaycastPhysics::HitDirectionMode;
    const Vector3 slanted = Vector3{1, 0, 1}.normalized();
    // For the slanted reflection, the direction (1, 0, 1) meets the normal (0, 0, -1): the part
    // along z turns round and x stays, giving (1, 0, -1).
    const Case cases[] = {
        {M::Reflect, {0, 0, 1}, {0, 0, -1}},
        {M::Reflect, slanted, Vector3{1, 0, -1}.normalized()},
        {M::AlongsideNormal, slanted, {0, 0, -1}},
        {M::SameAsTransform, slanted, slanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        World local;
        SceneObject& wall = local.createObject("Wall");
        wall.transform().setPosition({0, 0, 10});
        // The slanted ray reaches the wall at x = 9.5, far outside a box of unit width.
        wall.add<BoxCollider>().size = {40, 40, 1};
        SceneObject& marker = local.createObject("Marker");
        // Starts hidden, so the active flag checked after the steps proves that the sensor showed
        // it.
        marker.setActive(false);
        SceneObject& o = local.createObject("Sensor");
        o.transform().setForward(c.sensorForward);
        auto& ray = o.add<ObjectRaycastPhysics>();
        ray.HitShot = &marker.transform();
        ray.DirectionMode = c.mode;
        local.stepFrames(2, local.time().physicsStep());
        ASSERT_TRUE(marker.activeFlag());
        // The forward vector is stretched until its z is 9.5. For the slanted one that is a length
        // of about 13.4 and the point (9.5, 0, 9.5).
        expectNear(marker.transform().position(), c.sensorForward * (9.5f / c.sensorForward.z));
        expectNear(marker.transform().forward(), c.markerForward);

        o.transform().setForward({0, 0, -1});  // nothing behind: the marker hides
        local.step(local.time().physicsStep());
        EXPECT_FALSE(marker.activeFlag());
    }
}

TEST_F(SensorTest, RayDeactivationEmptiesTheTableSilently) {
    box("A", {0, 0, 10});
    SceneObject& marker = world.createObject("Marker");
    auto& ray = sensor<ObjectRaycastPhysics>({0, 0, 0});
    ray.HitShot = &marker.transform();
    start();
    step();
    ASSERT_TRUE(ray.IsColliding());
    // No step follows before the next three checks, so the table, the marker and the distance have
    // to be reset during the deactivation itself.
    ray.object().setActive(false);
    EXPECT_FALSE(ray.IsColliding());
    EXPECT_FALSE(marker.activeFlag());
    EXPECT_FLOAT_EQ(ray.Distance(), ray.MaxDistance);
    ray.object().setActive(true);
    step();
    EXPECT_EQ(journal.lines, (Lines{"enter A", "enter A"}));  // no exit in between
}

// ---- Trigger sensor ---------------------------------------------------------------------

// A trigger zone at the origin looking along +z, and a kinematic body inside it.
class TriggerTest : public SensorTest {
protected:
    ObjectTriggerPhysics& zone = sensor<ObjectTriggerPhysics>({0, 0, 0});
    SceneObject& body = box("Body", {0, 0, 2});

    // Runs after the members above are built. The trigger box reaches 3 units from the origin on
    // each axis, and the body, from z = 1.5 to 2.5, lies wholly inside. Being kinematic, it does
    // not fall and stays where a test puts it.
    void SetUp() override {
        auto& t = zone.object().add<BoxCollider>();
        t.isTrigger = true;
        t.size = {6, 6, 6};
        body.add<Rigidbody>().isKinematic = true;
    }
};

TEST_F(TriggerTest, RecordComesFromTheRayOrFallsBackToTheClosestPoint) {
    // The sensor looks 20 degrees to the right of +z at a box whose near face is z = 1.5:
    // the ray meets the face off centre, the closest point lies straight ahead.
    const float turn = 20 * kDegToRad;
    const Vector3 forward{std::sin(turn), 0, std::cos(turn)};
    // The ray meets the plane z = 1.5 at x = 1.5 * tan 20°, about 0.546, after a length of about
    // 1.596. A reach of 5 therefore hits and a reach of 1 does not.
    const Vector3 rayPoint{1.5f * std::tan(turn), 0, 1.5f};
    struct Case {
        const char* name;
        float raycastDistance;
        Vector3 point, normal;
        float distance;
    };
    const Case cases[] = {
        {"no ray", 0, {0, 0, 1.5f}, -forward, 1.5f},
        {"ray hits", 5, rayPoint, {0, 0, -1}, 1.5f / std::cos(turn)},
        {"ray too short", 1, {0, 0, 1.5f}, -forward, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        SceneObject& z = local.createObject("Zone");
        z.transform().setEuler({0, 20, 0});
        auto& t = z.add<BoxCollider>();
        t.isTrigger = true;
        t.size = {6, 6, 6};
        auto& sensor = z.add<ObjectTriggerPhysics>();
        sensor.RaycastDistance = c.raycastDistance;
        SceneObject& b = local.createObject("Body");
        // With x from -0.2 to 0.8 the near face holds both the ray's point at 0.546 and the
        // closest point at 0, so the two ways of filling the record give different answers.
        b.transform().setPosition({0.3f, 0, 2});
        b.add<BoxCollider>();
        b.add<Rigidbody>().isKinematic = true;
        local.stepFrames(2, local.time().physicsStep());
        ASSERT_EQ(sensor.Collisions.size(), 1u);
        const auto& data = *sensor.Collisions.begin()->second;
        EXPECT_EQ(data.OtherCollider.get(), b.get<BoxCollider>());
        expectNear(data.Point, c.point);
        expectNear(data.Normal, c.normal);
        EXPECT_NEAR(data.Distance, c.distance, 1e-3f);
    }
}

TEST_F(TriggerTest, RayMissingTheColliderFallsBackToTheClosestPoint) {
    zone.RaycastDistance = 10;
    // The body begins at x = 1.5 and the ray runs along x = 0, so even a reach of 10 misses. The
    // fallback normal is the reversed forward direction, not the normal of the face at x = 1.5.
    body.transform().setPosition({2, 0, 0});  // beside the forward ray
    start();
    step();
    ASSERT_TRUE(zone.IsColliding());
    const auto& data = *zone.Collisions.begin()->second;
    expectNear(data.Point, {1.5f, 0, 0});
    expectNear(data.Normal, {0, 0, -1});
    EXPECT_NEAR(data.Distance, 1.5f, 1e-3f);
}

TEST_F(TriggerTest, DisabledColliderExitsAtTheNextStepWithItsLastRecord) {
    EXPECT_FALSE(zone.IsColliding());
    start();
    step();
    ASSERT_EQ(journal.lines, (Lines{"enter Body"}));
    body.transform().setPosition({0, 0, 1});
    step(2);  // refreshed in place once the server has moved the body
    body.get<BoxCollider>()->setEnabled(false);
    // Disabling the collider sends nothing by itself; the contact stands until the sensor's next
    // step.
    EXPECT_TRUE(zone.IsColliding());
    step();
    EXPECT_EQ(journal.lines, (Lines{"enter Body", "exit Body"}));
    EXPECT_FALSE(zone.IsColliding());
    ASSERT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.records[0], journal.records[1]);
    // The near face moved from 1.5 to 0.5 before the collider was disabled, so the exit must carry
    // the refreshed value, not the one from the enter.
    EXPECT_NEAR(journal.records[1]->Distance, 0.5f, 1e-3f);
}

TEST_F(TriggerTest, TwoTriggersOfOneObjectGiveOneEnterAndOneExit) {
    auto& second = zone.object().add<SphereCollider>();
    second.isTrigger = true;
    second.radius = 3;
    step(2);
    // Far outside both the box and the sphere, so both overlaps end, and still a single exit may
    // be reported.
    body.transform().setPosition({0, 0, 30});
    step(2);
    EXPECT_EQ(journal.lines, (Lines{"enter Body", "exit Body"}));
}

TEST_F(TriggerTest, DestroyedColliderExitsOnce) {
    step();
    world.destroy(body);
    step(2);
    EXPECT_EQ(journal.lines, (Lines{"enter Body", "exit Body"}));
    EXPECT_FALSE(zone.IsColliding());
}

// ---- Collider sensor --------------------------------------------------------------------

TEST_F(SensorTest, ColliderSensorReportsTheFirstContactPoint) {
    SceneObject& floor = box("Floor", {0, 0, 0}, {10, 1, 10});
    // The sensor sits on the floor's own object, whereas the fixture's helper would create a new
    // one, so the events are connected here.
    auto& s = floor.add<ObjectColliderPhysics>();
    s.OnContactEnterEvent.addPersistentListener(journal, "Entered");
    s.OnContactExitEvent.addPersistentListener(journal, "Exited");
    SceneObject& ball = world.createObject("Ball");
    ball.transform().setPosition({1, 1.2f, 0});
    ball.add<SphereCollider>();
    ball.add<Rigidbody>();
    step(40);
    ASSERT_EQ(journal.lines, (Lines{"enter Ball"}));
    const auto& data = *journal.records[0];
    // The floor's top is at half its height, 0.5. The tolerance is wide because a resting contact
    // in a physics solver keeps a little overlap or gap.
    EXPECT_NEAR(data.Point.y, 0.5f, 0.05f);
    EXPECT_NEAR(data.Normal.y, -1, 0.05f);  // from the ball towards the floor
    // Distance runs from the sensor's position to the contact point, not between the surfaces: for
    // a point near (1, 0.5, 0) it is about 1.12.
    EXPECT_NEAR(data.Distance, Vector3::distance({0, 0, 0}, data.Point), 1e-4f);
    ball.transform().setPosition({1, 20, 0});
    // Without speed and from height 20, two steps of falling cannot bring the ball back to the
    // floor.
    ball.get<Rigidbody>()->setVelocity({});
    step(2);
    EXPECT_EQ(journal.lines, (Lines{"enter Ball", "exit Ball"}));
    EXPECT_FALSE(s.IsColliding());
}

// ---- Demo scene -------------------------------------------------------------------------

TEST(ObjectsDemoTest, ZoneHurtsTheBodyWhileItStaysAndTheRayMarksItsTarget) {
    World world;
    LoadResult r = loadScene(world, "scenes/objects_demo.json");
    // Stops here on a failed load, before the lookups below are dereferenced.
    ASSERT_TRUE(r.ok) << r.error;
    auto& body = *world.find("Body")->get<ObjectHealthController>();
    auto& target = *world.find("Target")->get<ObjectHealthController>();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) world.step(world.time().physicsStep());
    };

    frames(3);
    // Taken as the base for the later checks, so the test does not depend on how many of the first
    // three frames already hurt the body.
    const float inside = body.Health();
    EXPECT_LT(inside, 100);
    frames(5);
    EXPECT_FLOAT_EQ(body.Health(), inside - 5);  // 1 per physics step while inside

    EXPECT_FLOAT_EQ(target.Health(), 40);  // the ray's one enter, one shot
    SceneObject* marker = world.find("Hit Marker");
    ASSERT_NE(marker, nullptr);  // shown once the ray hits
    expectNear(marker->transform().position(), {20, 1, 9.5f});
    expectNear(marker->transform().forward(), {0, 0, -1});

    world.find("Body")->transform().setPosition({0, 30, 0});  // out of the zone
    // Gives the physics server time to move the body and the zone time to notice; from then on the
    // health must stand still.
    frames(2);
    const float outside = body.Health();
    frames(5);
    EXPECT_FLOAT_EQ(body.Health(), outside);
    // Five frames inside cost 5, and the two frames around the move may cost at most one each,
    // hence 7.
    EXPECT_GE(outside, inside - 7);
}

}  // namespace
