// Kinematic bodies below a kinematic body (the bones of a character) ride on it as parts
// of one Bullet body. Casts, contacts and the release of bones to the simulation must
// come out as they do with a Bullet body for every bone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/physics_internals.h"
#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

constexpr float kStep = 1.0f / 60;

// Remembers the colliders whose contacts began on its object.
class ContactLog : public Component {
public:
    std::vector<std::string> entered;
    std::vector<Rigidbody*> bodies;

protected:
    void onContactEnter(const Collision& k) override {
        entered.push_back(k.collider->name());
        bodies.push_back(k.rigidbody);
    }
};

struct BoneSpec {
    const char* name;
    int parent;  // index into the list, -1 for the root
    Vector3 at;  // local position
    Vector3 size, center;
};

// A small character: hips, spine, chest, head and an arm stretched out to the side, each
// a kinematic body with a box off its origin and a joint to the bone above.
const BoneSpec kBones[] = {
    {"Hips", -1, {0, 1, 0}, {0.34f, 0.16f, 0.2f}, {0, -0.02f, 0}},
    {"Spine", 0, {0, 0.12f, 0}, {0.34f, 0.14f, 0.2f}, {0, 0.07f, 0}},
    {"Chest", 1, {0, 0.18f, 0}, {0.4f, 0.18f, 0.24f}, {0, 0.1f, 0}},
    {"Head", 2, {0, 0.28f, 0}, {0.16f, 0.18f, 0.18f}, {0, 0.11f, 0}},
    {"Arm", 2, {0.22f, 0.12f, 0}, {0.3f, 0.08f, 0.09f}, {0.17f, 0, 0}},
};
constexpr int kBoneCount = static_cast<int>(std::size(kBones));

class Skeleton {
public:
    World world;
    std::vector<SceneObject*> bones;

    explicit Skeleton(bool grouping) {
        server().impl().groupKinematicBodies(grouping);
        SceneObject& ground = world.createObject("Ground");
        ground.transform().setPosition({0, -0.5f, 0});
        ground.add<BoxCollider>().size = {20, 1, 20};
        for (const BoneSpec& b : kBones) {
            SceneObject& o = world.createObject(b.name);
            if (b.parent >= 0) o.transform().setParent(&bones[b.parent]->transform(), false);
            o.transform().setLocalPosition(b.at);
            auto& box = o.add<BoxCollider>();
            box.size = b.size;
            box.center = b.center;
            auto& body = o.add<Rigidbody>();
            body.isKinematic = true;
            body.mass = 3;
            if (b.parent >= 0)
                o.add<CharacterJoint>().connectedBody = bones[b.parent]->get<Rigidbody>();
            bones.push_back(&o);
        }
        world.stepFrames(6, kStep);  // a few physics steps: the joints are built
    }
    PhysicsWorld& server() { return world.system<PhysicsWorld>(); }
    int bulletObjects() { return server().impl().dynamics->getNumCollisionObjects(); }
    Rigidbody& body(int i) { return *bones[i]->get<Rigidbody>(); }
    Vector3 boxCentre(int i) { return bones[i]->transform().toWorldPoint(kBones[i].center); }

    // Walks the skeleton off, turns it, and bends the spine and the arm.
    void pose(float t) {
        bones[0]->transform().setPosition({1.5f * t, 1, 0.5f * t});
        bones[0]->transform().setRotation(Quaternion::fromEuler({0, 20 * t, 0}));
        bones[1]->transform().setLocalRotation(Quaternion::fromEuler({10 * t, 0, 0}));
        bones[4]->transform().setLocalRotation(Quaternion::fromEuler({0, 0, -30 * t}));
    }
    // A bigger head box, a longer and thicker arm.
    void reshape() {
        bones[3]->get<BoxCollider>()->size = {0.3f, 0.3f, 0.3f};
        bones[4]->transform().setLocalScale({1.5f, 1, 2});
    }
};

// Straight at a box's centre from in front of the skeleton.
bool shootAt(Skeleton& s, int bone, CastHit& hit) {
    const Vector3 target = s.boxCentre(bone);
    return s.server().castRay(Ray(target + Vector3{0, 0, 5}, {0, 0, -1}), hit, 10);
}

TEST(RidingBodies, RaysHitEachBonesOwnColliderAndBodyAsTheBonesMoveAndChange) {
    std::vector<float> distances[2];
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        Skeleton s(grouping);
        // The ground and either every bone or the one body they ride on.
        EXPECT_EQ(s.bulletObjects(), grouping ? 2 : 1 + kBoneCount);
        for (float t : {0.0f, 0.5f, 1.0f, 1.5f}) {
            s.pose(t);
            if (t > 1) s.reshape();
            s.world.stepFrames(3, kStep);
            for (int i = 0; i < kBoneCount; ++i) {
                CastHit hit;
                ASSERT_TRUE(shootAt(s, i, hit)) << kBones[i].name << " at " << t;
                EXPECT_EQ(hit.collider, s.bones[i]->get<BoxCollider>()) << kBones[i].name;
                EXPECT_EQ(hit.rigidbody(), &s.body(i)) << kBones[i].name;
                EXPECT_EQ(s.body(i).position(), s.bones[i]->transform().position());
                const Bounds part = s.bones[i]->get<BoxCollider>()->bounds();
                EXPECT_LT((part.center - s.boxCentre(i)).length(), 1e-4f) << kBones[i].name;
                // Inside the bounds the broadphase has for the Bullet body that carries it.
                auto& impl = s.server().impl();
                const int carrier = impl.carrierOf(PhysicsInternals::slot(s.body(i)));
                btVector3 lo, hi;
                impl.bodies[carrier].rigid->getAabb(lo, hi);
                const Vector3 slack{1e-4f, 1e-4f, 1e-4f};  // rounding in either
                const Vector3 low = part.center - part.extents + slack,
                              high = part.center + part.extents - slack;
                EXPECT_TRUE(low.x >= lo.x() && low.y >= lo.y() && low.z >= lo.z() &&
                            high.x <= hi.x() && high.y <= hi.y() && high.z <= hi.z())
                    << kBones[i].name;
                distances[grouping].push_back(hit.distance);
            }
        }
    }
    ASSERT_EQ(distances[0].size(), distances[1].size());
    for (std::size_t i = 0; i < distances[0].size(); ++i)
        EXPECT_NEAR(distances[0][i], distances[1][i], 1e-4f) << "ray " << i;
}

// A bone is placed again after a change on its way up to the body it rides on: of its
// own pose, of a bone above it, of a transform without a body between them (a neck), or
// of its layer. The body carrying them all moves them as one, without a look at each.
TEST(RidingBodies, BonesFollowAChangeOnTheirWayUpAndAMoveOfTheirCarrierCostsThemNothing) {
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        Skeleton s(grouping);
        SceneObject& neck = s.world.createObject("Neck");
        neck.transform().setParent(&s.bones[2]->transform(), false);
        neck.transform().setLocalPosition(kBones[3].at);
        s.bones[3]->transform().setParent(&neck.transform(), false);
        s.bones[3]->transform().setLocalPosition({});
        s.world.stepFrames(3, kStep);
        auto& impl = s.server().impl();
        auto everyBoneHit = [&](const char* after) {
            for (int i = 0; i < kBoneCount; ++i) {
                CastHit hit;
                ASSERT_TRUE(shootAt(s, i, hit)) << kBones[i].name << " after " << after;
                EXPECT_EQ(hit.collider, s.bones[i]->get<BoxCollider>())
                    << kBones[i].name << " after " << after;
            }
        };
        neck.transform().setLocalRotation(Quaternion::fromEuler({-90, 0, 0}));
        s.world.stepFrames(2, kStep);
        everyBoneHit("the neck turned");
        s.bones[2]->transform().setLocalRotation(Quaternion::fromEuler({25, 0, 0}));
        s.world.stepFrames(2, kStep);
        everyBoneHit("the chest bent");
        s.bones[0]->transform().setPosition({2, 1, 1});
        s.bones[0]->transform().setRotation(Quaternion::fromEuler({0, 20, 0}));
        s.world.stepFrames(2, kStep);
        everyBoneHit("the hips moved");
        // Only the head, below a transform that nothing tracks, is looked at every step.
        if (grouping) EXPECT_EQ(impl.partsToVisit.size(), 1u);
        SceneObject& arm = *s.bones[4];
        arm.setLayer(5);
        s.world.stepFrames(1, kStep);
        EXPECT_EQ(impl.colliders[PhysicsInternals::slot(*arm.get<BoxCollider>())].layer, 5);
    }
}

// A kinematic body's velocity is the one of its motion, riding or not.
TEST(RidingBodies, ABonesVelocityIsThatOfItsMotion) {
    std::vector<Vector3> velocities[2];
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        Skeleton s(grouping);
        // Walking at 3 units a second, turning at 90 degrees, a physics step a frame.
        const float dt = 0.02f;
        for (int f = 1; f <= 30; ++f) {
            const float t = static_cast<float>(f) * dt;
            s.bones[0]->transform().setPosition({3 * t, 1, 0});
            s.bones[0]->transform().setRotation(Quaternion::fromEuler({0, 90 * t, 0}));
            s.world.stepFrames(1, dt);
        }
        for (int i = 0; i < kBoneCount; ++i) velocities[grouping].push_back(s.body(i).velocity());
        EXPECT_NEAR(velocities[grouping][0].x, 3, 0.1f);
        EXPECT_NEAR(s.body(4).angularVelocity().y, 90, 2);
    }
    for (int i = 0; i < kBoneCount; ++i)
        EXPECT_LT((velocities[0][i] - velocities[1][i]).length(), 0.05f) << kBones[i].name;
}

// A collider that leaves a riding bone (on an object below it, taken elsewhere) follows
// its transform again.
TEST(RidingBodies, APartTakenOffARidingBoneFollowsItsTransformAgain) {
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        Skeleton s(grouping);
        SceneObject& visor = s.world.createObject("Visor");
        visor.transform().setParent(&s.bones[3]->transform(), false);
        visor.transform().setLocalPosition({0, 0.1f, 0.15f});
        visor.add<BoxCollider>().size = {0.2f, 0.05f, 0.05f};
        s.pose(0.5f);
        s.world.stepFrames(3, kStep);
        SceneObject& post = s.world.createObject("Post");
        post.transform().setPosition({5, 0, 0});
        visor.transform().setParent(&post.transform(), true);
        s.world.stepFrames(3, kStep);
        for (Vector3 at : {Vector3{5, 0, 0}, Vector3{5, 0, 3}}) {
            post.transform().setPosition(at);
            s.world.stepFrames(3, kStep);
            CastHit hit;
            const Vector3 middle = visor.transform().position();
            ASSERT_TRUE(s.server().castRay(Ray(middle + Vector3{0, 2, 0}, {0, -1, 0}), hit, 5));
            EXPECT_EQ(hit.collider, visor.get<BoxCollider>());
        }
    }
}

TEST(RidingBodies, ABallLandingOnTheHeadMeetsTheHeadsColliderAndBody) {
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        Skeleton s(grouping);
        auto& headLog = s.bones[3]->add<ContactLog>();
        SceneObject& ball = s.world.createObject("Ball");
        ball.transform().setPosition(s.boxCentre(3) + Vector3{0, 0.6f, 0});
        ball.add<SphereCollider>().radius = 0.05f;
        ball.add<Rigidbody>();
        auto& ballLog = ball.add<ContactLog>();
        for (int f = 0; f < 60; ++f) {
            s.pose(0.0001f * f);
            s.world.stepFrames(1, kStep);
        }
        ASSERT_FALSE(ballLog.entered.empty());
        EXPECT_EQ(ballLog.entered.front(), "Head");
        EXPECT_EQ(ballLog.bodies.front(), &s.body(3));
        ASSERT_FALSE(headLog.entered.empty());
        EXPECT_EQ(headLog.entered.front(), "Ball");
        // It lies on top of the head box.
        EXPECT_NEAR(ball.transform().position().y, s.boxCentre(3).y + kBones[3].size.y / 2 + 0.05f,
                    0.02f);
    }
}

// Released, every bone falls as a body of its own, still held to its neighbours; a
// single released limb hangs from a skeleton that still follows its transforms.
TEST(RidingBodies, ReleasedBonesFallOnTheirJoints) {
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping ? "riding" : "a Bullet body each");
        {
            Skeleton s(grouping);
            // Its weight sits on its joint: a swing shows that it moves.
            s.body(4).isKinematic = false;
            s.body(4).setAngularVelocity({0, 0, -200});
            s.world.stepFrames(60, kStep);
            const Vector3 shoulder = s.bones[2]->transform().toWorldPoint(kBones[4].at);
            EXPECT_LT((s.bones[4]->transform().position() - shoulder).length(), 0.05f)
                << "the arm hangs from the chest";
            EXPECT_LT(s.boxCentre(4).y, shoulder.y - 0.05f) << "the arm swung down";
            EXPECT_NEAR(s.bones[2]->transform().position().y, 1.3f, 1e-5f) << "the chest is held";
            // The held bones still follow their transforms.
            s.pose(1);
            s.world.stepFrames(3, kStep);
            CastHit hit;
            ASSERT_TRUE(shootAt(s, 3, hit));
            EXPECT_EQ(hit.collider, s.bones[3]->get<BoxCollider>());
        }
        {
            Skeleton s(grouping);
            for (int i = 0; i < kBoneCount; ++i) s.body(i).isKinematic = false;
            s.world.stepFrames(120, kStep);
            EXPECT_EQ(s.bulletObjects(), 1 + kBoneCount);
            for (int i = 0; i < kBoneCount; ++i) {
                EXPECT_LT(s.bones[i]->transform().position().y, kBones[0].at.y - 0.3f)
                    << kBones[i].name << " fell";
                if (kBones[i].parent < 0) continue;
                const Transform& up = s.bones[kBones[i].parent]->transform();
                EXPECT_LT(
                    (s.bones[i]->transform().position() - up.toWorldPoint(kBones[i].at)).length(),
                    0.05f)
                    << kBones[i].name << " stays on its joint";
            }
        }
    }
}

}  // namespace
