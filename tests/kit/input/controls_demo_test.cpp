// The controls demo scene plays, and the touch layout draws round art (under a window:
// run under xvfb-run; skipped without a GL context).
#include <gtest/gtest.h>

#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "kit/input/avatar_overall_input.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/support/test_window.h"

using namespace kit::input;

namespace {

using engine::KeyCode;
using engine::PadAxis;

class ControlsScene : public ::testing::Test {
protected:
    void SetUp() override {
        engine::input::reset();
        in.setScreenSize(1280, 720);
    }
    void TearDown() override { engine::input::reset(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(0.02f);
    }

    engine::World world;
    engine::ScriptedInput in{world};
};

TEST_F(ControlsScene, TheControlsDemoPlaysEachSoldierOnItsOwnDevice) {
    engine::LogCapture log;
    auto r = engine::loadScene(world, "scenes/controls_demo.json");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(world.findWithTag("MainCamera"), nullptr);
    frames(3);
    auto where = [&](const char* name) { return world.find(name)->transform().position(); };
    const engine::Vector3 keyboard = where("Keyboard Soldier"), gamepad = where("Gamepad Soldier"),
                          touch = where("Touch Soldier");
    in.press(KeyCode::W);  // walks the keyboard soldier ahead, only it
    in.press(KeyCode::Space);
    frames(10);
    EXPECT_GT(where("Keyboard Soldier").z, keyboard.z + 0.3f);
    EXPECT_EQ(where("Gamepad Soldier"), gamepad);
    EXPECT_EQ(where("Touch Soldier"), touch);
    EXPECT_GT(world.find("Keyboard Soldier/Body")->transform().localPosition().y, 0);  // a hop
    auto* label = world.find("Labels/Keyboard")->get<engine::Text>();
    EXPECT_NE(label->text.find("Jump"), std::string::npos) << label->text;
    in.release(KeyCode::W);
    in.release(KeyCode::Space);

    in.connectPad(0);
    in.movePadAxis(0, PadAxis::LeftX, 1);  // sideways to the right
    frames(10);
    EXPECT_GT(where("Gamepad Soldier").x, gamepad.x + 0.3f);
    in.disconnectPad(0);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

constexpr int kW = 640, kH = 360;

// Each button of the touch layout is a disc with an icon, not a filled square: over a
// blue clear the corners of its rectangle stay blue, its rim is light and its centre
// carries the white icon. The joystick shows its base ring and knob where it rests.
TEST(TouchLayoutPixels, ButtonsAndStickAreRoundArt) {
    REQUIRE_TEST_WINDOW(kW, kH);
    engine::input::reset();
    engine::World world;
    world.system<engine::InputServer>();
    engine::SceneObject& cam = world.createObject("Camera");
    cam.setTag("MainCamera");
    auto& camera = cam.add<engine::Camera>();
    camera.clear = engine::CameraClear::Color;
    camera.clearColor = {0, 0, 1, 1};
    std::string error;
    engine::Template t = engine::loadTemplate("templates/controls/touch.json", &error);
    ASSERT_TRUE(t) << error;
    engine::SceneObject& layout = world.instantiate(t);
    for (int i = 0; i < 3; ++i) world.step(1.0f / 60);
    ASSERT_EQ(engine::input::screenSize(), (engine::Vector2{kW, kH}));

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::readFramePixels(px, w, h));
    ASSERT_EQ(w, kW);
    auto at = [&](float x, float y) {  // screen pixels, origin lower-left
        int ix = std::clamp(int(x), 0, w - 1), iy = std::clamp(h - 1 - int(y), 0, h - 1);
        const std::uint8_t* p = &px[(std::size_t(iy) * w + ix) * 4];
        return engine::Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    };
    auto isClear = [](engine::Color c) { return c.r < 0.05f && c.g < 0.05f && c.b > 0.95f; };
    auto isLight = [](engine::Color c) { return c.r > 0.6f && c.g > 0.6f; };  // white over blue

    const char* buttons[] = {"Aim", "Reload", "Jump", "Crouch", "Fire", "Grenade", "SwitchWeapon"};
    for (const char* name : buttons) {
        engine::Transform* b = layout.transform().find(std::string(name) + "/Touchscreen");
        ASSERT_NE(b, nullptr) << name;
        engine::Rect r = b->object().get<engine::RectTransform>()->screenRect();
        ASSERT_GT(r.width, 20) << name;
        EXPECT_NEAR(r.width, r.height, 1) << name << ": a square rectangle keeps the disc round";
        const float inset = r.width * 0.06f;
        for (engine::Vector2 corner : {engine::Vector2{r.x + inset, r.y + inset},
                                       {r.x + r.width - inset, r.y + inset},
                                       {r.x + inset, r.y + r.height - inset},
                                       {r.x + r.width - inset, r.y + r.height - inset}})
            EXPECT_TRUE(isClear(at(corner.x, corner.y))) << name << " corner " << corner.x;
        const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        // The rim, a little inside the edge, on the left of the disc.
        float rim = 0;
        for (float f = 0.02f; f <= 0.08f; f += 0.01f)
            rim = std::max(rim, at(r.x + r.width * f, cy).r);
        EXPECT_GT(rim, 0.5f) << name << " rim";
        EXPECT_FALSE(isClear(at(cx, cy))) << name << " centre";
    }
    // The fire button's icon, a round pointing up, sits white at its centre.
    engine::Rect fire = layout.transform()
                            .find("Fire/Touchscreen")
                            ->object()
                            .get<engine::RectTransform>()
                            ->screenRect();
    EXPECT_TRUE(isLight(at(fire.x + fire.width / 2, fire.y + fire.height / 2)));

    // The resting stick: a light ring on its edge, clear corners, the knob in the middle.
    engine::Rect rest = layout.transform()
                            .find("Movement/Touchscreen/Rest")
                            ->object()
                            .get<engine::RectTransform>()
                            ->screenRect();
    EXPECT_TRUE(isClear(at(rest.x + 2, rest.y + 2)));
    EXPECT_FALSE(isClear(at(rest.x + rest.width * 0.03f, rest.y + rest.height / 2)));
    EXPECT_FALSE(isClear(at(rest.x + rest.width / 2, rest.y + rest.height / 2)));

    // A finger in the stick's area: the base shows where it landed and, at full
    // deflection, the knob sits on the base's rim on the finger's side.
    engine::ScriptedInput in(world);
    in.touchDown(0, {150, 120});
    world.step(1.0f / 60);
    in.touchMove(0, {250, 120});
    for (int i = 0; i < 3; ++i) world.step(1.0f / 60);
    auto centre = [&](const char* path) {
        engine::Rect r =
            layout.transform().find(path)->object().get<engine::RectTransform>()->screenRect();
        return engine::Vector2{r.x + r.width / 2, r.y + r.height / 2};
    };
    engine::Vector2 base = centre("Movement/Touchscreen/Base");
    engine::Vector2 knob = centre("Movement/Touchscreen/Base/Travel/Knob");
    EXPECT_NEAR(base.x, 150, 1);
    EXPECT_NEAR(base.y, 120, 1);
    const float rim = centre("Movement/Touchscreen/Base").x - layout.transform()
                                                                  .find("Movement/Touchscreen/Base")
                                                                  ->object()
                                                                  .get<engine::RectTransform>()
                                                                  ->screenRect()
                                                                  .x;
    EXPECT_NEAR(knob.x, base.x + rim, 1);
    EXPECT_NEAR(knob.y, base.y, 1);
    ASSERT_TRUE(engine::readFramePixels(px, w, h));
    EXPECT_TRUE(isLight(at(knob.x, knob.y)));
    EXPECT_FALSE(isClear(at(base.x, base.y)));
    engine::input::reset();
}

}  // namespace
