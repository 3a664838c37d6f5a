// 100 NPCs made from the test template fight for 10 s of game time: registry lookups,
// bursts, casts and hits on receivers and hit locations, on top of their navigation
// agents and colliders. Each iteration is one frame of 1/60 s. The stress case fires
// every burst the weapons allow; the game pace rests about as long between bursts as
// an agent's attack does; the same scene with the weapons silent runs beside them, so
// the kit's own share shows as the difference.
#include <benchmark/benchmark.h>

#include <memory>

#include "npc_battle.h"
#include "platform/fpskit.h"
#include "platform/scene.h"

namespace {

constexpr int kNpcs = 100;
constexpr int kFrames = 600;  // 10 s at 60 frames a second

void runBattle(benchmark::State& state, bool fire, float pause) {
    auto world = std::make_unique<engine::World>();
    if (!npc_test::buildBattle(*world, kNpcs, fire, pause)) {
        state.SkipWithError("the battle scene did not load");
        return;
    }
    world->stepFrames(30, 1.0f / 60);  // navmesh, first frames, buffers
    int shotsBefore = 0;
    for (auto* a : world->findComponents<fpskit::KitNpcAttack>()) shotsBefore += a->shotsFired();
    for (auto _ : state) world->step(1.0f / 60);
    int shots = 0;
    for (auto* a : world->findComponents<fpskit::KitNpcAttack>()) shots += a->shotsFired();
    state.counters["shots_per_frame"] =
        static_cast<double>(shots - shotsBefore) / static_cast<double>(state.iterations());
}

void BM_NpcBattle(benchmark::State& state) {
    runBattle(state, true, 0);
}
void BM_NpcBattleGamePace(benchmark::State& state) {
    runBattle(state, true, 1.1f);
}
void BM_NpcStandingNoFire(benchmark::State& state) {
    runBattle(state, false, 0);
}

BENCHMARK(BM_NpcBattle)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NpcBattleGamePace)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NpcStandingNoFire)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
