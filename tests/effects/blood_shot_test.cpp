// Blood as a player sees it: clicks with the blood test tool on a wall and on a soldier
// leave splashes and stains there, and the picture shows blood red at both places where
// it showed none before. Needs a window: run under xvfb-run; skipped without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/render_internal.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/test_window.h"

namespace {

constexpr int kW = 640, kH = 360;

const char* kScene = R"({"format": 1, "objects": [
  {"name": "Camera", "tag": "MainCamera", "position": [0, 1.4, -3.2],
   "components": [{"type": "Camera", "fieldOfView": 55}]},
  {"name": "Sun", "id": "sun", "rotation": [50, -30, 0],
   "components": [{"type": "Light", "kind": "Directional", "intensity": 1}]},
  {"name": "Ground", "components": [
    {"type": "MeshRenderer", "mesh": "primitive:plane", "materials": [{"color": [0.5, 0.52, 0.45, 1]}]},
    {"type": "BoxCollider", "size": [10, 0.2, 10], "center": [0, -0.1, 0]}]},
  {"name": "Wall", "position": [-1.3, 1.5, 2.5], "components": [
    {"type": "BoxCollider", "size": [2, 3, 0.3]}],
   "children": [{"name": "Shape", "scale": [2, 3, 0.3], "components": [
    {"type": "MeshRenderer", "mesh": "primitive:cube", "materials": [{"color": [0.75, 0.74, 0.7, 1]}]}]}]},
  {"template": "templates/effects/blood_test_soldier.json", "position": [1.1, 0, 2.2],
   "rotation": [0, 180, 0]},
  {"name": "Blood Tool", "components": [
    {"type": "DemoTest", "InfiniteDecal": true, "DirLight": "#sun/Light",
     "BloodAttach": "templates/effects/blood_decal_1.json", "direction": [0, 1, 0],
     "BloodFX": ["templates/effects/blood_splash_1.json", "templates/effects/blood_splash_2.json"]}]}
]})";

// Blood red around a screen point of the frame read back.
struct Picture : FramePixels {
    int redAround(engine::Vector3 s, int radius) const { return around(s, radius, bloodRed); }
};

TEST(BloodScene, ClicksLeaveBloodOnTheWallAndOnTheSoldier) {
    REQUIRE_TEST_WINDOW(kW, kH);
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    engine::LogCapture log;
    auto r = engine::loadSceneText(world, kScene, "blood_scene.json");
    ASSERT_TRUE(r.ok) << r.error;
    auto frames = [&](int n) { world.stepFrames(n, 1.0f / 60); };
    frames(3);

    const engine::Vector3 wallPoint{-1.3f, 1.6f, 2.35f};
    engine::SceneObject* soldier = world.find("Blood Test Soldier");
    ASSERT_NE(soldier, nullptr);
    engine::Transform* chest = soldier->transform().findDeep("Chest");
    ASSERT_NE(chest, nullptr);
    const engine::Vector3 chestPoint = chest->position() + engine::Vector3{0, 0, -0.2f};
    engine::Camera* camera = engine::mainCamera();
    const engine::Vector3 onWall = camera->worldToScreen(wallPoint);
    const engine::Vector3 onSoldier = camera->worldToScreen(chestPoint);

    Picture before;
    ASSERT_TRUE(engine::readFramePixels(before.px, before.w, before.h));
    EXPECT_LT(before.redAround(onWall, 12), 5);
    EXPECT_LT(before.redAround(onSoldier, 12), 5);

    for (engine::Vector3 s : {onWall, onSoldier}) {
        in.moveMouseTo({s.x, s.y});
        in.pressMouse(0);
        frames(1);
        in.releaseMouse(0);
        frames(1);
    }
    frames(14);  // the splashes are in full flight
    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/blood_on_wall_and_soldier.png";
    std::string error;
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;
    Picture after;
    ASSERT_TRUE(engine::readFramePixels(after.px, after.w, after.h));
    EXPECT_GT(after.redAround(onWall, 12), 60) << "no blood on the wall; see " << shot;
    EXPECT_GT(after.redAround(onSoldier, 12), 60) << "no blood on the soldier; see " << shot;

    // Once the splashes have played out the stains are still there.
    frames(120);
    Picture later;
    ASSERT_TRUE(engine::readFramePixels(later.px, later.w, later.h));
    EXPECT_GT(later.redAround(onWall, 8), 30) << "the stain on the wall is gone";
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    engine::input::reset();
}

}  // namespace
