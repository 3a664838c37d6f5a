/*
 * Moves scripted fingers across on-screen controls and checks the directions and axes they give,
 * then the graphics that follow them, then the shipped touch layout as a whole. Most tests use a
 * screen of 1000 by 500 and place a control by anchors, which are fractions of it, so {0.5, 1}
 * ends at pixel (500, 500). A scripted touch takes effect with the next frame, and a standalone
 * control looks at it in Process, so the order is touch, frame, Process. The shipped layout is
 * driven by frames alone.
 */
#include <gtest/gtest.h>

#include "fake_player_camera.h"
#include "kit/input/touchscreen_controls.h"
#include "kit/input/touchscreen_visuals.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/ui.h"

using namespace kit::input;

namespace {

class Touch : public ::testing::Test {
protected:
    void SetUp() override {
        engine::input::reset();
        in.setScreenSize(1000, 500);
    }
    void TearDown() override { engine::input::reset(); }

    // The object has no parent, so its anchors are taken from the screen. The rectangle is
    // complete before the control is added to it.
    template <class T>
    T& areaControl(engine::Vector2 min, engine::Vector2 max) {
        auto& o = world.createObject("Touchscreen");
        auto& r = o.add<engine::RectTransform>();
        r.anchorMin = min;
        r.anchorMax = max;
        return o.add<T>();
    }
    void frame() { world.step(0.02f); }

    engine::World world;
    engine::ScriptedInput in{world};
};

TEST_F(Touch, JoystickFloatsFromWhereTheFingerLanded) {
    auto& stick = areaControl<TouchscreenJoystickController>({0, 0}, {0.5f, 1});
    struct Case {
        engine::Vector2 to, expected;
    };
    // The offset is measured from the landing point, not from the previous position, and 100 px is
    // a full deflection. So (60, 80) px becomes (0.6, 0.8), and 300 px would be 3 but is cut to
    // length 1.
    const Case cases[] = {{{400, 100}, {1, 0}},        // 300 px right: clamped to length 1
                          {{160, 180}, {0.6f, 0.8f}},  // 60 right, 80 up
                          {{100, 100}, {0, 0}}};
    in.touchDown(0, {100, 100});
    frame();
    stick.Process();
    EXPECT_EQ(stick.StartPosition(), engine::Vector2(100, 100));
    for (const Case& c : cases) {
        in.touchMove(0, c.to);
        frame();
        stick.Process();
        EXPECT_NEAR(stick.VirtualInput->Direction.x, c.expected.x, 1e-5f) << c.to.x;
        EXPECT_NEAR(stick.VirtualInput->Direction.y, c.expected.y, 1e-5f) << c.to.x;
    }
    // A finger sliding out stops being tracked; the start is kept.
    in.touchMove(0, {700, 100});
    frame();
    stick.Process();
    EXPECT_EQ(stick.VirtualInput->Direction, engine::Vector2(0, 0));
    EXPECT_EQ(stick.StartPosition(), engine::Vector2(100, 100));
}

TEST_F(Touch, TouchEnteringFromOutsideUsesTheLastStartInside) {
    auto& stick = areaControl<TouchscreenJoystickController>({0, 0}, {0.5f, 1});
    in.touchDown(0, {700, 100});  // began outside
    frame();
    in.touchMove(0, {50, 0});
    frame();
    stick.Process();
    // No touch has begun inside yet, so the start is still at its initial origin. The offset of 50
    // px from there gives 0.5.
    EXPECT_EQ(stick.StartPosition(), engine::Vector2(0, 0));
    EXPECT_NEAR(stick.VirtualInput->Direction.x, 0.5f, 1e-5f);  // 50 px from the origin
    EXPECT_NEAR(stick.VirtualInput->Direction.y, 0, 1e-5f);
}

TEST_F(Touch, AreaEdgesAndFirstFingerWins) {
    // On this screen the anchors give an area from (200, 100) to (600, 300), the corners and edges
    // that the cases probe.
    auto& pad = areaControl<TouchscreenTrackpadController>({0.2f, 0.2f}, {0.6f, 0.6f});
    struct Case {
        engine::Vector2 at;
        bool inside;
    };
    // Left and bottom edges are inside, right and top edges outside.
    const Case cases[] = {{{200, 100}, true},
                          {{600, 200}, false},
                          {{300, 300}, false},
                          {{599, 299}, true},
                          {{199, 200}, false}};
    for (const Case& c : cases) {
        in.touchDown(0, c.at);
        frame();
        // The trackpad reports movement, so a resting finger would read 0 inside and outside
        // alike. Half a pixel makes a tracked finger visible without carrying it over an edge.
        in.touchMove(0, c.at + engine::Vector2(0.5f, 0));
        frame();
        pad.Process();
        EXPECT_EQ(pad.VirtualInput->Direction.x != 0, c.inside) << c.at.x << "," << c.at.y;
        in.touchUp(0);
        // Two frames let the release finish before the same finger lands again.
        frame();
        frame();
    }
    in.touchDown(0, {300, 150});
    in.touchDown(1, {400, 150});
    frame();
    in.touchMove(0, {303, 150});
    in.touchMove(1, {410, 150});
    frame();
    pad.Process();
    // The value is the first finger's 3 px of movement, not the second's 10 nor the sum, and it is
    // not scaled or clamped to 1.
    EXPECT_FLOAT_EQ(pad.VirtualInput->Direction.x, 3);
}

TEST_F(Touch, RestingTrackpadFingerIsIdleAndSteeringClamps) {
    auto& pad = areaControl<TouchscreenTrackpadController>({0, 0}, {1, 1});
    in.touchDown(0, {500, 250});
    frame();
    // The second frame has no movement in it, so the trackpad is idle even though the finger is
    // still down.
    frame();
    pad.Process();
    EXPECT_EQ(pad.VirtualInput->Direction, engine::Vector2(0, 0));
    EXPECT_FALSE(pad.IsActive());
    in.touchUp(0);
    frame();
    frame();

    for (bool invert : {false, true}) {
        auto& steer = areaControl<TouchscreenSteerController>({0, 0}, {1, 1});
        steer.Invert = invert;
        in.touchDown(0, {100, 100});
        frame();
        // Run once before the finger moves, so that the control takes (100, 100) as its start. The
        // 250 px that follow are well past full lock and are clamped to 1.
        steer.Process();
        in.touchMove(0, {350, 100});
        frame();
        steer.Process();
        EXPECT_EQ(steer.VirtualInput->Axis, invert ? -1.0f : 1.0f);
        in.touchUp(0);
        frame();
        frame();
        steer.Process();  // no finger: centred at once
        EXPECT_EQ(steer.VirtualInput->Axis, 0);
        // Unlike the joystick, which keeps its start when the finger leaves, steering goes back to
        // the origin.
        EXPECT_EQ(steer.StartPosition(), engine::Vector2(0, 0));
    }
}

// Joystick ring and knob, and the steering wheel, on a canvas covering the screen: shown
// only while their control is off its idle value, even with a finger resting on the start.
TEST_F(Touch, VisualsShowOnlyWhileTheControlIsDeflected) {
    auto& canvasObject = world.createObject("Canvas");
    canvasObject.add<engine::RectTransform>().stretchToParent();
    canvasObject.add<engine::Canvas>();
    // Keeps one canvas unit equal to one pixel, so positions can be compared with touch
    // coordinates.
    canvasObject.add<engine::CanvasScaler>().mode = engine::ScaleMode::ConstantPixelSize;
    // Not square, so the knob's travel shows it uses the ring's width on both axes.
    auto graphic = [&](const char* name, engine::SceneObject& parent) -> engine::Image& {
        auto& o = world.createObject(name, &parent.transform());
        o.add<engine::RectTransform>().sizeDelta = {200, 120};
        auto& image = o.add<engine::Image>();
        // A colour of its own, not a default, so that showing a graphic again proves its original
        // colour was restored.
        image.color = {0.2f, 0.4f, 0.6f, 1};
        return image;
    };
    auto& stick = areaControl<TouchscreenJoystickController>({0, 0}, {0.5f, 1});
    auto& steer = areaControl<TouchscreenSteerController>({0.5f, 0}, {1, 1});
    auto& holder = world.createObject("Holder", &canvasObject.transform());
    holder.add<engine::RectTransform>().stretchToParent();
    engine::Image& ring = graphic("Ring", holder);
    // A child of the ring, so its position below is measured from the ring and not from the
    // screen.
    engine::Image& knob = graphic("Knob", ring.object());
    engine::Image& wheel = graphic("Wheel", holder);
    auto& stickLook = world.createObject("Stick Look", &canvasObject.transform())
                          .add<TouchscreenJoystickAnimator>();
    stickLook.Base = &ring;
    stickLook.Button = &knob;
    stickLook.Controller = &stick;
    auto& steerLook = world.createObject("Steer Look", &canvasObject.transform())
                          .add<TouchscreenSteerAnimator>();
    steerLook.Steer = &wheel;
    steerLook.Controller = &steer;
    frame();

    const engine::Color shown{0.2f, 0.4f, 0.6f, 1}, hidden{0, 0, 0, 0};
    in.touchDown(0, {100, 100});  // resting on its own start point
    in.touchDown(1, {700, 100});
    frame();
    stick.Process();
    steer.Process();
    // The animators read the values that Process has just written, so they need another frame
    // before the colours can be checked.
    frame();
    EXPECT_EQ(ring.color, hidden);
    EXPECT_EQ(knob.color, hidden);
    EXPECT_EQ(wheel.color, hidden);

    in.touchMove(0, {160, 180});  // (0.6, 0.8)
    // 50 px to the right of its start is an axis of 0.5.
    in.touchMove(1, {750, 100});  // half right
    frame();
    stick.Process();
    steer.Process();
    frame();
    EXPECT_EQ(ring.color, shown);
    EXPECT_EQ(knob.color, shown);
    EXPECT_EQ(wheel.color, shown);
    // The ring sits where the finger landed, the knob is off its centre by the direction
    // times the ring's width; the wheel turns by the axis times 45 degrees.
    const engine::Vector2 ringAt = ring.rectTransform()->anchoredPosition;
    // Anchored positions count from the middle of the screen, (500, 250), so a finger at (100,
    // 100) puts the ring at (-400, -150).
    EXPECT_NEAR(ringAt.x, 100 - 500, 1e-3f);
    EXPECT_NEAR(ringAt.y, 100 - 250, 1e-3f);
    EXPECT_NEAR(knob.rectTransform()->anchoredPosition.x, 0.6f * 200, 1e-3f);
    // 160 with the ring's width; with its height of 120 it would be 96.
    EXPECT_NEAR(knob.rectTransform()->anchoredPosition.y, 0.8f * 200, 1e-3f);
    EXPECT_NEAR(wheel.rectTransform()->anchoredPosition.x, 700 - 500, 1e-3f);
    EXPECT_NEAR(wheel.transform().localEuler().z, 0.5f * 45, 1e-3f);
}

// The shipped touch layout, driven by scripted touches into an avatar.
TEST_F(Touch, ShippedLayoutFeedsTheAvatar) {
    // Opened first, so the final count includes errors raised while the layout loads and
    // configures itself.
    engine::LogCapture log;
    world.system<engine::UiServer>();
    // Replaces the fixture's screen size before the layout is placed; the fire button's position
    // below is a fraction of this size.
    in.setScreenSize(1280, 720);
    auto& avatar = world.createObject("Soldier").add<AvatarOverallInput>();
    for (const char* n : {"Movement", "ViewDelta"}) {
        auto r = std::make_shared<VirtualInputComponent>();
        r->Type = InputType::Direction;
        avatar.Inputs.push_back({n, r});
    }
    // These records keep the default Type, and the pressed state checked below is what the layout
    // writes into them.
    for (const char* n : {"Fire", "Aim", "Jump", "Crouch", "Reload", "Grenade", "SwitchWeapon"})
        avatar.Inputs.push_back({n, std::make_shared<VirtualInputComponent>()});
    auto& camera = world.createObject("Camera").add<PlayerCameraController>();
    camera.ControllableAvatar = &avatar;
    std::string error;
    engine::Template layout = engine::loadTemplate("templates/controls/touch.json", &error);
    ASSERT_TRUE(layout) << error;
    world.instantiate(layout, &camera.transform());
    frame();
    frame();
    int fires = 0;
    avatar.inputs().find("Fire")->OnPress.addListener([&] { ++fires; });

    in.touchDown(0, {200, 200});  // joystick area, lower left
    frame();
    // (60, 80) px from the landing point, so a direction of (0.6, 0.8).
    in.touchMove(0, {260, 280});
    frame();
    engine::Vector2 move = avatar.inputs().find("Movement")->Direction;
    EXPECT_NEAR(move.x, 0.6f, 1e-4f);
    EXPECT_NEAR(move.y, 0.8f, 1e-4f);

    // Pixel (1126.4, 216). The first finger is still on the joystick, so two controls are fed at
    // the same time.
    in.touchDown(1, {0.88f * 1280, 0.3f * 720});  // the fire button
    frame();
    EXPECT_TRUE(avatar.inputs().find("Fire")->isPressed());
    EXPECT_EQ(fires, 1);
    in.touchUp(1);
    frame();  // the release waits a frame
    frame();
    frame();
    EXPECT_FALSE(avatar.inputs().find("Fire")->isPressed());
    EXPECT_FALSE(avatar.inputs().find("Jump")->isPressed());
    // Neither holding nor lifting the finger may raise a second press.
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

}  // namespace
