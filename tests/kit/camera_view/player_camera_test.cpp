// The player camera's hand-over between nested avatars, the free camera movement and
// the changing-gravity example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/camera_view/camera_view_controller.h"
#include "kit/camera_view/character_gravity_physics_example.h"
#include "kit/camera_view/gravity_room_example.h"
#include "kit/camera_view/player_camera_controller.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scenes.h"

using namespace engine;
using namespace kit::camera_view;
using kit::input::AvatarOverallInput;
using kit::input::InputType;
using kit::input::VirtualInputComponent;

namespace {

constexpr float kFrame = 0.02f;

// The tolerance holds for each component by itself, not for the length of the difference, so a
// failure names the axis that is off.
void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The name goes into the JSON unescaped, so it must hold no quote or backslash. If the text does
// not parse, the expectation fails with the parser's message, but the empty template is still
// returned and the test runs on.
Template layoutNamed(const std::string& name) {
    std::string error;
    Template t =
        templateFromText(R"({"format": 1, "object": {"name": ")" + name + R"("}})", name, &error);
    EXPECT_TRUE(t) << error;
    return t;
}

// A character avatar carrying the camera rig, and a vehicle avatar it can sit in. Each
// avatar has its own layout, camera modes and event journal.
class HandOver : public ::testing::Test {
protected:
    // The pointers lead to objects and components made in the fixture's world; nothing is owned
    // here, so a handle must not be used once its object has been destroyed.
    struct Avatar {
        SceneObject* object = nullptr;
        AvatarOverallInput* input = nullptr;
        CameraViewConfiguration* config = nullptr;
    };

    // Each mode gets its place in the list as its distance, so one name can carry a different
    // distance on each avatar. With {"Third", "First"} on one and {"First", "Third"} on the other,
    // "Third" is 1 on the first and 2 on the second, and the rig's distance tells whose settings
    // it took.
    Avatar makeAvatar(const std::string& name, std::vector<std::string> modes, Transform* parent) {
        Avatar a;
        a.object = &world.createObject(name, parent);
        a.input = &a.object->add<AvatarOverallInput>();
        a.input->AvatarLayoutTemplate = layoutNamed(name + " Layout");
        a.object->add<CameraCollisionController>();
        a.config = &a.object->add<CameraViewConfiguration>();
        for (const std::string& m : modes) {
            CameraViewConfiguration::Entry e;
            e.key = m;
            e.value.Origin = &a.object->transform();
            // The size is read before the entry is pushed, hence the + 1: the first mode gets 1,
            // the second 2.
            e.value.Distance = static_cast<float>(a.config->Configurations.size() + 1);
            a.config->Configurations.push_back(e);
        }
        // The listeners outlive this call, so they capture the name by value. All avatars write to
        // one journal, which is what lets a test check the order of an exit on one avatar against
        // an enter on another.
        a.input->OnPlayerEnter.addListener([this, name] { journal.push_back(name + " enter"); });
        a.input->OnPlayerExit.addListener([this, name] { journal.push_back(name + " exit"); });
        return a;
    }

    // The view controller goes in before the player camera, which takes its avatar as it is
    // created and can then pass on mode and collision at once. The avatar above must therefore be
    // fully set up before this call. The opposite order has its own test below and needs a frame
    // to catch up.
    void addRig(Transform& parent) {
        SceneObject& o = world.createObject("Rig", &parent);
        rig = &o.add<CameraViewController>();
        player = &o.add<PlayerCameraController>();
    }

    std::string layoutName() const {
        SceneObject* l = player->avatarLayout();
        return l ? l->name() : std::string("none");
    }
    // Counts the rig's children as layouts, which holds as long as a test puts nothing else below
    // the rig. Children already marked as destroyed are left out.
    int liveLayouts() {
        int n = 0;
        for (Transform* c : rig->transform().children()) n += c->object().destroyed() ? 0 : 1;
        return n;
    }

    World world;
    std::vector<std::string> journal;
    CameraViewController* rig = nullptr;
    PlayerCameraController* player = nullptr;
};

// The outermost avatar above the rig is the one in control. The rig stays below the character
// throughout; only the character's own parent changes, and that alone moves control to the vehicle
// and back.
TEST_F(HandOver, ReparentingHandsControlToTheOuterAvatarAndBack) {
    Avatar vehicle = makeAvatar("Vehicle", {"Third", "First"}, nullptr);
    Avatar character = makeAvatar("Character", {"First", "Third"}, nullptr);
    addRig(character.object->transform());
    EXPECT_EQ(player->ControllableAvatar.get(), character.input);
    EXPECT_EQ(layoutName(), "Character Layout");
    EXPECT_EQ(character.config->activeMode(), "First");
    EXPECT_EQ(rig->Collision.get(), character.object->get<CameraCollisionController>());
    EXPECT_EQ(journal, (std::vector<std::string>{"Character enter"}));
    character.config->activeMode("Third");
    world.step(kFrame);

    // Into the vehicle: its layout, its root, the same mode name, exit before enter.
    journal.clear();
    // The checks that follow run before any step, so the whole hand-over has to happen inside
    // setParent and not in the next frame.
    character.object->transform().setParent(&vehicle.object->transform());
    EXPECT_EQ(player->ControllableAvatar.get(), vehicle.input);
    EXPECT_EQ(layoutName(), "Vehicle Layout");
    EXPECT_EQ(vehicle.config->activeMode(), "Third");
    EXPECT_EQ(rig->Mode.Distance, 1);  // the vehicle's own "Third"
    EXPECT_EQ(rig->Collision.get(), vehicle.object->get<CameraCollisionController>());
    EXPECT_EQ(journal, (std::vector<std::string>{"Character exit", "Vehicle enter"}));
    EXPECT_TRUE(vehicle.input->HasPlayer());
    EXPECT_FALSE(character.input->HasPlayer());
    world.step(kFrame);
    EXPECT_EQ(liveLayouts(), 1);  // the old layout is gone
    // The modes use the avatar's root as origin, so the camera belongs straight behind it along
    // the view. The current distance is used instead of the mode's, so the check holds even while
    // the distance is still easing.
    expectNear(vehicle.input->CameraPosition,
               vehicle.object->transform().position() +
                   vehicle.input->LookRotation * Vector3{0, 0, -1} * rig->currentDistance());

    // Out again: all of it undone.
    journal.clear();
    character.object->transform().setParent(nullptr);
    EXPECT_EQ(player->ControllableAvatar.get(), character.input);
    EXPECT_EQ(layoutName(), "Character Layout");
    EXPECT_EQ(character.config->activeMode(), "Third");
    EXPECT_EQ(rig->Collision.get(), character.object->get<CameraCollisionController>());
    EXPECT_EQ(journal, (std::vector<std::string>{"Vehicle exit", "Character enter"}));
    world.step(kFrame);
    EXPECT_EQ(liveLayouts(), 1);
}

// Shows the order of the fallbacks. The vehicle has no "First", so its stored "Orbit" is taken; as
// that is its second entry, it cannot be confused with falling back to the first one.
TEST_F(HandOver, ModeFallsBackOnAnAvatarWithoutThatMode) {
    Avatar vehicle = makeAvatar("Vehicle", {"Drive", "Orbit"}, nullptr);
    vehicle.config->ActiveMode = "Orbit";
    Avatar character = makeAvatar("Character", {"First"}, nullptr);
    addRig(character.object->transform());
    character.object->transform().setParent(&vehicle.object->transform());
    EXPECT_EQ(vehicle.config->activeMode(), "Orbit");  // its stored mode

    Avatar boat = makeAvatar("Boat", {"Sail"}, nullptr);
    // Now three avatars are nested, with the rig in the innermost. Control goes to the boat,
    // although only the vehicle was moved.
    vehicle.object->transform().setParent(&boat.object->transform());
    EXPECT_EQ(player->ControllableAvatar.get(), boat.input);
    EXPECT_EQ(boat.config->activeMode(), "Sail");  // nothing stored: the first mode
}

// The rig's direct parent changes but the outermost avatar does not. The same layout pointer and
// an empty journal show that control was not released and taken again.
TEST_F(HandOver, MovingWithinTheSameOuterAvatarChangesNothing) {
    Avatar character = makeAvatar("Character", {"First"}, nullptr);
    SceneObject& head = world.createObject("Head", &character.object->transform());
    addRig(character.object->transform());
    SceneObject* layout = player->avatarLayout();
    journal.clear();
    rig->transform().setParent(&head.transform());
    EXPECT_EQ(player->avatarLayout(), layout);
    EXPECT_TRUE(journal.empty());
}

TEST_F(HandOver, ARigWithNoAvatarAboveLetsGo) {
    Avatar character = makeAvatar("Character", {"First"}, nullptr);
    addRig(character.object->transform());
    world.step(kFrame);
    LogCapture log;
    journal.clear();
    rig->transform().setParent(nullptr);
    EXPECT_EQ(player->ControllableAvatar.get(), nullptr);
    EXPECT_FALSE(character.input->HasPlayer());
    EXPECT_EQ(journal, (std::vector<std::string>{"Character exit"}));
    EXPECT_TRUE(log.contains("no avatar above the rig"));
    // Keeps the last position written to the avatar. Moving the avatar 5 units would change it in
    // the next frame if the rig were still writing.
    const Vector3 camera = character.input->CameraPosition;
    character.object->transform().setPosition({5, 0, 0});
    world.step(kFrame);  // nothing to write on, and no failure
    EXPECT_EQ(character.input->CameraPosition, camera);
    EXPECT_EQ(liveLayouts(), 0);
    EXPECT_EQ(log.count(LogLevel::Error), 0);

    rig->transform().setParent(&character.object->transform());
    EXPECT_EQ(player->ControllableAvatar.get(), character.input);
}

// When the player camera is created there is no view controller to receive the mode. The avatar is
// taken at once, while the mode and the collision controller are checked only after a frame.
// Distance 2 is the second entry, so the stored "Third" was used and not the first mode.
TEST_F(HandOver, ARigWhoseViewComesAfterItsPlayerCameraCatchesUp) {
    Avatar character = makeAvatar("Character", {"First", "Third"}, nullptr);
    character.config->ActiveMode = "Third";
    SceneObject& o = world.createObject("Rig", &character.object->transform());
    player = &o.add<PlayerCameraController>();
    rig = &o.add<CameraViewController>();
    EXPECT_EQ(player->ControllableAvatar.get(), character.input);
    world.step(kFrame);
    EXPECT_EQ(rig->Collision.get(), character.object->get<CameraCollisionController>());
    EXPECT_EQ(rig->Mode.Distance, 2);  // "Third"
}

// The avatar in control is the vehicle, but the object destroyed is the character that carries the
// rig. The vehicle survives and must be told that its player is gone; the step lets the
// destruction take effect before the check.
TEST_F(HandOver, DestroyingTheRigReleasesItsAvatar) {
    Avatar vehicle = makeAvatar("Vehicle", {"Third"}, nullptr);
    Avatar character = makeAvatar("Character", {"First"}, &vehicle.object->transform());
    addRig(character.object->transform());
    EXPECT_TRUE(vehicle.input->HasPlayer());
    world.destroy(*character.object);
    world.step(kFrame);
    EXPECT_FALSE(vehicle.input->HasPlayer());
}

// ---- Free movement ----------------------------------------------------------------------

class FreeMovement : public ::testing::Test {
protected:
    // The step at the end runs with no input, so the flyer is still at the origin when a test
    // starts. The tests rely on this, as they compare absolute positions.
    void SetUp() override {
        SceneObject& o = world.createObject("Flyer");
        avatar = &o.add<AvatarOverallInput>();
        auto h = std::make_shared<VirtualInputComponent>();
        h->Type = InputType::Direction;
        avatar->Inputs = {{"CameraHorizontal", h},
                          {"CameraRise", std::make_shared<VirtualInputComponent>()},
                          {"CameraDescend", std::make_shared<VirtualInputComponent>()}};
        mover = &o.add<CameraMovementController>();
        world.step(kFrame);
    }
    // The result of find is dereferenced unchecked, so the name must be one of the three set up
    // above.
    VirtualInputComponent& in(const char* name) { return *avatar->inputs().find(name); }

    World world;
    AvatarOverallInput* avatar = nullptr;
    CameraMovementController* mover = nullptr;
};

// Right, forward and rise add up to (1, 1, 1), of length √3. Scaled to a step of 0.1, each axis
// gets about 0.0577. Were descend to cancel rise, y would stay at 0.
TEST_F(FreeMovement, DiagonalInputIsNormalisedAndRiseWins) {
    in("CameraHorizontal").Direction = {1, 1};
    in("CameraRise").isPressed(true);
    in("CameraDescend").isPressed(true);
    world.step(kFrame);
    const float each = 0.1f / std::sqrt(3.0f);
    expectNear(mover->transform().position(), {each, each, each}, 1e-5f);
    // The step is per frame, whatever its length.
    world.step(kFrame * 3);
    // The second step lasted three times as long and still added the same amount, since the
    // movement does not scale with time.
    expectNear(mover->transform().position(), {2 * each, 2 * each, 2 * each}, 1e-5f);
}

// A yaw of 90 degrees turns forward to +x, and 60 degrees of pitch tilts it down. Global motion
// drops the pitch and goes 0.1 along x. Local motion keeps it and sinks by 0.1 · sin 60°, about
// 0.087, hence the bound of -0.08.
TEST_F(FreeMovement, GlobalMotionStaysLevelWhilePitchedDown) {
    mover->transform().setRotation(Quaternion::fromEuler(60, 90, 0));
    in("CameraHorizontal").Direction = {0, 1};
    mover->ToggleMotionType();
    EXPECT_EQ(mover->Motion, MotionType::Global);
    world.step(kFrame);
    expectNear(mover->transform().position(), {0.1f, 0, 0});
    mover->ToggleMotionType();
    EXPECT_EQ(mover->Motion, MotionType::Local);
    world.step(kFrame);  // along its own pitched forward: into the ground
    EXPECT_LT(mover->transform().position().y, -0.08f);
    // The mode is cast from a bare number here; toggling from it must land on Local.
    mover->Motion = static_cast<MotionType>(7);
    mover->ToggleMotionType();
    EXPECT_EQ(mover->Motion, MotionType::Local);
}

// ---- Changing gravity -------------------------------------------------------------------

class ChangingGravity : public ::testing::Test {
protected:
    // The body's own gravity is off, so the constant force is its only pull. The first pick is
    // used up here, so a force written by a test stays until the next period ends; tests that set
    // one run only a few frames.
    void SetUp() override {
        SceneObject& o = world.createObject("Walker");
        o.add<Rigidbody>().useGravity = false;
        force = &o.add<ConstantForce>();
        gravity = &o.add<CharacterGravityPhysicsExample>();
        world.step(kFrame);  // the first pick
    }
    Transform& t() { return gravity->transform(); }

    World world;
    ConstantForce* force = nullptr;
    CharacterGravityPhysicsExample* gravity = nullptr;
};

// The object is already upright, so only the yaw is left to correct, and it goes in a single
// frame, unlike a tilt, which closes step by step in the next test.
TEST_F(ChangingGravity, DownwardForceStandsTheObjectUprightAndDropsItsYaw) {
    force->force = {0, -1000, 0};
    t().setRotation(Quaternion::fromEuler(0, 45, 0));
    world.step(kFrame);
    EXPECT_NEAR(Quaternion::angle(t().rotation(), Quaternion::identity()), 0, 1e-3f);
}

// Up turns against the force, so a pull along +x aims it at -x, 90 degrees from the start. Each
// frame leaves 70 percent of the angle: 63, 44.1, then 30.87 degrees.
TEST_F(ChangingGravity, UpTurnsThirtyPercentOfTheRemainingAngleEachFrame) {
    force->force = {1000, 0, 0};
    t().setRotation(Quaternion::identity());
    float remaining = 90;
    for (int i = 0; i < 3; ++i) {
        world.step(kFrame);
        remaining *= 0.7f;
        EXPECT_NEAR(Vector3::angle(t().up(), {-1, 0, 0}), remaining, 1e-2f);
    }
}

// A zero force gives no direction to stand against. The comparison is exact, so the rotation must
// be left untouched and not merely end up close.
TEST_F(ChangingGravity, ZeroForceFreezesTheOrientation) {
    force->force = {0, 0, 0};
    const Quaternion tilted = Quaternion::fromEuler(20, 30, 40);
    t().setRotation(tilted);
    world.step(kFrame);
    world.step(kFrame);
    EXPECT_EQ(t().rotation(), tilted);
}

// 600 frames are 12 s, which at 0.1 s a period gives about 120 picks, ample for all seven
// directions to turn up. Exact comparison is enough to tell them apart, because a repeated pick
// has the same values.
TEST_F(ChangingGravity, PicksAmongTheSevenDirectionsEveryPeriod) {
    gravity->GUpdatePeriod = 0.1f;
    std::vector<Vector3> seen;
    for (int i = 0; i < 600; ++i) {
        world.step(kFrame);
        if (std::find(seen.begin(), seen.end(), force->force) == seen.end())
            seen.push_back(force->force);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (Vector3 f : seen) EXPECT_TRUE(f.length() == 0 || f.length() == 1000);
}

// ---- The example gravity room -----------------------------------------------------------

TEST(GravityRoom, GivesATaggedBodyItsOwnGravityAndTakesItBackOnLeaving) {
    World world;
    // With no world gravity the bodies stay where they are put, even the barrel, which keeps
    // useGravity on.
    physics().setGravity({0, 0, 0});
    SceneObject& room = world.createObject("Room");
    room.add<BoxCollider>().isTrigger = true;
    room.get<BoxCollider>()->size = {4, 4, 4};
    room.add<GravityRoomExample>();
    // Bodies start at x = 10, well outside the room, which reaches 2 units from its centre. Moving
    // them in later is then a real entry into the trigger.
    auto makeBody = [&](const char* name, const char* tag) -> Rigidbody& {
        SceneObject& o = world.createObject(name);
        o.setTag(tag);
        o.transform().setPosition({10, 0, 0});
        o.add<SphereCollider>();
        return o.add<Rigidbody>();
    };
    Rigidbody& player = makeBody("Player", "Player");
    Rigidbody& barrel = makeBody("Barrel", "Untagged");
    world.stepFrames(2, kFrame);

    for (Rigidbody* b : {&player, &barrel}) b->transform().setPosition({0, 0, 0});
    // The bodies were placed directly, so a few steps are needed for the physics to notice the
    // overlap and for the room to react.
    world.stepFrames(3, kFrame);
    ASSERT_NE(player.get<CharacterGravityPhysicsExample>(), nullptr);
    EXPECT_FALSE(player.useGravity);
    EXPECT_EQ(barrel.get<CharacterGravityPhysicsExample>(), nullptr);  // not its tag
    EXPECT_TRUE(barrel.useGravity);

    // Rolled by 90 degrees, the player's up points along -x, so the upright check after leaving
    // shows that the room reset the rotation.
    player.transform().setRotation(Quaternion::fromEuler(0, 0, 90));
    player.transform().setPosition({10, 0, 0});
    // The room's force may have set the body moving; clearing the velocity keeps it at its place
    // outside during the next steps.
    player.setVelocity({});
    world.stepFrames(3, kFrame);
    EXPECT_EQ(player.get<CharacterGravityPhysicsExample>(), nullptr);
    EXPECT_TRUE(player.useGravity);
    // The gravity component is removed on leaving, but the ConstantForce stays on the body and
    // must be zero, or it would go on pulling outside the room.
    EXPECT_EQ(player.get<ConstantForce>()->force, Vector3{});
    expectNear(player.transform().up(), {0, 1, 0});

    // A second visit gets a fresh gravity that changes again.
    player.transform().setPosition({0, 0, 0});
    world.stepFrames(3, kFrame);
    EXPECT_NE(player.get<CharacterGravityPhysicsExample>(), nullptr);
}

}  // namespace
