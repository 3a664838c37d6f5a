// The basic character controller on a floor: heading and velocity from the avatar's
// inputs, the held jump, and the ground ray's landing and take-off events.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "kit/objects/character_basic_controller.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace engine;
using kit::input::AvatarOverallInput;
using kit::input::InputType;
using kit::input::VirtualInputComponent;
using kit::objects::CharacterBasicController;

namespace {

class CharacterTest : public ::testing::Test {
protected:
    World world;
    SceneObject& character = world.createObject("Character");
    AvatarOverallInput* avatar = nullptr;
    Rigidbody* body = nullptr;
    CharacterBasicController* controller = nullptr;
    std::shared_ptr<VirtualInputComponent> move = std::make_shared<VirtualInputComponent>();
    std::shared_ptr<VirtualInputComponent> jump = std::make_shared<VirtualInputComponent>();
    int lands = 0, takeOffs = 0;

    void SetUp() override {
        definePhysicsMaterial({"Frictionless", 0, 0});
        floor({0, -0.5f, 0}, {10, 1, 10});  // top at y = 0, edge at x = 5
        floor({0, -1.0f, 0}, {40, 1, 40});  // a step down, top at y = -0.5
        move->Type = InputType::Direction;
        avatar = &character.add<AvatarOverallInput>();
        avatar->Inputs.push_back({"Movement", move});
        avatar->Inputs.push_back({"Jump", jump});
        auto& capsule = character.add<CapsuleCollider>();
        capsule.center = {0, 1, 0};
        capsule.radius = 0.4f;
        capsule.material = "Frictionless";  // the velocity set is the velocity measured
        body = &character.add<Rigidbody>();
        body->constraints = kLockRotation;
        controller = &character.add<CharacterBasicController>();
        controller->OnLand.addListener([this] { ++lands; });
        controller->OnAirborne.addListener([this] { ++takeOffs; });
    }
    void floor(Vector3 at, Vector3 size) {
        SceneObject& f = world.createObject("Floor");
        f.transform().setPosition(at);
        auto& box = f.add<BoxCollider>();
        box.size = size;
        box.material = "Frictionless";
    }
    void steps(int n) { world.stepFrames(n, 0.02f); }
};

TEST_F(CharacterTest, MovesAlongTheLookYawAndIgnoresThePitch) {
    avatar->LookRotation = Quaternion::fromEuler(35, 90, 0);
    move->Direction = {0, 1};
    steps(10);
    const Vector3 v = body->velocity();
    EXPECT_NEAR(v.x, 2, 1e-3f);
    EXPECT_NEAR(v.z, 0, 1e-3f);
    EXPECT_NEAR(character.transform().euler().y, 90, 0.01f);
    EXPECT_NEAR(character.transform().euler().x, 0, 0.01f);
    move->Direction = {0, 0};  // released: it stops at once
    steps(1);
    EXPECT_NEAR(body->velocity().x, 0, 1e-3f);
    EXPECT_EQ(lands, 1);  // it started on the ground
    EXPECT_EQ(takeOffs, 0);
}

TEST_F(CharacterTest, WalkingOffALedgeTakesOffOnceAndLandsOnce) {
    character.transform().setPosition({3.5f, 0, 0});
    move->Direction = {1, 0};
    steps(10);
    ASSERT_EQ(lands, 1);
    steps(90);
    EXPECT_LT(character.transform().position().y, -0.45f);
    EXPECT_EQ(takeOffs, 1);
    EXPECT_EQ(lands, 2);
    EXPECT_TRUE(controller->IsGrounded());
}

TEST_F(CharacterTest, AHeldJumpLiftsOnEveryStepWhileTheRayStillReachesTheGround) {
    steps(5);
    jump->isPressed(true);
    int lifted = 0;
    float peak = 0;
    for (int i = 0; i < 90; ++i) {
        steps(1);
        // Lifted in this step: the rise of JumpPower less one step of gravity.
        if (std::fabs(body->velocity().y - (5 - 9.81f * 0.02f)) < 0.05f) ++lifted;
        peak = std::max(peak, character.transform().position().y);
        if (takeOffs > 0 && body->velocity().y < 0) break;
    }
    EXPECT_GE(lifted, 1);
    EXPECT_LE(lifted, 2);  // only the first tenth of a unit of the rise
    EXPECT_EQ(takeOffs, 1);
    EXPECT_NEAR(peak, 5 * 5 / (2 * 9.81f), 0.25f);
}

TEST_F(CharacterTest, AnUnknownInputNameIsReportedOnceAndSetsNoVelocity) {
    LogCapture log;
    controller->MovementDirection = "Walk";
    body->setVelocity({3, 0, 0});
    steps(5);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("the avatar has no input \"Walk\""));
    EXPECT_GT(body->velocity().x, 1);  // left as the body had it
}

}  // namespace
