// A shipped scene drawn at 1280x720 as the game loads it, without NPCs added: for the
// menu, and for a level's own start. Run under xvfb-run.
//   SHOOTER_BENCH_SCENE  the scene's content path (default scenes/menu.json)
// Counters: render_cpu_ms (the render step's own time, driver calls excluded), draw_calls
// and what they drew: shadow, level, meshes, bodies, effects, ui.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/support/bench_window.h"
#include "bench/support/render_counters.h"
#include "engine/render/window.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scenes.h"

namespace {

std::string scenePath() {
    const char* v = std::getenv("SHOOTER_BENCH_SCENE");
    return v && *v ? v : "scenes/menu.json";
}

void SceneFrameRendered(benchmark::State& state) {
    static const bool ok = [] {
        setenv("ALSOFT_DRIVERS", "null", 0);
        engine::setLogToStderr(false);
        engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                                 std::string(SHOOTER_BINARY_DIR) + "/assets"});
        engine::usePreferences(engine::makeMemoryPreferences());
        return openBenchWindow();
    }();
    if (!ok) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    engine::World world;
    engine::LoadResult r = engine::loadScene(world, scenePath());
    if (!r) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    world.stepFrames(120, 1.0f / 60);
    double cpu = 0;
    for (auto _ : state) {
        world.step(1.0f / 60);
        cpu += engine::renderStats().cpuMilliseconds;
        engine::window().present();
    }
    state.counters["render_cpu_ms"] = cpu / static_cast<double>(state.iterations());
    countDrawCalls(state);
    state.SetLabel(scenePath());
}
BENCHMARK(SceneFrameRendered)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
