#include <gtest/gtest.h>

#include "expect_near.h"

#include "platform/math.h"

using namespace engine;

namespace {

TEST(MathTest, EulerTurnsZThenXThenY) {
    // Yaw 90 turns forward to the right (left-handed, y up).
    expectNear(Quaternion::fromEuler(0, 90, 0) * Vector3::forward(), Vector3::right());
    // Pitch 90 turns forward down.
    expectNear(Quaternion::fromEuler(90, 0, 0) * Vector3::forward(), Vector3::down());
    // Roll is applied first: roll 90 then yaw 90 leaves up pointing along -forward... check
    // against the composed product directly.
    Quaternion composed =
        Quaternion::fromEuler(0, 90, 0) * Quaternion::fromEuler(90, 0, 0) * Quaternion::fromEuler(0, 0, 90);
    Quaternion e = Quaternion::fromEuler(90, 90, 90);
    EXPECT_NEAR(std::fabs(Quaternion::dot(composed, e)), 1.0f, 1e-5f);
}

TEST(MathTest, EulerAnglesRoundTrip) {
    const Vector3 cases[] = {{10, 20, 30}, {-45, 170, 5}, {80, -30, -60}, {0, 0, 0}, {0, 359, 0}};
    for (Vector3 c : cases) {
        Quaternion q = Quaternion::fromEuler(c);
        Quaternion back = Quaternion::fromEuler(q.euler());
        EXPECT_LT(Quaternion::angle(q, back), 0.05f) << c.x << " " << c.y << " " << c.z;
    }
    // At the pole the turn still comes back whole.
    Quaternion pole = Quaternion::fromEuler(90, 40, 0);
    EXPECT_LT(Quaternion::angle(pole, Quaternion::fromEuler(pole.euler())), 0.1f);
}

TEST(MathTest, LookRotationAndSlerp) {
    Vector3 dir = Vector3{1, 0, 1}.normalized();
    Quaternion q = Quaternion::facing(dir);
    expectNear(q * Vector3::forward(), dir);
    expectNear(q * Vector3::up(), Vector3::up());
    Quaternion half = Quaternion::slerp(Quaternion::identity(), Quaternion::fromEuler(0, 90, 0), 0.5f);
    EXPECT_NEAR(Quaternion::angle(half, Quaternion::fromEuler(0, 45, 0)), 0.0f, 0.05f);
    expectNear(Quaternion::rotationBetween(Vector3::up(), Vector3::right()) * Vector3::up(),
               Vector3::right());
}

TEST(MathTest, AngleHelpers) {
    EXPECT_FLOAT_EQ(angleDifference(350, 10), 20);
    EXPECT_FLOAT_EQ(angleDifference(10, 350), -20);
    EXPECT_FLOAT_EQ(wrapAngle(270), -90);
    EXPECT_FLOAT_EQ(clampAngle(350, -20, 20), -10);
    EXPECT_FLOAT_EQ(stepTowardsAngle(350, 10, 5), 355);
    EXPECT_NEAR(Vector3::signedAngle(Vector3::forward(), Vector3::right(), Vector3::up()), 90,
                1e-3);
}

TEST(MathTest, ClampAngleKeepsTheTurnThatFallsInTheRange) {
    struct Case {
        float angle, lo, hi, expected;
    };
    const Case cases[] = {
        {350, -20, 20, -10},                         // a turn below zero
        {30, -20, 20, 20},                           // above the range
        {-170, -80, 80, -80}, {185, 170, 190, 185},  // a range across 180 keeps what is inside it
        {200, 170, 190, 190}, {-175, 170, 190, 185},
        {-90, 0, 360, 270},  // a whole turn written from 0
        {100, 180, 300, 180},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(clampAngle(c.angle, c.lo, c.hi), c.expected, 1e-3f)
            << c.angle << " in [" << c.lo << ", " << c.hi << "]";
}

TEST(MathTest, SmoothDampApproachesWithoutOvershoot) {
    float v = 0, x = 0;
    for (int i = 0; i < 200; ++i) {
        x = smoothDamp(x, 10, v, 0.3f, 0.02f);
        EXPECT_LE(x, 10.0f);
    }
    EXPECT_NEAR(x, 10, 1e-2);
    Vector3 vel, p;
    for (int i = 0; i < 200; ++i) p = Vector3::smoothDamp(p, {1, 2, 3}, vel, 0.3f, 0.02f);
    expectNear(p, {1, 2, 3}, 1e-2f);
}

}  // namespace
