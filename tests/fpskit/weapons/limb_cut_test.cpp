// Limbs off the enemy soldier: a killing hit that may dismember takes the limb it lands
// on, or the one nearest to where it struck the standing shape; the free limb falls
// with its wound, the stump bleeds and the original limb is hidden.
#include <gtest/gtest.h>

#include <string>

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace fpskit;

namespace {

class LimbCut : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                                 std::string(SHOOTER_BINARY_DIR) + "/assets"});
        auto r = engine::loadSceneText(world, R"({"format": 1, "objects": [
          {"name": "Ground", "components": [{"type": "BoxCollider", "size": [20, 0.2, 20],
                                             "center": [0, -0.1, 0]}]},
          {"template": "templates/npc/soldier_ragdoll_enemy.json", "name": "Enemy"}]})",
                                       "enemy.json");
        ASSERT_TRUE(r.ok) << r.error;
        frames(3);
        enemy = world.find("Enemy");
        receiver = enemy->get<KitDamageReceiver>();
        ragdoll = enemy->get<kit::mesh::CharacterRagdollPhysics>();
        ASSERT_TRUE(receiver && ragdoll && ragdoll->ragdollInstance);
        visual = ragdoll->ragdollInstance->get<kit::mesh::RagdollDismembermentVisual>();
        ASSERT_NE(visual, nullptr);
    }
    void frames(int n) { world.stepFrames(n, 0.02f); }
    engine::Transform& bone(const char* name) {
        return *ragdoll->ragdollInstance->transform().findDeep(name);
    }
    Damageable& location(const char* name) {
        return *dynamic_cast<Damageable*>(bone(name).object().getByTypeName("KitHitLocation"));
    }
    // A killing hit from the front, as the player's weapon deals it.
    Damage killingHit(engine::Vector3 at, bool dismember) {
        Damage d;
        d.amount = 400;
        d.point = at;
        d.direction = {0, 0, -1};
        d.impulse = 9;
        d.fromPlayer = true;
        d.dismember = dismember;
        return d;
    }
    void untilCut(int limit = 60) {
        for (int i = 0; i < limit && !visual->bodypart; ++i) frames(1);
        frames(1);  // stripped components go at the end of the frame
    }

    engine::World world;
    engine::SceneObject* enemy = nullptr;
    KitDamageReceiver* receiver = nullptr;
    kit::mesh::CharacterRagdollPhysics* ragdoll = nullptr;
    kit::mesh::RagdollDismembermentVisual* visual = nullptr;
};

TEST_F(LimbCut, AKillingShotThatDismembersTakesTheLimbItLandsOn) {
    engine::LogCapture log;
    engine::Transform& arm = bone("LeftUpperArm");
    location("LeftUpperArm").applyDamage(killingHit(arm.position(), true));
    EXPECT_FALSE(receiver->alive());
    EXPECT_TRUE(ragdoll->isRagdollOn());
    untilCut();
    engine::SceneObject* free = visual->bodypart.get();
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->name(), "LeftUpperArm");
    EXPECT_EQ(free->transform().parent(), nullptr);
    ASSERT_NE(free->get<engine::Rigidbody>(), nullptr);
    EXPECT_FALSE(free->get<engine::Rigidbody>()->isKinematic);
    EXPECT_EQ(free->getByTypeName("KitHitLocation"), nullptr);
    EXPECT_FALSE(arm.object().activeFlag()) << "the original limb is hidden";
    // The forearm and hand came with it.
    EXPECT_NE(free->transform().findDeep("LeftHand"), nullptr);
    // Wounds: on the free limb where it was cut, on the chest where it was.
    engine::Transform* wound = free->transform().find("Wound Blood");
    ASSERT_NE(wound, nullptr);
    EXPECT_LT(engine::Vector3::distance(wound->position(), free->transform().position()), 0.01f);
    engine::Transform* stump = bone("Chest").find("Wound Blood Stump");
    ASSERT_NE(stump, nullptr);
    EXPECT_LT(engine::Vector3::distance(stump->position(), free->transform().position()), 0.05f);
    EXPECT_TRUE(stump->object().isRunning());
    // It falls.
    const float startY = free->transform().position().y;
    frames(60);
    EXPECT_LT(free->transform().position().y, startY - 0.3f);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

TEST_F(LimbCut, AHitThatCannotDismemberOrDoesNotKillCutsNothing) {
    engine::Transform& arm = bone("LeftUpperArm");
    Damage graze = killingHit(arm.position(), true);
    graze.amount = 10;  // not a kill
    location("LeftUpperArm").applyDamage(graze);
    location("LeftUpperArm").applyDamage(killingHit(arm.position(), false));  // a pistol's kill
    EXPECT_FALSE(receiver->alive());
    frames(20);
    EXPECT_EQ(visual->bodypart.get(), nullptr);
    EXPECT_EQ(visual->queuedCount(), 0);
    EXPECT_TRUE(arm.object().activeFlag());
}

// A killing blow on the standing capsule takes the limb right behind the spot; one on
// the chest, with no limb close behind it, takes none.
TEST_F(LimbCut, OnTheStandingShapeTheLimbNearestTheStrikeComesOff) {
    const engine::Vector3 armSide =
        bone("RightLowerArm").position() + engine::Vector3{0.06f, -0.1f, 0.1f};
    receiver->applyDamage(killingHit(armSide, true));
    untilCut();
    ASSERT_NE(visual->bodypart.get(), nullptr);
    EXPECT_EQ(visual->bodypart->name(), "RightLowerArm");
}

TEST_F(LimbCut, OnTheChestNothingComesOff) {
    receiver->applyDamage(
        killingHit(bone("Chest").position() + engine::Vector3{0, 0.05f, 0.35f}, true));
    frames(20);
    EXPECT_EQ(visual->bodypart.get(), nullptr);
    EXPECT_EQ(visual->queuedCount(), 0);
}

TEST_F(LimbCut, AKillingBlastTakesTheLimbNearestToIt) {
    Damage blast = killingHit(bone("LeftFoot").position() + engine::Vector3{-0.5f, 0, 0}, true);
    blast.explosion = true;
    receiver->applyDamage(blast);
    untilCut();
    ASSERT_NE(visual->bodypart.get(), nullptr);
    EXPECT_EQ(visual->bodypart->name(), "LeftFoot");
}

}  // namespace
