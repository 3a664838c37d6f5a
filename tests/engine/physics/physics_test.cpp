// Colliders, bodies, casts, triggers, contacts and joints through the physics server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/physics_internals.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

// Fifty steps make one second; the expected distances and speeds below are worked out from that.
constexpr float kStep = 0.02f;

// Writes every trigger and contact call it gets as "<kind> <other object>".
class Journal : public Component {
public:
    // Trigger and contact calls share this list in the order they arrive, so its size also shows
    // calls a test did not expect.
    std::vector<std::string> lines;
    // Taken from the first contact of the last call that had any; a call without contacts, such as
    // an exit, leaves them as they were.
    Vector3 lastNormal, lastPoint;
    // -1 means no contact call has come yet, which a test can tell from the 0 an exit leaves.
    int lastContactCount = -1;
    std::string lastThis;
    // Compares whole lines and adds the results as 0 or 1, so "trigger enter a" does not count a
    // line about an object whose name merely begins with a.
    int count(const std::string& line) const {
        int n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }

protected:
    void onTriggerEnter(Collider& c) override { lines.push_back("trigger enter " + c.name()); }
    void onTriggerStay(Collider& c) override { lines.push_back("trigger stay " + c.name()); }
    void onTriggerExit(Collider& c) override { lines.push_back("trigger exit " + c.name()); }
    void onContactEnter(const Collision& k) override { record("contact enter", k); }
    void onContactStay(const Collision& k) override { record("contact stay", k); }
    void onContactExit(const Collision& k) override { record("contact exit", k); }

private:
    void record(const std::string& kind, const Collision& k) {
        lines.push_back(kind + " " + k.collider->name());
        lastContactCount = k.contactCount();
        lastThis = k.thisCollider->name();
        if (k.contactCount() > 0)
            lastNormal = k.contacts[0].normal, lastPoint = k.contacts[0].point;
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    World world;

    // Makes a static collider, as it has no Rigidbody. The position is the box's centre and the
    // size its full extent: z = 3 with size 1 puts the near face at 2.5.
    SceneObject& box(const std::string& name, Vector3 pos, Vector3 size, int layer = 0) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        o.setLayer(layer);
        o.add<BoxCollider>().size = size;
        return o;
    }
    // Makes a dynamic body, which falls unless the test turns gravity off or makes it kinematic.
    // At rest on a ground whose top is y = 0, its centre is at its radius.
    SceneObject& ball(const std::string& name, Vector3 pos, float radius = 0.5f) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        o.add<SphereCollider>().radius = radius;
        o.add<Rigidbody>();
        return o;
    }
    void steps(int n) { world.stepFrames(n, kStep); }
};

// ---- Casts -----------------------------------------------------------------------------

TEST_F(PhysicsTest, RayCastsFindTheClosestOrEveryHitInOrder) {
    // Made out of order, so that a sorted result must come from the distances and not from the
    // order of creation.
    box("far", {0, 0, 9}, {1, 1, 1});
    box("near", {0, 0, 3}, {1, 1, 1});
    box("middle", {0, 0, 6}, {1, 1, 1});
    // No step runs in this test, so the new boxes are handed to the server here, ahead of the
    // casts.
    physics().syncTransforms();

    CastHit hit;
    ASSERT_TRUE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    EXPECT_EQ(hit.collider->name(), "near");
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 2.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(hit.transform(), &hit.collider->transform());

    std::vector<CastHit> hits;
    // The faces lie at 2.5, 5.5 and 8.5 along the ray, half a unit before the centres.
    ASSERT_EQ(physics().castRayAll(Ray({0, 0, 0}, {0, 0, 1}), hits, 100), 3);
    EXPECT_EQ(hits[0].collider->name(), "near");
    EXPECT_EQ(hits[1].collider->name(), "middle");
    EXPECT_EQ(hits[2].collider->name(), "far");
    EXPECT_NEAR(hits[2].distance, 8.5f, 1e-3f);

    // Too short, zero length, and zero direction reach nothing.
    EXPECT_FALSE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 2.0f));
    // The record still held "near" from the first cast; a miss empties it, so callers do not read
    // an old hit.
    EXPECT_FALSE(hit);
    EXPECT_FALSE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 0.0f));
    EXPECT_FALSE(physics().castRay(Ray{{0, 0, 0}, {0, 0, 0}}, hit, 10.0f));
    // Length 5 takes in the face at 2.5 and falls short of the next one at 5.5.
    EXPECT_EQ(physics().castRayAll(Ray({0, 0, 0}, {0, 0, 1}), hits, 5), 1);
}

// Three boxes stand in a row, one on the ignored layer, one a trigger, one on layer 8. The name of
// the first hit tells which of them the mask and the trigger option let through.
TEST_F(PhysicsTest, MasksLayerTwoAndTheTriggerOption) {
    box("ignored", {0, 0, 2}, {1, 1, 1}, kIgnoreRaycastLayer);
    box("trigger", {0, 0, 4}, {1, 1, 1}).get<BoxCollider>()->isTrigger = true;
    box("wall", {0, 0, 6}, {1, 1, 1}, 8);
    physics().syncTransforms();
    Ray ray({0, 0, 0}, {0, 0, 1});
    CastHit hit;

    struct Case {
        LayerMask mask;
        TriggerHits triggers;
        bool globalHitsTriggers;
        const char* expected;  // "" for no hit
    };
    // The global switch decides only under UseGlobal: the third and fourth rows set it against the
    // explicit option, and the option wins.
    const Case cases[] = {
        {kDefaultCastLayers, TriggerHits::UseGlobal, true, "trigger"},
        {kDefaultCastLayers, TriggerHits::UseGlobal, false, "wall"},
        {kDefaultCastLayers, TriggerHits::Ignore, true, "wall"},
        {kDefaultCastLayers, TriggerHits::Hit, false, "trigger"},
        {LayerMask::everything(), TriggerHits::UseGlobal, true, "ignored"},
        {LayerMask::only(8), TriggerHits::Hit, true, "wall"},
        {LayerMask::only(5), TriggerHits::Hit, true, ""},
    };
    for (const Case& c : cases) {
        // Set anew for each case, since the setting stays on the server from one cast to the next.
        physics().setCastsHitTriggers(c.globalHitsTriggers);
        bool got = physics().castRay(ray, hit, 100, c.mask, c.triggers);
        EXPECT_EQ(got ? hit.collider->name() : "", c.expected)
            << "mask " << c.mask.bits << " option " << int(c.triggers);
    }
    std::vector<CastHit> hits;
    physics().setCastsHitTriggers(true);
    EXPECT_EQ(physics().castRayAll(ray, hits, 100), 2);  // layer 2 left out by default
    // With all layers and no triggers, the two hits are the box on the ignored layer and the wall.
    EXPECT_EQ(physics().castRayAll(ray, hits, 100, LayerMask::everything(), TriggerHits::Ignore),
              2);
}

TEST_F(PhysicsTest, SphereCastsReportDistanceAndStartingOverlaps) {
    box("wall", {0, 0, 5.5f}, {4, 4, 1});
    box("around", {0, 0, 0}, {0.2f, 0.2f, 0.2f});
    physics().syncTransforms();
    CastHit hit;
    // Sphere of 0.5 from z = 2 reaches the face at z = 5 after 2.5.
    ASSERT_TRUE(physics().castSphere(Ray({0, 0, 2}, {0, 0, 1}), 0.5f, hit, 100));
    EXPECT_EQ(hit.collider->name(), "wall");
    EXPECT_NEAR(hit.distance, 2.5f, 0.02f);
    EXPECT_NEAR(hit.point.z, 5.0f, 0.02f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-2f);

    // A ray this thin would pass beside the wall's edge; the sphere does not.
    EXPECT_FALSE(physics().castRay(Ray({2.3f, 0, 2}, {0, 0, 1}), hit, 100));
    // The wall ends at x = 2. The ray runs at 2.3, but a sphere of 0.5 reaches in to x = 1.8.
    EXPECT_TRUE(physics().castSphere(Ray({2.3f, 0, 2}, {0, 0, 1}), 0.5f, hit, 100));

    std::vector<CastHit> hits;
    ASSERT_EQ(physics().castSphereAll(Ray({0, 0, 0}, {0, 0, 1}), 0.5f, hits, 100), 2);
    EXPECT_EQ(hits[0].collider->name(), "around");
    // The sphere starts around this box, so there is no travel to measure: the distance is exactly
    // 0 and the normal points against the cast.
    EXPECT_EQ(hits[0].distance, 0.0f);
    EXPECT_NEAR(hits[0].normal.z, -1.0f, 1e-5f);
    EXPECT_EQ(hits[1].collider->name(), "wall");
    // The wall's face is at z = 5 and the sphere's front is 0.5 ahead of its centre, which leaves
    // 4.5 to travel.
    EXPECT_NEAR(hits[1].distance, 4.5f, 0.02f);
    // A sphere of radius 0 finds nothing at all; it does not fall back to a ray, which would hit
    // along this line.
    EXPECT_EQ(physics().castSphereAll(Ray({0, 0, 0}, {0, 0, 1}), 0.0f, hits, 100), 0);
}

TEST_F(PhysicsTest, LineCastsOverlapsAndPerColliderQueries) {
    SceneObject& b = box("box", {0, 0, 5}, {2, 2, 2});
    box("other", {10, 0, 0}, {1, 1, 1});
    physics().syncTransforms();
    CastHit hit;
    // The box's near face is at z = 4, so this line ends 0.1 before it; the next one goes through
    // and measures 4.
    EXPECT_FALSE(physics().castLine({0, 0, 0}, {0, 0, 3.9f}, hit));
    ASSERT_TRUE(physics().castLine({0, 0, 0}, {0, 0, 8}, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);

    std::vector<Collider*> found;
    // From z = 3.5 a radius of 0.6 reaches 4.1, past the face at 4; the 0.4 below reaches just
    // 3.9.
    EXPECT_EQ(physics().overlapSphere({0, 0, 3.5f}, 0.6f, found), 1);
    EXPECT_EQ(found[0]->name(), "box");
    EXPECT_EQ(physics().overlapSphere({0, 0, 3.5f}, 0.4f, found), 0);

    Collider& c = *b.get<Collider>();
    // Only this collider counts: the ray from beyond "other" still hits it.
    ASSERT_TRUE(c.castRay(Ray({0, 0, 20}, {0, 0, -1}), hit, 100));
    EXPECT_NEAR(hit.point.z, 6.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, 1.0f, 1e-3f);
    // This ray runs straight through "other", but the question goes to "box" alone, so it is a
    // miss.
    EXPECT_FALSE(c.castRay(Ray({10, 0, -5}, {0, 0, 1}), hit, 100));

    Vector3 p = c.closestPoint({0, 0, 0});
    EXPECT_NEAR(p.z, 4.0f, 1e-3f);
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    Vector3 inside{0.2f, 0.1f, 5.3f};
    // A point inside the collider comes back unchanged, hence the exact comparison; it is not
    // pushed out to the surface.
    EXPECT_EQ(c.closestPoint(inside), inside);
    Bounds bb = c.bounds();
    EXPECT_NEAR(bb.center.z, 5.0f, 1e-3f);
    // Extents are half sizes: a box 2 wide gives 1.
    EXPECT_NEAR(bb.extents.x, 1.0f, 0.05f);
}

TEST_F(PhysicsTest, EditsAndMovesOfStaticCollidersArePickedUp) {
    SceneObject& b = box("box", {0, 0, 5}, {1, 1, 1});
    physics().syncTransforms();
    CastHit hit;
    ASSERT_TRUE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    b.get<BoxCollider>()->size = {1, 1, 3};  // front face now at 3.5
    b.transform().setPosition({0, 0, 6});    // and then at 4.5
    // One sync takes in both the new size and the move: the centre at 6 less half of 3 gives 4.5.
    physics().syncTransforms();
    ASSERT_TRUE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    b.get<BoxCollider>()->setEnabled(false);
    // There is no sync between disabling the collider and this cast: disabling takes effect at
    // once.
    EXPECT_FALSE(physics().castRay(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    EXPECT_EQ(physics().colliderCount(), 0);
}

// ---- Bodies ----------------------------------------------------------------------------

TEST_F(PhysicsTest, DynamicBodiesFallAndRestOnTheGround) {
    box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& b = ball("ball", {0, 10, 0});
    steps(50);  // one second
    float fallen = 10.0f - b.transform().position().y;
    // The exact fall in one second is 4.905. A fall added up step by step differs a little from
    // that, which the tolerance allows for.
    EXPECT_NEAR(fallen, 0.5f * 9.81f * 1.0f, 0.3f);
    EXPECT_LT(b.get<Rigidbody>()->velocity().y, -9.0f);
    steps(150);
    EXPECT_NEAR(b.transform().position().y, 0.5f, 0.05f);

    // Gravity off: it keeps the velocity it is given.
    Rigidbody& rb = *b.get<Rigidbody>();
    // Moving the transform of a dynamic body carries the body along: it goes on from here at y =
    // 5, not from where it lay.
    b.transform().setPosition({0, 5, 0});
    rb.useGravity = false;
    rb.setVelocity({1, 0, 0});
    steps(50);
    EXPECT_NEAR(b.transform().position().x, 1.0f, 0.05f);
    EXPECT_NEAR(b.transform().position().y, 5.0f, 1e-3f);
}

// Checks both directions: the transform drives the body while it is kinematic, and a velocity
// given meanwhile acts once it is dynamic.
TEST_F(PhysicsTest, KinematicBodiesFollowTheirTransformAndKeepAVelocityForLater) {
    SceneObject& b = ball("ball", {0, 5, 0});
    Rigidbody& rb = *b.get<Rigidbody>();
    rb.isKinematic = true;
    steps(10);
    EXPECT_NEAR(b.transform().position().y, 5.0f, 1e-5f);  // no gravity on it
    b.transform().setPosition({3, 5, 0});
    steps(1);
    // Asks the body and not the transform, which would read 3 even if the move had never reached
    // the simulation.
    EXPECT_NEAR(rb.position().x, 3.0f, 1e-5f);

    // A velocity set while kinematic starts the body once it is released.
    rb.setVelocity({0, 0, 4});
    rb.isKinematic = false;
    rb.useGravity = false;
    steps(25);
    // 25 steps are half a second; at 4 units a second that makes 2.
    EXPECT_NEAR(b.transform().position().z, 2.0f, 0.1f);
}

// An arrow stuck in the air is released: its body turns dynamic and its trigger solid
// in the same frame, and it lands instead of falling through.
// A kinematic body goes to the simulation when its transform moves or turns, also when
// it turns back to a rotation it had before, and after a spell as a dynamic body.
TEST_F(PhysicsTest, KinematicTurnsReachTheSimulation) {
    SceneObject& b = ball("ball", {0, 5, 0});
    Rigidbody& rb = *b.get<Rigidbody>();
    rb.isKinematic = true;
    steps(2);
    // Read from the body, so that the test sees what the simulation holds and not what was just
    // written to the transform.
    auto yaw = [&] { return rb.rotation().euler().y; };
    const Quaternion start = b.transform().rotation();
    b.transform().setRotation(Quaternion::fromEuler({0, 90, 0}));
    steps(1);
    EXPECT_NEAR(yaw(), 90.0f, 0.1f);
    b.transform().setRotation(start);
    steps(1);
    EXPECT_NEAR(yaw(), 0.0f, 0.1f);

    rb.isKinematic = false;
    rb.useGravity = false;
    rb.setAngularVelocity({0, 90, 0});  // turns a quarter in a second
    steps(50);
    rb.isKinematic = true;
    // This is the rotation last sent before the dynamic spell, while the body has since turned by
    // a quarter. Comparing with the last value sent alone would find no change and leave the body
    // turned.
    b.transform().setRotation(start);
    steps(1);
    EXPECT_NEAR(yaw(), 0.0f, 0.1f);
}

// A body moved to a layer that does not meet the ground's falls through it.
TEST_F(PhysicsTest, ABodysNewLayerTakesEffect) {
    box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& b = ball("ball", {0, 0.5f, 0});
    // Turned off before the ball changes layer. The ball is still on layer 0, so the first 20
    // steps must show it resting.
    physics().setLayersCollide(0, 7, false);
    steps(20);
    EXPECT_NEAR(b.transform().position().y, 0.5f, 0.05f);
    b.setLayer(7);
    steps(20);
    // 20 steps are 0.4 s, a fall of nearly 0.8 from y = 0.5, enough to bring the centre below the
    // ground's top.
    EXPECT_LT(b.transform().position().y, 0.0f);
}

// Releases the body, makes its trigger solid and resizes it with no step in between, so the next
// step has to take in all three edits together.
TEST_F(PhysicsTest, AReleasedBodyTakesTheEditsOfItsColliders) {
    box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& arrow = world.createObject("arrow");
    arrow.transform().setPosition({0, 2, 0});
    auto& shaft = arrow.add<BoxCollider>();
    shaft.isTrigger = true;
    auto& rb = arrow.add<Rigidbody>();
    rb.isKinematic = true;
    steps(5);
    rb.isKinematic = false;
    shaft.isTrigger = false;
    shaft.size = {0.2f, 0.2f, 1};
    steps(100);
    // Half the new height of 0.2. Still a trigger it would have fallen through, and with another
    // height it would rest elsewhere.
    EXPECT_NEAR(arrow.transform().position().y, 0.1f, 0.05f);
}

TEST_F(PhysicsTest, ForcesImpulsesAndLocks) {
    SceneObject& b = ball("ball", {0, 0, 0});
    Rigidbody& rb = *b.get<Rigidbody>();
    rb.useGravity = false;
    rb.mass = 2;
    steps(1);
    rb.addForce({0, 0, 2}, ForceKind::Impulse);  // 2 Ns on 2 kg: 1 m/s
    steps(1);
    EXPECT_NEAR(rb.velocity().z, 1.0f, 1e-3f);
    // A velocity change leaves mass out: 1 adds 1 m/s to this body of 2 kg, where the impulse
    // above needed 2.
    rb.addForce({0, 0, 1}, ForceKind::VelocityChange);
    steps(1);
    EXPECT_NEAR(rb.velocity().z, 2.0f, 1e-3f);
    rb.constraints = kLockPositionZ;
    // With z locked, this push must leave no speed along z, although it is made after the lock was
    // set and before the next step.
    rb.addForce({0, 0, 5}, ForceKind::VelocityChange);
    rb.setVelocity({0, 0, 0});
    steps(5);
    EXPECT_NEAR(rb.velocity().z, 0.0f, 1e-4f);

    rb.sleep();
    EXPECT_TRUE(rb.sleeping());
    rb.wakeUp();
    EXPECT_FALSE(rb.sleeping());

    // An explosion pushes away from its centre, weaker with distance, nothing past radius.
    SceneObject& near = ball("near", {2, 0, 10});
    SceneObject& far = ball("far", {-20, 0, 10});
    for (SceneObject* o : {&near, &far}) o->get<Rigidbody>()->useGravity = false;
    steps(1);
    for (SceneObject* o : {&near, &far})
        o->get<Rigidbody>()->addBlastForce(10, {0, 0, 10}, 5, 0, ForceKind::VelocityChange);
    steps(1);
    // The push fades in a straight line to nothing at the radius: at 2 of 5 units, 10 x (1 - 0.4)
    // = 6. The far ball is 20 away and gets exactly none.
    EXPECT_NEAR(near.get<Rigidbody>()->velocity().x, 10 * (1 - 2.0f / 5), 1e-3f);
    EXPECT_EQ(far.get<Rigidbody>()->velocity(), Vector3{});
}

TEST_F(PhysicsTest, AConstantForceCanHoldABodyAgainstGravity) {
    SceneObject& b = ball("balloon", {0, 3, 0});
    b.get<Rigidbody>()->mass = 2;
    b.add<ConstantForce>().force = {0, 2 * 9.81f, 0};
    steps(1);  // its physics steps begin after its first frame
    // Gravity acts in the step before the force begins, so the ball may already be moving; the
    // test compares with this speed and not with 0.
    float vy = b.get<Rigidbody>()->velocity().y;
    steps(50);
    EXPECT_NEAR(b.get<Rigidbody>()->velocity().y, vy, 1e-3f);  // no longer accelerates
    b.get<ConstantForce>()->relativeForce = {1, 0, 0};         // 0.5 m/s² along its own x
    steps(50);
    // 1 N on 2 kg is 0.5 m/s², and half of that over one second squared gives 0.25.
    EXPECT_NEAR(b.transform().position().x, 0.25f, 0.03f);
}

// ---- Triggers --------------------------------------------------------------------------

TEST_F(PhysicsTest, TriggerEnterStayExitReachBothSides) {
    SceneObject& zone = box("zone", {0, 0, 0}, {2, 2, 2});
    zone.get<BoxCollider>()->isTrigger = true;
    auto& zoneLog = zone.add<Journal>();
    SceneObject& mover = ball("mover", {0, 0, -5});
    mover.get<Rigidbody>()->isKinematic = true;
    auto& moverLog = mover.add<Journal>();
    steps(2);
    EXPECT_TRUE(zoneLog.lines.empty());

    mover.transform().setPosition({0, 0, 0});
    // Three steps inside give one enter and then two stays: the step that reports the enter sends
    // no stay as well.
    steps(3);
    EXPECT_EQ(zoneLog.count("trigger enter mover"), 1);
    EXPECT_EQ(zoneLog.count("trigger stay mover"), 2);
    EXPECT_EQ(moverLog.count("trigger enter zone"), 1);

    mover.transform().setPosition({0, 0, 5});
    steps(2);
    EXPECT_EQ(zoneLog.count("trigger exit mover"), 1);
    EXPECT_EQ(moverLog.count("trigger exit zone"), 1);
    EXPECT_EQ(zoneLog.count("trigger stay mover"), 2);
    // One enter, two stays and one exit. The total also rules out contact calls, as a trigger
    // makes none.
    EXPECT_EQ(zoneLog.lines.size(), 4u);
}

// Both balls are kinematic so that they stay in the zone, and it is the disabling or the
// destruction that ends the overlap.
TEST_F(PhysicsTest, AColliderDisabledOrDestroyedInsideATriggerGetsItsExit) {
    SceneObject& zone = box("zone", {0, 0, 0}, {4, 4, 4});
    zone.get<BoxCollider>()->isTrigger = true;
    auto& log = zone.add<Journal>();
    SceneObject& a = ball("a", {0, 0, 0});
    SceneObject& b = ball("b", {1, 0, 0});
    for (SceneObject* o : {&a, &b}) o->get<Rigidbody>()->isKinematic = true;
    steps(2);
    ASSERT_EQ(log.count("trigger enter a"), 1);
    ASSERT_EQ(log.count("trigger enter b"), 1);

    a.get<SphereCollider>()->setEnabled(false);
    EXPECT_EQ(log.count("trigger exit a"), 0);  // found at the next step
    steps(1);
    EXPECT_EQ(log.count("trigger exit a"), 1);

    world.destroy(b);
    steps(1);
    EXPECT_EQ(log.count("trigger exit b"), 1);
    // More steps after the exits, to see that an exit is sent once and not again for a collider
    // that is gone.
    steps(3);
    EXPECT_EQ(log.count("trigger exit a"), 1);
    EXPECT_EQ(log.count("trigger exit b"), 1);

    a.get<SphereCollider>()->setEnabled(true);
    steps(1);
    // Enabled again in the same place, it counts as a new arrival and gets a second enter.
    EXPECT_EQ(log.count("trigger enter a"), 2);
}

// Notes every call it gets after its own end.
class EndWatch : public Component {
public:
    // Both results live in the test, behind pointers, because they are read after this component
    // has been destroyed.
    bool* ended;
    int* lateCalls;
    // Either end sets the flag, onDestroy() or the destructor, whichever comes first; an exit adds
    // the flag's value, so one that comes before the end adds 0.
    ~EndWatch() override { *ended = true; }

protected:
    void onDestroy() override { *ended = true; }
    void onTriggerExit(Collider&) override { *lateCalls += *ended; }
    void onContactExit(const Collision&) override { *lateCalls += *ended; }
};

// Covers three deaths: a plain destroy, one with the collider on a child, and an immediate one
// between frames. The zone must hear three exits and none of the dying may hear one too late.
TEST_F(PhysicsTest, ADyingObjectHearsItsExitsBeforeItsComponentsEnd) {
    SceneObject& zone = box("zone", {0, 0, 0}, {4, 4, 4});
    zone.get<BoxCollider>()->isTrigger = true;
    box("ground", {0, -2.5f, 0}, {20, 1, 20});
    auto& zoneLog = zone.add<Journal>();
    bool ended[3] = {false, false, false};
    int late[3] = {0, 0, 0};
    SceneObject* dying[3];
    for (int i = 0; i < 3; ++i) {
        SceneObject& o = world.createObject("dying");
        // At y = -1.5 a sphere of 0.5 touches the ground's top at -2 and lies inside the zone, so
        // both trigger and contact exits fall due.
        o.transform().setPosition({-1.0f + i, -1.5f, 0});
        // Listed before its collider: its end comes first.
        auto& w = o.add<EndWatch>();
        w.ended = &ended[i], w.lateCalls = &late[i];
        // The last one's collider sits on a child below its body.
        SceneObject& holder = i == 2 ? world.createObject("dying", &o.transform()) : o;
        holder.add<SphereCollider>().radius = 0.5f;
        o.add<Rigidbody>();
        dying[i] = &o;
    }
    steps(5);
    ASSERT_EQ(zoneLog.count("trigger enter dying"), 3);
    world.destroy(*dying[0]);
    world.destroy(*dying[2]);
    steps(1);
    physics().setManualStepping(true);
    world.destroyNow(*dying[1]);  // between frames: freed at once
    // No step follows the last destroyNow(), so its exit must have been sent from within that
    // call.
    EXPECT_EQ(zoneLog.count("trigger exit dying"), 3);
    EXPECT_EQ(late[0] + late[1] + late[2], 0);
}

// The root has a body and no collider of its own; what it hears comes through the sphere on its
// child.
TEST_F(PhysicsTest, BodiesHearTheirChildCollidersInTriggersAndReparentingKeepsOverlaps) {
    SceneObject& zone = box("zone", {0, 0, 0}, {4, 4, 4});
    zone.get<BoxCollider>()->isTrigger = true;
    SceneObject& root = world.createObject("root");
    root.transform().setPosition({0, 0, -10});
    root.add<Rigidbody>().isKinematic = true;
    auto& rootLog = root.add<Journal>();
    SceneObject& hand = world.createObject("hand", &root.transform());
    hand.add<SphereCollider>().radius = 0.3f;
    steps(1);
    root.transform().setPosition({0, 0, 0});
    steps(2);
    EXPECT_EQ(rootLog.count("trigger enter zone"), 1);

    SceneObject& holder = world.createObject("holder");
    root.transform().setParent(&holder.transform());
    steps(2);
    // The new parent changes the hierarchy but not the overlap, so neither an exit nor a second
    // enter may come.
    EXPECT_EQ(rootLog.count("trigger exit zone"), 0);
    EXPECT_EQ(rootLog.count("trigger enter zone"), 1);

    hand.get<SphereCollider>()->setEnabled(false);
    steps(1);
    EXPECT_EQ(rootLog.count("trigger exit zone"), 1);
}

TEST_F(PhysicsTest, StaticTriggersIgnoreStaticColliders) {
    SceneObject& zone = box("zone", {0, 0, 0}, {4, 4, 4});
    zone.get<BoxCollider>()->isTrigger = true;
    auto& log = zone.add<Journal>();
    box("wall", {0, 0, 0}, {1, 1, 1});
    steps(3);
    // The wall stands in the middle of the zone, but neither has a body, so the pair makes no
    // calls.
    EXPECT_TRUE(log.lines.empty());
}

// ---- Contacts --------------------------------------------------------------------------

TEST_F(PhysicsTest, ContactsCarryPointsAndNormalsForEachSide) {
    SceneObject& ground = box("ground", {0, -0.5f, 0}, {20, 1, 20});
    auto& groundLog = ground.add<Journal>();
    SceneObject& b = ball("ball", {0, 2, 0});
    auto& ballLog = b.add<Journal>();
    // The ball falls 1.5 units in a little over half a second; 60 steps are 1.2 s, which leaves
    // time for stays as well.
    steps(60);
    ASSERT_EQ(ballLog.count("contact enter ground"), 1);
    EXPECT_GT(ballLog.count("contact stay ground"), 0);
    EXPECT_GT(ballLog.lastContactCount, 0);
    // The normal points towards the object that hears the call, so the two sides get opposite
    // ones.
    EXPECT_NEAR(ballLog.lastNormal.y, 1.0f, 1e-3f);  // from the ground towards the ball
    EXPECT_NEAR(groundLog.lastNormal.y, -1.0f, 1e-3f);
    EXPECT_NEAR(ballLog.lastPoint.y, 0.0f, 0.05f);
    EXPECT_NEAR(ballLog.lastPoint.x, 0.0f, 0.05f);
    EXPECT_EQ(groundLog.count("contact enter ball"), 1);

    b.transform().setPosition({0, 5, 0});
    steps(1);
    EXPECT_EQ(ballLog.count("contact exit ground"), 1);
    // An exit brings no points, so code that handles one must not read the first contact.
    EXPECT_EQ(ballLog.lastContactCount, 0);
}

// A call a component leaves alone stops reaching it after the first one; a call nobody
// on either side listens to is not made at all.
TEST_F(PhysicsTest, CallsGoOnlyToComponentsThatListen) {
    // Overrides nothing, so five of them on the ball would show in the call counter if stays were
    // still sent to them.
    struct Silent : Component {};
    struct EntersOnly : Component {
        int enters = 0;
        void onContactEnter(const Collision&) override { ++enters; }
    };
    SceneObject& ground = box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& b = ball("ball", {0, 0.5f, 0});
    for (int i = 0; i < 5; ++i) b.add<Silent>();
    auto& enters = b.add<EntersOnly>();
    // Lets the first calls pass: a component that leaves a call alone still receives it once
    // before it is dropped.
    steps(10);
    // A reference, so it follows the server's counter as that grows; the line after it takes a
    // copy to compare with.
    const std::int64_t& made = physics().impl().callsMade;
    std::int64_t resting = made;
    steps(50);
    EXPECT_EQ(made, resting);  // only stays while it rests, and nobody hears them
    EXPECT_TRUE(physics().impl().eventContacts.empty());  // nor were its points copied
    EXPECT_EQ(enters.enters, 1);

    auto& late = ground.add<Journal>();  // a listener appears on the other side
    steps(5);
    EXPECT_EQ(late.count("contact stay ball"), 5);
    // Five stays for the one listener make five calls; the ball's components, which ignore stays,
    // cost none.
    EXPECT_EQ(made, resting + 5);
}

TEST_F(PhysicsTest, ADestroyedColliderEndsItsContacts) {
    SceneObject& ground = box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& b = ball("ball", {0, 0.6f, 0});
    auto& ballLog = b.add<Journal>();
    steps(30);
    ASSERT_EQ(ballLog.count("contact enter ground"), 1);
    world.destroy(ground);
    steps(2);
    // The exit still carries the ground's name, although the ground was destroyed before it was
    // sent.
    EXPECT_EQ(ballLog.count("contact exit ground"), 1);
}

// Runs a test's action from its trigger or contact enter, once.
class OnEnter : public Component {
public:
    std::function<void(Collider&)> action;
    int calls = 0;

protected:
    void onTriggerEnter(Collider& c) override { run(c); }
    void onContactEnter(const Collision& k) override { run(*k.collider); }

private:
    void run(Collider& c) {
        ++calls;
        // The action is moved out and cleared before it runs. It may destroy this component, so
        // nothing here touches a member afterwards, and a second enter finds no action to run.
        if (auto a = std::exchange(action, nullptr)) a(c);
    }
};

// Runs each action from a trigger enter and from a contact enter, in whole frames and in steps
// made by hand, then checks the calls of what is left.
TEST_F(PhysicsTest, CallbacksMayDestroyDisableReparentOrAddColliders) {
    // Each case: what the zone's trigger enter (or the crate's contact enter) does to
    // the world; the step must survive it and the survivors keep getting their calls.
    struct Case {
        const char* name;
        std::function<void(World&, Collider& other, SceneObject& self)> act;
    };
    const Case cases[] = {
        {"destroy the other", [](World& w, Collider& o, SceneObject&) { w.destroy(o.object()); }},
        {"destroy the other now",
         [](World& w, Collider& o, SceneObject&) { w.destroyNow(o.object()); }},
        {"destroy itself now", [](World& w, Collider&, SceneObject& s) { w.destroyNow(s); }},
        {"disable the other", [](World&, Collider& o, SceneObject&) { o.setEnabled(false); }},
        {"disable itself",
         [](World&, Collider&, SceneObject& s) { s.get<Collider>()->setEnabled(false); }},
        {"add colliders",
         [](World& w, Collider& o, SceneObject& s) {
             s.add<SphereCollider>().radius = 0.3f;
             o.object().add<BoxCollider>();
             // The extra spheres sit 100 units away and more, so they add records without touching
             // the others.
             for (int i = 0; i < 64; ++i)  // grows the server's records
                 w.createObject("extra").add<SphereCollider>().center = {100.0f + i, 0, 0};
         }},
        {"re-parent the other under a body",
         [](World& w, Collider& o, SceneObject&) {
             SceneObject& holder = w.createObject("holder");
             holder.transform().setPosition({0, 5, 0});
             holder.add<Rigidbody>().isKinematic = true;
             o.transform().setParent(&holder.transform());
         }},
        {"destroy the other's body",
         [](World& w, Collider& o, SceneObject&) {
             // Destroys the Rigidbody component alone; object and collider stay, and the ball
             // becomes a static collider.
             if (Rigidbody* rb = o.attachedBody()) w.destroy(*rb);
         }},
    };
    for (bool manual : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (manual ? ", stepped by hand" : ""));
            World w;
            physics().setManualStepping(manual);
            auto stepOnce = [&] {
                if (manual)
                    physics().step(kStep);  // between frames: no frame defers the frees
                else
                    w.step(kStep);
            };
            SceneObject& ground = w.createObject("ground");
            ground.transform().setPosition({0, -0.5f, 0});
            ground.add<BoxCollider>().size = {20, 1, 20};
            SceneObject& zone = w.createObject("zone");
            zone.add<BoxCollider>().size = {4, 4, 4};
            zone.get<BoxCollider>()->isTrigger = true;
            // Some actions destroy the zone. The checks below ask this reference first and use the
            // plain one only while it still gives an object.
            Ref<SceneObject> zoneRef(&zone);
            auto& zoneCall = zone.add<OnEnter>();
            // The action is copied into the lambda, which then depends on the world and the zone
            // but not on the table entry.
            zoneCall.action = [&, act = c.act](Collider& o) { act(w, o, zone); };
            std::vector<Ref<SceneObject>> balls;
            for (int i = 0; i < 3; ++i) {
                SceneObject& b = w.createObject("ball");
                b.transform().setPosition({-1.0f + i, 0.6f, 0});
                b.add<SphereCollider>().radius = 0.5f;
                b.add<Rigidbody>();
                b.add<Journal>();
                balls.emplace_back(&b);
            }
            // A crate that lands on the ground and does the same from its contact enter.
            SceneObject& crate = w.createObject("crate");
            crate.transform().setPosition({6, 0.6f, 0});
            crate.add<BoxCollider>();
            crate.add<Rigidbody>();
            auto& crateCall = crate.add<OnEnter>();
            // Counted outside the component, because in one case the crate destroys itself along
            // with its OnEnter.
            int crateActs = 0;
            crateCall.action = [&, act = c.act](Collider& o) { ++crateActs, act(w, o, crate); };
            for (int i = 0; i < 20; ++i) stepOnce();
            // Whole frames follow in both modes. With manual stepping on they advance no physics
            // by themselves.
            w.stepFrames(5, kStep);
            EXPECT_EQ(crateActs, 1);
            // The collider is looked at only if the zone still exists; && stops before a destroyed
            // object is used.
            bool zoneOn = zoneRef.get() && zone.get<Collider>()->enabled();
            if (zoneRef.get()) {
                // An emptied action is the proof that the zone's enter came; without it a case
                // could pass because nothing happened.
                EXPECT_EQ(zoneCall.action, nullptr);
            }
            for (auto& b : balls) {
                SceneObject* o = b.get();
                // Leaves out balls that the action destroyed or that have no collider; the rest
                // must go on getting their stays.
                if (!o || !o->isRunning() || !o->get<Collider>()) continue;
                // A static collider and a static trigger never meet.
                if (zoneOn && o->get<Collider>()->enabled() && o->get<Rigidbody>()) {
                    EXPECT_GT(o->get<Journal>()->count("trigger stay zone"), 0);
                }
            }
            w.unloadScene();
            EXPECT_EQ(physics().colliderCount(), 0);
            // One more step over the emptied world, to see that the server keeps nothing of the
            // colliders it had.
            stepOnce();
        }
    }
}

TEST_F(PhysicsTest, ABodyGetsTheContactsOfItsChildColliders) {
    box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& root = world.createObject("root");
    root.transform().setPosition({0, 3, 0});
    root.add<Rigidbody>();
    auto& rootLog = root.add<Journal>();
    SceneObject& foot = world.createObject("foot", &root.transform());
    foot.transform().setLocalPosition({0, -1, 0});
    foot.add<SphereCollider>().radius = 0.25f;
    auto& footLog = foot.add<Journal>();
    steps(80);
    EXPECT_EQ(rootLog.count("contact enter ground"), 1);
    // The root hears the contact, but the collider named as its own is the child's, so a listener
    // can tell which part was touched.
    EXPECT_EQ(rootLog.lastThis, "foot");
    EXPECT_EQ(footLog.count("contact enter ground"), 1);
    // The child collider holds the body up: the root rests a metre above the foot.
    EXPECT_NEAR(root.transform().position().y, 1.25f, 0.05f);
    EXPECT_EQ(foot.get<Collider>()->attachedBody(), root.get<Rigidbody>());
}

// Two ways of passing through: ball a by an ignored pair, ball b by layers 8 and 9. Ball a stays
// on layer 0, which still meets the ground's layer, so just the pair lets it fall.
TEST_F(PhysicsTest, IgnoredPairsAndLayersPassThrough) {
    SceneObject& ground = box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& a = ball("a", {0, 2, 0});
    SceneObject& b = ball("b", {3, 2, 0});
    b.setLayer(9);
    ground.setLayer(8);
    steps(1);
    physics().ignoreCollision(*a.get<Collider>(), *ground.get<Collider>());
    // Asked with the two swapped: an ignored pair has no order, and neither has a pair of layers
    // below.
    EXPECT_TRUE(physics().collisionIgnored(*ground.get<Collider>(), *a.get<Collider>()));
    physics().setLayersCollide(8, 9, false);
    EXPECT_FALSE(physics().layersCollide(9, 8));
    steps(60);
    EXPECT_LT(a.transform().position().y, -1.0f);
    EXPECT_LT(b.transform().position().y, -1.0f);

    physics().ignoreCollision(*a.get<Collider>(), *ground.get<Collider>(), false);
    a.transform().setPosition({0, 2, 0});
    // The ball has been falling for over a second. Without this reset it would keep that speed and
    // strike the ground from y = 2 much faster than in a plain drop.
    a.get<Rigidbody>()->setVelocity({});
    steps(60);
    EXPECT_NEAR(a.transform().position().y, 0.5f, 0.05f);
}

// ---- Joints and stepping ---------------------------------------------------------------

TEST_F(PhysicsTest, JointsReportTheForceTheyHoldAndBreak) {
    SceneObject& weight = ball("weight", {0, 5, 0});
    weight.get<Rigidbody>()->mass = 3;
    FixedJoint& j = weight.add<FixedJoint>();  // to the world
    steps(20);
    EXPECT_NEAR(weight.transform().position().y, 5.0f, 0.01f);
    // Holding 3 kg still takes 3 x 9.81, about 29.4, directed upwards.
    EXPECT_NEAR(j.currentForce().y, 3 * 9.81f, 0.5f);
    EXPECT_EQ(physics().jointCount(), 1);

    // The limit is set while the joint is in use, so it must reach the simulation without the
    // joint being made anew.
    j.breakForce = 10;  // less than its weight
    steps(2);
    EXPECT_TRUE(j.broken());
    EXPECT_EQ(physics().jointCount(), 0);
    steps(25);
    // 25 steps are half a second, a fall of about 1.2 from y = 5.
    EXPECT_LT(weight.transform().position().y, 4.0f);
}

// The joint is made while neither end can move. It must exist from then on and begin to carry once
// the weight is released.
TEST_F(PhysicsTest, AJointBetweenKinematicBodiesTakesTheLoadOnceOneIsReleased) {
    SceneObject& hook = ball("hook", {0, 5, 0});
    hook.get<Rigidbody>()->isKinematic = true;
    SceneObject& weight = ball("weight", {0, 4, 0});
    Rigidbody& w = *weight.get<Rigidbody>();
    w.isKinematic = true;
    w.mass = 3;
    FixedJoint& j = weight.add<FixedJoint>();
    j.connectedBody = hook.get<Rigidbody>();
    steps(10);
    // Counted while both bodies are kinematic: the joint is there although it has nothing to hold.
    EXPECT_EQ(physics().jointCount(), 1);
    w.isKinematic = false;  // now it hangs on the hook
    steps(10);
    EXPECT_NEAR(weight.transform().position().y, 4.0f, 0.01f);
    EXPECT_NEAR(j.currentForce().y, 3 * 9.81f, 0.5f);
    j.breakForce = 10;
    steps(2);
    EXPECT_TRUE(j.broken());
    steps(25);
    EXPECT_LT(weight.transform().position().y, 3.0f);
}

TEST_F(PhysicsTest, JointReadingsStayLiveWhenMoreJointsAreAdded) {
    SceneObject& weight = ball("weight", {0, 5, 0});
    weight.get<Rigidbody>()->mass = 3;
    FixedJoint& j = weight.add<FixedJoint>();
    steps(10);
    ASSERT_NEAR(j.currentForce().y, 3 * 9.81f, 0.5f);
    // Many more joints, made while the first one acts (the server's records grow).
    for (int i = 0; i < 40; ++i) ball("more", {3.0f + i * 2, 5, 0}).add<FixedJoint>();
    steps(2);
    // Changes the load, so that the next reading has to be a new one: 3 x 20 = 60 where it was
    // 29.4.
    physics().setGravity({0, -20, 0});
    steps(10);
    EXPECT_NEAR(j.currentForce().y, 3 * 20.0f, 1.0f);
    // A check against the old reading of 29.4 would not break the joint; one against the present
    // 60 does.
    j.breakForce = 40;  // between the old weight and the new one
    steps(2);
    EXPECT_TRUE(j.broken());
}

TEST_F(PhysicsTest, HingesTurnAboutTheirAxisWithinTheirLimits) {
    SceneObject& door = world.createObject("door");
    door.transform().setPosition({0, 0, 0});
    door.add<BoxCollider>().size = {0.1f, 2, 1};
    door.add<Rigidbody>().useGravity = false;
    HingeJoint& h = door.add<HingeJoint>();
    h.axis = {0, 1, 0};
    // The edge of the door, as it is 1 deep along z; the door swings about this edge and not about
    // its middle.
    h.anchor = {0, 0, -0.5f};
    h.useLimits = true;
    h.minAngle = -30, h.maxAngle = 30;
    steps(1);
    // Degrees a second: without limits the door would turn half way round in the second that
    // follows, well past 30.
    door.get<Rigidbody>()->setAngularVelocity({0, 180, 0});
    steps(50);
    // The limits are the same on both sides, so the test takes the size of the angle and leaves
    // its sign open.
    EXPECT_NEAR(std::fabs(h.angle()), 30.0f, 3.0f);
    // The hinged edge must not have moved: the door's own point at z = -0.5 has to be in the same
    // place in the world.
    Vector3 hingePoint = door.transform().toWorldPoint({0, 0, -0.5f});
    EXPECT_NEAR(hingePoint.x, 0.0f, 0.02f);
    EXPECT_NEAR(hingePoint.z, -0.5f, 0.02f);
}

TEST_F(PhysicsTest, CharacterJointsHoldLimbsWithinTheirSwing) {
    SceneObject& shoulder = ball("shoulder", {0, 5, 0}, 0.2f);
    shoulder.get<Rigidbody>()->isKinematic = true;
    SceneObject& arm = world.createObject("arm");
    arm.transform().setPosition({0, 4, 0});
    arm.add<CapsuleCollider>().height = 1.6f;
    arm.get<CapsuleCollider>()->radius = 0.15f;
    Rigidbody& rb = arm.add<Rigidbody>();
    CharacterJoint& j = arm.add<CharacterJoint>();
    j.connectedBody = shoulder.get<Rigidbody>();
    // One unit above the arm's centre at y = 4, which is where the shoulder sits.
    j.anchor = {0, 1, 0};
    j.axis = {0, 1, 0};       // twist along the arm
    j.swingAxis = {1, 0, 0};  // swing1 about x, swing2 about z
    j.swing1Limit = 30;
    j.swing2Limit = 30;
    steps(1);
    rb.setVelocity({8, 0, 0});  // a hard push sideways: a swing about z
    float widest = 0;
    for (int i = 0; i < 100; ++i) {
        steps(1);
        // The arm swings back after the push, so the widest angle is kept over the whole run; the
        // angle at the end would say little.
        widest = std::max(widest, Vector3::angle(arm.transform().up(), Vector3::up()));
        Vector3 top = arm.transform().toWorldPoint({0, 1, 0});
        ASSERT_NEAR(Vector3::distance(top, {0, 5, 0}), 0.0f, 0.05f) << "step " << i;
    }
    // The lower bound shows that the push really brought the arm near its limit; the upper one
    // lets it overshoot the 30 degrees by 6.
    EXPECT_GT(widest, 20.0f);
    EXPECT_LT(widest, 36.0f);
    EXPECT_GT(j.currentForce().length(), 0.0f);
}

class ManualStepper : public Component {
public:
    int steps = 0;

protected:
    void onPhysicsStep() override {
        // Steps the simulation from inside a component's own physics step, once for each such
        // call, with the time of that step.
        physics().step(time().deltaTime());
        ++steps;
    }
};

TEST_F(PhysicsTest, ManualSteppingAdvancesOnlyWhenAsked) {
    SceneObject& b = ball("ball", {0, 10, 0});
    physics().setManualStepping(true);
    steps(10);
    // World frames alone must not move the ball; the step made by hand below does.
    EXPECT_NEAR(b.transform().position().y, 10.0f, 1e-5f);
    physics().step(0.5f);
    EXPECT_LT(b.transform().position().y, 10.0f);
    float y = b.transform().position().y;

    auto& stepper = world.createObject("stepper").add<ManualStepper>();
    steps(1);  // its first frame comes after this frame's physics steps
    y = b.transform().position().y;
    steps(5);
    // One physics step in each of the five frames after its first.
    EXPECT_EQ(stepper.steps, 5);
    EXPECT_LT(b.transform().position().y, y);
}

// ---- Bad input -------------------------------------------------------------------------

TEST_F(PhysicsTest, DegenerateShapesAreLoggedNotFatal) {
    LogCapture log;
    SceneObject& s = world.createObject("flat");
    s.add<SphereCollider>().radius = 0;
    SceneObject& m = world.createObject("empty mesh");
    m.add<MeshCollider>();
    SceneObject& h = world.createObject("bad terrain");
    // A resolution of 4 needs 4 x 4 = 16 heights and gets 3.
    h.add<HeightFieldCollider>().setHeights(4, std::vector<float>(3, 0.0f));
    steps(2);
    EXPECT_TRUE(log.contains("sphere of zero radius"));
    EXPECT_TRUE(log.contains("empty mesh"));
    EXPECT_TRUE(log.contains("height field"));
    EXPECT_EQ(log.count(LogLevel::Error), 3);  // once each, not every step
    CastHit hit;
    // All three objects sit at the origin, right in the ray's way, and a collider without a usable
    // shape must not be hit.
    EXPECT_FALSE(physics().castRay(Ray({0, 5, 0}, {0, -1, 0}), hit, 10));
}

TEST_F(PhysicsTest, MeshesAndHeightFieldsCollide) {
    SceneObject& t = world.createObject("terrain");
    // A height field starts at its position and spreads from there: from -5 with size 10 its
    // middle comes to x = z = 0.
    t.transform().setPosition({-5, 0, -5});
    std::vector<float> heights(9, 0.0f);
    // Index 4 is the middle of the 3 x 3 heights. Heights are multiplied by size.y, so 1.0 with a
    // size of 2 stands 2 high, as the first ray finds.
    heights[4] = 1.0f;  // a bump in the middle
    t.add<HeightFieldCollider>().setHeights(3, heights);
    t.get<HeightFieldCollider>()->size = {10, 2, 10};
    SceneObject& m = world.createObject("ramp");
    m.transform().setPosition({20, 0, 0});
    std::vector<Vector3> v{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    // Two triangles make a flat square, both wound so that the cross product of their edges points
    // up, towards the ray.
    std::vector<int> tri{0, 2, 1, 0, 3, 2};
    m.add<MeshCollider>().setMesh(v, tri);
    physics().syncTransforms();
    CastHit hit;
    ASSERT_TRUE(physics().castRay(Ray({0, 10, 0}, {0, -1, 0}), hit, 20));
    EXPECT_EQ(hit.collider->name(), "terrain");
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-3f);
    ASSERT_TRUE(physics().castRay(Ray({-4.9f, 10, -4.9f}, {0, -1, 0}), hit, 20));
    // The ray lands 0.1 in from the corner, where the slope up to the bump has risen by 0.04 at
    // most.
    EXPECT_NEAR(hit.point.y, 0.0f, 0.05f);
    ASSERT_TRUE(physics().castRay(Ray({20.5f, 10, 0.5f}, {0, -1, 0}), hit, 20));
    EXPECT_EQ(hit.collider->name(), "ramp");
    EXPECT_NEAR(m.get<Collider>()->closestPoint({20, 3, 0}).y, 0.0f, 1e-3f);
}

}  // namespace

namespace {

// Reads components from scene text and checks the fields that came out, then steps so that the
// joint reaches the physics server.
TEST(PhysicsSceneData, CollidersBodiesAndJointsLoadFromSceneFiles) {
    World world;
    LoadResult r = loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "floor", "position": [0, -0.5, 0], "components": [
            {"type": "BoxCollider", "size": [10, 1, 10], "material": "Ice", "navigationStatic": true}]},
        {"id": "crate", "name": "crate", "position": [0, 3, 0], "components": [
            {"type": "BoxCollider", "isTrigger": false, "center": [0, 0.5, 0]},
            {"type": "Rigidbody", "mass": 4, "useGravity": false, "constraints": 14},
            {"type": "HingeJoint", "axis": [0, 0, 1], "useLimits": true, "maxAngle": 45}]}
    ]})",
                                 "physics.json");
    ASSERT_TRUE(r.ok) << r.error;
    SceneObject* floor = world.find("floor");
    SceneObject* crate = world.find("crate");
    ASSERT_TRUE(floor && crate);
    EXPECT_EQ(floor->get<BoxCollider>()->size, Vector3(10, 1, 10));
    EXPECT_EQ(floor->get<Collider>()->materialName(), "Ice");
    EXPECT_TRUE(floor->get<Collider>()->navigationStatic);
    EXPECT_EQ(crate->get<Rigidbody>()->mass, 4.0f);
    // The file stores the locks as a number; 14 must go on meaning all three positions, or saved
    // scenes would change.
    EXPECT_EQ(crate->get<Rigidbody>()->constraints, kLockPosition);
    EXPECT_EQ(crate->get<HingeJoint>()->maxAngle, 45.0f);
    EXPECT_EQ(crate->get<Collider>()->center, Vector3(0, 0.5f, 0));
    world.stepFrames(2, kStep);
    EXPECT_EQ(physics().jointCount(), 1);
    // A name without a material gives the default material, so a scene with a misspelt name still
    // gets a usable one.
    EXPECT_EQ(physicsMaterial("unknown").name, kDefaultMaterialName);
}

}  // namespace
