// CPU per frame of the object kit's per-frame work: 500 interpolated bodies under the
// kit's physics manager (beside the same bodies stepped by the engine itself), and 200
// parameter links copied every frame (beside the same objects without links).
#include <benchmark/benchmark.h>

#include <string>

#include "kit/objects/manager_simulation_physics.h"
#include "kit/objects/parameter_linker_controller.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

// A floor and `count` balls in a loose grid, kept moving by a slope. Both cases run the
// same 600 frames of the same motion.
void buildBodies(World& world, int count, bool interpolated) {
    SceneObject& floor = world.createObject("Floor");
    floor.add<BoxCollider>().size = {200, 1, 200};
    floor.transform().setEuler({4, 0, 0});
    for (int i = 0; i < count; ++i) {
        SceneObject& ball = world.createObject("Ball");
        ball.transform().setPosition(
            {(i % 25) * 2.0f - 25, 2.0f + (i / 25) * 0.5f, (i / 25) * 2.0f - 20});
        ball.add<SphereCollider>().radius = 0.4f;
        auto& body = ball.add<Rigidbody>();
        body.angularDrag = 0;
        body.setVelocity({(i % 7) - 3.0f, 0, (i % 5) - 2.0f});
        if (interpolated)
            ball.add<kit::objects::RigidbodyInterpolationPhysics>().InterpolateRotation = true;
    }
}

void runBodies(benchmark::State& state, bool interpolated) {
    World world;
    if (interpolated) world.createObject("Physics").add<kit::objects::ManagerSimulationPhysics>();
    buildBodies(world, static_cast<int>(state.range(0)), interpolated);
    world.stepFrames(30, kFrame);
    for (auto _ : state) world.step(kFrame);
    state.counters["bodies"] = static_cast<double>(state.range(0));
}

void InterpolatedBodies(benchmark::State& state) {
    runBodies(state, true);
}
void PlainBodies(benchmark::State& state) {
    runBodies(state, false);
}
BENCHMARK(InterpolatedBodies)->Arg(500)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainBodies)->Arg(500)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The kit's own share of a frame of 500 interpolated bodies: put back, record and blend
// each one once (what one physics step and one frame cost it), without the simulation.
void InterpolatorWork(benchmark::State& state) {
    World world;
    auto& manager = world.createObject("Physics").add<kit::objects::ManagerSimulationPhysics>();
    buildBodies(world, static_cast<int>(state.range(0)), true);
    world.stepFrames(30, kFrame);
    float alpha = 0;
    for (auto _ : state) {
        for (auto& ref : manager.Interpolators) ref->RevertTransform();
        for (auto& ref : manager.Interpolators) ref->UpdateTransform();
        alpha = alpha > 1 ? 0 : alpha + 0.1f;
        for (auto& ref : manager.Interpolators) ref->Interpolate(alpha);
    }
    state.counters["bodies"] = static_cast<double>(manager.Interpolators.size());
}
BENCHMARK(InterpolatorWork)->Arg(500)->Unit(benchmark::kMicrosecond);

// 20 linkers of 10 links each: float to float, int to float, float to text, and a
// dotted member path, between two gauges of health below each linker.
std::string linkScene(int linkers, bool withLinks) {
    std::string links;
    const char* kinds[][2] = {{"Health", "MaxHealth"}, {"MaxHealth", "Health"}};
    for (int i = 0; i < 10; ++i) {
        if (i) links += ",";
        links +=
            R"({"name": "l", "SourceObjectPath": "Source", "SourceComponentType": "ObjectHealthController",
                     "SourceParameterName": ")" +
            std::string(kinds[i % 2][0]) + R"(", "TargetObjectPath": ")" +
            (i % 3 == 2 ? "Label" : "Target") + R"(", "TargetComponentType": ")" +
            (i % 3 == 2 ? "Text" : "ObjectHealthController") + R"(", "TargetParameterName": ")" +
            (i % 3 == 2 ? "text" : kinds[i % 2][1]) + "\"}";
    }
    std::string objects;
    for (int k = 0; k < linkers; ++k) {
        if (k) objects += ",";
        objects += R"({"name": "Linker", "components": [)" +
                   (withLinks ? R"({"type": "ParameterLinkerController", "Links": [)" + links + "]}"
                              : "") +
                   R"(], "children": [
              {"name": "Source", "components": [{"type": "ObjectHealthController", "health": 42.5}]},
              {"name": "Target", "components": [{"type": "ObjectHealthController", "maxHealth": 500}]},
              {"name": "Label", "components": [{"type": "Text"}]}]})";
    }
    return R"({"format": 1, "objects": [)" + objects + "]}";
}

void runLinks(benchmark::State& state, bool withLinks) {
    World world;
    const LoadResult r = loadSceneText(world, linkScene(20, withLinks), "links.json");
    if (!r.ok) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    world.stepFrames(3, kFrame);
    for (auto _ : state) world.step(kFrame);
    state.counters["links"] = withLinks ? 200 : 0;
}

void ParameterLinks(benchmark::State& state) {
    runLinks(state, true);
}
void NoParameterLinks(benchmark::State& state) {
    runLinks(state, false);
}
BENCHMARK(ParameterLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoParameterLinks)->Unit(benchmark::kMicrosecond);

}  // namespace
