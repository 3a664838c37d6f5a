// The soldier of the kit playground, played with keys and mouse as a person would: walk up
// to it in first person, click it to let it fall, click a limb to cut it off. The picture
// shows the free limb apart from the body, and the wound bleeding on the stump. Needs a
// window: run under xvfb-run; skipped without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/render_internal.h"
#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/support/first_person_playground.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/test_window.h"

namespace {

TEST(KitPlaygroundSoldier, WalkUpClickToRagdollClickALimbToCutItOff) {
    REQUIRE_TEST_WINDOW(FirstPersonPlayground::kW, FirstPersonPlayground::kH);
    FirstPersonPlayground p;
    auto r = p.start();
    ASSERT_TRUE(r.ok) << r.error;
    engine::World& world = p.world;
    engine::ScriptedInput& in = p.in;
    auto frames = [&](int n) { p.frames(n); };
    auto aim = [&](engine::Vector3 at) { p.aim(at); };
    auto click = [&] { p.click(); };

    engine::SceneObject* soldier = world.find("Mesh Soldier");
    ASSERT_NE(soldier, nullptr);
    auto* ragdoll = soldier->get<kit::mesh::CharacterRagdollPhysics>();
    ASSERT_NE(ragdoll, nullptr);
    engine::SceneObject* instance = ragdoll->ragdollInstance.get();
    ASSERT_NE(instance, nullptr);
    engine::Transform* chest = instance->transform().findDeep("Chest");
    ASSERT_NE(chest, nullptr);

    // Walk up to it on the keys, looking at it.
    auto distance = [&] {
        engine::Vector3 d =
            soldier->transform().position() - engine::mainCamera()->transform().position();
        d.y = 0;
        return d.length();
    };
    for (int step = 0; step < 60 && distance() > 3.5f; ++step) {
        aim(soldier->transform().position() + engine::Vector3{0, 1.6f, 0});
        in.press(engine::KeyCode::W);
        for (int k = 0; k < 10 && distance() > 3.5f; ++k) frames(1);
        in.release(engine::KeyCode::W);
    }
    ASSERT_LE(distance(), 3.6f) << "never reached the soldier";

    aim(chest->position());
    click();
    ASSERT_TRUE(ragdoll->isRagdollOn()) << "the click on the chest did not let it fall";
    frames(90);  // lying on the ground

    // A limb in sight: a point of its collider that the view's ray reaches first.
    engine::Transform* limb = nullptr;
    engine::Vector3 target;
    const engine::Vector3 eye = engine::mainCamera()->transform().position();
    for (const char* name : {"LeftUpperArm", "RightUpperArm", "LeftUpperLeg", "RightUpperLeg"}) {
        engine::Transform* candidate = instance->transform().findDeep(name);
        const engine::Bounds b = candidate->object().get<engine::Collider>()->bounds();
        for (int k = 0; k < 27 && !limb; ++k) {
            const engine::Vector3 p =
                b.center +
                engine::Vector3::scale(
                    b.extents, {(k % 3 - 1) * 0.6f, (k / 3 % 3 - 1) * 0.6f, (k / 9 - 1) * 0.6f});
            engine::CastHit hit;
            if (engine::physics().castRay({eye, (p - eye).normalized()}, hit, 50) &&
                &hit.collider->transform() == candidate)
                limb = candidate, target = p;
        }
        if (limb) break;
    }
    ASSERT_NE(limb, nullptr) << "no limb in sight";
    aim(target);
    click();
    auto* visual = instance->get<kit::mesh::RagdollDismembermentVisual>();
    for (int i = 0; i < 30 && !visual->bodypart; ++i) frames(1);
    ASSERT_TRUE(visual->bodypart) << "the click on the limb cut nothing";
    EXPECT_FALSE(limb->object().activeFlag()) << "the original limb is still drawn";
    engine::SceneObject* free = visual->bodypart.get();

    // Throw the free limb up and aside so that the picture shows it apart from the body,
    // and look between the two once the stump's wound bleeds again.
    engine::Transform* stump = instance->transform().findDeep("Wound Blood Stump");
    ASSERT_NE(stump, nullptr);
    auto* wound = stump->object().getInChildren<engine::MeshRenderer>(true);
    ASSERT_NE(wound, nullptr);
    EXPECT_TRUE(wound->enabled()) << "the fresh wound does not bleed";
    engine::Camera* camera = engine::mainCamera();
    free->get<engine::Rigidbody>()->setVelocity(engine::Vector3{0, 3, 0} +
                                                camera->transform().right() * 1.5f);
    frames(90);
    EXPECT_FALSE(wound->enabled()) << "the wound's flip-book plays once, then hides";
    aim((stump->position() + free->transform().position()) * 0.5f);
    for (int i = 0; i < 240 && !wound->enabled(); ++i) frames(1);
    ASSERT_TRUE(wound->enabled()) << "the stump never bled again";
    frames(15);
    auto* limbRenderer = free->getInChildren<engine::SkinnedMeshRenderer>();
    ASSERT_NE(limbRenderer, nullptr);
    EXPECT_TRUE(limbRenderer->wasVisible());
    EXPECT_TRUE(wound->wasVisible());

    const std::string shot = std::string(SHOOTER_BINARY_DIR) + "/kit_playground_cut.png";
    std::string error;
    ASSERT_TRUE(engine::saveScreenshot(shot, &error)) << error;
    // The free limb in its uniform's green, the stump in blood red.
    const engine::Vector3 onLimb =
        camera->worldToScreen(free->get<engine::Collider>()->bounds().center);
    ASSERT_GT(onLimb.z, 0);
    EXPECT_GT(pixelsAround(onLimb, 4, [](int r, int g, int b) { return g > r + 10 && g > b + 10; }),
              10)
        << "no uniform green where the limb flies; see " << shot;
    EXPECT_GT(pixelsAround(camera->worldToScreen(stump->position()), 14, bloodRed), 20)
        << "no blood on the stump; see " << shot;
    EXPECT_EQ(p.log.count(engine::LogLevel::Error), 0);
}

}  // namespace
