// Static colliders: the step follows only the ones whose transforms moved, and a level
// of many thousands enters the simulation as one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/physics/physics_internals.h"
#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

constexpr float kStep = 0.02f;

SceneObject& block(World& world, const std::string& name, Vector3 pos, Vector3 size,
                   Transform* parent = nullptr) {
    SceneObject& o = world.createObject(name, parent);
    o.transform().setPosition(pos);
    o.add<BoxCollider>().size = size;
    return o;
}

float distanceAlongZ(Vector3 from, LayerMask mask = LayerMask::everything()) {
    CastHit hit;
    return physics().castRay(Ray(from, {0, 0, 1}), hit, 100, mask) ? hit.distance : -1;
}

// Every way a static collider's world pose or layer can change reaches the simulation.
TEST(StaticColliderTest, MovesReachTheSimulationThroughEveryPath) {
    struct Case {
        const char* what;
        std::function<void(SceneObject& parent, SceneObject& box, World& w)> change;
        float distance;  // along +z from the origin to the box afterwards; -1 for a miss
        LayerMask mask = LayerMask::everything();
    };
    const std::vector<Case> cases = {
        {"its own move",
         [](SceneObject&, SceneObject& b, World&) {
             b.transform().setPosition({0, 0, 8});
         },
         7.5f},
        {"its parent's move",
         [](SceneObject& p, SceneObject&, World&) {
             p.transform().setPosition({0, 0, 3});
         },
         7.5f},
        {"its parent's turn",
         [](SceneObject& p, SceneObject&, World&) {
             p.transform().setRotation(Quaternion::fromEuler({0, 90, 0}));  // z goes to x
         },
         -1},
        {"its parent's scale",
         [](SceneObject& p, SceneObject&, World&) {
             p.transform().setLocalScale({1, 1, 2});  // the box at z 10, 2 deep
         },
         9.0f},
        {"a new parent",
         [](SceneObject&, SceneObject& b, World& w) {
             SceneObject& q = w.createObject("other parent");
             q.transform().setPosition({0, 0, -2});
             b.transform().setParent(&q.transform(), false);  // local z 5 under q
         },
         2.5f},
        {"its layer", [](SceneObject&, SceneObject& b, World&) { b.setLayer(9); }, -1,
         LayerMask{~(1u << 9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        SceneObject& parent = world.createObject("parent");
        SceneObject& b = block(world, "box", {0, 0, 5}, {1, 1, 1}, &parent.transform());
        world.stepFrames(2, kStep);
        ASSERT_NEAR(distanceAlongZ({0, 0, 0}, c.mask), 4.5f, 1e-3f);
        c.change(parent, b, world);
        world.stepFrames(1, kStep);
        float d = distanceAlongZ({0, 0, 0}, c.mask);
        if (c.distance < 0)
            EXPECT_LT(d, 0);
        else
            EXPECT_NEAR(d, c.distance, 1e-3f);
    }
}

TEST(StaticColliderTest, AStepLooksOnlyAtCollidersThatMoved) {
    World world;
    std::vector<SceneObject*> boxes;
    for (int i = 0; i < 200; ++i)
        boxes.push_back(&block(world, "box", {i * 3.0f, 0, 10}, {1, 1, 1}));
    SceneObject& mover = world.createObject("mover");
    mover.add<SphereCollider>();
    mover.add<Rigidbody>().isKinematic = true;
    world.stepFrames(3, kStep);
    const int& looked = physics().impl().movedSynced;
    EXPECT_EQ(looked, 0);  // nothing moved
    // A kinematic body at rest is not handed to Bullet again.
    auto& impl = physics().impl();
    const btRigidBody& rigid = *impl.bodies[PhysicsInternals::slot(*mover.get<Rigidbody>())].rigid;
    int revision = rigid.getUpdateRevisionInternal();
    world.stepFrames(3, kStep);
    EXPECT_EQ(rigid.getUpdateRevisionInternal(), revision);
    mover.transform().setPosition({0, 5, 0});
    world.stepFrames(1, kStep);
    EXPECT_EQ(looked, 1);  // the body's own collider
    boxes[7]->transform().setPosition({21, 0, 12});
    boxes[9]->transform().translate({0, 1, 0});
    world.stepFrames(1, kStep);
    EXPECT_EQ(looked, 2);
    CastHit hit;
    EXPECT_TRUE(physics().castRay(Ray({21, 0, 0}, {0, 0, 1}), hit, 100));
    EXPECT_NEAR(hit.distance, 11.5f, 1e-3f);
}

// Deepest leaf of a broadphase tree.
int treeDepth(const btDbvtNode* n) {
    if (!n) return 0;
    if (n->isleaf()) return 1;
    return 1 + std::max(treeDepth(n->childs[0]), treeDepth(n->childs[1]));
}

// A level laid out row by row, as a generator or an editor writes one out.
TEST(StaticColliderTest, ALevelOfThousandsEntersAsOneShallowTree) {
    World world;
    SceneObject& body = world.createObject("resting");
    body.transform().setPosition({1000, 0.5f, 1000});  // on its own ground, at rest
    body.add<BoxCollider>();
    body.add<Rigidbody>();
    block(world, "its ground", {1000, -0.5f, 1000}, {10, 1, 10});
    world.stepFrames(10, kStep);

    const int side = 150;  // 22,500 boxes
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) block(world, "cell", {x * 2.0f, 0, z * 2.0f}, {1, 1, 1});
    // Edited after they were added and before they enter: the edit holds.
    SceneObject& wide = block(world, "wide", {0, 0, -10}, {1, 1, 1});
    wide.get<BoxCollider>()->size = {1, 1, 4};
    // One of the batch lands on the sleeping body; a trigger in the batch around it.
    block(world, "on the body", {1000, 1.2f, 1000}, {0.5f, 0.5f, 0.5f});
    SceneObject& zone = block(world, "zone", {1000, 0.5f, 1000}, {3, 3, 3});
    zone.get<BoxCollider>()->isTrigger = true;
    struct Heard : Component {
        std::vector<std::string> lines;
        void onTriggerEnter(Collider& c) override { lines.push_back("trigger " + c.name()); }
        void onContactEnter(const Collision& k) override {
            lines.push_back("contact " + k.collider->name());
        }
    };
    auto& heard = body.add<Heard>();

    // A cast takes the batch in at once.
    EXPECT_NEAR(distanceAlongZ({20, 0, -5}), 4.5f, 1e-3f);  // the row at z 0, x 20
    EXPECT_NEAR(distanceAlongZ({0, 0, -20}), 8.0f, 1e-3f);  // "wide", 4 deep
    auto& bp = *physics().impl().broadphase;
    int depth = std::max(treeDepth(bp.m_sets[0].m_root), treeDepth(bp.m_sets[1].m_root));
    EXPECT_LE(depth, 40);  // log2(22,500) is about 15

    world.stepFrames(2, kStep);
    EXPECT_NE(std::find(heard.lines.begin(), heard.lines.end(), "contact on the body"),
              heard.lines.end());
    EXPECT_NE(std::find(heard.lines.begin(), heard.lines.end(), "trigger zone"), heard.lines.end());
    EXPECT_EQ(physics().colliderCount(), side * side + 5);
}

}  // namespace
