/*
 * Checks how input state passes from a shared record through a device control to the hub, and how
 * an avatar offers its records by name. Tests write Axis, Direction or the pressed flag on a
 * record through one holder and read the effect through another. The hub fixture wires up two
 * child controls by hand, then Process() on the hub picks one of their records as its Input. No
 * test steps the world, so changes come from direct calls.
 */
#include <gtest/gtest.h>

#include "kit/input/avatar_overall_input.h"
#include "kit/input/input_hub_controller.h"
#include "platform/log.h"

using namespace kit::input;

namespace {

// A device control whose record the test sets by hand.
class StubControl : public InputComponentController {
public:
    int processed = 0;
    void Process() override { ++processed; }
};

TEST(VirtualInput, PressAndReleaseEventsFireOncePerChangeAndSeeTheOldState) {
    VirtualInputComponent v;
    int presses = 0, releases = 0;
    // Starts true, so the check below passes only if the listener ran and read the old, released
    // state.
    bool stateSeenOnPress = true;
    v.OnPress.addListener([&] { ++presses, stateSeenOnPress = v.isPressed(); });
    v.OnRelease.addListener([&] { ++releases; });
    v.isPressed(true);
    v.isPressed(true);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(stateSeenOnPress);
    v.isPressed(false);
    v.isPressed(false);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(v.isPressed());
}

TEST(AvatarOverallInput, MapSharesTheListsRecordsAndStopsAtADuplicate) {
    engine::World world;
    engine::LogCapture log;
    auto& avatar = world.createObject("Avatar").add<AvatarOverallInput>();
    avatar.Inputs = {{"Jump", std::make_shared<VirtualInputComponent>()},
                     {"Fire", std::make_shared<VirtualInputComponent>()},
                     {"Jump", std::make_shared<VirtualInputComponent>()},
                     {"Aim", std::make_shared<VirtualInputComponent>()}};
    // Built on this call from Inputs in list order: Jump and Fire go in, then the second Jump is
    // logged and ends the build, so Aim behind it is lost too.
    const InputMap& map = avatar.inputs();
    EXPECT_EQ(map.names(), (std::vector<std::string>{"Jump", "Fire"}));
    EXPECT_EQ(map.find("Aim"), nullptr);
    EXPECT_TRUE(log.contains("duplicate input name \"Jump\""));
    map.find("Fire")->Axis = 0.5f;
    EXPECT_EQ(avatar.Inputs[1].value->Axis, 0.5f);
    // The map is not rebuilt, so entries added to the list after the first inputs() call stay out
    // of it.
    avatar.Inputs.push_back({"Late", std::make_shared<VirtualInputComponent>()});
    EXPECT_FALSE(avatar.inputs().contains("Late"));
}

TEST(AvatarOverallInput, HasPlayerRaisesOnlyOnChanges) {
    engine::World world;
    auto& avatar = world.createObject("Avatar").add<AvatarOverallInput>();
    int enters = 0, exits = 0;
    avatar.OnPlayerEnter.addListener([&] { ++enters; });
    avatar.OnPlayerExit.addListener([&] { ++exits; });
    // A new avatar has no player, so this is no change and raises no exit.
    avatar.HasPlayer(false);
    avatar.HasPlayer(true);
    avatar.HasPlayer(true);
    avatar.HasPlayer(false);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
}

class Hub : public ::testing::Test {
protected:
    void SetUp() override {
        auto& o = world.createObject("Movement");
        hub = &o.add<InputHubController>();
        touch = &world.createObject("Touchscreen", &o.transform()).add<StubControl>();
        keyboard = &world.createObject("Keyboard", &o.transform()).add<StubControl>();
        hub->Touchscreen = touch;
        hub->Keyboard = keyboard;
        hub->OnInputModeChanged.addListener([this] { modesSeen.push_back(hub->inputMode()); });
    }
    engine::World world;
    InputHubController* hub = nullptr;
    StubControl* touch = nullptr;
    StubControl* keyboard = nullptr;
    std::vector<InputHubController::Mode> modesSeen;
};

TEST_F(Hub, PicksTheFirstActiveDeviceInPriorityOrder) {
    using M = InputHubController::Mode;
    struct Case {
        const char* what;
        bool touchActive, keyboardActive;
        M expected;
    };
    // The rows share one hub, so each starts from the mode the row before it left. Row three has
    // no active device and raises nothing, which is why four rows give three events.
    const Case cases[] = {
        {"keyboard alone", false, true, M::Keyboard},
        {"touch and keyboard", true, true, M::Touchscreen},
        {"all idle keeps the mode", false, false, M::Touchscreen},
        {"touch lifts, keyboard held", false, true, M::Keyboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        touch->VirtualInput->Axis = c.touchActive ? 0.3f : 0;
        keyboard->VirtualInput->isPressed(c.keyboardActive);
        hub->Process();
        EXPECT_EQ(hub->inputMode(), c.expected);
        EXPECT_EQ(hub->Input,
                  c.expected == M::Touchscreen ? touch->VirtualInput : keyboard->VirtualInput);
    }
    // Each of the four calls processes both controls, also the one that is not picked.
    EXPECT_EQ(touch->processed, 4);
    EXPECT_EQ(keyboard->processed, 4);
    // One event per real change, raised after the mode was stored.
    EXPECT_EQ(modesSeen, (std::vector<M>{M::Keyboard, M::Touchscreen, M::Keyboard}));
}

TEST_F(Hub, StaysWithoutInputUntilADeviceIsActive) {
    hub->Process();
    EXPECT_EQ(hub->inputMode(), InputHubController::Mode::None);
    // Input stays null until a device has been active, so its readers must allow for that.
    EXPECT_EQ(hub->Input, nullptr);
    EXPECT_TRUE(modesSeen.empty());
}

TEST(InputComponentController, ActivityThresholds) {
    struct Case {
        float axis;
        engine::Vector2 direction;
        bool pressed, active;
    };
    // Axis, direction or press alone is enough. Direction is compared by squared length: 2e-5
    // gives 4e-10 and counts, 5e-6 gives 2.5e-11 and does not.
    const Case cases[] = {
        {0, {0, 0}, false, false},     {1e-7f, {0, 0}, false, true},
        {0, {2e-5f, 0}, false, true},   // squared length above the limit
        {0, {5e-6f, 0}, false, false},  // below it
        {0, {0, 0}, true, true},
    };
    for (const Case& c : cases) {
        StubControl s;
        s.VirtualInput->Axis = c.axis;
        s.VirtualInput->Direction = c.direction;
        s.VirtualInput->isPressed(c.pressed);
        EXPECT_EQ(s.IsActive(), c.active) << c.axis << " " << c.direction.x;
    }
}

}  // namespace
