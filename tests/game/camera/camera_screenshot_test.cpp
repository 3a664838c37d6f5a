// The shipped small level as a player sees it, in first and in third person, drawn in a
// hidden window (under xvfb-run). Set CAMERA_SCREENSHOTS to a directory to keep the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/render_internal.h"
#include "game/camera/camera_control.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/game/mission/game_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"

namespace game::camera::testing {
namespace {

constexpr int kW = 1280, kH = 720;

struct Shot {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * w + x) * 4]; }
    float brightness(int x, int y) const {  // y from the top
        const std::uint8_t* p = at(x, y);
        return (p[0] + p[1] + p[2]) / (3 * 255.0f);
    }
    // Spread of brightness over the frame: 0 for a flat picture.
    float spread() const {
        double sum = 0, sq = 0;
        int n = 0;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4, ++n) {
                float b = brightness(x, y);
                sum += b, sq += b * b;
            }
        double mean = sum / n;
        return static_cast<float>(std::sqrt(std::max(0.0, sq / n - mean * mean)));
    }
};

Shot grab(const char* name) {
    Shot s;
    EXPECT_TRUE(engine::readFramePixels(s.rgba, s.w, s.h));
    if (const char* dir = std::getenv("CAMERA_SCREENSHOTS"))
        engine::saveScreenshot(std::string(dir) + "/" + name + ".png");
    return s;
}

// Where two frames of the same size differ clearly, with the box around it.
struct Difference {
    int pixels = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Difference compare(const Shot& a, const Shot& b) {
    Difference d;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const std::uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 40)
                continue;
            ++d.pixels;
            d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
            d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
        }
    return d;
}

class LevelView : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        session.start(data.str(), kW, kH);
        auto loaded = engine::loadScene(*world, "scenes/mission_test.json");
        ASSERT_TRUE(loaded) << loaded.error;
        frames(3);
        // The objective panel would cover the middle of the view.
        world->find("HUD Canvas/Objective")->setActive(false);
        control = world->findComponent<CameraControl>();
        ASSERT_NE(control, nullptr);
    }
    void frames(int n) { session.frames(n); }

    TempDir data{"shooter-camera"};
    game::mission::testing::GameSession session;  // ends before its data directory goes
    std::unique_ptr<engine::World>& world = session.world;
    std::unique_ptr<engine::ScriptedInput>& input = session.in;
    CameraControl* control = nullptr;
};

TEST_F(LevelView, FirstPersonShowsTheLevelAndThirdPersonThePlayersBody) {
    frames(70);
    ASSERT_FALSE(control->thirdPersonActive);
    Shot first = grab("camera_first_person");
    EXPECT_GT(first.spread(), 0.05f) << "the level, not a flat colour";

    input->tap(engine::KeyCode::T);
    frames(70);
    ASSERT_TRUE(control->thirdPersonActive);
    Shot third = grab("camera_third_person");
    EXPECT_GT(third.spread(), 0.05f);
    EXPECT_GT(compare(first, third).pixels, kW * kH / 20) << "the camera moved back";

    // The same view without the body: what differs is the player himself.
    fpskit::KitPlayer& player = *control->kitPlayer;
    player.modelObj->get<fpskit::KitCharacterModel>()->setEnabled(false);
    player.modelObj->transform().find("Body")->object().setActive(false);
    frames(1);
    Shot withoutBody = grab("camera_third_person_no_body");
    Difference body = compare(third, withoutBody);
    EXPECT_GT(body.pixels, kW * kH / 100) << "the body takes a good part of the view";
    const float midX = (body.x0 + body.x1) * 0.5f / kW;
    EXPECT_GT(midX, 0.25f);
    EXPECT_LT(midX, 0.75f) << "the body stands near the middle of the view";
    EXPECT_GT(body.y1, kH / 2) << "down to the lower half, where his legs are";
}

}  // namespace
}  // namespace game::camera::testing
