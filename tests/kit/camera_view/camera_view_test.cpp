// The camera view: axis sources, the view angles and their limits, the wall-safe
// distance, the look point, the field of view, the kicks, the autofollow and the mode
// table with its selection cycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/camera_view/camera_view_controller.h"
#include "kit/camera_view/player_camera_controller.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"

using namespace engine;
using namespace kit::camera_view;
using kit::input::AvatarOverallInput;
using kit::input::InputType;
using kit::input::VirtualInputComponent;

namespace {

constexpr float kFrame = 0.02f;

void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// An avatar with a head (the view origin) and a camera rig below it; the wall and the
// obstacles are placed by each test.
class CameraView : public ::testing::Test {
protected:
    void SetUp() override {
        physics().setGravity({0, -9.81f, 0});
        avatarObject = &world.createObject("Avatar");
        avatar = &avatarObject->add<AvatarOverallInput>();
        auto view = std::make_shared<VirtualInputComponent>();
        view->Type = InputType::Direction;
        avatar->Inputs.push_back({"ViewDelta", view});
        collision = &avatarObject->add<CameraCollisionController>();
        config = &avatarObject->add<CameraViewConfiguration>();
        head = &world.createObject("Head", &avatarObject->transform());
        head->transform().setLocalPosition({0, 1.6f, 0});
        CameraViewConfiguration::Entry first;
        first.key = "First";
        first.value.Origin = &head->transform();
        first.value.FOV = 60;
        config->Configurations.push_back(first);
    }

    // The rig goes in last: its player camera takes the avatar when it is created.
    void addRig() {
        SceneObject& rigObject = world.createObject("Rig", &head->transform());
        rig = &rigObject.add<CameraViewController>();
        player = &rigObject.add<PlayerCameraController>();
        camera = &world.createObject("Camera", &rigObject.transform()).add<Camera>();
    }

    CameraConfiguration& mode() { return rig->Mode; }
    void view(Vector2 d) { avatar->inputs().find("ViewDelta")->Direction = d; }
    void frame() { world.step(kFrame); }

    SceneObject& wall(Vector3 position, Vector3 size, SceneObject* parent = nullptr) {
        SceneObject& o = world.createObject("Wall", parent ? &parent->transform() : nullptr);
        o.transform().setPosition(position);
        o.add<BoxCollider>().size = size;
        return o;
    }

    World world;
    SceneObject* avatarObject = nullptr;
    SceneObject* head = nullptr;
    AvatarOverallInput* avatar = nullptr;
    CameraCollisionController* collision = nullptr;
    CameraViewConfiguration* config = nullptr;
    CameraViewController* rig = nullptr;
    PlayerCameraController* player = nullptr;
    Camera* camera = nullptr;
};

TEST_F(CameraView, UpSourcesIncludingTheNegativeForcesAndGravity) {
    addRig();
    auto& force = avatarObject->add<ConstantForce>();
    rig->constantForce = &force;
    avatarObject->transform().setRotation(Quaternion::fromEuler(0, 0, 90));
    head->transform().setLocalRotation(Quaternion::fromEuler(90, 0, -90));
    frame();
    struct Case {
        UpAxisSource source;
        Vector3 gravity, force;
        Vector3 up;
        bool hasUp;
    };
    const Case cases[] = {
        {UpAxisSource::GlobalUp, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, true},
        {UpAxisSource::NegativePhysicsGravity, {0, -9.81f, 0}, {}, {0, 1, 0}, true},
        {UpAxisSource::NegativePhysicsGravity, {3, 0, 0}, {}, {-1, 0, 0}, true},
        {UpAxisSource::NegativePhysicsGravity, {0, 0, 0}, {}, {0, 0, 0}, false},
        {UpAxisSource::NegativeConstantForce, {}, {0, 0, -1000}, {0, 0, 1}, true},
        {UpAxisSource::NegativeConstantForce, {}, {0, 0, 0}, {0, 0, 0}, false},
        {UpAxisSource::AvatarUp, {}, {}, Quaternion::fromEuler(0, 0, 90) * Vector3::up(), true},
        {UpAxisSource::OriginUp, {}, {}, head->transform().up(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        physics().setGravity(c.gravity);
        force.force = c.force;
        mode().OriginUpSource = c.source;
        expectNear(rig->originUp(), c.up);
        EXPECT_EQ(rig->hasAxisUp(), c.hasUp);
    }
    rig->constantForce = nullptr;  // a missing force counts as no up axis
    mode().OriginUpSource = UpAxisSource::NegativeConstantForce;
    EXPECT_FALSE(rig->hasAxisUp());
    expectNear(rig->originUp(), {0, 0, 0});
}

TEST_F(CameraView, ForwardSources) {
    SceneObject& platform = world.createObject("Platform");
    avatarObject->transform().setParent(&platform.transform());
    addRig();
    platform.transform().setRotation(Quaternion::fromEuler(0, 90, 0));
    avatarObject->transform().setRotation(Quaternion::fromEuler(0, 180, 0));
    frame();
    mode().OriginForwardSource = ForwardAxisSource::GlobalForward;
    expectNear(rig->originForward(), {0, 0, 1});
    mode().OriginForwardSource = ForwardAxisSource::AvatarForward;
    expectNear(rig->originForward(), {0, 0, -1});
    mode().OriginForwardSource = ForwardAxisSource::AvatarParentForward;
    expectNear(rig->originForward(), {1, 0, 0});
    mode().OriginForwardSource = ForwardAxisSource::OriginForward;
    expectNear(rig->originForward(), head->transform().forward());

    // Tracking the parent: a quarter turn of the platform since the last frame carries
    // the origin rotation with it.
    mode().OriginForwardSource = ForwardAxisSource::TrackParentDelta;
    const Vector3 before = rig->currentOriginRotation() * Vector3::forward();
    platform.transform().setRotation(Quaternion::fromEuler(0, 180, 0));
    expectNear(rig->originForward(), Quaternion::fromEuler(0, 90, 0) * before);

    avatarObject->transform().setParent(nullptr);
    mode().OriginForwardSource = ForwardAxisSource::AvatarParentForward;
    expectNear(rig->originForward(), {0, 0, 1});
}

TEST(CameraViewStatic, OriginRotationWithDegenerateAxes) {
    Quaternion r = Quaternion::fromEuler(10, 20, 30);
    const Quaternion kept = r;
    CameraViewController::UpdateOriginRotation(r, {0, 0, 1}, {0, 0, 0}, 1);
    EXPECT_EQ(r, kept);  // a zero up changes nothing

    for (Vector3 up : {Vector3{0, 1, 0}, Vector3{0, 0, -1}, Vector3{1, 1, 0}}) {
        for (float sign : {1.0f, -1.0f}) {
            Quaternion q;
            CameraViewController::UpdateOriginRotation(q, up * sign, up, 1);
            expectNear(q * Vector3::up(), up.normalized());
            EXPECT_NEAR(Vector3::dot(q * Vector3::forward(), up), 0, 1e-4f);
            Quaternion again;
            CameraViewController::UpdateOriginRotation(again, up * sign, up, 1);
            EXPECT_EQ(q, again);  // the same choice every frame
        }
    }

    Quaternion half;
    CameraViewController::UpdateOriginRotation(half, {1, 0, 0}, {0, 1, 0}, 0.5f);
    EXPECT_NEAR(Quaternion::angle(half, Quaternion::identity()), 45, 1e-2f);
    Quaternion clamped;
    CameraViewController::UpdateOriginRotation(clamped, {1, 0.5f, 0}, {0, 1, 0}, 3);
    expectNear(clamped * Vector3::forward(), {1, 0, 0});  // projected, slerp clamped to 1
}

TEST(CameraViewStatic, ViewAnglesLimitsAndWraps) {
    const Vector2 xLimit{-180, 180}, yLimit{-70, 70};
    Quaternion v;
    CameraViewController::UpdateViewAngles(v, {0, 50}, true, xLimit, yLimit);
    CameraViewController::UpdateViewAngles(v, {0, 50}, true, xLimit, yLimit);
    EXPECT_NEAR(Vector3::angle(v * Vector3::forward(), Vector3::up()) - 90, 70, 1e-2f);
    EXPECT_LT((v * Vector3::forward()).y, 0);  // positive pitch looks down

    Quaternion yaw;
    for (int i = 0; i < 5; ++i)
        CameraViewController::UpdateViewAngles(yaw, {100, 0}, true, xLimit, yLimit);
    // 500 degrees of yaw wrap to 140.
    expectNear(yaw * Vector3::forward(), Quaternion::fromEuler(0, 140, 0) * Vector3::forward());

    Quaternion limitedYaw;
    CameraViewController::UpdateViewAngles(limitedYaw, {60, 0}, true, {-45, 45}, {-180, 180});
    expectNear(limitedYaw * Vector3::forward(),
               Quaternion::fromEuler(0, 45, 0) * Vector3::forward());

    // Without limits (or without an up axis) the turn composes in the view's own frame.
    Quaternion free;
    CameraViewController::UpdateViewAngles(free, {0, 100}, false, xLimit, yLimit);
    EXPECT_NEAR(Vector3::angle(free * Vector3::forward(), Vector3::forward()), 100, 1e-2f);
    Quaternion roll = Quaternion::fromEuler(0, 0, 30);  // limited steps drop roll
    CameraViewController::UpdateViewAngles(roll, {0, 0}, true, xLimit, yLimit);
    expectNear(roll * Vector3::up(), {0, 1, 0});
}

TEST_F(CameraView, ZeroGravityUnderTheNegativeGravitySourceTurnsFreely) {
    addRig();
    mode().OriginUpSource = UpAxisSource::NegativePhysicsGravity;
    frame();
    physics().setGravity({0, 0, 0});
    const Quaternion origin = rig->currentOriginRotation();
    view({0, 50});
    frame();
    frame();
    // 100 degrees of pitch: past the default limit of 70, and the origin held still.
    EXPECT_NEAR(Vector3::angle(rig->currentViewAngles() * Vector3::forward(), Vector3::forward()),
                100, 1e-2f);
    EXPECT_EQ(rig->currentOriginRotation(), origin);
}

TEST_F(CameraView, WallPullsTheCameraInAtOnceAndItEasesBackOut) {
    addRig();
    mode().Distance = 5;
    mode().DistanceLerp = 0.5f;
    // A wall whose near face is 2 units behind the origin (the head at z = 0).
    SceneObject& w = wall({0, 1.6f, -2.5f}, {10, 10, 1});
    for (int i = 0; i < 40; ++i) frame();
    const Vector3 origin = head->transform().position();
    EXPECT_NEAR(rig->currentDistance(), 1.8f, 1e-3f);
    expectNear(avatar->CameraPosition, origin + Vector3{0, 0, -1.8f});
    expectNear(rig->transform().position(), avatar->CameraPosition);
    // The camera's own sphere stays clear of the wall.
    EXPECT_GT(rig->transform().position().z, -2.0f + CameraViewController::camRadius);

    world.destroyNow(w);
    frame();
    EXPECT_NEAR(rig->currentDistance(), 1.8f + (5 - 1.8f) * 0.5f, 1e-3f);
    frame();
    EXPECT_NEAR(rig->currentDistance(), 3.4f + (5 - 3.4f) * 0.5f, 1e-3f);

    // A wall that appears pulls the camera in within the same frame, never through it.
    wall({0, 1.6f, -1.5f}, {10, 10, 1});
    frame();
    EXPECT_NEAR(rig->currentDistance(), 0.8f, 1e-3f);
}

TEST_F(CameraView, DistanceZeroSitsOnThePivotAndOwnCollidersAreSkipped) {
    // The avatar's own capsule around the head, and a wall behind it.
    avatarObject->add<CapsuleCollider>().center = {0, 1, 0};
    wall({0, 1.6f, -3.5f}, {10, 10, 1});
    addRig();
    frame();
    expectNear(avatar->CameraPosition, head->transform().position());
    EXPECT_EQ(CameraViewController::GetRaycastDistance({0, 0, 0}, {0, 0, -1}, 0, 0.1f, {}), 0);

    mode().Distance = 10;
    mode().DistanceLerp = 1;
    collision->UpdateAvatarColliders();
    frame();
    EXPECT_NEAR(rig->currentDistance(), 3 - 0.2f, 1e-3f);  // the wall, not the capsule

    // Nothing in the way: the full distance, in one frame with a lerp of 1.
    EXPECT_NEAR(CameraViewController::GetRaycastDistance({0, 1.6f, 0}, {0, 0, 1}, 7, 0.1f,
                                                         collision->avatarColliders()),
                7, 1e-4f);
    // A sphere that starts overlapping an obstacle gives minus its radius.
    EXPECT_NEAR(CameraViewController::GetRaycastDistance({0, 1, 0}, {0, 0, 1}, 7, 0.1f, {}), -0.1f,
                1e-4f);
}

TEST_F(CameraView, LookPointStopsAtWhatTheViewMeets) {
    addRig();
    frame();
    const Vector3 origin = head->transform().position();
    expectNear(avatar->LookPosition, origin + Vector3{0, 0, 50});
    wall({0, 1.6f, 10.5f}, {10, 10, 1});
    view({90, 0});  // a quarter turn right: the wall is no longer ahead
    frame();
    expectNear(avatar->LookRotation * Vector3::forward(), {1, 0, 0});
    expectNear(avatar->LookPosition, origin + Vector3{50, 0, 0});
    view({-90, 0});
    frame();
    expectNear(avatar->LookPosition, origin + Vector3{0, 0, 10});
}

TEST_F(CameraView, FieldOfViewEasesAndTheKicksDecay) {
    config->Configurations[0].value.FOV = 90;
    config->Configurations[0].value.FOVLerp = 0.5f;
    addRig();
    camera->fieldOfView = 60;
    frame();
    EXPECT_NEAR(camera->fieldOfView, 75, 1e-3f);
    frame();
    EXPECT_NEAR(camera->fieldOfView, 82.5f, 1e-3f);

    rig->RotationOffset = Quaternion::fromEuler(10, 0, 0);
    rig->PositionOffset = {1, 0, 0};
    rig->FOVOffset = 10;
    frame();
    EXPECT_NEAR(Quaternion::angle(rig->RotationOffset, Quaternion::identity()), 7, 1e-2f);
    expectNear(rig->PositionOffset, {0.7f, 0, 0});
    EXPECT_NEAR(rig->FOVOffset, 7, 1e-4f);
    // The kick was applied before it decayed: 82.5 + (100 - 82.5) / 2.
    EXPECT_NEAR(camera->fieldOfView, 91.25f, 1e-3f);
    // The rig stood 1 unit to the right of the camera position during that frame.
    expectNear(rig->transform().position(), avatar->CameraPosition + Vector3{1, 0, 0});
}

TEST_F(CameraView, AutofollowWaitsItsTimeoutAndIgnoresTheFirstInputWhileRunning) {
    config->Configurations[0].value.Autofollow = AutofollowMode::ZeroRotation;
    config->Configurations[0].value.AutofollowTimeout = 0.05f;
    config->Configurations[0].value.AutofollowLerp = 0.5f;
    addRig();
    view({40, 0});
    frame();
    EXPECT_NEAR(rig->autofollowTimer(), 0.05f, 1e-6f);
    view({0.1f, 0});  // exactly at the dead zone: still counts as input
    frame();
    EXPECT_NEAR(rig->autofollowTimer(), 0.05f, 1e-6f);
    view({0, 0});
    frame();  // 0.03 left
    frame();  // 0.01 left
    frame();  // below zero: the autofollow runs from the next frame
    EXPECT_LT(rig->autofollowTimer(), 0);
    const float before = Quaternion::angle(rig->currentViewAngles(), Quaternion::identity());
    frame();
    EXPECT_NEAR(Quaternion::angle(rig->currentViewAngles(), Quaternion::identity()), before / 2,
                1e-2f);
    // The first input while it runs only restarts the timer.
    const Quaternion held = rig->currentViewAngles();
    view({30, 0});
    frame();
    EXPECT_EQ(rig->currentViewAngles(), held);
    EXPECT_NEAR(rig->autofollowTimer(), 0.05f, 1e-6f);
    frame();
    EXPECT_NEAR(Quaternion::angle(rig->currentViewAngles(), held), 30, 1e-2f);
}

TEST_F(CameraView, AutofollowAlongTheAvatarsMotion) {
    config->Configurations[0].value.Autofollow = AutofollowMode::AvatarVelocity;
    config->Configurations[0].value.AutofollowTimeout = 0;
    config->Configurations[0].value.AutofollowLerp = 1;
    addRig();
    frame();
    frame();
    for (int i = 0; i < 3; ++i) {
        avatarObject->transform().setPosition(avatarObject->transform().position() +
                                              Vector3{1, 0, 0});
        frame();
    }
    expectNear(avatar->LookRotation * Vector3::forward(), {1, 0, 0});
}

struct CycleCase {
    const char* name;
    bool inCycle[3];
    bool forward;
    int steps;
    const char* expected;
};

class SelectionCycle : public CameraView, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(SelectionCycle, StepsThroughTheModesInTheCycle) {
    const CycleCase& c = GetParam();
    config->Configurations.clear();
    const char* keys[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        CameraViewConfiguration::Entry e;
        e.key = keys[i];
        e.value.IsInSelectionCycle = c.inCycle[i];
        e.value.Distance = static_cast<float>(i + 1);
        config->Configurations.push_back(e);
    }
    addRig();
    EXPECT_EQ(config->activeMode(), "A");
    for (int i = 0; i < c.steps; ++i) config->SelectInCycle(c.forward);
    EXPECT_EQ(config->activeMode(), c.expected);
    EXPECT_EQ(rig->Mode.Distance, (*config)[c.expected]->Distance);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SelectionCycle,
    ::testing::Values(CycleCase{"ForwardSkipsB", {true, false, true}, true, 1, "C"},
                      CycleCase{"ForwardWraps", {true, false, true}, true, 2, "A"},
                      CycleCase{"BackwardWraps", {true, false, true}, false, 1, "C"},
                      CycleCase{"OnlyOneInCycle", {true, false, false}, true, 3, "A"},
                      CycleCase{"FirstOutsideDoesNothing", {false, true, true}, true, 2, "A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraView, ModeNamesFallBackAndReturnToCycle) {
    CameraViewConfiguration::Entry third;
    third.key = "Third";
    third.value.Distance = 4;
    third.value.IsInSelectionCycle = true;
    config->Configurations[0].value.IsInSelectionCycle = true;
    config->Configurations.push_back(third);
    config->ActiveMode = "Third";  // as stored in scene data
    addRig();
    EXPECT_EQ(config->activeMode(), "Third");  // the rig took the stored mode
    EXPECT_EQ(rig->Mode.Distance, 4);

    config->activeMode("Missing");  // keeps the current mode
    EXPECT_EQ(config->activeMode(), "Third");
    config->ActiveMode = "Gone";
    config->activeMode("Missing");  // neither exists: the first entry
    EXPECT_EQ(config->activeMode(), "First");

    config->SelectInCycle(true);  // A set mode does not move the cycle: from First
    EXPECT_EQ(config->activeMode(), "Third");
    config->activeMode("First");
    config->ReturnToCycle();
    EXPECT_EQ(config->activeMode(), "Third");

    // No configurations at all: the mode is kept, with one error line.
    LogCapture log;
    const CameraConfiguration before = rig->Mode;
    config->Configurations.clear();
    config->activeMode("First");
    EXPECT_EQ(config->activeMode(), "");
    EXPECT_EQ(rig->Mode.Distance, before.Distance);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    config->SelectInCycle(true);  // and the cycle has nothing to step through
    config->ReturnToCycle();
}

TEST_F(CameraView, ConfigurationWithoutARigIgnoresModeChanges) {
    CameraViewConfiguration::Entry other;
    other.key = "Other";
    config->Configurations.push_back(other);
    config->ActiveMode = "First";
    config->activeMode("Other");
    EXPECT_EQ(config->activeMode(), "First");
}

}  // namespace
