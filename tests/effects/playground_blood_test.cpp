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
#include "tests/support/first_person_playground.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/test_window.h"

namespace {

TEST(PlaygroundBlood, ClicksInFirstPersonSplashTheWallAndTheSoldier) {
    REQUIRE_TEST_WINDOW(FirstPersonPlayground::kW, FirstPersonPlayground::kH);
    FirstPersonPlayground p;
    auto r = p.start();
    ASSERT_TRUE(r.ok) << r.error;
    engine::World& world = p.world;
    // The mouse look holds the pointer in the middle, so the click lands where it aimed.
    auto click = [&](engine::Vector3 at) {
        p.aim(at);
        p.click();
        return engine::mainCamera()->worldToScreen(at);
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
    p.frames(12);
    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/kit_playground_blood.png";
    std::string error;
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;
    EXPECT_GT(pixelsAround(onWall, 10, bloodRed), 40) << "see " << shot;
    EXPECT_GT(pixelsAround(onSoldier, 10, bloodRed), 40) << "see " << shot;

    EXPECT_EQ(p.log.count(engine::LogLevel::Error), 0);
}

}  // namespace
