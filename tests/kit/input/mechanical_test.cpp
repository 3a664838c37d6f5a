/*
 * Follows key, mouse and pad state along the chain of scripted device, control, hub,
 * postprocessing and avatar input. The Layout fixture makes an avatar and a camera that points at
 * it, and addInput hangs a hub with one keyboard control below that camera. A typical test then
 * presses something, steps the world and compares the two ends of the chain: the control's
 * VirtualInput and the avatar's input. The Transfer tests use no device; they write avatar inputs
 * directly and watch them being copied to or from a partner. Device state lives outside the World,
 * so tests that script it reset it before and after.
 */
#include <gtest/gtest.h>

#include "kit/camera_view/player_camera_controller.h"
#include "kit/input/input_postprocess_controller.h"
#include "kit/input/input_transfer_controller.h"
#include "kit/input/mechanical_controls.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/scenes.h"

using namespace kit::input;
using kit::camera_view::PlayerCameraController;

namespace {

using engine::KeyCode;

// Makes a separate record on every call, so no two inputs share state. Type has to be right,
// because it decides which value is copied into the record.
VirtualInputRef record(InputType type) {
    auto r = std::make_shared<VirtualInputComponent>();
    r->Type = type;
    return r;
}

// An avatar with Move (direction), Look (axis) and Jump (button), controlled by a player
// camera; each test hangs layout inputs below the camera.
class Layout : public ::testing::Test {
protected:
    // Some tests call this again in the middle of a loop. That clears the devices and points the
    // members at a new avatar and camera, while the earlier ones stay in the same world.
    void SetUp() override {
        engine::input::reset();
        avatar = &world.createObject("Avatar").add<AvatarOverallInput>();
        avatar->Inputs = {{"Move", record(InputType::Direction)},
                          {"Look", record(InputType::Axis)},
                          {"Jump", record(InputType::Button)}};
        auto& cam = world.createObject("Camera").add<PlayerCameraController>();
        cam.ControllableAvatar = avatar;
        camera = &cam.object();
    }
    void TearDown() override { engine::input::reset(); }

    // One layout input fed by one keyboard control of type T.
    template <class T>
    T& addInput(const std::string& avatarInput, bool normalize = true) {
        // The object must hang below the camera, since that is how the layout input reaches the
        // avatar. The hub and the postprocessing sit on the same object, the control on a child.
        auto& o = world.createObject(avatarInput, &camera->transform());
        auto& hub = o.add<InputHubController>();
        auto& post = o.add<InputPostprocessController>();
        post.AvatarInputName = avatarInput;
        post.NormalizeMagnitude = normalize;
        auto& control = world.createObject("Keyboard", &o.transform()).add<T>();
        hub.Keyboard = &control;
        world.step(0.02f);  // physics steps start after the first frame
        // Callers set key names on the control after this first step, so a control has to read its
        // names afresh at later steps and not keep what it found at the start.
        return control;
    }
    // For names the avatar has: the result of find is dereferenced without a test.
    VirtualInputComponent& avatarInput(const char* name) { return *avatar->inputs().find(name); }
    // After the frame spent in addInput, one such step is enough to carry a key press all the way
    // to the avatar.
    void physicsStep() { world.step(0.02f); }

    engine::World world;
    engine::ScriptedInput in{world};
    AvatarOverallInput* avatar = nullptr;
    engine::SceneObject* camera = nullptr;
};

TEST_F(Layout, AxisFromTwoKeys) {
    auto& axis = addInput<MechanicalAxisController>("Look");
    axis.NegativeName = "A";
    axis.PositiveName = "D";
    struct Case {
        bool a, d;
        float expected;
    };
    // The keys count as -1 and 1 and are added, so holding both gives 0. A case sets both keys,
    // pressed or released, and so does not depend on the one before.
    for (Case c : {Case{false, false, 0}, Case{true, false, -1}, Case{false, true, 1},
                   Case{true, true, 0}}) {
        c.a ? in.press(KeyCode::A) : in.release(KeyCode::A);
        c.d ? in.press(KeyCode::D) : in.release(KeyCode::D);
        physicsStep();
        EXPECT_EQ(avatarInput("Look").Axis, c.expected) << c.a << c.d;
    }
}

TEST_F(Layout, RawMouseAxisIsScaledAndClampedOnlyByNormalisation) {
    struct Case {
        bool normalize;
        float expected;
    };
    for (Case c : {Case{false, 6.0f}, Case{true, 1.0f}}) {
        // Gives the second round an avatar whose Look has not been written yet, and clears the
        // mouse motion of the first.
        SetUp();
        auto& axis = addInput<MechanicalAxisController>("Look", c.normalize);
        // Equal names on both sides select the raw axis of that name instead of a pair of keys.
        axis.NegativeName = axis.PositiveName = "Mouse X";
        axis.Sensitivity = 2;
        in.moveMouseBy({30, 0});  // 3 on "Mouse X"
        physicsStep();
        // 30 px read as 3, times the sensitivity of 2, gives 6. The control keeps this value in
        // both rounds; the clamp to 1 happens later, on the way to the avatar, and only with
        // normalisation on.
        EXPECT_FLOAT_EQ(axis.VirtualInput->Axis, 6.0f);
        EXPECT_FLOAT_EQ(avatarInput("Look").Axis, c.expected);
    }
}

TEST_F(Layout, MouseMotionReadsZeroWhileAFingerTouches) {
    auto& sameName = addInput<MechanicalAxisController>("Look");
    sameName.NegativeName = sameName.PositiveName = "Mouse X";
    // Covers the other way of reading, with two different names of which one is a mouse axis. This
    // control belongs to no hub, so the test has to call Process itself.
    MechanicalAxisController& pair = world.createObject("Pair").add<MechanicalAxisController>();
    pair.NegativeName = "A";
    pair.PositiveName = "Mouse Y";
    in.touchDown(0, {100, 100});
    // Without the finger this motion would read as 4 on either mouse axis, so the zeros below come
    // from the touch.
    in.moveMouseBy({40, 40});
    physicsStep();
    pair.Process();
    EXPECT_EQ(sameName.VirtualInput->Axis, 0);
    EXPECT_EQ(pair.VirtualInput->Axis, 0);
}

TEST_F(Layout, DiagonalDirectionIsNormalisedOnlyWhenAsked) {
    for (bool normalize : {true, false}) {
        SetUp();
        auto& dir = addInput<MechanicalDirection2DController>("Move", normalize);
        dir.HorizontalNegativeName = "A";
        dir.HorizontalPositiveName = "D";
        dir.VerticalNegativeName = "S";
        dir.VerticalPositiveName = "W";
        in.press(KeyCode::W);
        in.press(KeyCode::D);
        physicsStep();
        // The control reports the raw sum of its keys in both rounds. Its length is 1.414, and
        // dividing by that gives 0.7071 on each axis for the normalised avatar value.
        EXPECT_EQ(dir.VirtualInput->Direction, engine::Vector2(1, 1));
        engine::Vector2 d = avatarInput("Move").Direction;
        float expected = normalize ? 0.70710677f : 1.0f;
        EXPECT_NEAR(d.x, expected, 1e-5f);
        EXPECT_NEAR(d.y, expected, 1e-5f);
        in.release(KeyCode::W);
        in.release(KeyCode::D);
        physicsStep();
    }
}

TEST_F(Layout, ButtonTargetFedByAnAxisStaysReleased) {
    // A deliberate mismatch: the control fills Axis, while the avatar's Jump is recorded as a
    // Button.
    auto& axis = addInput<MechanicalAxisController>("Jump");
    axis.NegativeName = "A";
    axis.PositiveName = "D";
    in.press(KeyCode::D);
    physicsStep();
    EXPECT_EQ(axis.VirtualInput->Axis, 1);
    EXPECT_FALSE(avatarInput("Jump").isPressed());
    EXPECT_EQ(avatarInput("Jump").Axis, 0);  // only the target's own kind is copied
}

TEST_F(Layout, ButtonThresholdAndInvert) {
    auto& button = addInput<MechanicalButtonController>("Jump");
    button.Name = "Space";
    struct Case {
        bool invert;
        float threshold;
        bool held, pressed;
    };
    // A held key is 1 and a free one 0; Invert negates that, and the result must exceed the
    // threshold. Inverted and free is 0, which is below 0.5 but above -0.5, so just the second
    // presses. Inverted and held is -1, below both. If inversion meant one minus the value, a free
    // key at 0.5 would press, and the table says it does not.
    const Case cases[] = {
        {false, 0.5f, true, true},  {false, 0.5f, false, false}, {true, 0.5f, true, false},
        {true, 0.5f, false, false}, {true, -0.5f, false, true},  {true, -0.5f, true, false},
        {false, 1.0f, true, false},  // strictly above the threshold
    };
    for (const Case& c : cases) {
        button.Invert = c.invert;
        button.Threshold = c.threshold;
        c.held ? in.press(KeyCode::Space) : in.release(KeyCode::Space);
        physicsStep();
        EXPECT_EQ(avatarInput("Jump").isPressed(), c.pressed)
            << c.invert << " " << c.threshold << " " << c.held;
    }
}

TEST_F(Layout, BindingNames) {
    MechanicalButtonController& b = world.createObject("B").add<MechanicalButtonController>();
    // Q and the right mouse button stay down for the whole table, so the results differ by name
    // alone.
    in.press(KeyCode::Q);
    in.pressMouse(1);
    physicsStep();
    struct Case {
        const char* name;
        bool pressed;
    };
    // Names are case sensitive, and a mouse button can be given by side or by index: MouseRight
    // and Mouse1 are the same button. A name that matches no key reads as released and is not an
    // error.
    const Case cases[] = {{"Q", true},          {"q", false},        {"MouseRight", true},
                          {"MouseLeft", false}, {"Mouse1", true},    {"None", false},
                          {"", false},          {"NoSuchKey", false}};
    for (const Case& c : cases) {
        b.Name = c.name;
        b.Process();
        EXPECT_EQ(b.VirtualInput->isPressed(), c.pressed) << c.name;
    }
}

TEST_F(Layout, MissingAvatarInputIsReportedOnceAndSkipped) {
    // Opened before addInput, because the step inside it is the first to look for the missing
    // input. With the two steps below that makes three chances to complain and one message.
    engine::LogCapture log;
    auto& button = addInput<MechanicalButtonController>("Crouch");
    button.Name = "C";
    in.press(KeyCode::C);
    physicsStep();
    physicsStep();
    EXPECT_TRUE(log.contains("has no input \"Crouch\""));
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
}

// A layout that has found no avatar yet keeps looking: one made later, anywhere in the
// scene, is fed from the next step; one destroyed is let go.
TEST(LayoutWithoutCamera, FeedsAnAvatarThatAppearsLater) {
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in{world};
    auto& o = world.createObject("Jump");
    auto& hub = o.add<InputHubController>();
    o.add<InputPostprocessController>().AvatarInputName = "Jump";
    auto& button = world.createObject("Keyboard", &o.transform()).add<MechanicalButtonController>();
    button.Name = "Space";
    hub.Keyboard = &button;
    in.press(KeyCode::Space);
    world.stepFrames(3, 0.02f);  // nothing to feed, nothing to report

    // The second round shows that losing an avatar starts the search again. Space stays held
    // throughout, so a new avatar is fed without a new key press.
    for (int round = 0; round < 2; ++round) {
        auto& avatar = world.createObject("Avatar").add<AvatarOverallInput>();
        avatar.Inputs = {{"Jump", record(InputType::Button)}};
        world.stepFrames(2, 0.02f);
        EXPECT_TRUE(avatar.inputs().find("Jump")->isPressed()) << round;
        world.destroy(avatar.object());
        // Runs with no avatar in the scene, so the layout must have dropped its reference to the
        // destroyed one.
        world.stepFrames(2, 0.02f);
    }
    engine::input::reset();
}

class Transfer : public ::testing::Test {
protected:
    // Jump becomes a Button and any other name an Axis. The order of the names is kept, which lets
    // a test give two avatars the same inputs in a different order.
    AvatarOverallInput& makeAvatar(const char* name, std::vector<std::string> inputs) {
        auto& a = world.createObject(name).add<AvatarOverallInput>();
        for (auto& n : inputs)
            a.Inputs.push_back({n, record(n == "Jump" ? InputType::Button : InputType::Axis)});
        return a;
    }
    engine::World world;
};

TEST_F(Transfer, SwitchingPartnersReleasesTheReceivingSideFirst) {
    // The three avatars list their inputs in different orders, and neither car has a Horn. Inputs
    // must therefore be paired by name, and one without a counterpart is passed over.
    AvatarOverallInput& self = makeAvatar("Driver", {"Jump", "Throttle", "Horn"});
    AvatarOverallInput& a = makeAvatar("Car A", {"Throttle", "Jump"});
    AvatarOverallInput& b = makeAvatar("Car B", {"Jump", "Throttle"});
    auto& transfer = self.object().add<InputTransferController>();
    transfer.mode = InputTransferController::TransferMode::Send;
    int releasesOnA = 0;
    a.inputs().find("Jump")->OnRelease.addListener([&] { ++releasesOnA; });

    transfer.otherAvatar(&a);
    self.inputs().find("Jump")->isPressed(true);
    self.inputs().find("Throttle")->Axis = 0.8f;
    // Setting a partner copies nothing by itself; the values travel during a step.
    world.step(0.02f);
    EXPECT_TRUE(a.inputs().find("Jump")->isPressed());
    EXPECT_FLOAT_EQ(a.inputs().find("Throttle")->Axis, 0.8f);

    transfer.otherAvatar(&b);
    // No step has run since the change, so the release of the old partner happens inside the
    // setter. Without it, car A would keep driving with a pressed Jump and a throttle of 0.8.
    EXPECT_EQ(releasesOnA, 1);
    EXPECT_FALSE(a.inputs().find("Jump")->isPressed());
    EXPECT_EQ(a.inputs().find("Throttle")->Axis, 0);
    // The new partner starts released and gets the held Jump with the next step.
    EXPECT_FALSE(b.inputs().find("Jump")->isPressed());
    world.step(0.02f);
    EXPECT_TRUE(b.inputs().find("Jump")->isPressed());
    EXPECT_EQ(releasesOnA, 1);
    EXPECT_TRUE(transfer.enabled());
}

// Each change of partner releases the connected inputs on the side that was receiving
// at that moment. With the partner set to this avatar itself, that side is this avatar.
TEST_F(Transfer, EveryPartnerChangeReleasesTheSideReceivingThen) {
    using Mode = InputTransferController::TransferMode;
    for (Mode mode : {Mode::Send, Mode::Receive}) {
        // A World for each mode, so neither sees avatars or values left by the other.
        engine::World w;
        auto make = [&](const char* name) -> AvatarOverallInput& {
            auto& av = w.createObject(name).add<AvatarOverallInput>();
            av.Inputs = {{"Jump", record(InputType::Button)},
                         {"Throttle", record(InputType::Axis)}};
            return av;
        };
        AvatarOverallInput& self = make("Driver");
        AvatarOverallInput& a = make("Car A");
        AvatarOverallInput& b = make("Car B");
        auto& transfer = self.object().add<InputTransferController>();
        transfer.mode = mode;
        int selfReleases = 0, aReleases = 0;
        self.inputs().find("Jump")->OnRelease.addListener([&] { ++selfReleases; });
        a.inputs().find("Jump")->OnRelease.addListener([&] { ++aReleases; });

        transfer.otherAvatar(&a);
        // An avatar cannot exchange inputs with itself, so this choice disables the transfer.
        transfer.otherAvatar(&self);
        EXPECT_FALSE(transfer.enabled());
        // Disabled, the partner is this avatar: its own inputs are now the receiving side.
        self.inputs().find("Jump")->isPressed(true);
        self.inputs().find("Throttle")->Axis = 0.6f;
        a.inputs().find("Jump")->isPressed(true);
        a.inputs().find("Throttle")->Axis = 0.4f;
        // The two changes above may have raised releases of their own; the counts below are for
        // the next change alone.
        selfReleases = aReleases = 0;

        transfer.otherAvatar(&b);
        // In Send mode the receiver is the partner, which at this moment is this avatar; in
        // Receive mode it is this avatar anyway. Both modes therefore give the same single
        // release.
        EXPECT_EQ(selfReleases, 1) << int(mode);
        EXPECT_FALSE(self.inputs().find("Jump")->isPressed()) << int(mode);
        EXPECT_EQ(self.inputs().find("Throttle")->Axis, 0) << int(mode);
        // A is no longer the partner at this change: left as it is.
        EXPECT_EQ(aReleases, 0) << int(mode);
        EXPECT_TRUE(a.inputs().find("Jump")->isPressed()) << int(mode);
        EXPECT_FLOAT_EQ(a.inputs().find("Throttle")->Axis, 0.4f) << int(mode);
        EXPECT_TRUE(transfer.enabled());
    }
}

TEST_F(Transfer, ReceiveModeCopiesFromThePartnerAndSelfDisables) {
    AvatarOverallInput& self = makeAvatar("Seat", {"Throttle"});
    AvatarOverallInput& a = makeAvatar("Player", {"Throttle"});
    auto& transfer = self.object().add<InputTransferController>();
    transfer.mode = InputTransferController::TransferMode::Receive;
    transfer.otherAvatar(&a);
    // A negative value, to show that the sign is carried over too.
    a.inputs().find("Throttle")->Axis = -0.5f;
    world.step(0.02f);
    EXPECT_FLOAT_EQ(self.inputs().find("Throttle")->Axis, -0.5f);

    transfer.otherAvatar(&self);
    EXPECT_FALSE(transfer.enabled());
    EXPECT_EQ(self.inputs().find("Throttle")->Axis, 0);  // released on the receiving side
    // A null partner is accepted and leaves the transfer disabled.
    transfer.otherAvatar(nullptr);
    EXPECT_FALSE(transfer.enabled());
}

}  // namespace

namespace {

// The shipped gamepad layout: the left stick walks, the right stick looks, a button fires.
TEST_F(Layout, ShippedGamepadLayoutReadsSticksAndButtons) {
    // Replaces the fixture's inputs before the layout is placed, so that the names match those the
    // shipped layout feeds.
    avatar->Inputs = {{"Movement", record(InputType::Direction)},
                      {"ViewDelta", record(InputType::Direction)},
                      {"Fire", record(InputType::Button)}};
    std::string error;
    engine::Template layout = engine::loadTemplate("templates/controls/gamepad.json", &error);
    ASSERT_TRUE(layout) << error;
    world.instantiate(layout, &camera->transform());
    in.connectPad(0);
    physicsStep();
    physicsStep();
    in.movePadAxis(0, engine::PadAxis::LeftX, 0.5f);
    in.movePadAxis(0, engine::PadAxis::LeftY, -0.5f);
    in.movePadAxis(0, engine::PadAxis::RightX, 0.25f);
    physicsStep();
    physicsStep();
    // Half deflection arrives as half, with its sign, so neither a dead zone nor a response curve
    // alters it at this point.
    EXPECT_NEAR(avatarInput("Movement").Direction.x, 0.5f, 1e-4f);
    EXPECT_NEAR(avatarInput("Movement").Direction.y, -0.5f, 1e-4f);
    // Checks the sign alone, which leaves the look sensitivity of the layout free to change.
    EXPECT_GT(avatarInput("ViewDelta").Direction.x, 0.0f);
    EXPECT_FALSE(avatarInput("Fire").isPressed());
    in.movePadAxis(0, engine::PadAxis::RightTrigger, 0.9f);  // the trigger fires
    physicsStep();
    physicsStep();
    EXPECT_TRUE(avatarInput("Fire").isPressed());
    // The stick can also be read by axis name, and an unknown name is refused by the check instead
    // of passing as an axis at rest.
    EXPECT_FLOAT_EQ(engine::input::axis("Gamepad Left Stick X"), 0.5f);
    EXPECT_TRUE(engine::input::isAxisName("Gamepad Right Trigger"));
    EXPECT_FALSE(engine::input::isAxisName("Gamepad Nose"));
}

}  // namespace
