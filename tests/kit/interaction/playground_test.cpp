// The kit playground played by scripted input, as a person would: walk in third and
// first person, pick up and carry the crate, sit in the cart and drive it, get out, and
// walk into the room whose gravity changes while the camera follows the new up. The
// object and mesh kits' pieces to the east: the launch pad, the slow-motion switch and
// the soldier that goes limp on its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "kit/camera_view/camera_view_controller.h"
#include "kit/camera_view/character_gravity_physics_example.h"
#include "kit/camera_view/player_camera_controller.h"
#include "kit/interaction/avatar_seat_controller.h"
#include "kit/interaction/interaction_receiver_controller.h"
#include "kit/mesh/character_ragdoll_physics.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scenes.h"
#include "platform/ui.h"

using namespace engine;
using kit::camera_view::CameraViewConfiguration;
using kit::camera_view::CameraViewController;
using kit::camera_view::CharacterGravityPhysicsExample;
using kit::camera_view::PlayerCameraController;
using kit::input::AvatarOverallInput;
using kit::interaction::InteractionReceiverController;
using kit::interaction::InteractionSenderController;

namespace {

class Playground : public ::testing::Test {
protected:
    void SetUp() override {
        input::reset();
        in.setScreenSize(1280, 720);
        auto r = loadScene(world, "scenes/kit_playground.json");
        ASSERT_TRUE(r.ok) << r.error;
        player = world.find("Player");
        cart = world.find("Cart");
        crate = world.find("Crate");
        ASSERT_TRUE(player && cart && crate);
        rig = world.find("Player/Head/Camera Rig")->get<CameraViewController>();
        camera = rig->get<PlayerCameraController>();
        frames(2);
    }
    void TearDown() override { input::reset(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(0.02f);
    }
    void tap(KeyCode key) {
        in.press(key);
        frames(2);
        in.release(key);
        frames(2);
    }
    AvatarOverallInput* controlled() const { return camera->ControllableAvatar.get(); }
    std::string layout() const {
        SceneObject* l = camera->avatarLayout();
        return l ? l->name() : "none";
    }
    Vector3 headPosition() const { return world.find("Player/Head")->transform().position(); }

    // Turns the view by mouse until it looks at `target` from the current look origin.
    void lookAt(Vector3 target, Vector3 from) {
        for (int pass = 0; pass < 3; ++pass) {
            const Quaternion origin = rig->currentOriginRotation();
            const Vector3 now =
                origin.inverse() * (controlled()->LookRotation * Vector3::forward());
            const Vector3 want = origin.inverse() * (target - from).normalized();
            auto yawPitch = [](Vector3 f) {
                return std::pair{std::atan2(f.x, f.z) * kRadToDeg, -std::asin(f.y) * kRadToDeg};
            };
            auto [yawNow, pitchNow] = yawPitch(now);
            auto [yawWant, pitchWant] = yawPitch(want);
            const float yaw = angleDifference(yawNow, yawWant), pitch = pitchWant - pitchNow;
            // 0.1 of view per pixel; moving the mouse up looks up.
            in.moveMouseBy({yaw * 10, -pitch * 10});
            frames(2);
        }
    }
    // Walks on the keys towards `target`, looking where it goes, until `done` holds.
    template <class Done>
    bool walkTowards(Vector3 target, Done done) {
        for (int i = 0; i < 40; ++i) {
            lookAt(target + Vector3{0, 1.6f, 0}, headPosition());  // level, at eye height
            in.press(KeyCode::W);
            for (int k = 0; k < 10; ++k) {
                frames(1);
                if (done()) {
                    in.release(KeyCode::W);
                    return true;
                }
            }
            in.release(KeyCode::W);
        }
        return false;
    }
    void expectNoErrors(const LogCapture& log) const {
        for (const auto& line : log.lines())
            if (line.level == LogLevel::Error) ADD_FAILURE() << line.text;
    }
    float timeScale() const { return world.time().timeScale(); }
    InteractionReceiverController* focused() const {
        return player->get<InteractionSenderController>()->focusedReceiver();
    }

    World world;
    ScriptedInput in{world};
    SceneObject* player = nullptr;
    SceneObject* cart = nullptr;
    SceneObject* crate = nullptr;
    CameraViewController* rig = nullptr;
    PlayerCameraController* camera = nullptr;
};

TEST_F(Playground, APersonPlaysThroughTheKit) {
    LogCapture log;
    auto* config = player->get<CameraViewConfiguration>();
    auto* avatar = player->get<AvatarOverallInput>();
    ASSERT_EQ(controlled(), avatar);
    EXPECT_EQ(layout(), "Walker Controls");
    EXPECT_EQ(config->activeMode(), "ThirdPerson");

    // Third person: the camera eases out behind the head, and the avatar walks.
    frames(60);
    EXPECT_GT(Vector3::distance(avatar->CameraPosition, headPosition()), 3.5f);
    const Vector3 start = player->transform().position();
    in.press(KeyCode::W);
    frames(30);
    in.release(KeyCode::W);
    frames(5);
    EXPECT_GT(player->transform().position().z, start.z + 1.5f);

    // First person: the camera sits on the head, and walking still works.
    tap(KeyCode::V);
    EXPECT_EQ(config->activeMode(), "FirstPerson");
    frames(2);
    EXPECT_LT(Vector3::distance(avatar->CameraPosition, headPosition()), 0.05f);
    const Vector3 before = player->transform().position();
    in.press(KeyCode::S);
    frames(30);
    in.release(KeyCode::S);
    frames(5);
    EXPECT_LT(player->transform().position().z, before.z - 1.5f);
    tap(KeyCode::V);
    EXPECT_EQ(config->activeMode(), "ThirdPerson");

    // The crate: look at it, pick it up, carry it.
    lookAt(crate->transform().position(), headPosition());
    ASSERT_EQ(focused(), crate->get<InteractionReceiverController>());
    tap(KeyCode::E);
    EXPECT_EQ(crate->transform().parent(), &player->transform());
    const Vector3 offset = crate->transform().position() - player->transform().position();
    in.press(KeyCode::D);
    frames(25);
    in.release(KeyCode::D);
    frames(5);
    EXPECT_GT(player->transform().position().x, 1.5f);
    const Vector3 carried = crate->transform().position() - player->transform().position();
    EXPECT_LT(Vector3::distance(carried, offset), 0.05f);

    // The cart: walk up to it, sit down, drive.
    Transform& seat = world.find("Cart/Seat")->transform();
    for (int i = 0;
         i < 12 && Vector3::distance(player->transform().position(), seat.position()) > 2.5f; ++i) {
        lookAt(seat.position(), headPosition());
        in.press(KeyCode::W);
        frames(10);
        in.release(KeyCode::W);
        frames(3);
    }
    lookAt(seat.position(), headPosition());
    ASSERT_EQ(focused(), seat.object().get<InteractionReceiverController>());
    tap(KeyCode::E);
    EXPECT_EQ(player->transform().parent(), &seat);
    EXPECT_EQ(controlled(), cart->get<AvatarOverallInput>());
    EXPECT_EQ(layout(), "Vehicle Controls");
    EXPECT_EQ(cart->get<CameraViewConfiguration>()->activeMode(), "ThirdPerson");
    EXPECT_TRUE(player->get<Rigidbody>()->isKinematic);
    EXPECT_FALSE(avatar->HasPlayer());
    EXPECT_LT(Vector3::distance(player->transform().position(), seat.position()), 0.2f);  // on it
    const Vector3 cartStart = cart->transform().position();
    const Vector3 inSeat = seat.toLocalPoint(player->transform().position());
    in.press(KeyCode::W);
    frames(40);
    in.release(KeyCode::W);
    frames(20);
    const Vector3 driven = cart->transform().position() - cartStart;
    EXPECT_GT(driven.length(), 3);
    // The rider keeps its place in the seat while the cart moves and turns.
    EXPECT_LT(Vector3::distance(seat.toLocalPoint(player->transform().position()), inSeat), 0.01f);

    // Out of the cart: control, layout and the body come back.
    tap(KeyCode::F);
    EXPECT_EQ(player->transform().parent(), nullptr);
    EXPECT_EQ(controlled(), avatar);
    EXPECT_EQ(layout(), "Walker Controls");
    EXPECT_FALSE(player->get<Rigidbody>()->isKinematic);
    EXPECT_TRUE(player->get<Rigidbody>()->detectCollisions);
    EXPECT_FALSE(cart->get<AvatarOverallInput>()->HasPlayer());
    frames(30);  // stepped out beside the cart, onto the ground
    EXPECT_NEAR(player->transform().position().y, 0, 0.1f);
    EXPECT_GT(Vector3::distance(player->transform().position(), cart->transform().position()),
              1.5f);

    // Put the crate down (there is no drop: it goes to the top level) and walk west
    // into the room.
    crate->transform().setParent(nullptr);
    const Vector3 door{-9, 1.6f, 0}, inside{-14, 1.6f, 0};
    for (int i = 0; i < 60 && player->transform().position().x > -13; ++i) {
        const Vector3 p = player->transform().position();
        lookAt(p.x > -10 ? door - Vector3{2, 0, 0} : inside, headPosition());
        in.press(KeyCode::W);
        frames(15);
        in.release(KeyCode::W);
    }
    in.release(KeyCode::W);
    ASSERT_NE(player->get<CharacterGravityPhysicsExample>(), nullptr) << "never reached the room";

    // Gravity changes among the seven directions; whenever it has held a while, the
    // avatar stands against it and the view's origin follows the new up.
    auto* force = player->get<ConstantForce>();
    std::set<std::tuple<float, float, float>> seen;
    int settledChecks = 0;
    Vector3 last = force->force;
    int held = 0;
    int inRoom = 0;
    for (int i = 0; i < 1500 && player->get<CharacterGravityPhysicsExample>(); ++i, ++inRoom) {
        frames(1);
        const Vector3 f = force->force;
        seen.insert({f.x, f.y, f.z});
        held = f == last ? held + 1 : 0;
        last = f;
        if (held == 60 && f.length() > 0) {
            const Vector3 up = (-f).normalized();
            EXPECT_LT(Vector3::angle(player->transform().up(), up), 1.0f);
            EXPECT_LT(Vector3::angle(rig->currentOriginRotation() * Vector3::up(), up), 2.0f);
            ++settledChecks;
        }
    }
    EXPECT_GE(seen.size(), 3u) << "frames in the room: " << inRoom;
    EXPECT_GE(settledChecks, 2);
    expectNoErrors(log);
}

TEST_F(Playground, TheReadOutShowsTheAvatarsSpeed) {
    LogCapture log;
    auto text = [&](const char* path) { return world.find(path)->get<Text>()->text; };
    EXPECT_EQ(text("Speed Readout/Speed Panel/Forward Speed"), "0.00");
    in.press(KeyCode::W);  // it faces +z
    frames(30);
    EXPECT_NEAR(std::stof(text("Speed Readout/Speed Panel/Forward Speed")), 4, 0.2f);
    EXPECT_NEAR(std::stof(text("Speed Readout/Speed Panel/Side Speed")), 0, 0.05f);
    in.release(KeyCode::W);
    expectNoErrors(log);
}

TEST_F(Playground, TheLaunchPadThrowsTheAvatarHigherThanAJump) {
    LogCapture log;
    const Vector3 pad = world.find("Launch Pad")->transform().position();
    auto* body = player->get<Rigidbody>();
    // Thrown: rising faster than a jump (5 m/s) could make it.
    ASSERT_TRUE(walkTowards(pad, [&] { return body->velocity().y > 6; })) << "never launched";
    float peak = 0;
    for (int i = 0; i < 150; ++i) {
        frames(1);
        peak = std::max(peak, player->transform().position().y);
    }
    EXPECT_GT(peak, 2.5f);  // a jump tops out near 1.3 m
    // The walker keeps no sideways throw, so it comes down on the pad again: walk off
    // it in the air, and it lands beside it.
    in.press(KeyCode::S);
    frames(60);
    in.release(KeyCode::S);
    frames(100);
    EXPECT_NEAR(player->transform().position().y, 0, 0.1f);
    EXPECT_GT(Vector3::distance(player->transform().position(), pad), 2);
    expectNoErrors(log);
}

TEST_F(Playground, TheSoldierGoesLimpOnItsKey) {
    LogCapture log;
    auto* ragdoll = world.find("Mesh Soldier")->get<kit::mesh::CharacterRagdollPhysics>();
    ASSERT_NE(ragdoll, nullptr);
    ASSERT_NE(ragdoll->ragdollInstance.get(), nullptr);
    EXPECT_FALSE(ragdoll->isRagdollOn());
    Transform* chest = ragdoll->ragdollInstance->transform().findDeep("Chest");
    ASSERT_NE(chest, nullptr);
    const float standing = chest->position().y;
    tap(KeyCode::R);
    EXPECT_TRUE(ragdoll->isRagdollOn());
    frames(100);
    EXPECT_LT(chest->position().y, standing - 0.6f);  // lying on the ground
    expectNoErrors(log);
}

TEST_F(Playground, TheSlowMotionSwitchOwnsTheTimeScaleOnlyWhileStoodOn) {
    LogCapture log;
    // Someone else's time scale (a pause, another kit) holds while nobody is on it.
    world.time().setTimeScale(0.5f);
    frames(10);
    EXPECT_FLOAT_EQ(timeScale(), 0.5f);
    world.time().setTimeScale(1);

    const Vector3 at = world.find("Slow Motion Switch")->transform().position();
    ASSERT_TRUE(walkTowards(at, [&] { return timeScale() < 1; })) << "never stepped on it";
    frames(5);
    EXPECT_FLOAT_EQ(timeScale(), 0.25f);
    // On across it and off the far side: the scale is put back once.
    in.press(KeyCode::W);
    for (int i = 0; i < 300 && timeScale() < 1; ++i) frames(1);
    in.release(KeyCode::W);
    EXPECT_FLOAT_EQ(timeScale(), 1);
    EXPECT_FLOAT_EQ(world.time().physicsStep(), 0.02f);
    frames(5);
    world.time().setTimeScale(0.5f);
    frames(10);
    EXPECT_FLOAT_EQ(timeScale(), 0.5f);
    expectNoErrors(log);
}

}  // namespace
