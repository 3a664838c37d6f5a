// Manual physics stepping with interpolated bodies, and teleports.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kit/objects/manager_simulation_physics.h"
#include "kit/objects/object_teleportable_controller.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace engine;
using kit::objects::ManagerSimulationPhysics;
using kit::objects::ObjectTeleportableController;
using kit::objects::ObjectTeleportController;
using kit::objects::RigidbodyInterpolationPhysics;

namespace {

class InterpolationTest : public ::testing::Test {
protected:
    // Declared before manager and ball because their initialisers call it, and members are
    // initialised in the order they are declared.
    World world;
    ManagerSimulationPhysics& manager =
        world.createObject("Physics").add<ManagerSimulationPhysics>();
    SceneObject& ball = world.createObject("Ball");
    Rigidbody* body = nullptr;
    RigidbodyInterpolationPhysics* interpolation = nullptr;

    // With no gravity the ball keeps a constant 10 units a second, so each 0.02 s step moves it by
    // 0.2. The expected values in the tests rest on that.
    void SetUp() override {
        physics().setGravity({0, 0, 0});
        ball.add<SphereCollider>().radius = 0.25f;
        body = &ball.add<Rigidbody>();
        interpolation = &ball.add<RigidbodyInterpolationPhysics>();
        body->setVelocity({10, 0, 0});
        world.stepFrames(5, 0.02f);  // started, registered and a few steps on
    }
};

TEST_F(InterpolationTest, AFrameBetweenStepsDrawsTheBodyPartWayFromItsPreviousPose) {
    EXPECT_TRUE(physics().manualStepping());
    ASSERT_EQ(manager.Interpolators.size(), 1u);
    // Both poses are copied here because the steps below record new ones over them.
    const Vector3 previous = interpolation->previousPosition();
    const Vector3 current = interpolation->currentPosition();
    EXPECT_NEAR(current.x - previous.x, 0.2f, 1e-3f);  // one step of 0.02 s at 10 units/s
    world.step(0.005f);                                // a quarter of a step past the last one
    EXPECT_NEAR(ManagerSimulationPhysics::interpolationFactor(), 0.25f, 1e-3f);
    // With a factor of 0.25 and 0.2 between the poses, the ball is drawn 0.05 past the previous
    // one, so the picture trails the newest simulated pose by 0.15.
    EXPECT_NEAR(ball.transform().position().x, previous.x + 0.25f * (current.x - previous.x),
                1e-4f);
    // 0.005 and 0.015 add up to one full step. Had the simulation started from the drawn pose,
    // 0.15 behind, the new current pose would lie only 0.05 past the old one instead of 0.2.
    world.step(0.015f);  // a step is due: the simulation starts from the true pose
    EXPECT_NEAR(interpolation->currentPosition().x - current.x, 0.2f, 1e-3f);
}

TEST_F(InterpolationTest, RotationIsRecordedButOnlyInterpolatedWhenAsked) {
    body->setAngularVelocity({0, 90, 0});
    world.stepFrames(3, 0.02f);
    // Half a step past the last one, so the blend factor is 0.5. With InterpolateRotation still
    // off, the ball is drawn with the newest recorded rotation.
    world.step(0.01f);
    const Quaternion previous = interpolation->previousRotation();
    const Quaternion current = interpolation->currentRotation();
    EXPECT_GT(Quaternion::angle(previous, current), 1.0f);  // recorded on every step
    EXPECT_LT(Quaternion::angle(ball.transform().localRotation(), current), 0.01f);
    interpolation->InterpolateRotation = true;
    // A frame of zero length brings no new step, so both recorded rotations and the factor of 0.5
    // stay the same and only the flag can change what is drawn.
    world.step(0.0f);  // the same moment, now blended half way
    EXPECT_NEAR(Quaternion::angle(ball.transform().localRotation(), previous),
                Quaternion::angle(previous, current) * 0.5f, 0.05f);
}

// Recorded poses are relative to the parent. On a parent change the old current pose becomes the
// previous one as it stands, and the current one is taken afresh under the new parent, without
// waiting for a step.
TEST_F(InterpolationTest, ReparentingShiftsTheRecordedPosesAtOnce) {
    SceneObject& carrier = world.createObject("Carrier");
    carrier.transform().setPosition({5, 0, 0});
    const Vector3 before = interpolation->currentPosition();
    // From here on this name hides the fixture's World, so the carrier has to be created above it.
    // The position is the drawn one, and under a parent at x = 5 it becomes x - 5.
    const Vector3 world = ball.transform().position();
    ball.transform().setParent(&carrier.transform());
    EXPECT_EQ(interpolation->previousPosition(), before);
    EXPECT_NEAR(interpolation->currentPosition().x, world.x - 5, 1e-4f);
}

TEST_F(InterpolationTest, StaysRegisteredWhileInactiveAndLeavesWhenDestroyed) {
    ball.setActive(false);
    world.stepFrames(2, 0.02f);
    EXPECT_EQ(manager.Interpolators.size(), 1u);
    ball.setActive(true);
    world.destroy(ball);
    // The list is checked after one more step, so the test does not ask that the interpolator be
    // gone the moment destroy returns.
    world.step(0.02f);
    EXPECT_TRUE(manager.Interpolators.empty());
}

TEST_F(InterpolationTest, ATeleportIsDrawnAtItsDestinationWithoutInBetweenFrames) {
    auto& teleport = ball.add<ObjectTeleportableController>();  // its start pose: here, now
    const Vector3 start = ball.transform().position();
    int teleports = 0;
    teleport.OnTeleport.addListener([&] { ++teleports; });
    // Ten steps of 0.2 take the ball about 2 units from its start, far enough for a blended frame
    // after the jump to stand out.
    world.stepFrames(10, 0.02f);
    ASSERT_GT(ball.transform().position().x - start.x, 1.5f);
    teleport.Teleport();
    // No step lies between the call and this check, so OnTeleport has to be raised inside Teleport
    // itself.
    EXPECT_EQ(teleports, 1);
    // Frames of every length after the jump draw it at the destination (plus its own
    // motion since), never on the way back.
    for (float dt : {0.005f, 0.005f, 0.013f, 0.02f, 0.007f}) {
        world.step(dt);
        // The five frames last 0.05 s together, in which the ball covers at most 0.5 units by
        // itself. A frame blended half way from the old pose, some 2 units off, would show it near
        // 1 and fail.
        EXPECT_LT(ball.transform().position().x - start.x, 0.5f) << dt;
    }
}

TEST(InterpolationRun, MixedFrameLengthsGiveTheSameRunEveryTime) {
    // Each call builds its own world, so the second run can only match the first if nothing
    // carries over and the stepping is deterministic.
    auto run = [] {
        World world;
        world.createObject("Physics").add<ManagerSimulationPhysics>();
        SceneObject& floor = world.createObject("Floor");
        floor.add<BoxCollider>().size = {20, 1, 20};
        std::vector<Vector3> drawn;
        std::vector<SceneObject*> balls;
        for (int i = 0; i < 4; ++i) {
            SceneObject& b = world.createObject("Ball");
            // Neighbours start 0.3 apart sideways and 1 apart in height, about 1.04 between
            // centres. That is more than two radii (0.8), so they start clear of each other but
            // land close enough to collide.
            b.transform().setPosition({i * 0.3f, 2.0f + i, 0});
            b.add<SphereCollider>().radius = 0.4f;
            b.add<Rigidbody>();
            b.add<RigidbodyInterpolationPhysics>();
            balls.push_back(&b);
        }
        // The lengths do not divide evenly into steps of 0.02 s: a frame of 0.007 may bring no
        // step and one of 0.033 more than one. The drawn poses therefore depend on the time left
        // over as well.
        const std::array<float, 5> frames{0.016f, 0.007f, 0.033f, 0.02f, 0.011f};
        for (int i = 0; i < 100; ++i) {
            world.step(frames[i % frames.size()]);
            for (SceneObject* b : balls) drawn.push_back(b->transform().position());
        }
        return drawn;
    };
    const auto first = run();
    const auto second = run();
    ASSERT_EQ(first.size(), second.size());
    // Compared with == instead of a tolerance, since the same inputs have to give the same poses.
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << i;
    // The last entry belongs to the fourth ball, which starts at y = 5. Without this check two
    // runs in which nothing moved would pass as well.
    EXPECT_LT(first.back().y, 1.5f);  // the balls did fall
}

TEST(InterpolationRun, WithoutItsManagerTheWorldStepsByItselfAgain) {
    World world;
    SceneObject& holder = world.createObject("Physics");
    holder.add<ManagerSimulationPhysics>();
    EXPECT_TRUE(physics().manualStepping());
    world.destroy(holder);
    // Manual stepping is a setting of the shared physics, so it must be given back when the
    // manager goes; the step lets the removal take effect before the checks.
    world.step(0.02f);
    EXPECT_FALSE(physics().manualStepping());
    EXPECT_FALSE(ManagerSimulationPhysics::Instance);
}

TEST(InterpolationRun, AnInterpolatorWithoutAManagerSaysSo) {
    World world;
    LogCapture log;
    world.createObject("Ball").add<RigidbodyInterpolationPhysics>();
    world.step(0.02f);
    EXPECT_TRUE(log.contains("the scene has no ManagerSimulationPhysics"));
}

// ---- Teleport modes ------------------------------------------------------------------

class TeleportTest : public ::testing::Test {
protected:
    World world;
    SceneObject& traveller = world.createObject("Traveller");
    ObjectTeleportableController* teleport = nullptr;
    std::vector<Transform*> points;

    void SetUp() override {
        // Set before the controller is added, because the controller takes its initial pose at
        // that moment: (1, 0, 1), not the place the traveller is moved to at the end.
        traveller.transform().setPosition({1, 0, 1});
        traveller.add<BoxCollider>();
        traveller.add<Rigidbody>().isKinematic = true;
        teleport = &traveller.add<ObjectTeleportableController>();
        // The points stand at x = 10, 20 and 30. They are only collected here; a test that wants
        // them as destinations hands them to the controller itself.
        for (int i = 0; i < 3; ++i) {
            SceneObject& p = world.createObject("Point");
            p.transform().setPosition({10.0f * (i + 1), 0, 0});
            points.push_back(&p.transform());
        }
        traveller.transform().setPosition({3, 0, 3});  // away from where it started
    }
};

TEST_F(TeleportTest, ModesFallBackToTheInitialPose) {
    teleport->Mode = ObjectTeleportableController::TeleportMode::Random;  // no points
    teleport->Teleport();
    EXPECT_EQ(traveller.transform().position(), (Vector3{1, 0, 1}));
    // Moved away again, or the second check would pass on the result of the first teleport.
    traveller.transform().setPosition({3, 0, 3});
    teleport->Mode = ObjectTeleportableController::TeleportMode::ActiveTeleport;  // no pad yet
    teleport->Teleport();
    EXPECT_EQ(traveller.transform().position(), (Vector3{1, 0, 1}));
}

TEST_F(TeleportTest, ThePadLastTouchedIsTheDestinationAfterLeavingIt) {
    SceneObject& pad = world.createObject("Pad");
    pad.transform().setPosition({20, 0, 0});
    // Turned so that the last check can tell whether the teleport takes over the pad's rotation as
    // well as its position.
    pad.transform().setEuler({0, 90, 0});
    pad.add<BoxCollider>().isTrigger = true;
    pad.add<ObjectTeleportController>();
    SceneObject& plain = world.createObject("Plain trigger");
    plain.transform().setPosition({30, 0, 0});
    plain.add<BoxCollider>().isTrigger = true;
    teleport->Mode = ObjectTeleportableController::TeleportMode::ActiveTeleport;
    for (float x : {20.0f, 25.0f, 30.0f, 35.0f}) {  // over the pad, off it, over a plain trigger
        traveller.transform().setPosition({x, 0, 0});
        // Steps are needed at every stop because touching a trigger is noticed by the physics, not
        // by setting a position.
        world.stepFrames(2, 0.02f);
    }
    // Neither leaving the pad nor touching a trigger without an ObjectTeleportController replaces
    // the remembered destination.
    EXPECT_EQ(teleport->ActiveTeleport(), &pad.transform());
    teleport->Teleport();
    EXPECT_EQ(traveller.transform().position(), (Vector3{20, 0, 0}));
    EXPECT_LT(Quaternion::angle(traveller.transform().rotation(), pad.transform().rotation()),
              0.01f);
}

TEST_F(TeleportTest, RandomModePicksEveryPointAboutEqually) {
    for (Transform* p : points) teleport->Teleports.push_back(p);
    teleport->Mode = ObjectTeleportableController::TeleportMode::Random;
    std::array<int, 3> picked{};
    const int draws = 3000;
    for (int i = 0; i < draws; ++i) {
        teleport->Teleport();
        // The points at 10, 20 and 30 give 0, 1 and 2. The initial pose at x = 1 would give -1, so
        // falling back to it fails the check below.
        const int index = static_cast<int>(traveller.transform().position().x / 10) - 1;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 3);
        ++picked[index];
    }
    // About 1000 each are expected, with a standard deviation near 26, so a margin of 120 lets a
    // fair choice pass almost every time.
    for (int n : picked) EXPECT_NEAR(n, draws / 3, 120);
}

}  // namespace
