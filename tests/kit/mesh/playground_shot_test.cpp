// The mesh playground as a player sees it: a click on the standing soldier lets it fall
// as a ragdoll, a click on its arm cuts the arm off, and the picture shows the arm lying
// apart from the body. Needs a window: run under xvfb-run; skipped without a GL context.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/render/render_internal.h"
#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/support/test_window.h"

namespace {

constexpr int kW = 640, kH = 360;

TEST(MeshPlayground, AClickRagdollsTheSoldierAndAClickOnTheArmCutsItOff) {
    REQUIRE_TEST_WINDOW(kW, kH);
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    engine::LogCapture log;
    auto r = engine::loadScene(world, "scenes/mesh_playground.json");
    ASSERT_TRUE(r.ok) << r.error;
    auto frames = [&](int n) { world.stepFrames(n, 1.0f / 60); };
    frames(5);
    auto* ragdoll = world.find("Mesh Soldier")->get<kit::mesh::CharacterRagdollPhysics>();
    ASSERT_NE(ragdoll, nullptr);
    engine::SceneObject* instance = ragdoll->ragdollInstance.get();
    ASSERT_NE(instance, nullptr);
    auto click = [&](engine::Vector3 world) {
        const engine::Vector3 s = engine::mainCamera()->worldToScreen(world);
        in.moveMouseTo({s.x, s.y});
        in.pressMouse(0);
        frames(1);
        in.releaseMouse(0);
        frames(1);
    };

    click(instance->transform().findDeep("Chest")->position());
    EXPECT_TRUE(ragdoll->isRagdollOn());
    frames(90);  // lying on the ground
    // A limb the camera sees: a point of its collider that a ray from the camera reaches.
    engine::Transform* arm = nullptr;
    engine::Vector3 target;
    for (const char* name : {"LeftUpperArm", "RightUpperArm", "LeftUpperLeg", "RightUpperLeg"}) {
        engine::Transform* candidate = instance->transform().findDeep(name);
        const engine::Bounds b = candidate->object().get<engine::Collider>()->bounds();
        for (int k = 0; k < 27 && !arm; ++k) {
            const engine::Vector3 p =
                b.center +
                engine::Vector3::scale(
                    b.extents, {(k % 3 - 1) * 0.6f, (k / 3 % 3 - 1) * 0.6f, (k / 9 - 1) * 0.6f});
            const engine::Vector3 sc = engine::mainCamera()->worldToScreen(p);
            engine::CastHit hit;
            if (engine::physics().castRay(engine::mainCamera()->rayFromScreen({sc.x, sc.y}), hit,
                                          200) &&
                &hit.collider->transform() == candidate)
                arm = candidate, target = p;
        }
        if (arm) break;
    }
    ASSERT_NE(arm, nullptr) << "no limb in sight";
    click(target);
    auto* visual = instance->get<kit::mesh::RagdollDismembermentVisual>();
    for (int i = 0; i < 30 && !visual->bodypart; ++i) frames(1);
    ASSERT_TRUE(visual->bodypart) << "the click on the arm cut nothing";
    engine::SceneObject* limb = visual->bodypart.get();
    // Pull the free arm away from the body so the picture shows the cut.
    limb->get<engine::Rigidbody>()->setVelocity({0, 3.5f, 2.5f});  // up, towards the camera
    frames(60);
    EXPECT_FALSE(arm->object().activeFlag());
    auto* limbRenderer = limb->getInChildren<engine::SkinnedMeshRenderer>();
    ASSERT_NE(limbRenderer, nullptr);
    EXPECT_TRUE(limbRenderer->wasVisible());
    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/mesh_playground_cut.png";
    std::string error;
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;

    // The free arm is drawn where it lies: the uniform's green, not ground grey or sky.
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::readFramePixels(px, w, h));
    const engine::Vector3 s =
        engine::mainCamera()->worldToScreen(limb->get<engine::Collider>()->bounds().center);
    ASSERT_GT(s.z, 0);
    int green = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int x = std::clamp(int(s.x) + dx, 0, w - 1);
            const int y = std::clamp(h - 1 - int(s.y) + dy, 0, h - 1);
            const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            if (p[1] > p[0] + 10 && p[1] > p[2] + 10) ++green;
        }
    EXPECT_GT(green, 10) << "no uniform green where the arm lies; see " << shot;
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    engine::input::reset();
}

}  // namespace
