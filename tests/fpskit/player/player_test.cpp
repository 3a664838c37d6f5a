// The player's hooks into the game: health bar, death, map restart and the use action.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/fpskit/fake_mission_hooks.h"
#include "tests/support/temp_dir.h"

using namespace fpskit;

// Answers the use action's messages, as pickups and friendly NPCs do.
class UseReceiver : public engine::Component {
public:
    // Kept in order of arrival, because the use action must send PickUpItem before CommandNPC.
    std::vector<std::string> got;
    engine::SceneObject* user = nullptr;
    void PickUpItem(engine::SceneObject* u) {
        got.push_back("PickUpItem");
        user = u;
    }
    void CommandNPC() { got.push_back("CommandNPC"); }
};
// The names listed here are those by which the use action's messages reach the component.
ENGINE_COMPONENT(UseReceiver, (engine::Component), (PickUpItem, CommandNPC))

// The game's camera, by name only: the kit leaves the view to it.
class CameraControl : public engine::Component {};
ENGINE_COMPONENT(CameraControl, (engine::Component), ())

namespace {

// The order of the members matters: C++ initialises them as declared, and root, camera and ownBar
// are all made from world, with camera also needing root. World is destroyed after them for the
// same reason.
struct PlayerRig {
    engine::World world;
    engine::SceneObject& root = world.createObject("Player");
    engine::SceneObject& camera = world.createObject("Camera", &root.transform());
    KitPlayer* player = nullptr;
    engine::Image& ownBar = world.createObject("Bar").add<engine::Image>();

    PlayerRig() {
        root.setLayer(10);
        // The eye height of 1.6 is what the use test aims along, so its target is placed at the
        // same height.
        camera.transform().setLocalPosition({0, 1.6f, 0});
        camera.add<engine::Camera>();
        auto& p = root.add<KitPlayer>();
        p.healthBar = &ownBar;
        player = &p;
        // The first frame runs only once the camera and health bar are in place, so the player
        // starts with both.
        world.step(0.02f);
    }
    void hit(float amount) {
        Damage d;
        d.amount = amount;
        player->applyDamage(d);
    }
};

// Both bars show hit points / 100: 100 - 30 = 70 gives 0.7, and 70 - 12.5 = 57.5 gives 0.575. The
// hit of 500 stops at 0 and does not go negative.
TEST(PlayerTest, EveryHitFillsTheHealthBarsToHitPointsOverAHundred) {
    // Declared before the rig, so the hooks outlive the player that calls them.
    FakeMissionHooks hooks;
    PlayerRig rig;
    auto& gameBar = rig.world.createObject("Game Bar").add<engine::Image>();
    hooks.healthBar = &gameBar;
    rig.hit(30);
    EXPECT_FLOAT_EQ(rig.player->hitPoints, 70);
    EXPECT_FLOAT_EQ(gameBar.fillAmount, 0.7f);
    EXPECT_FLOAT_EQ(rig.ownBar.fillAmount, 0.7f);
    rig.hit(12.5f);
    EXPECT_FLOAT_EQ(gameBar.fillAmount, 0.575f);
    rig.hit(500);
    EXPECT_FLOAT_EQ(gameBar.fillAmount, 0);
    EXPECT_FLOAT_EQ(rig.player->hitPoints, 0);
}

TEST(PlayerTest, HitFlashesTheScreenAndPointsAtTheAttacker) {
    PlayerRig rig;
    auto& flash = rig.world.createObject("Flash").add<engine::Image>();
    auto& indicator = rig.world.createObject("Indicator").add<engine::Image>();
    rig.player->damageFlash = &flash;
    rig.player->damageIndicator = &indicator;
    auto& enemy = rig.world.createObject("Enemy");
    enemy.transform().setPosition({6, 0, 0});  // on the player's right
    Damage d;
    d.amount = 20;
    d.attacker = &enemy;
    rig.player->applyDamage(d);
    EXPECT_GT(flash.color.a, 0.2f);
    // The direction points from the player to the attacker and has length 1: an enemy at (6, 0, 0)
    // gives x = 1.
    EXPECT_NEAR(rig.player->lastHitDirection.x, 1, 1e-4f);
    // The indicator is checked only after a frame. The 270 degrees expected are the same as -90.
    rig.world.step(0.02f);
    // Turned a quarter round about the screen's centre, towards the right.
    EXPECT_NEAR(std::fabs(indicator.transform().localEuler().z - 270), 0, 1.0f);
    // 60 frames of 0.02 are 1.2 seconds, by which time the flash must have faded fully to 0.
    rig.world.stepFrames(60, 0.02f);
    EXPECT_FLOAT_EQ(flash.color.a, 0);
}

TEST(PlayerTest, RefusesNegativeAndNonNumberDamage) {
    engine::LogCapture log;
    PlayerRig rig;
    // The three need different checks: NaN is false in every ordered comparison, so a test for
    // "below zero" lets it through, and infinity is above zero. Each must leave the 100 hit points
    // alone and log one error.
    for (float bad :
         {-10.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        rig.hit(bad);
    EXPECT_FLOAT_EQ(rig.player->hitPoints, 100);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 3);
    EXPECT_TRUE(log.contains("refused damage"));
}

TEST(PlayerTest, DeathMarksTheGameCompleteThenReportsTheFailureOnce) {
    FakeMissionHooks hooks;
    PlayerRig rig;
    rig.hit(60);
    // The first hit leaves 40 hit points, so no hook may be called yet; the second one kills.
    EXPECT_TRUE(hooks.calls.empty());
    rig.hit(60);
    EXPECT_TRUE(rig.player->dead);
    EXPECT_FALSE(rig.player->alive());
    EXPECT_TRUE(hooks.complete);
    // The order counts: the game is marked complete before the failure is reported. The size check
    // below shows that neither a later hit nor later frames repeat the calls.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"setGameComplete(true)", "FailedLevel"}));
    rig.hit(10);  // the dead take no more hits
    rig.world.stepFrames(10, 0.02f);
    EXPECT_EQ(hooks.calls.size(), 2u);
}

TEST(PlayerTest, DeathWithoutHooksJustDies) {
    // Makes sure that no hooks are set, for instance left over from another test, as otherwise
    // this would not cover the case.
    ASSERT_EQ(missionHooks(), nullptr);
    PlayerRig rig;
    rig.hit(150);
    EXPECT_TRUE(rig.player->dead);
    rig.world.stepFrames(5, 0.02f);
}

TEST(PlayerTest, NoCameraIsLoggedAndUseStillWorks) {
    // Opened before the world, because the message comes during the player's first frame.
    engine::LogCapture log;
    engine::World world;
    auto& p = world.createObject("Lonely").add<KitPlayer>();
    world.step(0.02f);
    EXPECT_TRUE(log.contains("no camera"));
    EXPECT_FALSE(p.placeCamera);
    p.UseAction();  // along the player's own forward; nothing there
}

TEST(PlayerTest, UseSendsPickUpAndCommandUpTheHierarchyOfWhatIsAimedAt) {
    PlayerRig rig;
    auto& crate = rig.world.createObject("Crate");
    auto& receiver = crate.add<UseReceiver>();
    // The collider sits on the child and the receiver on its parent, so the messages must climb
    // from the part that was hit. The lid is a trigger, so the aim must find triggers too.
    auto& part = rig.world.createObject("Lid", &crate.transform());
    part.transform().setPosition({0, 1.6f, 2});
    part.add<engine::BoxCollider>().isTrigger = true;
    // Gives physics a frame to take in the new collider before the player aims at it.
    rig.world.step(0.02f);
    rig.player->UseAction();
    EXPECT_EQ(receiver.got, (std::vector<std::string>{"PickUpItem", "CommandNPC"}));
    // The user passed along is the player's root object, not the camera from which the aim starts.
    EXPECT_EQ(receiver.user, &rig.root);

    // Out of reach: nothing.
    receiver.got.clear();
    part.transform().setPosition({0, 1.6f, rig.player->useRange + 1});
    rig.world.step(0.02f);
    rig.player->UseAction();
    EXPECT_TRUE(receiver.got.empty());
}

TEST(PlayerTest, MapRestartReloadsTheActiveSceneAtTimeScaleOne) {
    TempDir dir("fpskit-restart");
    const std::string path = dir.str() + "/level.json";
    // The level goes to disk because a restart reloads from the world's scene path. The temporary
    // stream closes at the end of this statement, so the file is complete before it is loaded.
    std::ofstream(path) << R"({"format": 1, "objects": [
        {"name": "Player", "components": [{"type": "KitPlayer", "restartFadeTime": 0.2,
                                           "fadeImage": "#fade/Image"}],
         "children": [{"name": "Camera", "components": [{"type": "Camera"}]}]},
        {"name": "Fade", "id": "fade", "components": [{"type": "Image"}]}]})";
    engine::World world;
    ASSERT_TRUE(engine::loadScene(world, path));
    world.step(0.02f);
    KitPlayer* first = world.findComponent<KitPlayer>();
    ASSERT_NE(first, nullptr);
    // The reload destroys the first player, after which the plain pointer must not be used. The
    // Ref turns false instead, so it is the one checked later.
    engine::Ref<KitPlayer> firstRef = first;
    auto* fade = world.find("Fade")->get<engine::Image>();
    world.time().setTimeScale(0);  // the completion panel stopped the game

    first->RestartMap();
    EXPECT_FLOAT_EQ(world.time().timeScale(), 1);
    // 3 frames of 0.02 are 0.06 of the 0.2 second fade, so the old scene must still be there.
    world.stepFrames(3, 0.02f);
    EXPECT_TRUE(firstRef);  // still fading out
    EXPECT_GT(fade->color.a, 0.1f);
    first->RestartMap();  // a second ask while fading changes nothing
    // Another 0.24 seconds bring the total to 0.3, past the fade, so the reload has happened.
    world.stepFrames(12, 0.02f);
    EXPECT_FALSE(firstRef);  // the old scene is gone ...
    KitPlayer* second = world.findComponent<KitPlayer>();
    ASSERT_NE(second, nullptr);  // ... and the scene is back, afresh
    EXPECT_EQ(world.scenePath(), path);
    EXPECT_FLOAT_EQ(world.find("Fade")->get<engine::Image>()->color.a, 0);
    EXPECT_FLOAT_EQ(world.time().timeScale(), 1);
}

// The rig's world is built in code and has no scene file. With a fade time of 0 the restart is due
// at once, and its failure must leave the present scene standing.
TEST(PlayerTest, RestartWithoutASceneFileSaysSo) {
    engine::LogCapture log;
    PlayerRig rig;
    rig.player->restartFadeTime = 0;
    rig.player->RestartMap();
    rig.world.stepFrames(3, 0.02f);
    EXPECT_TRUE(log.contains("nothing to restart"));
    EXPECT_NE(rig.world.find("Player"), nullptr);
}

TEST(PlayerTest, LeavesTheViewToTheGamesCamera) {
    engine::World world;
    auto& root = world.createObject("Player");
    auto& cam = world.createObject("Camera", &root.transform());
    cam.add<engine::Camera>();
    // Added before the first step, so the player finds it on starting and gives up placing the
    // camera.
    cam.add<CameraControl>();
    auto& p = root.add<KitPlayer>();
    world.step(0.02f);
    EXPECT_FALSE(p.placeCamera);
}

// With distance 10, a player at x 8 moves nothing. At x 15 the world shifts back by 15 along x:
// the player goes to 0 and the house from 20 to 5. Heights stay as they are, 2 and 1.
TEST(PlayerTest, RecentringMovesTheWorldBackByThePlayersOffset) {
    engine::World world;
    auto& player = world.createObject("Player");
    auto& recentre = player.add<KitWorldRecentre>();
    recentre.distance = 10;
    auto& house = world.createObject("House");
    house.transform().setPosition({20, 1, 5});
    player.transform().setPosition({8, 2, 0});
    world.step(0.02f);
    // Negative stands for no recentring so far; the first one sets a time of zero or more.
    EXPECT_LT(recentre.recentreTime, 0);  // within reach: nothing moves
    player.transform().setPosition({15, 2, 0});
    world.step(0.02f);
    EXPECT_GE(recentre.recentreTime, 0);
    EXPECT_EQ(player.transform().position(), (engine::Vector3{0, 2, 0}));
    EXPECT_EQ(house.transform().position(), (engine::Vector3{5, 1, 5}));
}

}  // namespace
