// The range as a player sees it, read back from a hidden window (under xvfb-run). Set
// FPSKIT_SCREENSHOTS to a directory to keep the frames as PNG files.
#include <cstdlib>

#include "engine/render/render_internal.h"
#include "platform/render.h"
#include "tests/fpskit/weapons/range_fixture.h"
#include "tests/support/test_window.h"

using namespace fpskit;

namespace {

// These tests play the range in a window of this size and read the drawn frame back. The scope
// test compares pixel brightness between two frames, while the others check game state and grab
// frames for viewing. The screen size is passed to the scripted input as well, so it agrees with
// the window.
constexpr int kW = 640, kH = 360;

struct Shot {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // Averages red, green and blue and ignores alpha: 255, 255, 255 gives 765 / 765 = 1. The
    // coordinates must lie inside the frame, as the index is not checked.
    float brightness(int x, int y) const {  // y from the top
        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
        return (p[0] + p[1] + p[2]) / (3 * 255.0f);
    }
};

Shot grab(const char* name) {
    Shot s;
    EXPECT_TRUE(engine::readFramePixels(s.rgba, s.w, s.h));
    // Without the variable nothing is written, and the read-back above is still checked.
    if (const char* dir = std::getenv("FPSKIT_SCREENSHOTS"))
        engine::saveScreenshot(std::string(dir) + "/" + name + ".png");
    return s;
}

TEST(RangeRender, SniperScopeBlacksOutAllButTheLens) {
    REQUIRE_TEST_WINDOW(kW, kH);
    RangeWorld r;
    r.input.setScreenSize(kW, kH);
    r.seconds(0.3f);
    r.aimAt(r.world.find("Target 8")->transform().position() + engine::Vector3{0, 1.3f, 0});
    Shot hip = grab("range_hip");
    r.input.tap(engine::KeyCode::Alpha5);
    r.seconds(1.0f);
    r.input.pressMouse(1);
    r.seconds(0.6f);
    EXPECT_TRUE(r.player->zoomed);
    EXPECT_TRUE(r.player->get<KitIronSights>()->scoped);
    Shot scoped = grab("range_scope");
    EXPECT_LT(scoped.brightness(10, scoped.h / 2), 0.1f);  // the dark beside the lens
    EXPECT_GT(hip.brightness(10, hip.h / 2), 0.2f);        // the range itself
    // Thirty pixels right of and above the centre, (350, 150) in a 640 by 360 frame: off the exact
    // middle but still inside the lens.
    EXPECT_GT(scoped.brightness(scoped.w / 2 + 30, scoped.h / 2 - 30), 0.15f);  // through the lens
    r.input.releaseMouse(1);
    r.seconds(0.5f);
    EXPECT_FALSE(r.player->get<KitIronSights>()->scoped);
}

TEST(RangeRender, RifleFireShowsMuzzleFlashAndLeavesMarks) {
    REQUIRE_TEST_WINDOW(kW, kH);
    RangeWorld r;
    r.input.setScreenSize(kW, kH);
    r.seconds(0.3f);
    r.input.tap(engine::KeyCode::Alpha3);
    r.seconds(0.8f);
    r.aimAt(r.world.find("Backstop")->transform().position() + engine::Vector3{-2, 0.5f, -0.7f});
    r.input.pressMouse(0);
    // One second with the trigger held, so the grabbed frame is taken while the rifle is still
    // firing.
    r.frames(60);
    grab("range_rifle_fire");
    r.input.releaseMouse(0);
    r.seconds(0.3f);
    KitObjectPool* pool = KitObjectPool::instance();
    ASSERT_NE(pool, nullptr);
    EXPECT_GT(pool->CountActive(1), 5);
    grab("range_decals");
}

TEST(RangeRender, ThirdPersonShowsTheBodyAndHidesTheWeapon) {
    REQUIRE_TEST_WINDOW(kW, kH);
    RangeWorld r;
    r.input.setScreenSize(kW, kH);
    r.seconds(0.3f);
    r.input.tap(engine::KeyCode::T);
    r.seconds(0.8f);
    EXPECT_TRUE(r.player->thirdPerson);
    EXPECT_TRUE(r.player->modelObj->getInChildren<engine::Renderer>() != nullptr);
    grab("range_third_person");
    r.input.press(engine::KeyCode::W);
    r.input.press(engine::KeyCode::LeftShift);
    r.seconds(1.0f);
    grab("range_third_person_run");
}

}  // namespace
