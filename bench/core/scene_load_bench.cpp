// Loading, refusing and checking a scene file of 100,000 objects.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/reflection.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

// Times loadSceneText and checkFile on generated text in two shapes: a flat list, and roots whose
// children carry a BenchCrate that refers back to the root by id. The text is built once before
// each timed loop, so string building is not counted. The load benchmarks make a new World in each
// pass, so setting it up and tearing it down is part of their time. The spoiled texts differ from
// the good ones only in one mass near the end.
class BenchCrate : public Component {
public:
    float mass = 1;
    Ref<Transform> anchor;
};
// The generated texts spell out this type name and these two field names, so a rename here has to
// be made in the strings below as well.
ENGINE_COMPONENT(BenchCrate, (engine::Component), (mass, anchor))

constexpr int kRoots = 10000, kChildren = 9;  // 100,000 objects

// 100,000 objects side by side, the last one with a bad field when `badLast`.
std::string flatText(bool badLast) {
    std::string s = R"({"format": 1, "objects": [)";
    for (int i = 0; i < kRoots * (kChildren + 1); ++i) {
        s += i ? "," : "";
        s +=
            R"({"name": "Crate", "position": [1, 2, 3], "components": [{"type": "BenchCrate", "mass": )";
        // The piece above stops right after the mass key, so this one supplies the value and
        // closes the object. With `badLast`, only index 99,999 gets a string where `mass` is a
        // float.
        s += badLast && i == kRoots * (kChildren + 1) - 1 ? R"("heavy"}]})" : R"(2}]})";
    }
    return s + "]}";
}

// Each root holds children that name it; `badLast` spoils the very last field.
std::string sceneText(bool badLast) {
    std::string s = R"({"format": 1, "objects": [)";
    for (int r = 0; r < kRoots; ++r) {
        std::string id = "r" + std::to_string(r);
        s += r ? "," : "";
        s += R"({"name": "Root", "id": ")" + id + R"(", "position": [1, 2, 3], "children": [)";
        for (int c = 0; c < kChildren; ++c) {
            // True for one child at most: c = 8 of r = 9,999. Its anchor still follows the bad
            // mass and stays valid, so the mass is the only fault.
            bool spoil = badLast && r == kRoots - 1 && c == kChildren - 1;
            s += c ? "," : "";
            s +=
                R"({"name": "Child", "rotation": [0, 90, 0], "components": [{"type": "BenchCrate", "mass": )";
            s += spoil ? R"("heavy")" : "2";
            // Children of root 12 get "#r12", the id written on their own root above, so a load
            // has 90,000 references to resolve.
            s += R"(, "anchor": "#)" + id + R"("}]})";
        }
        s += "]}";
    }
    return s + "]}";
}

void LoadValid(benchmark::State& state) {
    const std::string text = sceneText(false);
    for (auto _ : state) {
        World world;
        LoadResult r = loadSceneText(world, text, "big.json");
        if (!r) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(world.objectCount());
    }
}
BENCHMARK(LoadValid)->Unit(benchmark::kMillisecond)->Iterations(3);

void RefuseBadLastField(benchmark::State& state) {
    const std::string text = sceneText(true);
    for (auto _ : state) {
        World world;
        LoadResult r = loadSceneText(world, text, "big.json");
        // Failing is not enough: the world must also be left with no objects, so a load that stops
        // halfway and keeps what it had built counts as an error.
        if (r || world.objectCount() != 0) state.SkipWithError("the bad file was not refused");
    }
}
BENCHMARK(RefuseBadLastField)->Unit(benchmark::kMillisecond)->Iterations(3);

void RefuseFlatBadLastField(benchmark::State& state) {
    const std::string text = flatText(true);
    for (auto _ : state) {
        World world;
        LoadResult r = loadSceneText(world, text, "flat.json");
        if (r || world.objectCount() != 0) state.SkipWithError("the bad file was not refused");
    }
}
BENCHMARK(RefuseFlatBadLastField)->Unit(benchmark::kMillisecond)->Iterations(1);

void LoadFlatValid(benchmark::State& state) {
    const std::string text = flatText(false);
    for (auto _ : state) {
        World world;
        LoadResult r = loadSceneText(world, text, "flat.json");
        if (!r) state.SkipWithError(r.error.c_str());
    }
}
BENCHMARK(LoadFlatValid)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the scene checker does for each file: build, check, throw away.
void CheckValid(benchmark::State& state) {
    auto file = std::filesystem::temp_directory_path() / "scene_load_bench_big.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before checkFile opens it by path.
    std::ofstream(file) << sceneText(false);
    World world;
    for (auto _ : state) {
        LoadResult r = checkFile(file.string());
        if (!r) state.SkipWithError(r.error.c_str());
    }
    std::filesystem::remove(file);
}
BENCHMARK(CheckValid)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
