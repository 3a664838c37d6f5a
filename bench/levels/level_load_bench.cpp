// Loading a shipped level as the game does: the scene file with every template, then its
// navmesh, built cold or read back from the cache.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/navigation.h"
#include "platform/scenes.h"

namespace {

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

}  // namespace

BENCHMARK(LevelLoadCold)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LevelLoadCached)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
