#include <gtest/gtest.h>

#include "expect_near.h"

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
    expectNear(child.transform().position(), {12, 0, 0});
    expectNear(child.transform().forward(), Vector3::right());
    child.transform().setPosition({10, 0, 4});
    expectNear(child.transform().localPosition(), {-2, 0, 0});
    expectNear(parent.transform().toLocalPoint(child.transform().position()), {-2, 0, 0});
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
    b.transform().setParent(nullptr, false);
    expectNear(b.transform().position(), {-4, 2, 3});
    EXPECT_EQ(world.roots().size(), 2u);
    // A cycle is refused.
    b.transform().setParent(&a.transform());
    a.transform().setParent(&b.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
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
    arm.setActive(false);
    EXPECT_FALSE(hand.isRunning());
    EXPECT_EQ(world.find("Hand"), nullptr);
    EXPECT_EQ(world.findWithTag("Player"), nullptr);
}

}  // namespace
