// The cut of the generated soldier's skinned mesh: the triangle walk the worker does,
// and the main thread's share per frame while a split and a whole limb cut run. The
// budget: no frame spends over 2 ms of main-thread time on a cut.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <time.h>

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/mesh_extensions.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/tasks.h"

using kit::mesh::MeshExtensions;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time of the calling thread: what the main thread itself spends, without the time
// the machine gives other work.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::shared_ptr<engine::Mesh> soldierMesh() {
    auto model = engine::loadModel("models/soldier.gltf");
    return model ? model->findMesh("Body") : nullptr;
}

// The left arm's vertices, by the side of the body they lie on (the soldier's left is -x).
std::vector<bool> armMask(const engine::Mesh& m) {
    std::vector<bool> mask(std::size_t(m.vertexCount()));
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = m.positions[i].x < -0.19f;
    return mask;
}

// What the worker runs: the walk over every sub-mesh.
void BM_SoldierSplitWalk(benchmark::State& state) {
    auto mesh = soldierMesh();
    if (!mesh) return state.SkipWithError("no soldier model (build the assets)");
    const std::vector<bool> mask = armMask(*mesh);
    std::vector<std::uint32_t> kept, moved;
    for (auto _ : state) {
        for (const auto& list : mesh->subMeshes) {
            kept = list;
            moved.clear();
            MeshExtensions::WalkTriangles(kept, moved, mask);
            benchmark::DoNotOptimize(moved.data());
        }
    }
    state.counters["triangles"] = mesh->triangleCount();
}

// A whole split as the game runs it, one main-thread step a frame (a frame of 1/60 s
// passes between them, untimed): the duplicate and the first walk's start, then each
// join and write. Reports the dearest step.
void BM_SoldierSplitMainThread(benchmark::State& state) {
    auto asset = soldierMesh();
    if (!asset) return state.SkipWithError("no soldier model (build the assets)");
    const std::vector<bool> mask = armMask(*asset);
    double worst = 0, total = 0;
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = asset->copy();
        state.ResumeTiming();
        auto start = Clock::now();
        kit::mesh::SplitTask task = MeshExtensions::SimpleSplit(mesh, mask);
        double step = msSince(start);
        worst = std::max(worst, step), total += step, ++steps;
        bool done = task.isDone();
        while (!done) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
            state.ResumeTiming();
            start = Clock::now();
            done = task.advance();
            step = msSince(start);
            worst = std::max(worst, step), total += step, ++steps;
        }
        benchmark::DoNotOptimize(task.result());
    }
    state.counters["max_step_ms"] = worst;
    state.counters["mean_step_ms"] = total / std::max(steps, 1);
}

// The cut of the left upper arm (with forearm and hand) of a ragdolled soldier, frame by
// frame, 1/60 s of real time apart: each frame's time less a frame of the same scene
// without a cut. Wall-clock time: on a busy machine preemption shows in it too.
void BM_SoldierLimbCutFrames(benchmark::State& state) {
    constexpr const char* kScene = R"({"format": 1, "objects": [
      {"name": "Ground", "components": [{"type": "BoxCollider", "size": [20, 0.2, 20], "center": [0, -0.1, 0]}]},
      {"template": "templates/playground/mesh_soldier.json", "name": "Soldier"}]})";
    double worstFrame = 0, worstFirst = 0, worstBase = 0, worstCpu = 0, frames = 0, cuts = 0;
    // The worker pool starts with the first dismemberment visual, as in the game: the
    // first scene's load is not timed.
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<engine::World>();
        if (!engine::loadSceneText(*world, kScene, "bench.json").ok)
            return state.SkipWithError("the soldier scene did not load");
        auto* ragdoll = world->find("Soldier")->get<kit::mesh::CharacterRagdollPhysics>();
        auto* visual = ragdoll->ragdollInstance->get<kit::mesh::RagdollDismembermentVisual>();
        bool done = false;
        visual->OnDismemberCompleted.addListener([&](std::string) { done = true; });
        world->stepFrames(5, 1.0f / 60);
        ragdoll->setEnabled(false);
        world->stepFrames(3, 1.0f / 60);
        double base = 0;
        for (int i = 0; i < 5; ++i) {  // the same frames without a cut
            const auto start = Clock::now();
            world->step(1.0f / 60);
            base = std::max(base, msSince(start));
        }
        worstBase = std::max(worstBase, base);
        state.ResumeTiming();
        visual->Dismember("LeftUpperArm");
        int n = 0;
        // Until the free limb is spawned and the stripped parts are gone.
        for (int after = 0; after < 2 && n < 120; ++n) {
            if (n > 0) {  // a frame's time passes between frames, as in the game
                state.PauseTiming();
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
                state.ResumeTiming();
            }
            const auto start = Clock::now();
            const double cpu = threadCpuMs();
            world->step(1.0f / 60);
            worstCpu = std::max(worstCpu, threadCpuMs() - cpu);
            double& worst = cuts == 0 ? worstFirst : worstFrame;  // the first pays first uses
            worst = std::max(worst, msSince(start) - base);
            if (done) ++after;
        }
        frames += n, cuts += 1;
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["frames_per_cut"] = frames / std::max(cuts, 1.0);
    state.counters["max_cut_ms_in_a_frame"] = worstFrame;
    state.counters["first_cut_max_ms"] = worstFirst;
    state.counters["max_frame_cpu_ms"] = worstCpu;  // the frame, cut included, on the CPU
    state.counters["frame_without_cut_ms"] = worstBase;
}

BENCHMARK(BM_SoldierSplitWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoldierSplitMainThread)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_SoldierLimbCutFrames)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
