// Loading a shipped level as the game does: the scene file with every template, then its
// navmesh, built cold or read back from the cache. Then a frame of it drawn at 1280x720
// from the player's start (run under xvfb-run for that one).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_window.h"
#include "platform/navigation.h"
#include "platform/render.h"
#include "platform/scenes.h"

namespace {

// Times level loads and drawn frames, with the scene picked by an index into this table. Both load
// benchmarks share one loop that makes a world, loads the scene and builds its navmesh; the cached
// one first does an untimed build to fill the cache. The frame benchmark loads once, steps the
// world a few times, then times the step and sums the renderer's CPU time for each presented
// frame. A failed load or build inside a timed run ends it with the error text.
const char* const kLevels[] = {"scenes/outpost.json", "scenes/village.json", "scenes/harbour.json"};

void LoadLevel(benchmark::State& state, bool cached) {
    const std::string scene = kLevels[state.range(0)];
    const std::string cache =
        (std::filesystem::temp_directory_path() / "shooter-level-bench-navmesh").string();
    if (cached) {  // one build fills the cache
        engine::World world;
        engine::navigation().setCacheDirectory(cache);
        engine::loadScene(world, scene);
        engine::navigation().build(world);
    }
    int polygons = 0;
    for (auto _ : state) {
        // The world lives for one iteration, so making and destroying it counts in the measured
        // time.
        engine::World world;
        engine::navigation().setCacheDirectory(cached ? cache : "");
        engine::LoadResult loaded = engine::loadScene(world, scene);
        if (!loaded) {
            state.SkipWithError(loaded.error.c_str());
            return;
        }
        engine::NavMeshBuildResult mesh = engine::navigation().build(world);
        if (!mesh) {
            state.SkipWithError(mesh.error.c_str());
            return;
        }
        polygons = mesh.polygons;
    }
    state.counters["polygons"] = polygons;
    state.SetLabel(scene);
}

void LevelLoadCold(benchmark::State& state) {
    LoadLevel(state, false);
}
void LevelLoadCached(benchmark::State& state) {
    LoadLevel(state, true);
}

void LevelFrameDrawn(benchmark::State& state) {
    if (!openBenchWindow()) {
        state.SkipWithError("no OpenGL ES 3.0 context");
        return;
    }
    engine::World world;
    engine::navigation().setCacheDirectory("");
    engine::LoadResult loaded = engine::loadScene(world, kLevels[state.range(0)]);
    if (!loaded) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    for (int i = 0; i < 10; ++i) world.step(1.0f / 60);  // batches and the first frames
    double cpu = 0, step = 0;
    int frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        world.step(1.0f / 60);
        // The clock stops before present(), so presenting counts in the benchmark's own time but
        // not in world_step_ms.
        step += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
        cpu += engine::renderStats().cpuMilliseconds;
        ++frames;
        engine::window().present();
    }
    // The lower bound of 1 keeps both means defined when no frame ran.
    state.counters["render_cpu_ms"] = cpu / std::max(1, frames);
    state.counters["world_step_ms"] = step / std::max(1, frames);
    // Read once after the loop, so these counts are not averaged over the frames.
    state.counters["draw_calls"] = engine::renderStats().drawCalls;
    state.counters["shadow_draws"] = engine::renderStats().shadowDrawCalls;
    state.counters["batches"] = engine::renderStats().staticBatches;
    state.SetLabel(kLevels[state.range(0)]);
}

}  // namespace

// The range gives indices 0, 1 and 2, matching the three entries of kLevels; a longer table needs
// a higher bound in all three registrations.
BENCHMARK(LevelFrameDrawn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LevelLoadCold)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LevelLoadCached)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
