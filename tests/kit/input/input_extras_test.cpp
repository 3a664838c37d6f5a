/*
 * Checks what sits around the input hubs: the layout switch, the binding prompts, vibration and
 * the cursor mode. The fixture builds two hubs under one LayoutSwitchUI and turns its three events
 * into letters of a string, so a test can compare a whole sequence of switches at once. Virtual
 * inputs are set by hand and pushed through a hub's Process, while components that work by frame
 * are run by stepping the world. Calls to Android are read back from a recorded list, which has to
 * be cleared before calls can be counted from zero.
 */
#include <gtest/gtest.h>

#include <variant>

#include "kit/input/input_extras.h"
#include "kit/input/mechanical_controls.h"
#include "platform/android.h"
#include "platform/input.h"

using namespace kit::input;

namespace {

using Mode = InputHubController::Mode;

// Adds no device reading of its own, so the pressed state a test writes into VirtualInput is what
// the hub sees.
class StubControl : public InputComponentController {};

// A layout switch with two hubs, each with a keyboard, mouse and gamepad stub.
class Extras : public ::testing::Test {
protected:
    void SetUp() override {
        auto& root = world.createObject("Layout");
        layout = &root.add<LayoutSwitchUI>();
        for (int i = 0; i < 2; ++i) {
            auto& o = world.createObject("Input" + std::to_string(i), &root.transform());
            hubs[i] = &o.add<InputHubController>();
            for (int d = 0; d < 3; ++d) {
                stubs[i][d] = &world.createObject("Device", &o.transform()).add<StubControl>();
            }
            hubs[i]->Keyboard = stubs[i][0];
            hubs[i]->Mouse = stubs[i][1];
            hubs[i]->Gamepad = stubs[i][2];
        }
        // The listeners go in before the first step because that step already raises the touch
        // event; added later, they would miss the leading T.
        layout->OnKeyboardMouseInput.addListener([this] { events += "K"; });
        layout->OnGamepadInput.addListener([this] { events += "G"; });
        layout->OnTouchscreenInput.addListener([this] { events += "T"; });
        world.step(0.02f);
    }
    // Releases the hub's three stubs before pressing one, so a single device is active when
    // Process chooses. Index 0 is the keyboard, 1 the mouse, 2 the gamepad. The stubs of the other
    // hub keep their state.
    void use(int hub, int device) {
        for (auto* s : stubs[hub]) s->VirtualInput->isPressed(false);
        stubs[hub][device]->VirtualInput->isPressed(true);
        hubs[hub]->Process();
    }
    engine::World world;
    LayoutSwitchUI* layout = nullptr;
    InputHubController* hubs[2] = {};
    StubControl* stubs[2][3] = {};
    std::string events;
};

TEST_F(Extras, LayoutSwitchFollowsEveryHub) {
    EXPECT_EQ(events, "T");  // touch is shown first
    use(0, 1);               // mouse
    use(1, 0);               // keyboard on the other hub
    use(1, 2);               // gamepad
    use(0, 0);               // keyboard
    // Mouse and keyboard share one event, and moving from one to the other raises it again: T at
    // the start, K for the mouse, K for the keyboard, G, then K.
    EXPECT_EQ(events, "TKKGK");
}

TEST(Prompts, LinesListTheBindingsOfTheFilteredDevices) {
    engine::World world;
    auto& root = world.createObject("Layout");
    root.add<LayoutSwitchUI>();
    auto addInput = [&](const char* name) -> engine::SceneObject& {
        auto& o = world.createObject(name, &root.transform());
        o.add<InputHubController>();
        o.add<InputPostprocessController>().AvatarInputName = name;
        return o;
    };
    auto& look = world.createObject("Keyboard", &addInput("Look").transform())
                     .add<MechanicalAxisController>();
    // The same name on both sides stands for one whole axis, and the prompt prints it once instead
    // of as a pair.
    look.NegativeName = look.PositiveName = "Mouse X";
    auto& move = addInput("Move");
    auto& dir =
        world.createObject("Keyboard", &move.transform()).add<MechanicalDirection2DController>();
    dir.HorizontalNegativeName = "A";
    dir.HorizontalPositiveName = "D";
    dir.VerticalNegativeName = "S";
    dir.VerticalPositiveName = "W";
    auto& fire = addInput("Fire");
    // Both controls have the same type, so just the object names Keyboard and Mouse tell the
    // devices apart.
    world.createObject("Keyboard", &fire.transform()).add<MechanicalButtonController>().Name = "F";
    world.createObject("Mouse", &fire.transform()).add<MechanicalButtonController>().Name =
        "MouseLeft";
    auto& labelObject = world.createObject("Prompts", &root.transform());
    auto& text = labelObject.add<engine::Text>();
    labelObject.add<MechanicalPromptsUI>();
    world.step(0.02f);

    auto* prompts = labelObject.get<MechanicalPromptsUI>();
    prompts->UpdatePrompts({"Keyboard", "Mouse"});
    EXPECT_EQ(text.text, "Look = Mouse X\nMove = A/D/S/W\nFire = F MouseLeft\n");
    // None of the three inputs has a gamepad control, so the lines stay but end right after the
    // equals sign, without a trailing space.
    root.get<LayoutSwitchUI>()->OnGamepadInput.invoke();
    EXPECT_EQ(text.text, "Look =\nMove =\nFire =\n");
}

TEST_F(Extras, VibrationOnlyForTouchAndAskedFrequencies) {
    namespace a = engine::android;
    auto& vib = world.createObject("Vibration").add<InputVibrationController>();
    auto& touchHub = world.createObject("Touch").add<InputHubController>();
    auto& touch = world.createObject("T").add<StubControl>();
    touchHub.Touchscreen = &touch;
    // With the touchscreen as its one pressed device, Process puts this hub into touch mode, which
    // vibration needs.
    touch.VirtualInput->isPressed(true);
    touchHub.Process();
    vib.Hub = &touchHub;
    // The frame length matters: 1/60 s is 16.67 ms, which matches the 16 expected below once the
    // fraction is dropped.
    world.step(1.0f / 60);
    a::clearRecordedCalls();

    // Collects the first argument of the recorded vibrate calls. std::get throws if that argument
    // is not a 64-bit integer, so a pattern call, which passes an array there, would fail the
    // test.
    auto vibrateCalls = [] {
        std::vector<std::int64_t> ms;
        for (auto& c : a::recordedCalls())
            if (c.method == "vibrate") ms.push_back(std::get<std::int64_t>(c.args.at(0)));
        return ms;
    };
    vib.Vibrate(0, 0);
    EXPECT_TRUE(vibrateCalls().empty());
    vib.Vibrate(0.1f, 0);
    EXPECT_EQ(vibrateCalls(), std::vector<std::int64_t>{16});
    vib.Power = 0;
    vib.Vibrate(1, 1);
    vib.Power = 1;
    vib.Hub = hubs[0];
    use(0, 2);  // gamepad
    vib.Vibrate(1, 1);
    // Still the one call from the 0.1 request: zero Power stopped the second, and a hub in gamepad
    // mode stopped the third.
    EXPECT_EQ(vibrateCalls().size(), 1u);

    InputVibrationController::AndroidVibration::Cancel();
    EXPECT_EQ(a::recordedCalls().back().method, "cancel");
}

TEST(AndroidBridge, PatternVibrationPassesTheArrayAndRepeatIndex) {
    namespace a = engine::android;
    engine::World world;
    world.step(0.02f);
    InputVibrationController::AndroidVibration::Vibrate({0, 50, 20}, -1);
    auto calls = a::recordedCalls();
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "vibrate");
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(calls.back().args.at(0)),
              (std::vector<std::int64_t>{0, 50, 20}));
    EXPECT_EQ(std::get<std::int32_t>(calls.back().args.at(1)), -1);
}

TEST(Cursor, LockedToConfinedPassesThroughFree) {
    engine::input::reset();
    engine::World world;
    // lockMode is static and is read when the component starts, so it is set before the object
    // exists.
    CursorModeInput::lockMode = engine::CursorLock::Locked;
    world.createObject("Cursor").add<CursorModeInput>();
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Locked);
    EXPECT_FALSE(engine::input::cursorVisible());
    CursorModeInput::lockMode = engine::CursorLock::Confined;
    // The change takes two stages: after 0.32 s the cursor must be free and visible, and after
    // another 0.32 s it must be confined.
    for (int i = 0; i < 16; ++i) world.step(0.02f);  // 0.32 s
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Free);
    EXPECT_TRUE(engine::input::cursorVisible());
    for (int i = 0; i < 16; ++i) world.step(0.02f);
    EXPECT_EQ(engine::input::cursorLock(), engine::CursorLock::Confined);
    // The static setting outlives this World, so Locked is put back for tests that run later in
    // the same process.
    CursorModeInput::lockMode = engine::CursorLock::Locked;
    engine::input::reset();
}

}  // namespace
