/*
 * Checks that transforms in a parent chain give the right world pose after changes anywhere above
 * them, and that moves are reported to whoever tracks them. The tests build a fresh World, change
 * poses through the setters and read the result back through a child, often after an earlier read
 * so that a stale cached value would show. Most compare within a tolerance; the matrix chain test
 * compares exact bits. The tracking test runs its cases in sequence on one hierarchy, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "expect_near.h"

#include "engine/core/transform_tracking.h"
#include "platform/scene.h"

using namespace engine;

namespace {

TEST(TransformTest, WorldPoseFollowsParents) {
    World world;
    auto& parent = world.createObject("parent");
    auto& child = world.createObject("child", &parent.transform());
    parent.transform().setPosition({10, 0, 0});
    parent.transform().setRotation(Quaternion::fromEuler(0, 90, 0));
    parent.transform().setLocalScale({2, 2, 2});
    child.transform().setLocalPosition({0, 0, 1});
    // The local (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and then moved by the
    // parent's 10 to (12, 0, 0).
    expectNear(child.transform().position(), {12, 0, 0});
    expectNear(child.transform().forward(), Vector3::right());
    child.transform().setPosition({10, 0, 4});
    // The inverse path: the world offset (0, 0, 4) is turned back to (-4, 0, 0) and divided by the
    // scale 2.
    expectNear(child.transform().localPosition(), {-2, 0, 0});
    expectNear(parent.transform().toLocalPoint(child.transform().position()), {-2, 0, 0});
}

TEST(TransformTest, WorldScaleFollowsEveryScaleAboveAndTheLocalPoseSetters) {
    World world;
    auto& top = world.createObject("top");
    auto& mid = world.createObject("mid", &top.transform());
    auto& leaf = world.createObject("leaf", &mid.transform());
    leaf.transform().setLocalScale({1, 3, 1});
    expectNear(leaf.transform().worldScale(), {1, 3, 1});
    top.transform().setLocalScale({2, 2, 2});  // two levels up, after the first read
    expectNear(leaf.transform().worldScale(), {2, 6, 2});
    mid.transform().setLocalScale({0.5f, 1, 1});
    expectNear(leaf.transform().worldScale(), {1, 6, 2});
    // Passing false keeps the local values, so the leaf's world scale changes: mid's half along x
    // drops out and x goes from 1 back to 2.
    leaf.transform().setParent(&top.transform(), false);
    expectNear(leaf.transform().worldScale(), {2, 6, 2});

    leaf.transform().setLocalPositionAndRotation({1, 0, 0}, Quaternion::fromEuler(0, 90, 0));
    // The top's scale of 2 doubles the local offset; the leaf's own scale does not act on its own
    // position.
    expectNear(leaf.transform().position(), {2, 0, 0});
    expectNear(leaf.transform().forward(), Vector3::right());
}

TEST(TransformTest, ReparentingKeepsOrResetsWorldPose) {
    World world;
    auto& a = world.createObject("a");
    auto& b = world.createObject("b");
    a.transform().setPosition({5, 0, 0});
    b.transform().setPosition({1, 2, 3});
    b.transform().setParent(&a.transform(), true);
    expectNear(b.transform().position(), {1, 2, 3});
    expectNear(b.transform().localPosition(), {-4, 2, 3});
    // Without keeping the world pose, the local (-4, 2, 3) is taken over as it is and becomes the
    // world position at the root.
    b.transform().setParent(nullptr, false);
    expectNear(b.transform().position(), {-4, 2, 3});
    EXPECT_EQ(world.roots().size(), 2u);
    // A cycle is refused.
    b.transform().setParent(&a.transform());
    // b is already under a, so this would close a loop; a must remain a root.
    a.transform().setParent(&b.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
}

// Keeping the world pose keeps the drawn size along the object's own axes, also when a
// rotated object goes under (or out from) a parent scaled differently along each axis.
TEST(TransformTest, ReparentingKeepsTheWorldAxesUnderNonUniformScale) {
    struct Case {
        const char* name;
        Vector3 parentScale, parentEuler;
        Vector3 childScale, childEuler;  // the child's world pose before, at the root
        bool unparentAfter;              // then out again, to the root
    };
    // Under an unevenly scaled wall, the stain's axes line up with the wall's, if swapped. At
    // other angles the scale would shear them and no local scale could restore them, so only the
    // uniform parent gets an arbitrary turn. In the first case the stain's x runs along the wall's
    // z, so its local x scale must become 0.5 / 0.2 = 2.5, and its z scale 0.5 / 10 = 0.05.
    const Case cases[] = {
        {"stain turned on a thin wall",
         {10, 3, 0.2f},
         {0, 0, 0},
         {0.5f, 0.5f, 0.5f},
         {0, 90, 0},
         false},
        {"stain laid flat on a turned wall",
         {10, 3, 0.2f},
         {0, 30, 0},
         {1, 2, 1},
         {90, 30, 0},
         false},
        {"back out of the wall", {10, 3, 0.2f}, {0, 30, 0}, {0.4f, 0.4f, 0.4f}, {0, 120, 0}, true},
        {"uniform parent, any turn", {2, 2, 2}, {10, 20, 30}, {1, 3, 0.5f}, {40, -15, 70}, false},
        {"mirrored parent", {-2, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, false},
    };
    const Vector3 axes[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Transform& wall = world.createObject("wall").transform();
        wall.setPosition({3, 1.5f, 7});
        wall.setRotation(Quaternion::fromEuler(c.parentEuler));
        wall.setLocalScale(c.parentScale);
        Transform& stain = world.createObject("stain").transform();
        stain.setPosition({3.5f, 1.2f, 6.9f});
        stain.setRotation(Quaternion::fromEuler(c.childEuler));
        stain.setLocalScale(c.childScale);
        Vector3 before[3];
        // A world vector of a unit axis carries both direction and drawn length, so one comparison
        // covers rotation and scale, including a mirrored sign. The local scale itself is expected
        // to change.
        for (int i = 0; i < 3; ++i) before[i] = stain.toWorldVector(axes[i]);

        // The default for the second argument keeps the world pose, which this test relies on both
        // here and when unparenting.
        stain.setParent(&wall);
        if (c.unparentAfter) stain.setParent(nullptr);
        expectNear(stain.position(), {3.5f, 1.2f, 6.9f});
        for (int i = 0; i < 3; ++i) expectNear(stain.toWorldVector(axes[i]), before[i]);
    }
}

// The world matrix down a chain is the parents' matrices times each composed local pose,
// to the bit: scenes replay the same with a fixed seed only if it never drifts from that.
TEST(TransformTest, AChainsWorldMatricesAreTheComposedLocalPosesMultipliedOut) {
    World world;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3, 3);
    std::vector<Transform*> chain;
    // Null for the first link, which makes it a root; each later link hangs below the one before.
    Transform* above = nullptr;
    for (int i = 0; i < 6; ++i) {
        chain.push_back(&world.createObject("link", above).transform());
        above = chain.back();
    }
    // Compares as integers because float equality treats 0 and -0 as the same and would hide a
    // difference in sign.
    auto bits = [](const Matrix4x4& m) {
        std::vector<std::uint32_t> out(16);
        std::memcpy(out.data(), m.m, sizeof m.m);
        return out;
    };
    for (int round = 0; round < 50; ++round) {
        // The whole chain is changed before any matrix is read, so from the second round on the
        // matrices read in the round before are out of date all the way down.
        for (Transform* t : chain) {
            // Braced lists are evaluated left to right, so the random draws keep a fixed order;
            // function arguments would not promise that.
            Vector3 p{u(rng), u(rng), u(rng)}, s{u(rng), u(rng), u(rng)};
            Quaternion q = Quaternion{u(rng), u(rng), u(rng), u(rng)}.normalized();
            // Zeros of both signs and a unit turn, where a sum of zero terms would show.
            if (round % 5 == 1) p = {-0.0f, 0.0f, -0.0f}, s = {1, -0.0f, 1};
            if (round % 5 == 2) q = Quaternion::identity();
            if (round % 5 == 3) q = {-0.0f, 0.0f, -0.0f, 1};
            t->setLocalPosition(p);
            t->setLocalRotation(q);
            t->setLocalScale(s);
        }
        // Built from the values read back, not from p, q and s, so the test holds even if a setter
        // adjusts its input.
        Matrix4x4 expected = Matrix4x4::compose(chain[0]->localPosition(),
                                                chain[0]->localRotation(), chain[0]->localScale());
        for (std::size_t i = 1; i < chain.size(); ++i) {
            // Multiplied from the root downwards, one link at a time. Float products are not
            // associative, so grouping them differently could change the last bits.
            expected =
                expected * Matrix4x4::compose(chain[i]->localPosition(), chain[i]->localRotation(),
                                              chain[i]->localScale());
            ASSERT_EQ(bits(chain[i]->localToWorld()), bits(expected))
                << "link " << i << " in round " << round;
        }
    }
}

TEST(TransformTest, FindByPathNameAndTag) {
    World world;
    auto& root = world.createObject("Body");
    auto& arm = world.createObject("Arm", &root.transform());
    auto& hand = world.createObject("Hand", &arm.transform());
    hand.setTag("Player");
    EXPECT_EQ(root.transform().find("Arm/Hand"), &hand.transform());
    EXPECT_EQ(root.transform().findDeep("Hand"), &hand.transform());
    EXPECT_EQ(world.find("Body/Arm/Hand"), &hand);
    EXPECT_EQ(world.findWithTag("Player"), &hand);
    // Only the arm is switched off, yet the hand below it stops running too, and the world's
    // lookups by name and by tag no longer return it.
    arm.setActive(false);
    EXPECT_FALSE(hand.isRunning());
    EXPECT_EQ(world.find("Hand"), nullptr);
    EXPECT_EQ(world.findWithTag("Player"), nullptr);
}

// The physics server hears of every move that may change a tracked transform's world pose
// (its own, an ancestor's, a re-parenting, a layer change), once until it takes the list,
// and of nothing else.
TEST(TransformTest, ATrackedTransformIsListedOnceForEachMoveThatReachesIt) {
    World world;
    auto& root = world.createObject("root");
    auto& mid = world.createObject("mid", &root.transform());
    auto& leaf = world.createObject("leaf", &mid.transform());
    auto& other = world.createObject("other", &root.transform());
    auto& elsewhere = world.createObject("elsewhere");
    // The numbers are the ids that appear in the moved list: 7 stands for leaf and 9 for other.
    TransformTracking::track(leaf.transform(), 7);
    TransformTracking::track(other.transform(), 9);
    std::vector<int>& moved = TransformTracking::moved(world);
    moved.clear();
    // Empties the list and then acknowledges both transforms, so that the next move lists them
    // again. The ids are sorted because the order of listing is not part of the rule; the expected
    // lists must therefore be in ascending order.
    auto take = [&] {
        std::vector<int> got;
        got.swap(moved);
        std::sort(got.begin(), got.end());
        TransformTracking::taken(leaf.transform());
        TransformTracking::taken(other.transform());
        return got;
    };
    struct Case {
        const char* name;
        std::function<void()> move;
        std::vector<int> listed;
    };
    // Later cases build on earlier ones: the re-parenting puts leaf under other, which is why
    // moving other then lists both, and the last case removes leaf for good. Reordering them would
    // change the expected ids.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"a stranger",
         [&] {
             elsewhere.transform().setPosition({1, 0, 0});
         },
         {}},
        {"itself twice",
         [&] {
             leaf.transform().setLocalPosition({1, 0, 0});
             leaf.transform().setLocalEuler({0, 10, 0});
         },
         {7}},
        {"the root, read in between",
         [&] {
             // The read between the two moves may bring the pose up to date, but the list has not
             // been taken yet, so neither id may appear twice.
             root.transform().setPosition({0, 2, 0});
             (void)leaf.transform().position();
             root.transform().setLocalScale({2, 2, 2});
         },
         {7, 9}},
        {"a parent",
         [&] {
             // Only leaf is below mid; other hangs directly from the root and must not be listed.
             mid.transform().setLocalEuler({0, 0, 30});
         },
         {7}},
        {"its layer", [&] { leaf.setLayer(11); }, {7}},
        {"re-parented", [&] { leaf.transform().setParent(&other.transform()); }, {7}},
        {"its new parent",
         [&] {
             other.transform().setLocalPosition({0, 0, 1});
         },
         {7, 9}},
        {"once untracked",
         [&] {
             // An id of -1 ends the tracking, so the root's move reaches leaf through other but
             // reports only 9.
             TransformTracking::track(leaf.transform(), -1);
             root.transform().setPosition({0, 3, 0});
         },
         {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.move();
        EXPECT_EQ(take(), c.listed);
    }
}

}  // namespace
