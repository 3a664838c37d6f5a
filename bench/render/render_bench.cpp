// CPU time per frame and draw calls for a level-sized scene of 500 objects at 1280x720:
// 450 static pieces (buildings, walls, crates, rocks) in five materials, 50 moving ones
// (the argument: how many of the 500 move; 500 = nothing batched, instancing only),
// terrain, a shadowing sun, fog and the sky. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "bench/support/bench_window.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/render.h"

using namespace engine;

namespace {

// Stays within 1.5 of zero. The terrain mesh and the pieces' heights both come from it, so
// changing it moves them together.
float hills(float x, float z) {
    return 1.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f);
}

void buildLevel(World& w, int objects, int moving) {
    SceneObject& cam = w.createObject("Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 12, -70});
    cam.transform().setEuler({12, 0, 0});
    auto& c = cam.add<Camera>();
    c.farClip = 400;
    SceneObject& sun = w.createObject("Sun");
    sun.transform().setEuler({45, 35, 0});
    sun.add<Light>();
    SceneObject& ground = w.createObject("Terrain");
    auto& g = ground.add<MeshRenderer>();
    g.mesh = makeTerrainMesh(300, 96, hills);
    g.setSharedMaterial(Material::create({0.35f, 0.5f, 0.25f, 1}));
    g.isStatic = true;
    std::shared_ptr<Material> mats[5] = {
        Material::create({0.75f, 0.7f, 0.6f, 1}), Material::create({0.55f, 0.35f, 0.25f, 1}),
        Material::create({0.4f, 0.4f, 0.42f, 1}), Material::create({0.6f, 0.45f, 0.2f, 1}),
        Material::create({0.3f, 0.32f, 0.3f, 1})};
    // Shapes and materials are picked by the same i % 5, so each material occurs with one shape
    // only.
    Primitive shapes[5] = {Primitive::Cube, Primitive::Cube, Primitive::Cylinder, Primitive::Cube,
                           Primitive::Sphere};
    for (int i = 0; i < objects; ++i) {
        SceneObject& o = w.createObject("Piece");
        // Scatters the pieces without a random generator, so each run draws the same scene. x runs
        // from -100 to 99 and z from -60 to 139; piece 1 is at 37 - 100 = -63 and 53 - 60 = -7.
        float x = float((i * 37) % 200) - 100, z = float((i * 53) % 200) - 60;
        o.transform().setPosition({x, hills(x, z) + 1, z});
        o.transform().setEuler({0, float(i * 17 % 360), 0});
        o.transform().setLocalScale({2.0f + i % 3, 2.0f + i % 5, 2.0f + i % 4});
        auto& r = o.add<MeshRenderer>();
        r.mesh = primitiveMesh(shapes[i % 5]);
        r.setSharedMaterial(mats[i % 5]);
        // The first `moving` pieces stay dynamic: 0 makes them all static, 500 none of them.
        r.isStatic = i >= moving;
    }
}

void BM_RenderLevel(benchmark::State& state) {
    if (!openBenchWindow()) {
        state.SkipWithError("no OpenGL ES 3.0 context");
        return;
    }
    World w;
    buildLevel(w, 500, static_cast<int>(state.range(0)));
    w.step(1.0f / 60);  // batches built here
    // Holds every mesh renderer, static ones and the terrain included, which is why the loop below
    // tests isStatic.
    auto moving = w.findComponents<MeshRenderer>();
    double cpu = 0, step = 0;
    int frames = 0;
    for (auto _ : state) {
        // Looks at no more than the first 50 entries, so with the argument 500 all pieces are
        // dynamic but at most 50 turn per frame.
        for (int i = 0; i < 50 && i < int(moving.size()); ++i)
            if (!moving[i]->isStatic) moving[i]->transform().rotate({0, 1, 0});
        // Taken after the rotations and read before present(), so world_step_ms covers the step
        // alone.
        auto t0 = std::chrono::steady_clock::now();
        w.step(1.0f / 60);
        step += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
        // Has to be read after each step, as it is added up frame by frame.
        cpu += renderStats().cpuMilliseconds;
        ++frames;
        window().present();
    }
    state.counters["render_cpu_ms"] = cpu / std::max(1, frames);
    state.counters["world_step_ms"] = step / std::max(1, frames);
    // This and the counters below come from the last frame; only the two times are averages.
    state.counters["draw_calls"] = renderStats().drawCalls;
    state.counters["shadow_draws"] = renderStats().shadowDrawCalls;
    state.counters["batches"] = renderStats().staticBatches;
    state.counters["visible"] = renderStats().visibleRenderers;
    state.counters["triangles"] = renderStats().triangles;
}
BENCHMARK(BM_RenderLevel)
    ->Arg(50)
    ->Arg(0)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
