// Casts that graze box edges find what raw Bullet finds on the same segments: the
// layer hands Bullet the segment the caller gave, not one rebuilt from a direction, and
// gives static colliders the broadphase bounds a plain Bullet world gives them.
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

struct Block {
    Vector3 pos, size;
};

// The same boxes as plain Bullet objects, with the margin our layer gives a box, their
// bounds as a Bullet world keeps them after its first update.
struct RawBoxes {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    explicit RawBoxes(const std::vector<Block>& blocks) {
        for (const Block& b : blocks) {
            btVector3 h(b.size.x * 0.5f, b.size.y * 0.5f, b.size.z * 0.5f);
            auto shape = std::make_unique<btBoxShape>(h);
            shape->setMargin(std::min(0.04f, 0.5f * std::min({h.x(), h.y(), h.z()})));
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shape.get());
            o->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(b.pos.x, b.pos.y, b.pos.z)));
            world.addCollisionObject(o.get());
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(o));
        }
        world.updateAabbs();
    }
    ~RawBoxes() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
    bool hits(Vector3 from, Vector3 to) {
        btVector3 a(from.x, from.y, from.z), b(to.x, to.y, to.z);
        btCollisionWorld::ClosestRayResultCallback cb(a, b);
        world.rayTest(a, b, cb);
        return cb.hasHit();
    }
};

// With a few colliders, and with enough more far away that they enter as one batch.
class CastParityTest : public ::testing::TestWithParam<int> {};

TEST_P(CastParityTest, SegmentsGrazingBoxEdgesHitWhereRawBulletHits) {
    const std::vector<Block> targets = {{{0, 0, 0}, {1, 1, 1}},
                                        {{5.25f, 1.5f, -3}, {2, 3, 0.5f}},
                                        {{-7, 0.5f, 4.75f}, {4, 1, 2.5f}}};
    std::vector<Block> blocks = targets;
    for (int i = 0; i < GetParam(); ++i) blocks.push_back({{500.0f + 3 * i, 0, 500}, {1, 2, 1}});
    World world;
    for (const Block& b : blocks) {
        SceneObject& o = world.createObject("block");
        o.transform().setPosition(b.pos);
        o.add<BoxCollider>().size = b.size;
    }
    physics().syncTransforms();
    RawBoxes raw(blocks);

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(-1, 1), along(0, 1), reach(0.5f, 30);
    int lineMismatch = 0, rayMismatch = 0, allMismatch = 0, rawHits = 0;
    const int kCasts = 30000;
    CastHit hit;
    std::vector<CastHit> hits;
    for (int i = 0; i < kCasts; ++i) {
        // A point on one of the twelve edges of a box, and a segment through it.
        const Block& b = targets[i % targets.size()];
        Vector3 h = b.size * 0.5f;
        int axis = (i / 3) % 3;
        Vector3 corner{(i & 8) ? h.x : -h.x, (i & 16) ? h.y : -h.y, (i & 32) ? h.z : -h.z};
        corner[axis] = h[axis] * (2 * along(rng) - 1);
        // A line that would touch the box along that edge only, up to 0.02 outside it:
        // Bullet counts a ray within about 0.01 of a box as a hit, so about half hit.
        Vector3 outward = corner;
        outward[axis] = 0;
        outward = outward.normalized();
        Vector3 onEdge = b.pos + corner + outward * (0.02f * along(rng));
        Vector3 d{unit(rng), unit(rng), unit(rng)};
        d = d - outward * Vector3::dot(d, outward);
        if (d.lengthSquared() < 1e-4f) continue;
        Vector3 from = onEdge - d * reach(rng), to = onEdge + d * reach(rng);

        bool expected = raw.hits(from, to);
        rawHits += expected;
        lineMismatch += physics().castLine(from, to, hit, LayerMask::everything()) != expected;

        // A ray of the same length: Bullet's segment is origin + direction x distance.
        Ray ray(from, to - from);
        float length = (to - from).length();
        bool expectedRay = raw.hits(ray.origin, ray.origin + ray.direction * length);
        rayMismatch += physics().castRay(ray, hit, length, LayerMask::everything()) != expectedRay;
        allMismatch +=
            (physics().castRayAll(ray, hits, length, LayerMask::everything()) > 0) != expectedRay;
    }
    EXPECT_GT(rawHits, kCasts / 10);  // the segments do graze: many hit, many miss
    EXPECT_LT(rawHits, kCasts * 9 / 10);
    EXPECT_EQ(lineMismatch, 0);
    EXPECT_EQ(rayMismatch, 0);
    EXPECT_EQ(allMismatch, 0);
}

INSTANTIATE_TEST_SUITE_P(Loads, CastParityTest, ::testing::Values(0, 400));

}  // namespace
