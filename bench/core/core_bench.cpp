// Cost of the frame loop per component, and of the scheduler.
#include <benchmark/benchmark.h>

#include "platform/scene.h"

using namespace engine;

namespace {

class Mover : public Component {
public:
    float speed = 1;

protected:
    void onFrame() override {
        Transform& t = transform();
        t.setLocalPosition(t.localPosition() + Vector3{speed * time().deltaTime(), 0, 0});
    }
};

class Idle : public Component {};  // overrides nothing: dropped from the lists

void FrameStep(benchmark::State& state) {
    World world;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) world.createObject("o").add<Mover>();
    world.step(0.016f);
    for (auto _ : state) world.step(0.016f);
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FrameStep)->Arg(10000)->Unit(benchmark::kMicrosecond);

void FrameStepIdleComponents(benchmark::State& state) {
    World world;
    for (int i = 0; i < 10000; ++i) world.createObject("o").add<Idle>();
    world.step(0.016f);
    for (auto _ : state) world.step(0.016f);
}
BENCHMARK(FrameStepIdleComponents)->Unit(benchmark::kMicrosecond);

class Waiter : public Component {
public:
    Sequence Loop() {
        while (true) co_await nextFrame();
    }
};

void SequencesResumed(benchmark::State& state) {
    World world;
    for (int i = 0; i < 1000; ++i) {
        auto& w = world.createObject("o").add<Waiter>();
        w.startSequence(w.Loop());
    }
    for (auto _ : state) world.step(0.016f);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(SequencesResumed)->Unit(benchmark::kMicrosecond);

}  // namespace
