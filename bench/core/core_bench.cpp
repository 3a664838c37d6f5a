// Cost of the frame loop per component, of the scheduler, and of world poses.
#include <benchmark/benchmark.h>

#include <vector>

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

// World poses down chains of transforms as a crowd's skeletons have them: every frame each
// chain's root moves and turns, each link gets a new local pose, and every link's world
// position is read, so each link's world matrix is built once from its parent's.
void WorldPosesDownChains(benchmark::State& state) {
    World world;
    constexpr int kChains = 100, kLinks = 20;
    std::vector<Transform*> links;
    for (int c = 0; c < kChains; ++c) {
        Transform* above = nullptr;
        for (int l = 0; l < kLinks; ++l) {
            above = &world.createObject("link", above).transform();
            above->setLocalPosition({0, 0.1f, 0});
            links.push_back(above);
        }
    }
    float angle = 0;
    Vector3 sum;
    for (auto _ : state) {
        angle += 0.5f;
        const Quaternion turn = Quaternion::fromAxisAngle(angle, {0.3f, 1, 0.2f});
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (i % kLinks == 0) links[i]->setLocalPosition({angle * 0.01f, 0, 0});
            links[i]->setLocalRotation(turn);
        }
        for (Transform* t : links) sum += t->position();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_link"] = benchmark::Counter(
        static_cast<double>(links.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(WorldPosesDownChains)->Unit(benchmark::kMicrosecond);

}  // namespace
