// The kit playground's blood corner played with the mouse: in first person, clicks on
// the wall and on the soldier to the north leave blood there, and a click on the sky
// leaves nothing. Needs a window: run under xvfb-run;
// skipped without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/render_internal.h"
#include "platform/blood.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/test_window.h"

namespace {

constexpr int kW = 960, kH = 540;

int bloodRedAround(engine::Vector3 s, int radius) {
    FramePixels frame;
    return frame.read() ? frame.around(s, radius, bloodRed) : -1;
}

TEST(PlaygroundBlood, ClicksInFirstPersonSplashTheWallAndTheSoldier) {
    REQUIRE_TEST_WINDOW(kW, kH);
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    in.setScreenSize(kW, kH);
    engine::LogCapture log;
    auto r = engine::loadScene(world, "scenes/kit_playground.json");
    ASSERT_TRUE(r.ok) << r.error;
    auto frames = [&](int n) { world.stepFrames(n, 1.0f / 60); };
    frames(5);
    in.tap(engine::KeyCode::V);  // first person: the view no longer looks at the player
    frames(60);

    // Turns the view by mouse until `at` is in the middle of the screen, then clicks: the
    // mouse look holds the pointer there.
    auto click = [&](engine::Vector3 at) {
        engine::Camera* camera = engine::mainCamera();
        for (int pass = 0; pass < 6; ++pass) {
            const engine::Vector3 s = camera->worldToScreen(at);
            const float degreesPerPixel = camera->fieldOfView / kH;
            // A pixel of mouse movement turns the view a tenth of a degree.
            in.moveMouseBy(
                {(s.x - kW / 2) * degreesPerPixel * 10, (s.y - kH / 2) * degreesPerPixel * 10});
            frames(3);
        }
        in.pressMouse(0);
        frames(1);
        in.releaseMouse(0);
        frames(1);
        return camera->worldToScreen(at);
    };
    auto effects = [&] { return world.findComponents<engine::BloodSettings>().size(); };

    click({0, 60, 40});  // the sky
    EXPECT_EQ(effects(), 0u);

    engine::SceneObject* wall = world.find("Blood Range/Blood Wall");
    engine::SceneObject* soldier = world.find("Blood Range/Blood Test Soldier");
    ASSERT_TRUE(wall && soldier);
    const engine::Vector3 onWall =
        click(wall->transform().position() + engine::Vector3{0.6f, 0.2f, -0.2f});
    engine::Transform* chest = soldier->transform().findDeep("Chest");
    ASSERT_NE(chest, nullptr);
    const engine::Vector3 onSoldier = click(chest->position() + engine::Vector3{0, 0, -0.25f});
    EXPECT_EQ(effects(), 2u);
    EXPECT_NE(chest->object().getInChildren<engine::BloodDecal>(), nullptr)
        << "nothing stuck to the chest";
    frames(12);
    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/kit_playground_blood.png";
    std::string error;
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;
    EXPECT_GT(bloodRedAround(onWall, 10), 40) << "see " << shot;
    EXPECT_GT(bloodRedAround(onSoldier, 10), 40) << "see " << shot;

    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    engine::input::reset();
}

}  // namespace
