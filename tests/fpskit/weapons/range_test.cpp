// Plays the shooting range through the real input path: keys, mouse, gamepad and touch
// reach the player through the control layouts.
#include "tests/fpskit/weapons/range_fixture.h"

using namespace fpskit;

namespace {

// These tests load the range scene, feed it scripted keys, mouse, pad and touch input, step it
// frame by frame and compare player, weapon and target state before and after. Input takes effect
// only when the world steps, so each action is followed by some frames before anything is checked.
// Baselines such as rounds left, view rotation or fall counts are read just before the action they
// measure. The two helpers choose a target for the weapon tests and give the point to aim at; the
// choice is null once every target is down, so callers assert on it.
KitTarget* nearestStanding(RangeWorld& r) {
    KitTarget* best = nullptr;
    float bestD = 1e9f;
    for (KitTarget* t : r.world.findComponents<KitTarget>()) {
        if (t->down) continue;
        float d = (t->transform().position() - r.player->transform().position()).length();
        // The strict comparison keeps the first of two equally near targets.
        if (d < bestD) bestD = d, best = t;
    }
    return best;
}

// Returns the board's position at the moment of the call, so an aim lambda follows a board that
// moves. The target must have a child named "Board", since the result is dereferenced.
engine::Vector3 boardOf(KitTarget& t) {
    return t.transform().find("Board")->position();
}

TEST(RangeTest, LoadsWithAPlayerCameraHudAndNoErrors) {
    // Comes before the range so that messages from loading the scene are captured as well.
    engine::LogCapture log;
    RangeWorld r;
    r.seconds(1);
    ASSERT_NE(r.player, nullptr);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0)
        << (log.lines().empty() ? "" : log.lines()[0].text);
    EXPECT_NE(r.world.mainCameraObject(), nullptr);
    EXPECT_NE(r.world.findComponent<KitHud>(), nullptr);
    EXPECT_EQ(r.weapons().CurrentWeaponBehavior()->weaponName, "Pistol");
    EXPECT_TRUE(r.walker().grounded);
}

TEST(RangeTest, EveryWeaponTakesDownATarget) {
    RangeWorld r;
    r.seconds(0.5f);
    const engine::KeyCode keys[] = {engine::KeyCode::Alpha1, engine::KeyCode::Alpha2,
                                    engine::KeyCode::Alpha3, engine::KeyCode::Alpha4,
                                    engine::KeyCode::Alpha5, engine::KeyCode::Alpha6};
    for (int k = 0; k < 6; ++k) {
        r.input.tap(keys[k]);
        r.frames(2);
        KitWeapon* w = r.weapons().CurrentWeaponBehavior();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->weaponNumber, k);
        // All six weapons share one world, so targets felled earlier may still be down; the
        // nearest one standing is picked anew for each weapon.
        KitTarget* t = nearestStanding(r);
        ASSERT_NE(t, nullptr);
        // The counter is compared instead of the `down` flag, so a fall still counts if the target
        // has risen again by the time it is checked.
        const int falls = t->falls;
        const int shots = r.fireUntil(
            *w, [&] { return boardOf(*t); }, [&] { return t->falls != falls; });
        r.frames(2);
        EXPECT_GT(t->falls, falls) << w->weaponName << " did not take down " << t->object().name();
        EXPECT_GT(shots, 0) << w->weaponName;
    }
}

TEST(RangeTest, GrenadeThrownAtATargetTakesItDown) {
    RangeWorld r;
    r.seconds(0.3f);
    KitTarget* t = r.world.find("Target 2")->get<KitTarget>();
    engine::Vector3 base = t->transform().position();
    r.walker().Teleport(base + engine::Vector3{0, 0.02f, -4.5f});
    r.frames(5);
    // The player stands 4.5 before the target and aims at the ground 2.5 before it, so the look
    // point is only 2 ahead of the player. That is why the blast also costs the player hit points.
    r.aimAt(base + engine::Vector3{0, 0, -2.5f});
    const int grenades = r.weapons().GrenadeWeapon()->ammo;
    r.input.tap(engine::KeyCode::G);
    r.frames(2);
    EXPECT_EQ(r.weapons().GrenadeWeapon()->ammo, grenades - 1);
    EXPECT_EQ(engine::preferences().getInt("TotalGrenade", -1), grenades - 1);
    // Long enough for the grenade to go off. The check for exactly one fall then also rules out a
    // second knock-down.
    r.seconds(3.5f);
    EXPECT_EQ(t->falls, 1);
    EXPECT_LT(r.player->hitPoints, 100);  // standing that close hurts
}

// One walk uphill along +z: where it starts, and the height the player must have passed at the end
// for the climb to count.
struct Climb {
    const char* name;
    engine::Vector3 start;
    float minHeight;
};

TEST(RangeTest, WalksUpTheStairAndTheSlope) {
    for (const Climb& c :
         {Climb{"stair", {-13, 0.02f, -16}, 1.3f}, Climb{"slope", {13, 0.02f, -16}, 1.9f}}) {
        RangeWorld r;
        r.seconds(0.2f);
        r.walker().Teleport(c.start);
        r.frames(3);
        r.face({0, 0, 1});
        r.input.press(engine::KeyCode::W);
        r.seconds(1.9f);
        r.input.release(engine::KeyCode::W);
        r.frames(20);
        engine::Vector3 p = r.player->transform().position();
        EXPECT_GT(p.y, c.minHeight) << c.name << " at " << p.z;
        // Starting from z = -16, the player must also advance more than 6, so gaining height on
        // the spot is not enough.
        EXPECT_GT(p.z, -10.0f) << c.name;
        EXPECT_TRUE(r.walker().grounded) << c.name;
    }
}

TEST(RangeTest, SprintingIntoAWallStopsAtIt) {
    RangeWorld r;
    r.seconds(0.2f);
    r.walker().Teleport({0, 0.02f, 26});
    r.frames(3);
    // Four seconds of sprinting from z = 26 would carry the player well past the wall if nothing
    // stopped it.
    r.face({0, 0, 1});
    r.input.press(engine::KeyCode::LeftShift);
    r.input.press(engine::KeyCode::W);
    r.seconds(4);
    EXPECT_TRUE(r.walker().sprinting);
    float z = r.player->transform().position().z;
    // The position is that of the player's middle, which has to stop short of the wall: below
    // 31.2, yet beyond 30.5 to show that it was reached.
    EXPECT_LT(z, 31.5f - 0.3f);
    EXPECT_GT(z, 30.5f);
}

TEST(RangeTest, CrouchProneLeanAndJump) {
    RangeWorld r;
    r.seconds(0.5f);
    float stand = r.walker().capsuleHeight();
    r.input.tap(engine::KeyCode::C);
    r.frames(2);
    EXPECT_TRUE(r.walker().crouched);
    EXPECT_LT(r.walker().capsuleHeight(), stand);
    r.input.tap(engine::KeyCode::LeftControl);
    r.frames(2);
    EXPECT_TRUE(r.walker().prone);
    // From prone this key only raises the player. The same key pressed later, while standing,
    // makes the jump.
    r.input.tap(engine::KeyCode::Space);  // stands up
    r.frames(2);
    EXPECT_FALSE(r.walker().prone);
    EXPECT_FLOAT_EQ(r.walker().capsuleHeight(), stand);
    r.input.press(engine::KeyCode::X);
    r.seconds(0.5f);
    EXPECT_GT(r.walker().leanAmt, 0.9f);
    EXPECT_GT(r.walker().leanPos, 0.3f);
    r.input.release(engine::KeyCode::X);
    r.seconds(0.5f);
    EXPECT_NEAR(r.walker().leanAmt, 0, 1e-4f);
    float y0 = r.player->transform().position().y;
    r.input.tap(engine::KeyCode::Space);
    float top = y0;
    // The height is sampled every frame because the peak falls somewhere within the 40 frames, and
    // the last position alone could miss it.
    for (int i = 0; i < 40; ++i)
        r.frames(1), top = std::max(top, r.player->transform().position().y);
    EXPECT_GT(top - y0, 0.8f);
    r.seconds(1);
    EXPECT_TRUE(r.walker().grounded);
    EXPECT_NEAR(r.player->transform().position().y, y0, 0.05f);
}

TEST(RangeTest, FallFromHeightHurts) {
    RangeWorld r;
    r.seconds(0.2f);
    r.walker().Teleport({0, 9, -24});
    r.seconds(2);
    EXPECT_TRUE(r.walker().grounded);
    // Dropped from a height of 9, the fall must register as more than 8. It has to hurt, but a
    // drop of this size must not kill.
    EXPECT_GT(r.walker().lastFallDistance, 8.0f);
    EXPECT_LT(r.player->hitPoints, 100);
    EXPECT_GT(r.player->hitPoints, 0);
}

TEST(RangeTest, GamepadMovesAndTurns) {
    RangeWorld r;
    r.input.connectPad(0);
    r.seconds(0.2f);
    engine::Vector3 start = r.player->transform().position();
    float yaw = r.player->transform().euler().y;
    r.input.movePadAxis(0, engine::PadAxis::LeftY, 1);
    r.input.movePadAxis(0, engine::PadAxis::RightX, 0.5f);
    r.seconds(1);
    // Both sticks are centred before the trigger is tried, so the shot is tested without movement
    // or turning.
    r.input.movePadAxis(0, engine::PadAxis::LeftY, 0);
    r.input.movePadAxis(0, engine::PadAxis::RightX, 0);
    EXPECT_GT((r.player->transform().position() - start).length(), 2.0f);
    EXPECT_GT(std::fabs(engine::angleDifference(yaw, r.player->transform().euler().y)), 30.0f);
    // The right trigger fires.
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    int before = w->bulletsLeft;
    r.input.movePadAxis(0, engine::PadAxis::RightTrigger, 1);
    // The trigger stays down for two frames, yet exactly one round may leave the magazine.
    r.frames(2);
    r.input.movePadAxis(0, engine::PadAxis::RightTrigger, 0);
    r.frames(2);
    EXPECT_EQ(w->bulletsLeft, before - 1);
}

TEST(RangeTest, TouchControlsShowAndDrive) {
    RangeWorld r;
    r.seconds(0.2f);
    engine::Vector3 start = r.player->transform().position();
    float yaw = r.player->transform().euler().y;
    // Left thumb on the joystick, pushed forward; right thumb drags across the trackpad.
    r.input.touchDown(1, {250, 200});
    // Each finger keeps its own id, so the joystick and the trackpad are driven at the same time.
    r.input.touchDown(2, {900, 360});
    r.frames(2);
    r.input.touchMove(1, {250, 300});
    for (int i = 0; i < 30; ++i) {
        // The drag moves 8 pixels a frame, from 900 to 1132 over the 30 frames, so the view gets a
        // steady turn and not one jump.
        r.input.touchMove(2, {900.0f + 8 * i, 360});
        r.frames(1);
    }
    r.seconds(0.5f);
    // Both thumbs are lifted before the fire button is tried, so the tap is the only touch at
    // work.
    r.input.touchUp(1);
    r.input.touchUp(2);
    r.frames(2);
    EXPECT_GT((r.player->transform().position() - start).length(), 1.0f);
    EXPECT_GT(std::fabs(engine::angleDifference(yaw, r.player->transform().euler().y)), 10.0f);

    // A tap on the on-screen fire button shoots once.
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    const int before = w->bulletsLeft;
    // Fractions of a 1280 by 720 screen, which comes to about (1126, 216).
    r.input.touchDown(3, {0.88f * 1280, 0.3f * 720});
    r.frames(2);
    r.input.touchUp(3);
    r.frames(3);
    EXPECT_EQ(w->bulletsLeft, before - 1);
}

TEST(RangeTest, FireHoldFlagShootsWithoutTheTrigger) {
    RangeWorld r;
    r.input.tap(engine::KeyCode::Alpha3);
    r.seconds(1);
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    ASSERT_TRUE(w->automatic);
    auto* in = r.player->get<KitInput>();
    const int before = w->bulletsLeft;
    in->fireHold = true;
    r.seconds(0.5f);
    EXPECT_TRUE(in->fireHeld);
    // No mouse button was pressed, so the four or more rounds spent in half a second come from the
    // flag alone.
    EXPECT_LE(w->bulletsLeft, before - 4);
    in->fireHold = false;
    // The two frames before this let the cleared flag reach the weapon; read earlier, the count
    // could still include a last round.
    r.frames(2);
    const int after = w->bulletsLeft;
    r.seconds(0.5f);
    EXPECT_EQ(w->bulletsLeft, after);
}

TEST(RangeTest, PausedGameNeitherTurnsNorShoots) {
    RangeWorld r;
    r.seconds(0.5f);
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    const int bullets = w->bulletsLeft;
    const engine::Quaternion view = r.eye().rotation();
    // With a time scale of zero the world still steps and input still arrives, so the test shows
    // that the input is ignored and not merely late.
    r.world.time().setTimeScale(0);
    r.input.moveMouseBy({200, 50});
    r.input.pressMouse(0);
    r.frames(3);
    r.input.releaseMouse(0);
    // Runs on after the release, so a shot that was only delayed would still be noticed.
    r.frames(2);
    EXPECT_EQ(w->bulletsLeft, bullets);
    EXPECT_LT(engine::Quaternion::angle(view, r.eye().rotation()), 0.01f);
    r.world.time().setTimeScale(1);
}

TEST(RangeTest, AShownPanelFreesTheCursorAndTheMouseNeitherTurnsNorShoots) {
    RangeWorld r;
    r.seconds(0.5f);
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    const int bullets = w->bulletsLeft;
    engine::SceneObject& panel = r.world.createObject("Objective");
    panel.add<fpskit::KitCursorRelease>();
    r.frames(1);
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Free);
    // Read once the panel has freed the cursor, so any turn measured below comes from the mouse
    // movement that follows.
    const engine::Quaternion view = r.eye().rotation();
    r.input.moveMouseBy({200, 50});  // on its way to the panel's button
    r.input.pressMouse(0);
    r.frames(3);
    r.input.releaseMouse(0);
    r.frames(2);
    EXPECT_EQ(w->bulletsLeft, bullets);
    EXPECT_LT(engine::Quaternion::angle(view, r.eye().rotation()), 0.01f);
    // Once the panel goes the view takes the mouse back.
    panel.setActive(false);
    // The lock is taken back during a step, not inside `setActive` as far as the test relies on
    // it, so a frame runs before the check.
    r.frames(1);
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Locked);
    r.input.moveMouseBy({200, 0});
    r.frames(3);
    EXPECT_GT(engine::Quaternion::angle(view, r.eye().rotation()), 0.05f);
}

// A world torn down with its panel shown runs no callbacks: the next world's mouse must
// still look and fire.
TEST(RangeTest, APanelLeftShownInAWorldThatWentFreesNothingInTheNext) {
    {
        // The inner block destroys this world while its panel is still active, which is the case
        // under test.
        RangeWorld gone;
        gone.world.createObject("Failure").add<fpskit::KitCursorRelease>();
        gone.frames(1);
        EXPECT_EQ(fpskit::KitCursorRelease::shownCount(), 1);
    }
    // The count is read through the class and outlives any one world. If it stayed at 1, the next
    // world would begin with its cursor free.
    EXPECT_EQ(fpskit::KitCursorRelease::shownCount(), 0);
    RangeWorld r;
    r.seconds(0.5f);
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Locked);
    const engine::Quaternion view = r.eye().rotation();
    r.input.moveMouseBy({200, 0});
    r.frames(3);
    EXPECT_GT(engine::Quaternion::angle(view, r.eye().rotation()), 0.05f);
}

TEST(RangeTest, UsePicksUpAnAmmoBox) {
    RangeWorld r;
    r.seconds(0.2f);
    KitWeapon* w = r.weapons().CurrentWeaponBehavior();
    // Starting from nothing, the 60 found afterwards is exactly what the box gave.
    w->ammo = 0;
    engine::SceneObject* box = r.world.find("Ammo Box 2");
    ASSERT_NE(box, nullptr);
    engine::Vector3 at = box->transform().position();
    r.walker().Teleport(at + engine::Vector3{0, 0.02f, -1.8f});
    r.frames(3);
    // The player stands 1.8 from the box and must look at it before the use key is tapped, as a
    // real player would.
    r.aimAt(at + engine::Vector3{0, 0.2f, 0});
    r.input.tap(engine::KeyCode::F);
    r.frames(3);
    EXPECT_EQ(w->ammo, 60);
    EXPECT_EQ(r.world.find("Ammo Box 2"), nullptr);
}

}  // namespace
