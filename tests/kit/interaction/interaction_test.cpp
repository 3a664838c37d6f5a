// Interaction: focus by the probe, the receiver's bookkeeping under locked events, its
// deactivation, pickups, and seats with the hand-over of control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/camera_view/camera_view_controller.h"
#include "kit/camera_view/player_camera_controller.h"
#include "kit/interaction/avatar_seat_controller.h"
#include "kit/interaction/interaction_receiver_controller.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace engine;
using namespace kit::interaction;
using kit::camera_view::CameraCollisionController;
using kit::camera_view::CameraViewConfiguration;
using kit::camera_view::CameraViewController;
using kit::camera_view::PlayerCameraController;
using kit::input::AvatarOverallInput;
using kit::input::VirtualInputComponent;

namespace {

// Every simulated step in these tests advances the world by 0.02 s, that is 50 steps a second.
constexpr float kFrame = 0.02f;
using Lines = std::vector<std::string>;

void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class Interaction : public ::testing::Test {
protected:
    // Without gravity nothing falls between frames, so expected positions depend only on what a
    // test moves itself.
    void SetUp() override { physics().setGravity({0, 0, 0}); }

    // An avatar at `position` whose sender probes from its own position.
    InteractionSenderController& sender(const std::string& name, Vector3 position,
                                        float length = 10, float thickness = 0) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(position);
        auto& a = o.add<AvatarOverallInput>();
        // The entry has to carry this exact name: press() looks it up by it, and a sender whose
        // avatar lacks it logs a complaint.
        a.Inputs.push_back({"Interact", std::make_shared<VirtualInputComponent>()});
        auto& s = o.add<InteractionSenderController>();
        s.RayLength = length;
        s.RayThickness = thickness;
        // A ray straight up misses boxes placed ahead on z, so the first frame of a test passes
        // without any focus.
        a.LookPosition = position + Vector3{0, 100, 0};  // at the sky until told
        return s;
    }
    // Only the look point changes here. Focus follows at the next probe, so a test must call
    // frame() before it reads the journal or presses.
    void aim(InteractionSenderController& s, Vector3 at) {
        s.get<AvatarOverallInput>()->LookPosition = at;
    }
    // Both edges are sent with no frame in between, and tests read the journal right after. The
    // interaction therefore runs inside this call, on whatever receiver the last probe left
    // focused.
    void press(InteractionSenderController& s) {
        VirtualInputComponent* b = s.get<AvatarOverallInput>()->inputs().find("Interact");
        b->isPressed(true);
        b->isPressed(false);
    }

    // The position is in world space even when a parent is given: the handle at {3, 0, 5} stays
    // there under a door at {0, 0, 5}. With the default size a box at z = 5 spans z from 4.5 to
    // 5.5.
    SceneObject& box(const std::string& name, Vector3 position, Transform* parent = nullptr,
                     Vector3 size = {1, 1, 1}) {
        SceneObject& o = world.createObject(name, parent);
        o.transform().setPosition(position);
        o.add<BoxCollider>().size = size;
        return o;
    }
    // A receiver whose events write into the journal, named after its object.
    InteractionReceiverController& receiver(SceneObject& o) {
        auto& r = o.add<InteractionReceiverController>();
        // The listeners keep their own copy of the name, since they run long after this function
        // has returned.
        const std::string n = o.name();
        auto who = [](InteractionSenderController* s) { return s ? s->object().name() : "none"; };
        r.OnSenderFocused.addListener([this, n, who](InteractionSenderController* s) {
            lines.push_back(n + " focused by " + who(s));
        });
        r.OnSenderUnfocused.addListener([this, n, who](InteractionSenderController* s) {
            lines.push_back(n + " unfocused by " + who(s));
        });
        r.OnInteractionActive.addListener([this, n] { lines.push_back(n + " active"); });
        r.OnInteractionInactive.addListener([this, n] { lines.push_back(n + " inactive"); });
        r.OnInteractionPerform.addListener([this, n, who](InteractionSenderController* s) {
            lines.push_back(n + " used by " + who(s));
        });
        return r;
    }
    void frame() { world.step(kFrame); }

    World world;
    // Journal of the receiver events in the order they were raised. Tests clear it just before the
    // step they check, so that the comparison covers the order and also the absence of further
    // events.
    Lines lines;
};

TEST_F(Interaction, FocusFollowsCollidersAndInteractPerforms) {
    auto& s = sender("Player", {0, 0, 0});
    SceneObject& door = box("Door", {0, 0, 5});
    // The handle has no receiver of its own. A hit on it counts for the door because the door is
    // its parent.
    box("Handle", {3, 0, 5}, &door.transform());
    auto& r = receiver(door);
    box("Rock", {-3, 0, 5});
    frame();
    press(s);  // nothing focused: nothing happens
    EXPECT_TRUE(lines.empty());

    aim(s, {0, 0, 5});
    frame();
    EXPECT_EQ(lines, (Lines{"Door focused by Player", "Door active"}));
    EXPECT_TRUE(s.HasReceiver());
    EXPECT_TRUE(r.isFocusedBy(&s));
    lines.clear();
    aim(s, {3, 0, 5});  // another collider of the same receiver
    frame();
    EXPECT_TRUE(lines.empty());
    press(s);
    EXPECT_EQ(lines, (Lines{"Door used by Player"}));

    lines.clear();
    aim(s, {-3, 0, 5});  // a collider of no receiver drops the focus
    frame();
    EXPECT_EQ(lines, (Lines{"Door unfocused by Player", "Door inactive"}));
    EXPECT_FALSE(s.HasReceiver());
    lines.clear();
    aim(s, {0, 0, 5});
    frame();
    // This ray has risen to y = 18 when it reaches the door's front face at z = 4.5, far above the
    // door's top at 0.5.
    aim(s, {0, 20, 5});  // nothing hit
    frame();
    EXPECT_EQ(lines, (Lines{"Door focused by Player", "Door active", "Door unfocused by Player",
                            "Door inactive"}));
}

TEST_F(Interaction, TwoSendersMakeOneActiveAndOneInactive) {
    auto& a = sender("A", {-1, 0, 0});
    auto& b = sender("B", {1, 0, 0});
    // Four units wide, the lever covers x from -2 to 2, so the parallel rays at x = -1 and x = 1
    // both hit it.
    receiver(box("Lever", {0, 0, 5}, nullptr, {4, 1, 1}));
    frame();
    aim(a, {-1, 0, 5});
    aim(b, {1, 0, 5});
    frame();
    aim(a, {-1, 9, 5});
    frame();
    aim(b, {1, 9, 5});
    frame();
    // Active comes with the first sender and inactive after the last one leaves. B's arrival and
    // A's departure change the count between 1 and 2 and raise only their own focus events.
    EXPECT_EQ(lines, (Lines{"Lever focused by A", "Lever active", "Lever focused by B",
                            "Lever unfocused by A", "Lever unfocused by B", "Lever inactive"}));
}

TEST_F(Interaction, LockedFocusEventKeepsTheListEmpty) {
    auto& s = sender("Player", {0, 0, 0});
    auto& r = receiver(box("Chest", {0, 0, 5}));
    // The lock holds back more than the listeners: the sender is not entered in the receiver's
    // list either, so the count stays 0 and no active event follows.
    r.OnSenderFocused.Locked = true;
    frame();
    aim(s, {0, 0, 5});
    frame();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(r.focusedSenderCount(), 0);
    EXPECT_TRUE(s.HasReceiver());  // the sender still aims at it
    press(s);
    EXPECT_EQ(lines, (Lines{"Chest used by Player"}));
    lines.clear();
    aim(s, {0, 9, 5});
    frame();  // the unfocus finds no entry: nothing of the bookkeeping
    EXPECT_EQ(lines, (Lines{"Chest unfocused by Player"}));

    r.OnSenderFocused.Locked = false;
    // With the perform event locked, the press below must leave no trace, so the journal ends at
    // the active line.
    r.OnInteractionPerform.Locked = true;
    lines.clear();
    aim(s, {0, 0, 5});
    frame();
    press(s);
    EXPECT_EQ(lines, (Lines{"Chest focused by Player", "Chest active"}));
}

TEST_F(Interaction, DeactivatedReceiverForgetsItsSendersSilently) {
    auto& s = sender("Player", {0, 0, 0});
    auto& r = receiver(box("Crate", {0, 0, 5}));
    frame();
    aim(s, {0, 0, 5});
    frame();
    // The capture has to be open before the receiver is disabled, because the message is logged
    // during that call.
    LogCapture log;
    lines.clear();
    r.setEnabled(false);
    EXPECT_TRUE(log.contains("Receiver has been disabled"));
    EXPECT_EQ(r.focusedSenderCount(), 0);
    EXPECT_TRUE(lines.empty());
    // The box's collider is still enabled, so another probe hits it again and the sender keeps its
    // receiver although the receiver's own list is empty.
    frame();
    EXPECT_TRUE(s.HasReceiver());
    press(s);  // still performed on the disabled receiver
    EXPECT_EQ(lines, (Lines{"Crate used by Player"}));
}

TEST_F(Interaction, ThicknessAndLengthOfTheProbe) {
    auto& thin = sender("Thin", {0, 0, 0}, 10, 0);
    auto& thick = sender("Thick", {0, 0, 0}, 10, 0.2f);
    auto& shortProbe = sender("Short", {0, 0, 0}, 3, 0);
    // A post just beside the line of aim, and a far wall the look point lies on.
    receiver(box("Post", {0.15f + 0.05f, 0, 5}, nullptr, {0.1f, 1, 0.1f}));
    frame();
    for (auto* s : {&thin, &thick}) aim(*s, {0, 0, 8});
    // This one aims straight at the post, so that only its length can make it miss.
    aim(shortProbe, {0.2f, 0, 5});
    frame();
    EXPECT_FALSE(thin.HasReceiver());
    EXPECT_TRUE(thick.HasReceiver());
    EXPECT_FALSE(shortProbe.HasReceiver());  // the post is 5 away, the probe 3 long
}

TEST_F(Interaction, DeactivatedSenderUnfocuses) {
    auto& s = sender("Player", {0, 0, 0});
    receiver(box("Switch", {0, 0, 5}));
    frame();
    aim(s, {0, 0, 5});
    frame();
    lines.clear();
    s.setEnabled(false);
    // No frame is stepped after disabling: the unfocus has to happen within setEnabled itself.
    // Gaining focus again, in contrast, waits for a probe.
    EXPECT_EQ(lines, (Lines{"Switch unfocused by Player", "Switch inactive"}));
    s.setEnabled(true);
    frame();
    EXPECT_EQ(lines.back(), "Switch active");  // focused again by the next probe
}

TEST_F(Interaction, SenderWithoutItsButtonSaysSo) {
    LogCapture log;
    SceneObject& o = world.createObject("Mute");
    o.add<AvatarOverallInput>();
    o.add<InteractionSenderController>();
    frame();
    EXPECT_TRUE(log.contains("has no input \"Interact\""));
}

TEST_F(Interaction, PickupBecomesAChildOfTheSenderKeepingItsPose) {
    auto& s = sender("Player", {0, 0, 0});
    SceneObject& crate = box("Crate", {0, 0, 3});
    // Turned before the pickup, so that a re-parenting which lost the world rotation would show up
    // in the angle check below.
    crate.transform().setRotation(Quaternion::fromEuler(0, 30, 0));
    receiver(crate);
    crate.add<ObjectPickupController>();
    frame();
    aim(s, {0, 0, 3});
    frame();
    press(s);
    EXPECT_EQ(crate.transform().parent(), &s.transform());
    expectNear(crate.transform().position(), {0, 0, 3});
    EXPECT_NEAR(Quaternion::angle(crate.transform().rotation(), Quaternion::fromEuler(0, 30, 0)), 0,
                1e-2f);

    // Carried along; a second interaction changes nothing visible.
    s.transform().setPosition({2, 0, 0});
    s.transform().setRotation(Quaternion::fromEuler(0, 90, 0));
    const Vector3 carried = crate.transform().position();
    // The crate sits at {0, 0, 3} in the player's space. A yaw of 90 degrees turns that offset to
    // {3, 0, 0}, and the player at x = 2 brings it to x = 5.
    expectNear(carried, {5, 0, 0});
    aim(s, carried);
    frame();
    press(s);
    EXPECT_EQ(crate.transform().parent(), &s.transform());
    expectNear(crate.transform().position(), carried);

    // Put down by re-parenting it elsewhere.
    crate.transform().setParent(nullptr);
    s.transform().setPosition({0, 0, 0});
    expectNear(crate.transform().position(), carried);
}

// ---- Seats ------------------------------------------------------------------------------

class Seat : public Interaction {
protected:
    // Builds a vehicle with a seat as its child and a character at the origin, and leaves the
    // character focused on the seat, so that a test may press at once.
    void SetUp() override {
        Interaction::SetUp();
        vehicleObject = &world.createObject("Vehicle");
        vehicleObject->transform().setPosition({0, 0, 5});
        vehicle = &vehicleObject->add<AvatarOverallInput>();
        // The exit button belongs to the vehicle's avatar, not to the character's, which is why
        // exitPress() looks it up there.
        vehicle->Inputs.push_back({"Exit", std::make_shared<VirtualInputComponent>()});
        vehicleObject->add<CameraCollisionController>();
        vehicleBody = &vehicleObject->add<Rigidbody>();
        vehicleBody->useGravity = false;
        vehicleObject->add<BoxCollider>().size = {2, 1, 2};
        SceneObject& seatObject = world.createObject("Seat", &vehicleObject->transform());
        // The seat's world position is {0, 1, 5}. The ray towards it is at y = 0.8 over the
        // vehicle's front edge (z = 4, top at 0.5) and at y = 0.9 on the seat's front face, which
        // spans 0.75 to 1.25. A lower seat could be hidden behind the vehicle's own collider.
        seatObject.transform().setLocalPosition({0, 1, 0});
        seatObject.add<BoxCollider>().size = {1, 0.5f, 1};
        seatReceiver = &receiver(seatObject);
        seat = &seatObject.add<AvatarSeatController>();
        seat->InteractionReceiver = seatReceiver;
        // This asks the seat for its occupant, whereas the exit listener looks at the character's
        // parent. Together they pin the order: enter is raised before the occupant is recorded,
        // exit before the character is detached.
        seat->OnEnter.addListener([this] {
            lines.push_back(std::string("enter, seated: ") + (seat->occupant() ? "yes" : "no"));
        });
        seat->OnExit.addListener(
            [this] { lines.push_back(std::string("exit, seated: ") + (seated() ? "yes" : "no")); });

        character = &sender("Character", {0, 0, 0});
        characterBody = &character->object().add<Rigidbody>();
        characterBody->useGravity = false;
        character->object().add<CapsuleCollider>().height = 1.8f;
        aim(*character, {0, 1, 5});
        frame();
        frame();
    }
    // Judged by the transform hierarchy alone, independently of what the seat itself has recorded.
    bool seated() const { return character->transform().parent() == &seat->transform(); }
    void exitPress() {
        VirtualInputComponent* b = vehicle->inputs().find("Exit");
        b->isPressed(true);
        b->isPressed(false);
    }

    SceneObject* vehicleObject = nullptr;
    AvatarOverallInput* vehicle = nullptr;
    Rigidbody* vehicleBody = nullptr;
    InteractionReceiverController* seatReceiver = nullptr;
    AvatarSeatController* seat = nullptr;
    InteractionSenderController* character = nullptr;
    Rigidbody* characterBody = nullptr;
};

TEST_F(Seat, EnterMakesTheBodyKinematicAndExitRestoresIt) {
    ASSERT_TRUE(character->HasReceiver());
    lines.clear();
    press(*character);
    EXPECT_EQ(lines, (Lines{"Seat used by Character", "enter, seated: no"}));
    EXPECT_TRUE(seated());
    expectNear(character->transform().position(), {0, 0, 0});  // world pose kept
    EXPECT_TRUE(characterBody->isKinematic);
    EXPECT_FALSE(characterBody->detectCollisions);

    // It rides along; an occupied seat ignores further interactions.
    vehicleObject->transform().setPosition({10, 0, 5});
    frame();
    // The world pose was kept on entering, so the character sits at an offset of {0, -1, -5} from
    // the seat, and moving the vehicle by 10 on x moves it by the same amount.
    expectNear(character->transform().position(), {10, 0, 0});
    aim(*character, {10, 1, 5});
    frame();
    lines.clear();
    press(*character);
    // The receiver still reports the use, but no second enter line follows, because the seat is
    // taken.
    EXPECT_EQ(lines, (Lines{"Seat used by Character"}));

    // Gives the vehicle a speed before the exit, so that the check further down can tell an
    // inherited velocity from a body simply left at rest.
    vehicleBody->setVelocity({3, 0, 0});
    frame();
    lines.clear();
    exitPress();
    EXPECT_EQ(lines, (Lines{"exit, seated: yes"}));
    EXPECT_EQ(character->transform().parent(), nullptr);  // the vehicle is at the top level
    EXPECT_FALSE(characterBody->isKinematic);
    EXPECT_TRUE(characterBody->detectCollisions);
    frame();
    expectNear(characterBody->velocity(), vehicleBody->velocity(), 1e-2f);
    lines.clear();
    exitPress();  // a free seat ignores the exit button
    EXPECT_TRUE(lines.empty());
}

TEST_F(Seat, ReleasesUnderTheParentOfTheSeatAvatarsRoot) {
    SceneObject& ferry = world.createObject("Ferry");
    // The vehicle object carries the seat's avatar. The character must come out as its sibling
    // under the ferry, neither left on the vehicle nor sent to the top level.
    vehicleObject->transform().setParent(&ferry.transform());
    press(*character);
    ASSERT_TRUE(seated());
    exitPress();
    EXPECT_EQ(character->transform().parent(), &ferry.transform());
}

TEST_F(Seat, AnOccupantDestroyedWhileSeatedFreesTheSeat) {
    press(*character);
    ASSERT_TRUE(seated());
    world.destroy(character->object());
    lines.clear();
    // Pressed straight after the destruction, without a frame between: the seat must already have
    // let go of the occupant, or an exit line would be written here.
    exitPress();  // the seat is already free
    EXPECT_TRUE(lines.empty());
    frame();

    // A newcomer with its own body proves that the seat is usable again, not merely quiet.
    auto& next = sender("Next", {0, 0, 0});
    next.object().add<Rigidbody>().useGravity = false;
    frame();
    aim(next, {0, 1, 5});
    frame();
    press(next);
    EXPECT_EQ(next.transform().parent(), &seat->transform());
}

TEST_F(Seat, SeatWithoutItsExitButtonSaysSo) {
    LogCapture log;
    SceneObject& bare = world.createObject("Bare");
    bare.add<AvatarOverallInput>();
    // The avatar above the seat has no inputs at all, so the seat's search for its exit button
    // fails and is logged.
    world.createObject("Seat", &bare.transform()).add<AvatarSeatController>();
    frame();
    EXPECT_TRUE(log.contains("has no input \"Exit\""));
}

// The player's rig rides in the occupant: the seat hands control to the vehicle and back.
TEST_F(Seat, SeatingHandsTheCameraToTheVehicle) {
    character->object().add<CameraCollisionController>();
    auto* characterConfig = &character->object().add<CameraViewConfiguration>();
    characterConfig->Configurations.push_back({});
    characterConfig->Configurations.back().key = "First";
    auto* vehicleConfig = &vehicleObject->add<CameraViewConfiguration>();
    vehicleConfig->Configurations.push_back({});
    vehicleConfig->Configurations.back().key = "First";
    // The distance tells the two configurations apart, as their keys are equal: 4 means the
    // vehicle's view is in force, 0 the character's untouched default.
    vehicleConfig->Configurations.back().value.Distance = 4;
    Lines players;
    vehicle->OnPlayerEnter.addListener([&] { players.push_back("vehicle enter"); });
    vehicle->OnPlayerExit.addListener([&] { players.push_back("vehicle exit"); });
    AvatarOverallInput* own = character->get<AvatarOverallInput>();
    own->OnPlayerEnter.addListener([&] { players.push_back("character enter"); });
    own->OnPlayerExit.addListener([&] { players.push_back("character exit"); });
    // The rig is created after the listeners are in place, so that the character's first enter,
    // when the rig takes control of it, is recorded too.
    SceneObject& rigObject = world.createObject("Rig", &character->transform());
    auto& view = rigObject.add<CameraViewController>();
    auto& player = rigObject.add<PlayerCameraController>();
    frame();

    press(*character);
    // No frame runs between the press and these checks: control and view mode both change within
    // the interaction.
    EXPECT_EQ(player.ControllableAvatar.get(), vehicle);
    EXPECT_EQ(view.Mode.Distance, 4);
    exitPress();
    EXPECT_EQ(player.ControllableAvatar.get(), own);
    EXPECT_EQ(view.Mode.Distance, 0);
    // At each hand-over the avatar losing the player exits before the other one enters, so the two
    // never hold the player together.
    EXPECT_EQ(players, (Lines{"character enter", "character exit", "vehicle enter", "vehicle exit",
                              "character enter"}));
}

}  // namespace
