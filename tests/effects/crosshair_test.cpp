// The dynamic crosshair: what counts as moving, and how fast it opens and closes.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/simple_dynamic_crosshair.h"
#include "platform/fpskit.h"
#include "platform/scene.h"
#include "platform/ui.h"

using namespace engine;
using effects::SimpleDynamicCrosshair;

namespace {

constexpr float kFrame = 1.0f / 60;

class Crosshair : public ::testing::Test {
protected:
    World world;
    SceneObject& player = world.createObject("Player");
    // Made by name: its device bindings are the kit's own business.
    fpskit::KitInput& input = *dynamic_cast<fpskit::KitInput*>(player.addByType("KitInput"));
    SceneObject& canvas = world.createObject("HUD");
    SceneObject& element = world.createObject("Crosshair", &canvas.transform());
    RectTransform& rect = element.add<RectTransform>();
    SimpleDynamicCrosshair& crosshair = element.add<SimpleDynamicCrosshair>();

    void SetUp() override {
        canvas.add<Canvas>();
        // The test sets the movement itself; the kit's own reading of devices stays off.
        input.setEnabled(false);
        crosshair.player = &player;
        crosshair.restingSize = 20;
        crosshair.maxSize = 60;
        crosshair.speed = 10;
    }
    void settle() {
        for (int i = 0; i < 300; ++i) world.step(kFrame);
    }
};

TEST_F(Crosshair, OnlyForwardOrRightCountsAsMoving) {
    world.step(kFrame);
    struct Case {
        Vector2 move;
        bool moving;
    };
    const Case cases[] = {
        {{0, 0}, false}, {{0, 1}, true},  {{1, 0}, true},    {{0, -1}, false},   {{-1, 0}, false},
        {{-1, 1}, true}, {{1, -1}, true}, {{-1, -1}, false}, {{0, 0.01f}, true},
    };
    for (const Case& c : cases) {
        input.move = c.move;
        EXPECT_EQ(crosshair.isMoving(), c.moving) << c.move.x << ", " << c.move.y;
    }
    EXPECT_EQ(SimpleDynamicCrosshair::simpleDynamicCrosshair.get(), &crosshair);
}

TEST_F(Crosshair, GrowsASixthOfTheGapPerFrameAndShrinksBack) {
    settle();
    EXPECT_NEAR(crosshair.CurrentSize(), 20, 1e-3f);
    EXPECT_NEAR(rect.size().x, 20, 1e-3f);
    EXPECT_NEAR(rect.size().y, 20, 1e-3f);

    input.move = {0, 1};
    world.step(kFrame);
    EXPECT_NEAR(crosshair.CurrentSize(), 20 + 40.0f / 6, 1e-3f);
    for (int i = 1; i < 10; ++i) world.step(kFrame);
    EXPECT_NEAR(crosshair.CurrentSize(), 60 - 40 * std::pow(5.0f / 6, 10), 1e-2f);
    settle();
    EXPECT_NEAR(rect.size().x, 60, 1e-3f);

    // Walking straight back is standing still as far as the crosshair goes.
    input.move = {0, -1};
    world.step(kFrame);
    EXPECT_NEAR(crosshair.CurrentSize(), 60 - 40.0f / 6, 1e-3f);
    settle();
    EXPECT_NEAR(rect.size().x, 20, 1e-3f);
}

TEST_F(Crosshair, ABlendRateBeyondOneFramesWorthSnapsWithoutOvershooting) {
    crosshair.speed = 600;  // 10 per frame: clamped to the whole gap
    world.step(kFrame);
    EXPECT_FLOAT_EQ(crosshair.CurrentSize(), 20);
    input.move = {1, 0};
    world.step(kFrame);
    EXPECT_FLOAT_EQ(crosshair.CurrentSize(), 60);

    crosshair.speed = 0;  // frozen where it is
    input.move = {};
    world.step(kFrame);
    EXPECT_FLOAT_EQ(crosshair.CurrentSize(), 60);
}

TEST_F(Crosshair, WithoutAPlayerItRests) {
    crosshair.player = nullptr;
    settle();
    EXPECT_FALSE(crosshair.isMoving());
    EXPECT_NEAR(rect.size().x, 20, 1e-3f);
}

}  // namespace
