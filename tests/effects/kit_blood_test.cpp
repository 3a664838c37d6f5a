// Blood where the player's shots wound a soldier: with the blood hits on the flesh
// surface, a rifle shot at the range soldier's chest leaves a splash and a stain riding
// on the part hit, red on screen. Needs a window: run under xvfb-run; skipped without.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/render_internal.h"
#include "platform/blood.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/fpskit/weapons/range_fixture.h"
#include "tests/support/test_window.h"

namespace {

// Plays one rifle shot in the kit's range world through scripted input, then checks it twice: in
// the scene, by a single stain parented under the soldier, and in the picture, by counting red
// pixels around that stain's screen position. The flesh effect has to be replaced before the shot,
// and the world is not stepped between the scene check and the pixel count, so both look at the
// same moment.
constexpr int kW = 640, kH = 360;

TEST(KitBlood, ARifleShotOnASoldierLeavesBloodOnThePartHit) {
    REQUIRE_TEST_WINDOW(kW, kH);
    RangeWorld r;
    r.input.setScreenSize(kW, kH);
    fpskit::KitWeaponManager& weapons = r.weapons();
    fpskit::KitSurface* flesh = nullptr;
    // By reference, so that the pointer kept refers to the manager's own entry and the new effect
    // reaches the weapons.
    for (auto& s : weapons.surfaces)
        if (s.material == "flesh") flesh = &s;
    ASSERT_NE(flesh, nullptr);
    std::string error;
    flesh->effects = {engine::loadTemplate("templates/effects/blood_hit_1.json", &error)};
    ASSERT_TRUE(flesh->effects[0]) << error;

    engine::SceneObject* soldier = r.world.find("Range Soldier L");
    ASSERT_NE(soldier, nullptr);
    // Flattened and normalized, so the player stands four units away on the level even if the
    // soldier's forward tilts.
    engine::Vector3 front = soldier->transform().forward();
    front.y = 0;
    r.walker().Teleport(soldier->transform().position() + front.normalized() * 4 +
                        engine::Vector3{0, 0.02f, 0});
    r.seconds(0.3f);
    r.input.tap(engine::KeyCode::Alpha3);  // the rifle
    r.seconds(0.8f);
    // Looked up after the waits, so the aim uses the chest's position just before the shot.
    engine::Transform* chest = soldier->transform().findDeep("Chest");
    ASSERT_NE(chest, nullptr);
    const engine::Vector3 aim = chest->position();
    r.aimAt(aim);
    r.input.pressMouse(0);
    r.frames(1);
    r.input.releaseMouse(0);
    r.frames(10);

    std::vector<engine::BloodDecal*> stains = r.world.findComponents<engine::BloodDecal>();
    // Exactly one, which also makes stains[0] below valid.
    ASSERT_EQ(stains.size(), 1u);
    EXPECT_TRUE(stains[0]->transform().isChildOf(soldier->transform()))
        << "the stain does not ride on the soldier";

    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/kit_blood_on_soldier.png";
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::readFramePixels(px, w, h));
    const engine::Vector3 s =
        engine::mainCamera()->worldToScreen(stains[0]->transform().position());
    int red = 0;
    for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx) {
            const int x = std::clamp(int(s.x) + dx, 0, w - 1);
            // Screen y grows upwards while the rows run from the top: with h = 360, y = 100 is row
            // 259. Clamping samples edge pixels again instead of reading outside the buffer.
            const int y = std::clamp(h - 1 - int(s.y) + dy, 0, h - 1);
            const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // Red must exceed twice green and twice blue by more than 10, so greys fail at any
            // brightness: (120, 40, 40) counts, (60, 30, 30) does not.
            if (p[0] > 50 && p[0] > 2 * p[1] + 10 && p[0] > 2 * p[2] + 10) ++red;
        }
    // Out of 21 * 21 = 441 samples, so about a tenth must be red.
    EXPECT_GT(red, 40) << "no blood where the shot hit; see " << shot;
}

}  // namespace
