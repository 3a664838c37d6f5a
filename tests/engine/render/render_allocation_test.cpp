// A drawn frame allocates nothing once the scene runs: merged static pieces and their
// shadow casters, moving copies of one mesh, skinned bodies from the bone texture,
// particles and the frame-stats overlay. Its own executable: it replaces the global
// allocation functions to count calls.
#include <gtest/gtest.h>

#include "platform/render.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/test_window.h"

using namespace engine;

namespace {

TEST(RenderAllocation, ASteadyDrawnFrameAllocatesNothing) {
    REQUIRE_TEST_WINDOW(320, 240);
    World w;
    SceneObject& cam = w.createObject("Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 4, -14});
    cam.transform().setEuler({15, 0, 0});
    cam.add<Camera>();
    SceneObject& sun = w.createObject("Sun");
    sun.transform().setEuler({50, 30, 0});
    sun.add<Light>();
    auto cube = primitiveMesh(Primitive::Cube);
    for (int i = 0; i < 12; ++i) {
        auto& r = w.createObject("Static").add<MeshRenderer>();
        r.transform().setPosition({float(i % 4) * 2 - 3, 0, float(i / 4) * 2});
        r.mesh = cube;
        r.setSharedMaterial(Material::create({0.2f + 0.05f * i, 0.5f, 0.3f, 1}));
        r.isStatic = true;
    }
    auto moving = Material::create(Color::red());
    for (int i = 0; i < 4; ++i) {
        auto& r = w.createObject("Moving").add<MeshRenderer>();
        r.transform().setPosition({float(i) * 2 - 3, 2, -2});
        r.mesh = cube;
        r.setSharedMaterial(moving);
    }
    auto body = makePrimitiveMesh(Primitive::Capsule);
    body->boneWeights.assign(body->positions.size(), BoneWeight{});
    body->bindPoses = {Matrix4x4{}};
    body->markChanged();
    for (int i = 0; i < 5; ++i) {
        SceneObject& bone = w.createObject("Bone");
        bone.transform().setPosition({float(i) * 1.5f - 3, 1, -4});
        auto& r = w.createObject("Body").add<SkinnedMeshRenderer>();
        r.mesh = body;
        r.bones = {&bone.transform()};
        r.setSharedMaterial(Material::create({0.3f, 0.35f, 0.3f, 1}));
    }
    auto& smoke = w.createObject("Smoke").add<ParticleEmitter>();
    smoke.rate = 40;
    smoke.lifetime = 1;
    setFrameStatsOverlay(true);
    w.stepFrames(90, 1.0f / 60);  // batches built, particles at their steady count

    const long allocations = allocationsOver(w, 60);
    setFrameStatsOverlay(false);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(renderStats().skinnedDrawCalls, 2);  // one into the shadow map, one on screen
    EXPECT_GT(renderStats().levelDrawCalls, 0);
}

}  // namespace
