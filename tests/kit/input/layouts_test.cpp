// The shipped control layouts: each, placed with an avatar, configures itself without a
// complaint and feeds the avatar's named inputs.
#include <gtest/gtest.h>

#include "kit/camera_view/player_camera_controller.h"
#include "kit/input/avatar_overall_input.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/ui.h"

using namespace kit::input;
using kit::camera_view::PlayerCameraController;

namespace {

using engine::KeyCode;
using engine::PadAxis;
using engine::PadButton;

// Gives the middle of a control's screen rectangle, in pixels, for a path relative to the layout.
// A wrong path fails the test and names itself, but the function carries on with an empty
// rectangle and returns (0, 0), since a fatal assertion cannot be used in a function that returns
// a value.
engine::Vector2 centreOf(engine::SceneObject& layout, const char* path) {
    engine::Transform* t = layout.transform().find(path);
    EXPECT_NE(t, nullptr) << path;
    engine::Rect r = t ? t->object().get<engine::RectTransform>()->screenRect() : engine::Rect{};
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Walks ahead, jumps and fires on the layout's device, then lets go of everything.
struct Device {
    const char* layout;
    // Plain function pointers, so the lambdas in the table must not capture anything. The layout
    // is passed in because touch has to look up where its buttons are.
    void (*hold)(engine::ScriptedInput&, engine::SceneObject& layout);
    void (*letGo)(engine::ScriptedInput&);
    bool floatingStick = false;  // the finger that landed slides 100 px up to walk
};

const Device kDevices[] = {
    {"templates/controls/keyboard_mouse.json",
     [](engine::ScriptedInput& in, engine::SceneObject&) {
         in.press(KeyCode::W);
         in.press(KeyCode::Space);
         in.pressMouse(0);
     },
     [](engine::ScriptedInput& in) {
         in.release(KeyCode::W);
         in.release(KeyCode::Space);
         in.releaseMouse(0);
     }},
    {"templates/controls/gamepad.json",
     [](engine::ScriptedInput& in, engine::SceneObject&) {
         // Connected here and not in SetUp, because the end of each round disconnects the pad
         // again.
         in.connectPad(0);
         // Full deflection, as the test expects a walking direction of 1 for every device.
         in.movePadAxis(0, PadAxis::LeftY, 1);
         in.pressPad(0, PadButton::A);
         in.movePadAxis(0, PadAxis::RightTrigger, 1);
     },
     [](engine::ScriptedInput& in) {
         in.movePadAxis(0, PadAxis::LeftY, 0);
         in.releasePad(0, PadButton::A);
         in.movePadAxis(0, PadAxis::RightTrigger, 0);
     }},
    {"templates/controls/touch.json",
     [](engine::ScriptedInput& in, engine::SceneObject& layout) {
         in.touchDown(0, {200, 200});  // the joystick floats from here
         in.touchDown(1, centreOf(layout, "Jump/Touchscreen"));
         in.touchDown(2, centreOf(layout, "Fire/Touchscreen"));
     },
     [](engine::ScriptedInput& in) { in.touchCancelAll(); }, true},
};

class ShippedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // Device state is global and outlives the World, so it is cleared both before and after a
        // test.
        engine::input::reset();
        // Set before any layout is placed, because the touch buttons are hit at pixel positions
        // worked out from their screen rectangles.
        in.setScreenSize(1280, 720);
        world.system<engine::UiServer>();
    }
    void TearDown() override { engine::input::reset(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(0.02f);
    }
    // A failed load is reported with its error text, and the empty template is still returned to
    // the caller.
    engine::Template load(const char* path) {
        std::string error;
        engine::Template t = engine::loadTemplate(path, &error);
        EXPECT_TRUE(t) << error;
        return t;
    }

    // Must stay above the scripted input, which is constructed from it: members are initialised in
    // order of declaration.
    engine::World world;
    engine::ScriptedInput in{world};
};

TEST_F(ShippedLayout, EachConfiguresSilentlyAndFeedsTheAvatarWhereverItIsPlaced) {
    // Three devices in two placements make six rounds in one World, so a round has to remove its
    // own objects and let go of its device before the next begins.
    for (const Device& d : kDevices)
        for (bool underCamera : {true, false}) {
            SCOPED_TRACE(std::string(d.layout) +
                         (underCamera ? " under a player camera" : " inside the avatar"));
            // Opened before anything is instantiated, so that complaints made while the layout
            // configures itself are caught too.
            engine::LogCapture log;
            auto& avatar = *world.instantiate(load("templates/controls/avatar.json"))
                                .get<AvatarOverallInput>();
            engine::Transform* parent = &avatar.transform();
            if (underCamera) {
                auto& camera = world.createObject("Camera").add<PlayerCameraController>();
                // The layout is then no relative of the avatar and can reach it through the
                // camera. In the other placement the layout is a child of the avatar.
                camera.ControllableAvatar = &avatar;
                parent = &camera.transform();
            }
            engine::SceneObject& layout = world.instantiate(load(d.layout), parent);
            frames(2);
            int jumps = 0;
            // Added after the layout has settled, so it counts presses caused by the held device.
            // The avatar is destroyed before the counter goes out of scope.
            avatar.inputs().find("Jump")->OnPress.addListener([&] { ++jumps; });

            d.hold(in, layout);
            frames(2);
            if (d.floatingStick) {
                // From (200, 200) to (200, 300) is 100 px straight up, a full deflection of (0,
                // 1). Until this slide the finger rests on its start and gives no direction.
                in.touchMove(0, {200, 300});
                frames(2);
            }
            EXPECT_NEAR(avatar.inputs().find("Movement")->Direction.y, 1, 1e-4f);
            EXPECT_TRUE(avatar.inputs().find("Jump")->isPressed());
            EXPECT_TRUE(avatar.inputs().find("Fire")->isPressed());
            EXPECT_FALSE(avatar.inputs().find("Crouch")->isPressed());
            // The button stays down for several frames, yet the press event must come once.
            EXPECT_EQ(jumps, 1);

            d.letGo(in);
            // One frame more than for the press, as a lifted finger takes an extra frame to count
            // as released.
            frames(3);
            EXPECT_NEAR(avatar.inputs().find("Movement")->Direction.y, 0, 1e-4f);
            EXPECT_FALSE(avatar.inputs().find("Jump")->isPressed());
            EXPECT_FALSE(avatar.inputs().find("Fire")->isPressed());
            for (const auto& line : log.lines())
                if (line.level == engine::LogLevel::Error) ADD_FAILURE() << line.text;

            world.destroy(avatar.object());
            world.destroy(layout);
            // Rounds with the layout inside the avatar make no camera, so the lookup may find
            // nothing.
            if (engine::SceneObject* c = world.find("Camera")) world.destroy(*c);
            in.disconnectPad(0);
            frames(1);
        }
}

// A scene's own manager holds the configuration; the layout's built-in tree stays out.
TEST_F(ShippedLayout, ASceneManagerTakesPrecedenceOverTheLayoutsOwnTree) {
    engine::LogCapture log;
    // The names in the manager's tree form the key of a configuration: player index, input name,
    // device name. Here the tree has just Player0, Jump, Keyboard, bound to J.
    auto r = engine::loadSceneText(world, R"({"format": 1, "objects": [
      {"name": "Input Manager", "components": [{"type": "ManagerInputController"}],
       "children": [{"name": "Player0", "children": [{"name": "Jump", "children": [
         {"name": "Keyboard", "components": [{"type": "MechanicalButtonController",
           "Name": "J"}]}]}]}]},
      {"template": "templates/controls/avatar.json", "name": "Soldier",
       "children": [{"template": "templates/controls/keyboard_mouse.json"}]}]})",
                                   "manager");
    // Fatal, because the lookups below dereference objects that exist only if the scene loaded.
    ASSERT_TRUE(r.ok) << r.error;
    frames(2);
    auto& avatar = *world.find("Soldier")->get<AvatarOverallInput>();
    // The layout's own jump key is Space, so a jump on J shows that the binding came from the
    // manager.
    in.press(KeyCode::J);
    frames(2);
    EXPECT_TRUE(avatar.inputs().find("Jump")->isPressed());
    // Every other input has no template in the scene's tree: eight complaints, by name.
    EXPECT_EQ(log.count(engine::LogLevel::Error), 8);
    EXPECT_TRUE(log.contains(
        "Input config not found! playerIndex = 0 input name = Movement device name = Keyboard"));
    EXPECT_FALSE(log.contains("input name = Jump"));
}

}  // namespace
