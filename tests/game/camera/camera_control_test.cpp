// The player camera: angle clamping, the pull-in against walls and the ground, the
// press-and-hold view toggle on every device, zoom, aiming, pause and the landing dip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "game/camera/camera_control.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "tests/game/camera/camera_rig.h"

namespace game::camera::testing {
namespace {

// The order shows in the first case: 400 becomes 40 and stays within range, whereas clamping first
// would give 85. In the same way -370 becomes -10 and is left alone, while -30 is unchanged by the
// remainder and then stops at -25.
TEST(ClampAngle, WrapsByTheRemainderThenClamps) {
    struct Case {
        float angle, min, max, expected;
    } cases[] = {
        {400, -25, 85, 40},  {-30, -25, 85, -25},
        {725, -360, 360, 5}, {-400, -360, 360, -40},  // the remainder keeps the sign
        {100, -25, 85, 85},  {-370, -25, 85, -10},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CameraControl::ClampAngle(c.angle, c.min, c.max), c.expected)
            << c.angle << " in [" << c.min << ", " << c.max << "]";
}

// A sphere swept from the origin backwards (-z) against one wall whose near face stands
// 3.3 away: the sphere of 0.3 touches it after 3.
TEST(AdjustLineOfSight, PullsInByTheHitLessTheZoomPlusThePadding) {
    // The expected value is the signed change to the camera distance, with 0 meaning that nothing
    // pulls it in. Each case after the first changes one thing, the tag, the layer or the
    // distance, and that alone is enough to give 0.
    struct Case {
        const char* tag;
        int layer;
        float faceDistance;
        float expected;
    } cases[] = {
        {"Untagged", 13, 3.3f, -3.5f},  // 3 - 6 - 0.5
        {"Usable", 13, 3.3f, 0},       {"NoHitMark", 13, 3.3f, 0},
        {"Untagged", 11, 3.3f, 0},  // a layer the camera does not keep out of
        {"Untagged", 13, 7.0f, 0},  // beyond the zoom distance
    };
    for (const Case& c : cases) {
        engine::World world;
        engine::SceneObject& wall = world.createObject("Wall");
        wall.setTag(c.tag);
        wall.setLayer(c.layer);
        // The box is 1 deep, so its centre lies half a unit behind the near face: for 3.3 the
        // centre is at -3.8 and the face at -3.3.
        wall.transform().setPosition({0, 0, -c.faceDistance - 0.5f});
        wall.add<engine::BoxCollider>().size = {10, 10, 1};
        world.stepFrames(3, 0.02f);
        // Never stepped itself: the sweep needs no rig.
        auto& control = world.createObject("Camera").add<CameraControl>();
        control.zoomDistance = 6;
        control.rayTestPadding = -0.5f;
        control.sphereSizeTpCol = 0.3f;
        // Layers 0 and 13 only. The wall on layer 11 is therefore missed by the mask, while the
        // "Usable" and "NoHitMark" walls are on a layer within it and are passed over for their
        // tags.
        control.clipMask = engine::LayerMask{(1u << 0) | (1u << 13)};
        EXPECT_NEAR(control.AdjustLineOfSight({0, 0, 0}, {0, 0, -1}), c.expected, 1e-3f)
            << c.tag << " on layer " << c.layer << " at " << c.faceDistance;
    }
}

// One way of working the view toggle.
struct Toggle {
    const char* device;
    std::function<void(CameraRig&, engine::ScriptedInput&, bool)> set;  // down or up
};

// Runs the same test for each entry of toggles(), with the test parameter as the index into that
// list.
class ViewToggle : public CameraRig, public ::testing::WithParamInterface<int> {
protected:
    void hold(bool down) { toggles()[GetParam()].set(*this, *input, down); }
    void press(float seconds) {
        hold(true);
        // Rounded to the nearest whole frame, and at least one, so that even a very short press is
        // seen by a step before it is let go.
        frames(std::max(1, static_cast<int>(seconds / kFrame + 0.5f)));
        hold(false);
        frames(3);  // an on-screen button lets go a frame after the finger
    }
    engine::Vector3 head() { return player->transform().position() + engine::Vector3{0, 1.62f, 0}; }

public:
    // The order is relied upon: the test treats index 2 as touch and wakes the on-screen controls
    // for it first, and the names of the test cases are taken from the device strings.
    static const std::vector<Toggle>& toggles() {
        static const std::vector<Toggle> list = {
            {"key",
             [](CameraRig&, engine::ScriptedInput& in, bool down) {
                 down ? in.press(engine::KeyCode::T) : in.release(engine::KeyCode::T);
             }},
            {"gamepad",
             [](CameraRig&, engine::ScriptedInput& in, bool down) {
                 in.connectPad(0);
                 down ? in.pressPad(0, engine::PadButton::Back)
                      : in.releasePad(0, engine::PadButton::Back);
             }},
            {"touch",
             [](CameraRig& rig, engine::ScriptedInput& in, bool down) {
                 // The release goes by finger id, so it needs no button. Finger 7 is kept apart
                 // from finger 1, which the test uses to bring the controls up.
                 if (!down) return in.touchUp(7);
                 engine::SceneObject* button = nullptr;
                 // Looked up anew on each press, by its own name together with its parent's, so
                 // that a "Touchscreen" object under another control is not taken for it.
                 for (auto* o : rig.world->findAllWithTag("Untagged"))
                     if (o->name() == "Touchscreen" && o->transform().parent() &&
                         o->transform().parent()->object().name() == "CameraToggle")
                         button = o;
                 // A failure here leaves only this lambda: no finger goes down, and the test
                 // carries on to its later checks.
                 ASSERT_NE(button, nullptr) << "the on-screen view button";
                 in.touchDown(7, button->get<engine::RectTransform>()->screenRect().center());
             }},
        };
        return list;
    }
};

TEST_P(ViewToggle, APressSwitchesToThirdPersonAtOnceAndAShortPressBack) {
    load();
    if (GetParam() == 2) {
        // The on-screen controls come up once a touch screen has been used.
        input->touchDown(1, {5, 5});
        frames(1);
        input->touchUp(1);
        frames(2);
    }
    seconds(1.2f);
    EXPECT_FALSE(control->thirdPersonActive);
    EXPECT_FALSE(body().activeFlag()) << "the body stays hidden in first person";

    // One frame of holding is a short press by any measure, yet its release must not switch back,
    // because this same press did the switching. Only a later short press leads out of third
    // person.
    hold(true);
    frames(1);
    EXPECT_TRUE(control->thirdPersonActive) << "in the frame of the press";
    hold(false);
    seconds(1.0f);
    EXPECT_TRUE(control->thirdPersonActive) << "its release does not switch back";
    EXPECT_FALSE(control->tpSwitching);
    EXPECT_TRUE(body().activeFlag()) << "the player sees his own body";
    EXPECT_GT(engine::Vector3::distance(camera().position(), head()), 1.5f);

    // Held past 0.2 s: the free orbit, and the release keeps third person.
    hold(true);
    // The two waits lie on either side of the 0.2 s limit: 0.15 s is still a press, 0.3 s in all
    // is a hold.
    seconds(0.15f);
    EXPECT_FALSE(control->rotating);
    seconds(0.15f);
    EXPECT_TRUE(control->rotating);
    hold(false);
    seconds(1.0f);
    EXPECT_FALSE(control->rotating);
    EXPECT_TRUE(control->thirdPersonActive) << "a hold that orbited is not a short press";

    // Recoil left in the look, and a short press: the animated way back.
    look().recoilY = 4;
    press(0.1f);
    // Checked before the long wait, since the way back takes time: while tpSwitching is set the
    // view still counts as third person, and thirdPersonActive drops only when the switch is done.
    EXPECT_TRUE(control->tpSwitching);
    EXPECT_TRUE(control->thirdPersonActive);
    seconds(1.5f);
    EXPECT_FALSE(control->thirdPersonActive);
    EXPECT_FALSE(control->tpSwitching);
    EXPECT_FALSE(body().activeFlag());
    EXPECT_LT(engine::Vector3::distance(camera().position(), head()), 0.1f);
    // The mouse look carries on from the orbit's angles, with no recoil left over.
    EXPECT_FLOAT_EQ(look().rotationX, control->horizontal);
    EXPECT_FLOAT_EQ(look().rotationY, control->vertical);
    EXPECT_EQ(look().recoilX, 0);
    EXPECT_EQ(look().recoilY, 0);
    EXPECT_FALSE(look().thirdPerson);
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, ViewToggle, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest puts this string into the test's name, so a device name
                             // may hold only letters and digits.
                             return std::string(ViewToggle::toggles()[info.param].device);
                         });

class ThirdPerson : public CameraRig {
protected:
    // Gets into third person by a short tap and lets the switch finish. The ASSERT ends this
    // helper only, not the test that called it.
    void enter() {
        seconds(1.1f);
        input->tap(engine::KeyCode::T);
        seconds(1.0f);
        ASSERT_TRUE(control->thirdPersonActive);
    }
};

TEST_F(ThirdPerson, TheScrollZoomsOnlyWhileTheToggleIsHeldAndStaysInRange) {
    load();
    enter();
    const float start = control->zoomDistance;
    EXPECT_FLOAT_EQ(start, control->maxZoom * 0.65f);
    input->scroll(2);
    frames(2);
    EXPECT_FLOAT_EQ(control->zoomDistance, start) << "without the toggle held";

    input->press(engine::KeyCode::T);
    seconds(0.3f);
    ASSERT_TRUE(control->rotating);
    // With 2 giving one unit, the steps of 3 below are worth 1.5 units each, and ten of them cover
    // 15. Each scroll gets a frame of its own, so the steps are read one by one and the limits are
    // met gradually.
    input->scroll(2);  // 0.2 on the axis: 1 unit nearer
    frames(1);
    EXPECT_NEAR(control->zoomDistance, start - 1, 1e-4f);
    for (int i = 0; i < 10; ++i) input->scroll(-3), frames(1);
    EXPECT_FLOAT_EQ(control->zoomDistance, control->maxZoom);
    for (int i = 0; i < 10; ++i) input->scroll(3), frames(1);
    EXPECT_FLOAT_EQ(control->zoomDistance, control->minZoom);
    input->release(engine::KeyCode::T);
    frames(2);
    EXPECT_TRUE(control->thirdPersonActive);
}

TEST_F(ThirdPerson, AnIdlePlayerIsOrbitedAndABusyOneAimsWithTheOrbit) {
    load();
    enter();
    EXPECT_FALSE(control->angleState) << "idle: the free orbit";
    EXPECT_TRUE(control->idleRotating);
    EXPECT_TRUE(look().idleRotate);
    // The pivot carries the player's aim, apart from the camera's own rotation. It is compared for
    // exact equality below, since in the free orbit nothing may write to it.
    const engine::Quaternion aim = pivot().rotation();
    input->moveMouseBy({200, 0});
    frames(20);
    EXPECT_EQ(pivot().rotation(), aim) << "the orbit leaves the player's aim alone";

    // Forces aim mode on a player who stands still. The pivot then has to match the camera, and
    // the turn of more than 10 degrees shows that it really moved there and had not been aligned
    // all along.
    control->constantLooking = true;
    frames(20);
    EXPECT_TRUE(control->angleState) << "aim mode, though idle";
    EXPECT_FALSE(look().idleRotate);
    EXPECT_LT(engine::Quaternion::angle(pivot().rotation(), camera().rotation()), 0.01f);
    EXPECT_GT(engine::Quaternion::angle(pivot().rotation(), aim), 10.0f)
        << "the aim turned to where the orbit looks";
    control->constantLooking = false;
    frames(2);
    EXPECT_FALSE(control->angleState);
}

TEST_F(ThirdPerson, AimingZoomsInOnceTheWeaponIsReadyAndRestoresTheDistance) {
    // Both the purchase and the choice are stored before load(), so that the player starts with
    // this weapon.
    engine::preferences().setInt("PurchasedGun2", 1);
    engine::preferences().setInt("CurrentGun", 2);  // the rifle
    load();
    enter();
    const float before = control->zoomDistance;
    // If the view already stood at the nearest zoom, neither zooming in nor restoring the distance
    // would show.
    ASSERT_GT(before, control->minZoom);
    input->pressMouse(1);
    seconds(0.8f);
    EXPECT_TRUE(player->zoomed);
    EXPECT_TRUE(control->zoomState);
    EXPECT_FLOAT_EQ(control->zoomDistance, control->minZoom);
    EXPECT_TRUE(control->thirdPersonActive) << "the rifle aims in third person";
    input->releaseMouse(1);
    seconds(0.3f);
    EXPECT_FALSE(control->zoomState);
    EXPECT_FLOAT_EQ(control->zoomDistance, before);
}

TEST_F(ThirdPerson, AWeaponThatAimsInFirstPersonLeavesThirdPersonWhileAiming) {
    engine::preferences().setInt("PurchasedGun4", 1);
    engine::preferences().setInt("CurrentGun", 4);  // the sniper rifle
    load();
    enter();
    // The rest depends on this flag of the weapon; without it aiming would stay in third person,
    // as it does with the rifle.
    ASSERT_TRUE(control->currentWeapon && control->currentWeapon->firstPersonAim);
    input->pressMouse(1);
    seconds(1.0f);
    // tpScopeState is set while third person has been left just for aiming. It is what tells this
    // state from plain first person, and it clears once letting go of the button brings third
    // person back.
    EXPECT_TRUE(control->tpScopeState);
    EXPECT_FALSE(control->thirdPersonActive);
    EXPECT_FALSE(body().activeFlag());
    EXPECT_TRUE(sights().scoped) << "the scope comes up in first person";
    input->releaseMouse(1);
    seconds(0.5f);
    EXPECT_FALSE(control->tpScopeState);
    EXPECT_TRUE(control->thirdPersonActive);
}

// The camera's place, as seen from the look-at point: never past a wall, never under
// the ground, whatever the smoothing is doing.
TEST_F(ThirdPerson, AWallBehindPullsTheCameraInAtOnceAndTheGroundHoldsItUp) {
    load();
    enter();
    // The camera is behind the player on the negative z side, so its negated z serves as the
    // distance.
    const float freeDistance = -camera().position().z;
    ASSERT_GT(freeDistance, 2.2f) << "the open view reaches past where the wall will be";

    engine::SceneObject& wall = world->createObject("Wall");
    wall.setLayer(13);
    // The box is 0.4 deep, which puts its near face at -2.2 + 0.2 = -2.0, the limit used in the
    // checks below. It is 3 high and centred at 1.5, so it stands on the ground with no gap
    // beneath.
    wall.transform().setPosition({0, 1.5f, -2.2f});
    wall.add<engine::BoxCollider>().size = {8, 3, 0.4f};
    frames(1);
    EXPECT_GT(camera().position().z, -2.0f) << "in front of the wall in the first frame";
    // Keeps the smallest z, which is the camera's closest approach to the wall over the whole
    // second, so a single frame of overshoot would fail the check.
    float nearest = 0;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        nearest = std::min(nearest, camera().position().z);
    }
    EXPECT_GT(nearest, -2.0f) << "never inside the wall";

    wall.setActive(false);
    frames(1);
    // Pulling in is immediate but moving out is eased: one frame after the wall goes, the camera
    // must still be at least 0.3 short of its free distance, and a second later it is back.
    const float justAfter = -camera().position().z;
    seconds(1.0f);
    EXPECT_LT(justAfter, freeDistance - 0.3f) << "out again smoothly, not at once";
    EXPECT_NEAR(-camera().position().z, freeDistance, 0.1f);

    // Looking up as far as the orbit goes puts the camera low behind the player.
    float lowest = 10;
    for (int i = 0; i < 90; ++i) {
        // Raised by 2 degrees a frame up to the limit of 85, so the lowest point is looked for
        // along the whole swing and not just at its end. The upper bound on the height proves that
        // the camera came down at all.
        look().rotationY = std::min(85.0f, look().rotationY + 2);
        frames(1);
        lowest = std::min(lowest, camera().position().y);
    }
    EXPECT_GT(lowest, 0.03f) << "never below the ground";
    EXPECT_LT(lowest, 1.0f) << "it did swing down";
}

TEST_F(ThirdPerson, WhilePausedTheViewHoldsAndOnlyTheLandingDipRuns) {
    load();
    enter();
    const engine::Vector3 at = camera().position();
    const engine::Quaternion facing = camera().rotation();
    // The world is still stepped, only with its time standing still. The tap and the mouse
    // movement that follow would switch the view and turn it in normal play; here both must have
    // no effect.
    world->time().setTimeScale(0);
    input->tap(engine::KeyCode::T);
    input->moveMouseBy({300, 120});
    control->landStartTime = now() - 0.1f;  // half way into a dip
    control->landValue = -0.1f;
    frames(30);
    EXPECT_TRUE(control->thirdPersonActive);
    EXPECT_FALSE(control->tpSwitching);
    EXPECT_EQ(camera().position(), at);
    EXPECT_EQ(camera().rotation(), facing);
    // The sights take the landing value times 0.3, here -0.03, so this part of the camera's work
    // runs on despite the pause.
    EXPECT_NEAR(sights().jumpAmt, -0.1f * 0.3f, 1e-5f) << "the dip reaches the sights";
    world->time().setTimeScale(1);
}

class FirstPerson : public CameraRig {
protected:
    engine::Vector3 head() { return player->transform().position() + engine::Vector3{0, 1.62f, 0}; }
    // Wrapped so that a small lean to the right reads as a small negative number, for instance -1
    // and not 359; the comparisons and the mean below need that.
    float roll() { return engine::wrapAngle(control->transform().localEuler().z); }
};

TEST_F(FirstPerson, TheFollowLagsExceptJustAfterAMove) {
    load();
    seconds(1.2f);
    // The jump of 4 units is far more than the view makes up in one frame, so the lag is plain to
    // see; half a second later it has closed to within 0.05.
    walker().Teleport({4, 0, 0});
    frames(1);
    EXPECT_GT(engine::Vector3::distance(camera().position(), head()), 0.5f)
        << "the view eases after the player";
    seconds(0.5f);
    EXPECT_LT(engine::Vector3::distance(camera().position(), head()), 0.05f);

    // Must be set before the step that sees the teleport. This jump is 8 units, twice the first,
    // and still the view has to arrive within the same frame.
    control->movingTime = now();  // another component moved the player on purpose
    walker().Teleport({-4, 0, 0});
    frames(1);
    EXPECT_LT(engine::Vector3::distance(camera().position(), head()), 0.05f) << "no lag";
}

TEST_F(FirstPerson, StrafingRollsTheViewAndItLevelsAgain) {
    load();
    seconds(1.2f);
    input->press(engine::KeyCode::D);
    seconds(0.5f);
    float sum = 0;
    // The mean over 30 frames is judged, so the roll of one single frame does not decide the
    // result.
    for (int i = 0; i < 30; ++i) frames(1), sum += roll();
    EXPECT_LT(sum / 30, -0.4f) << "leaning into a strafe to the right";
    EXPECT_GT(sum / 30, -2.0f);
    input->release(engine::KeyCode::D);
    seconds(1.5f);
    EXPECT_NEAR(roll(), 0, 0.1f);
}

class LandingDip : public CameraRig {};

TEST_F(LandingDip, ALandingLowersTheWeaponAndRaisesItBackUnlessJustMoved) {
    for (bool justMoved : {false, true}) {
        SCOPED_TRACE(justMoved ? "within 0.75 s of movingTime" : "in normal play");
        // GoogleTest prepares a fixture once per test, so the rig is torn down and built again by
        // hand to give each pass a fresh world.
        TearDown();
        SetUp();
        load();
        seconds(1.2f);
        walker().Teleport({0, 3, 0});
        // The lowest values start at 0 because a dip is negative; -1 marks a moment that has not
        // come yet.
        float lowest = 0, lowestSights = 0, landedAt = -1, backAt = -1;
        for (int i = 0; i < 180; ++i) {
            // Renewed on each frame late in the fall, so that movingTime is still recent when the
            // player touches down.
            if (justMoved && walker().fallingDistance > 2) control->movingTime = now();
            frames(1);
            // The landing is timed from the first frame with a negative landValue, and the end
            // from the first frame after it where the value is 0 again. The whole dip should last
            // 0.35 s, give or take 0.04.
            if (landedAt < 0 && control->landState && control->landValue < 0) landedAt = now();
            lowest = std::min(lowest, control->gunDown);
            lowestSights = std::min(lowestSights, sights().jumpAmt);
            if (landedAt > 0 && backAt < 0 && control->landValue == 0) backAt = now();
        }
        ASSERT_GT(landedAt, 0) << "the landing was registered";
        // The deepest point is -0.175 * 0.3 = -0.0525, and the weapon reaches it in both passes.
        // Only the sights differ: they follow gunDown exactly in normal play and stay at 0 just
        // after a move.
        EXPECT_NEAR(lowest, -0.175f * 0.3f, 0.01f);
        EXPECT_NEAR(backAt - landedAt, 0.35f, 0.04f);
        if (justMoved)
            EXPECT_EQ(lowestSights, 0) << "held back just after a move";
        else
            EXPECT_FLOAT_EQ(lowestSights, lowest);
    }
}

TEST(RollReturn, RunsAtThirtyTwoInTheFirstSecondAfterALoad) {
    engine::World world;
    // Two seconds pass before the load, so the first second can only be met if it is counted from
    // the load and not from the start of the world.
    world.stepFrames(120, 1.0f / 60);  // a world that has run for a while
    engine::usePreferences(engine::makeMemoryPreferences());
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
    world.system<engine::UiServer>();
    auto loaded = engine::loadSceneText(world, R"({"format": 1, "objects": [
        {"template": "templates/player/mission_player.json"}]})",
                                        "roll.json");
    ASSERT_TRUE(loaded) << loaded.error;
    world.stepFrames(30, 1.0f / 60);
    auto* control = world.findComponent<CameraControl>();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->returnSpeedAmt, 32);
    // The 30 frames before made 0.5 s since the load; 42 more make 1.2 s, past the first second,
    // and the speed is then the one set on the sights.
    world.stepFrames(42, 1.0f / 60);
    EXPECT_EQ(control->returnSpeedAmt, control->sightsComponent->rollReturnSpeed);
    engine::usePreferences(nullptr);
}

}  // namespace
}  // namespace game::camera::testing
