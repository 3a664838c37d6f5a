/*
 * Drives the input state with scripted device events and checks what the query functions report,
 * frame by frame. ScriptedInput queues the events, frame() steps the world so that they take
 * effect, and the input:: functions then read the result, so the checks follow the order queue,
 * step, expect. Those functions take no world argument, so the fixture resets their state before
 * and after each test. Touches can also drive the mouse, so tests that need the two kept apart
 * switch that off first. The key name test needs neither a world nor frames.
 */
#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/log.h"

namespace engine {
namespace {

class InputTest : public ::testing::Test {
protected:
    // GoogleTest calls this once the fixture's members are built, so the reset comes after world
    // and in exist; TearDown likewise runs before they are destroyed.
    void SetUp() override { input::reset(); }
    void TearDown() override { input::reset(); }
    void frame() { world.step(1.0f / 60); }

    World world;
    // Must stay below world: members are initialised in declaration order, and this one is built
    // from world.
    ScriptedInput in{world};
};

TEST(KeyNames, ParseCaseSensitivelyAndRoundTrip) {
    struct Case {
        std::string_view name;
        KeyCode key;
        bool ok;
    };
    const Case cases[] = {
        {"A", KeyCode::A, true},
        {"Z", KeyCode::Z, true},
        {"Alpha0", KeyCode::Alpha0, true},
        {"Alpha9", KeyCode::Alpha9, true},
        {"UpArrow", KeyCode::UpArrow, true},
        {"RightArrow", KeyCode::RightArrow, true},
        {"LeftShift", KeyCode::LeftShift, true},
        {"RightAlt", KeyCode::RightAlt, true},
        {"F1", KeyCode::F1, true},
        {"F12", KeyCode::F12, true},
        {"Space", KeyCode::Space, true},
        {"Return", KeyCode::Return, true},
        {"Escape", KeyCode::Escape, true},
        {"Tab", KeyCode::Tab, true},
        {"Backspace", KeyCode::Backspace, true},
        {"Mouse0", KeyCode::Mouse0, true},
        {"Mouse2", KeyCode::Mouse2, true},
        {"None", KeyCode::None, true},
        {"a", KeyCode::None, false},  // case-sensitive
        {"space", KeyCode::None, false},
        {"F13", KeyCode::None, false},
        {"", KeyCode::None, false},
        {"Mouse X", KeyCode::None, false},  // an axis, not a key
        {"A ", KeyCode::None, false},
    };
    for (const Case& c : cases) {
        // Starts as a real key, so a failed parse has to write None to out rather than leave it
        // untouched.
        KeyCode out = KeyCode::Space;
        EXPECT_EQ(tryParseKeyCode(c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.key) << c.name;
        EXPECT_EQ(parseKeyCode(c.name), c.key) << c.name;
        // Failed rows expect None, whose own name is "None", so only accepted names can be checked
        // in reverse.
        if (c.ok) {
            EXPECT_EQ(keyCodeName(c.key), c.name);
        }
    }
    // Every code has a distinct name that parses back to it.
    for (int i = 0; i < static_cast<int>(KeyCode::Count); ++i) {
        // Relies on the codes running from 0 to Count - 1 without gaps. The round trip also proves
        // the names distinct: if two codes shared one, the parse could return only one of them.
        auto k = static_cast<KeyCode>(i);
        EXPECT_EQ(parseKeyCode(keyCodeName(k)), k) << i;
    }
    EXPECT_EQ(keyCodeName(KeyCode::Count), "");
}

TEST_F(InputTest, KeysArePressedHeldAndReleasedInTheirFrames) {
    in.press(KeyCode::W);
    EXPECT_FALSE(input::held(KeyCode::W));  // queued until the next frame starts
    frame();
    EXPECT_TRUE(input::pressed(KeyCode::W));
    EXPECT_TRUE(input::held("W"));
    EXPECT_FALSE(input::released(KeyCode::W));
    frame();
    EXPECT_FALSE(input::pressed(KeyCode::W));
    EXPECT_TRUE(input::held(KeyCode::W));
    in.release(KeyCode::W);
    frame();
    EXPECT_TRUE(input::released(KeyCode::W));
    EXPECT_FALSE(input::held(KeyCode::W));
    frame();
    EXPECT_FALSE(input::released(KeyCode::W));
    EXPECT_FALSE(input::held("w"));  // unknown name: never held
}

// A press and release queued together must not cancel out. Held stays true for that one frame
// although the release has arrived, unlike the release of a key held from an earlier frame, which
// reads as not held at once.
TEST_F(InputTest, TapWithinOneFrameReadsAsPressedHeldAndReleased) {
    in.tap(KeyCode::Space);
    frame();
    EXPECT_TRUE(input::pressed(KeyCode::Space));
    EXPECT_TRUE(input::held(KeyCode::Space));
    EXPECT_TRUE(input::released(KeyCode::Space));
    frame();
    EXPECT_FALSE(input::held(KeyCode::Space));
    EXPECT_FALSE(input::pressed(KeyCode::Space));
}

TEST_F(InputTest, MouseButtonsAndAxes) {
    input::setSimulateMouseWithTouches(false);
    // Gives the pointer a known start, so the next frame's delta is (130 - 100, 80 - 100) = (30,
    // -20).
    in.moveMouseTo({100, 100});
    frame();
    in.moveMouseTo({130, 80});
    in.pressMouse(1);
    in.scroll(2);
    frame();
    EXPECT_EQ(input::mousePosition(), (Vector2{130, 80}));
    EXPECT_EQ(input::mouseDelta(), (Vector2{30, -20}));
    // The mouse axes are a tenth of the movement: 30 gives 3, -20 gives -2, and 2 scroll steps
    // give 0.2. Both wheel names read the same here; only a pinch tells them apart.
    EXPECT_FLOAT_EQ(input::axis("Mouse X"), 3.0f);
    EXPECT_FLOAT_EQ(input::axis("Mouse Y"), -2.0f);
    EXPECT_FLOAT_EQ(input::axis("Mouse ScrollWheel"), 0.2f);
    EXPECT_FLOAT_EQ(input::axis("Mouse Scroll Wheel"), 0.2f);
    EXPECT_TRUE(input::mousePressed(1));
    EXPECT_TRUE(input::held(KeyCode::Mouse1));
    EXPECT_FALSE(input::mouseHeld(0));
    frame();  // nothing moved: the axes fall back to 0
    EXPECT_FLOAT_EQ(input::axis("Mouse X"), 0.0f);
    EXPECT_FLOAT_EQ(input::axis("Mouse ScrollWheel"), 0.0f);
    EXPECT_TRUE(input::mouseHeld(1));

    // Capturing has to begin before the first lookup, since that is the one that logs; the second
    // returns 0 silently.
    LogCapture log;
    EXPECT_FLOAT_EQ(input::axis("Horizontal Wobble"), 0.0f);
    input::axis("Horizontal Wobble");
    EXPECT_EQ(log.count(LogLevel::Error), 1);  // once per name
}

TEST_F(InputTest, TouchListPhasesAndMovement) {
    input::setSimulateMouseWithTouches(false);
    in.touchDown(7, {10, 20});
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    // The device's key 7 is reported as finger 0. The key only ties later move and up events to
    // this touch.
    EXPECT_EQ(input::touch(0).fingerId, 0);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Began);
    EXPECT_EQ(input::touch(0).position, (Vector2{10, 20}));
    EXPECT_EQ(input::touch(0).deltaPosition, (Vector2{}));

    in.touchMove(7, {15, 28});
    in.touchDown(3, {300, 300});
    frame();
    ASSERT_EQ(input::touchCount(), 2);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(input::touch(0).deltaPosition, (Vector2{5, 8}));
    EXPECT_EQ(input::touch(1).fingerId, 1);
    EXPECT_EQ(input::touch(1).phase, TouchPhase::Began);

    frame();
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(input::touch(0).deltaPosition, (Vector2{}));

    in.touchUp(7);
    frame();
    // A lifted finger stays listed for one frame as Ended, so the count drops a frame later. The
    // other touch then moves to index 0 but keeps its id 1, so an index is no lasting handle.
    ASSERT_EQ(input::touchCount(), 2);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(input::touch(1).phase, TouchPhase::Stationary);
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    EXPECT_EQ(input::touch(0).fingerId, 1);

    // A new finger takes the smallest free id.
    in.touchDown(9, {50, 50});
    frame();
    ASSERT_EQ(input::touchCount(), 2);
    EXPECT_EQ(input::touch(1).fingerId, 0);

    in.loseFocus();
    frame();
    // Losing focus ends the touches as Canceled without any touchUp; they too stay listed for one
    // frame.
    for (const Touch& t : input::touches()) EXPECT_EQ(t.phase, TouchPhase::Canceled);
    EXPECT_FALSE(input::hasFocus());
    EXPECT_TRUE(input::focusChangedThisFrame());
    frame();
    EXPECT_EQ(input::touchCount(), 0);
    EXPECT_FALSE(input::focusChangedThisFrame());
}

// A touch has one phase per frame, so the lift is held back: Began in the first frame, Ended in
// the second, gone in the third.
TEST_F(InputTest, TouchDownAndUpInOneFrameBeginsThenEnds) {
    input::setSimulateMouseWithTouches(false);
    in.touchDown(1, {5, 5});
    in.touchUp(1);
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Began);
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Ended);
    frame();
    EXPECT_EQ(input::touchCount(), 0);
}

TEST_F(InputTest, AFingerLiftedAndPressedAgainInOneFrameIsANewTouch) {
    input::setSimulateMouseWithTouches(false);
    in.touchDown(1, {5, 5});
    frame();
    // A quick second tap: the device reuses the finger's key before the next frame.
    in.touchUp(1);
    in.touchDown(1, {50, 60});
    frame();
    // Both touches came from device key 1. The ended one still occupies id 0 in this frame, so the
    // new one has to get another id.
    ASSERT_EQ(input::touchCount(), 2);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(input::touch(1).phase, TouchPhase::Began);
    EXPECT_EQ(input::touch(1).position, (Vector2{50, 60}));
    EXPECT_NE(input::touch(1).fingerId, input::touch(0).fingerId);
    // Key 1 must now lead to the new touch: its delta is 55 - 50 = 5, measured from the second tap
    // and not from the first.
    in.touchMove(1, {55, 60});
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(input::touch(0).deltaPosition, (Vector2{5, 0}));
    in.touchUp(1);
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Ended);
}

TEST_F(InputTest, SimulatedMouseFollowsTheFirstTouchOnlyWhenOn) {
    // No setting is changed here, so this also shows that the simulation is on after a reset.
    in.touchDown(1, {40, 60});
    frame();
    EXPECT_TRUE(input::mousePressed(0));
    EXPECT_EQ(input::mousePosition(), (Vector2{40, 60}));
    in.touchMove(1, {50, 60});
    frame();
    EXPECT_FLOAT_EQ(input::axis("Mouse X"), 1.0f);
    in.touchUp(1);
    frame();
    EXPECT_TRUE(input::mouseReleased(0));
    EXPECT_FALSE(input::mouseHeld(0));

    input::setSimulateMouseWithTouches(false);
    in.touchDown(2, {200, 200});
    frame();
    EXPECT_FALSE(input::mouseHeld(0));
    // The pointer stays where the last simulated move left it.
    EXPECT_EQ(input::mousePosition(), (Vector2{50, 60}));
}

TEST_F(InputTest, PinchReadsOnTheTouchZoomAxisOnly) {
    input::setSimulateMouseWithTouches(false);
    in.touchDown(1, {100, 100});
    in.touchDown(2, {200, 100});
    frame();
    in.touchMove(2, {250, 100});  // fingers 50 px further apart
    frame();
    // The gap grows from 100 to 150 px, and 50 px at a hundredth each gives 0.5.
    EXPECT_FLOAT_EQ(input::axis("Mouse Scroll Wheel"), 0.5f);
    EXPECT_FLOAT_EQ(input::axis("Mouse ScrollWheel"), 0.0f);
}

TEST_F(InputTest, FocusLossReleasesHeldKeys) {
    in.press(KeyCode::A);
    frame();
    // No key release is queued; the focus loss alone must produce it, or the key would stay held.
    in.loseFocus();
    frame();
    EXPECT_TRUE(input::released(KeyCode::A));
    EXPECT_FALSE(input::held(KeyCode::A));
    in.gainFocus();
    frame();
    EXPECT_TRUE(input::hasFocus());
}

TEST_F(InputTest, ControllersButtonsAxesAndJoystickKeys) {
    in.connectPad(0, "Test pad");
    in.pressPad(0, PadButton::A);
    in.movePadAxis(0, PadAxis::LeftY, 0.75f);
    frame();
    ASSERT_EQ(input::padCount(), 1);
    EXPECT_EQ(input::padName(0), "Test pad");
    EXPECT_TRUE(input::padPressed(0, PadButton::A));
    // Pad buttons also read as keys: A on pad 0 shows up as JoystickButton0.
    EXPECT_TRUE(input::held(KeyCode::JoystickButton0));
    EXPECT_FLOAT_EQ(input::padAxis(0, PadAxis::LeftY), 0.75f);
    // Button A is never released by the script, so disconnecting must clear both the pad state and
    // the joystick key.
    in.disconnectPad(0);
    frame();
    EXPECT_EQ(input::padCount(), 0);
    EXPECT_FALSE(input::held(KeyCode::JoystickButton0));
    EXPECT_FALSE(input::padHeld(0, PadButton::A));
}

TEST_F(InputTest, ScreenSizeAndCursorState) {
    EXPECT_EQ(input::screenWidth(), 1280);
    in.setScreenSize(1080, 1920);
    frame();
    EXPECT_EQ(input::screenSize(), (Vector2{1080, 1920}));
    // Cursor settings read back at once, without a frame in between.
    input::setCursorLock(CursorLock::Locked);
    input::setCursorVisible(false);
    EXPECT_EQ(input::cursorLock(), CursorLock::Locked);
    EXPECT_FALSE(input::cursorVisible());
}

}  // namespace
}  // namespace engine
