/*
 * Loads a scene that holds control templates for one player and a layout under that player's
 * camera, then checks how template settings reach the layout's controls. A template is found by
 * player index, input name and device name. When it exists, the control takes over its settings
 * and shares its input record; when it does not, the control keeps what it had. The first test
 * looks at the result after one step, the second also calls the manager directly.
 */
#include <gtest/gtest.h>

#include "fake_player_camera.h"
#include "kit/input/manager_input_controller.h"
#include "kit/input/mechanical_controls.h"
#include "platform/log.h"
#include "platform/scenes.h"

using namespace kit::input;

namespace {

// A configuration tree for player 1 with templates for "Jump" on the keyboard and
// "Fire" on the keyboard (one template each), and a layout whose player camera is
// player 1. "Jump" has no gamepad template and "Fire" no touchscreen template.
constexpr const char* kScene = R"({"format": 1, "objects": [
  {"name": "Input Manager", "components": [{"type": "ManagerInputController"}],
   "children": [{"name": "Player1", "children": [
     {"name": "Jump", "children": [
       {"name": "Keyboard", "components": [{"type": "MechanicalButtonController",
         "DeviceIndex": 3, "Name": "Space", "Threshold": 0.25}]}]},
     {"name": "Fire", "children": [
       {"name": "Keyboard", "components": [{"type": "MechanicalButtonController",
         "Name": "LeftControl"}]}]}]}]},
  {"name": "Camera", "components": [{"type": "PlayerCameraController", "PlayerIndex": 1}],
   "children": [{"name": "Layout", "components": [{"type": "InputConfigurationController"}],
     "children": [
       {"name": "Jump", "children": [
         {"name": "Keyboard", "components": [{"type": "MechanicalButtonController", "Name": "J"}]},
         {"name": "Gamepad", "components": [{"type": "MechanicalButtonController",
           "Name": "JoystickButton0"}]}]},
       {"name": "Fire", "children": [
         {"name": "Keyboard", "components": [{"type": "MechanicalButtonController", "Name": "F"}]},
         {"name": "Touchscreen", "components": [{"type": "MechanicalButtonController",
           "Name": "T"}]}]},
       {"name": "Fire2", "children": [
         {"name": "Keyboard", "components": [{"type": "MechanicalButtonController", "Name": "G"}]}]}
     ]}]}
]})";

// Searches below Layout because the template tree uses the same input and device names, and a
// wider search could return a template instead. Gives null for an unknown path, but Layout itself
// must exist.
MechanicalButtonController* control(engine::World& world, const char* input, const char* device) {
    engine::SceneObject* layout = world.find("Layout");
    engine::Transform* t = layout->transform().find(std::string(input) + "/" + device);
    return t ? t->object().get<MechanicalButtonController>() : nullptr;
}

TEST(InputConfiguration, AppliesTemplatesAndReportsTheMissingOnes) {
    engine::World world;
    engine::LogCapture log;
    {
        auto r = engine::loadSceneText(world, kScene, "config");
        ASSERT_TRUE(r.ok) << r.error;
    }
    world.step(0.02f);

    MechanicalButtonController* jump = control(world, "Jump", "Keyboard");
    // The layout's own J is replaced, and the threshold and device index come along with the name.
    EXPECT_EQ(jump->Name, "Space");
    EXPECT_EQ(jump->Threshold, 0.25f);
    EXPECT_EQ(jump->DeviceIndex, 3);
    EXPECT_EQ(control(world, "Jump", "Gamepad")->Name, "JoystickButton0");  // kept
    EXPECT_EQ(control(world, "Fire", "Touchscreen")->Name, "T");            // kept
    EXPECT_EQ(control(world, "Fire", "Keyboard")->Name, "LeftControl");

    EXPECT_TRUE(log.contains(
        "Input config not found! playerIndex = 1 input name = Jump device name = Gamepad"));
    EXPECT_TRUE(log.contains(
        "Input config not found! playerIndex = 1 input name = Fire2 device name = Keyboard"));
    // Fire has a touchscreen control without a template, but that device is not reported, unlike
    // the gamepad and keyboard ones above.
    EXPECT_FALSE(log.contains("device name = Touchscreen"));
    EXPECT_FALSE(log.contains("input name = Jump device name = Keyboard"));
}

TEST(InputConfiguration, ControlsConfiguredFromOneTemplateShareTheirRecord) {
    engine::World world;
    {
        auto r = engine::loadSceneText(world, kScene, "config");
        ASSERT_TRUE(r.ok) << r.error;
    }
    world.step(0.02f);
    auto* manager = ManagerInputController::Instance();
    ASSERT_NE(manager, nullptr);
    MechanicalButtonController* a = control(world, "Fire2", "Keyboard");
    MechanicalButtonController* b = control(world, "Fire", "Keyboard");
    // Fire2 has no template of its own, so it is given the one that Fire already uses. Both
    // controls then hold the template's record, and the axis written through one shows in the
    // other.
    ASSERT_TRUE(manager->ApplyInputConfiguration(a, 1, "Fire", "Keyboard"));
    a->VirtualInput->Axis = 0.75f;
    EXPECT_EQ(b->VirtualInput->Axis, 0.75f);
    EXPECT_EQ(a->Name, "LeftControl");

    struct Case {
        int player;
        const char *input, *device;
    };
    // Each row breaks one part of the key: no tree for player 0, no input Aim, no device Mouse
    // under Fire.
    const Case missing[] = {{0, "Fire", "Keyboard"}, {1, "Aim", "Keyboard"}, {1, "Fire", "Mouse"}};
    for (const Case& c : missing)
        EXPECT_FALSE(manager->ApplyInputConfiguration(a, c.player, c.input, c.device)) << c.input;
}

}  // namespace
