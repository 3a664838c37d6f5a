// A real window under xvfb: events pumped by the window reach the input devices, and
// a canvas drawn by the renderer shows where its layout put it.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/sdl_events.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "tests/support/test_window.h"

namespace engine {
namespace {

constexpr int kW = 160, kH = 120;

TEST(UiPixels, PumpedKeysReachInputAndCanvasesDrawWhereLaidOut) {
    REQUIRE_TEST_WINDOW(kW, kH);
    input::reset();
    sdlEventHook() = input::handleEvent;  // as the game wires it
    World world;
    world.system<InputServer>();
    SceneObject& cam = world.createObject("Camera");
    cam.setTag("MainCamera");
    auto& camera = cam.add<Camera>();
    camera.clear = CameraClear::Color;
    camera.clearColor = Color::black();

    SceneObject& c = world.createObject("Canvas");
    c.add<RectTransform>();
    c.add<Canvas>();
    c.add<CanvasScaler>().referenceResolution = {kW * 2, kH * 2};  // half-size layout units
    SceneObject& left = world.createObject("Left", &c.transform());
    auto& r = left.add<RectTransform>();
    r.anchorMin = {0, 0};
    r.anchorMax = {0.5f, 1};
    r.sizeDelta = {};
    left.add<Image>().color = Color::red();
    SceneObject& corner = world.createObject("Corner", &c.transform());
    auto& cr = corner.add<RectTransform>();
    cr.anchorMin = cr.anchorMax = cr.pivot = {1, 1};
    cr.sizeDelta = {40, 40};  // 20 x 20 pixels at the upper-right corner
    corner.add<Image>().color = Color::green();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    window().pumpEvents();
    world.step(1.0f / 60);
    EXPECT_TRUE(input::pressed(KeyCode::Space));
    world.step(1.0f / 60);  // the screen size of the window has applied by now
    EXPECT_EQ(input::screenSize(), (Vector2{kW, kH}));
    EXPECT_NEAR(c.get<Canvas>()->scaleFactor(), 0.5f, 1e-5f);

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(readFramePixels(px, w, h));
    ASSERT_EQ(w, kW);
    auto at = [&](int x, int y) {  // from the top-left
        const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
        return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    };
    EXPECT_GT(at(40, 60).r, 0.9f);
    EXPECT_LT(at(40, 60).g, 0.1f);
    EXPECT_LT(at(120, 60).r, 0.1f);  // right half: the black clear
    EXPECT_GT(at(150, 10).g, 0.9f);  // the green corner
    EXPECT_LT(at(130, 10).g, 0.1f);  // just outside it
    input::reset();
}

}  // namespace
}  // namespace engine
