// The pose work of a crowd of soldiers, without their AI: each is the soldier template's
// animated model and a kinematic ragdoll of the desert soldier that follows it, and a
// share of them walk and turn every frame as navigation would move them. One frame is
// the animation server, the ragdoll's follow pass and the physics steps that read the
// moved bones back; frame_ms and frame_cpu_ms are per frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The soldier template's model and bones under a root that carries the ragdoll.
engine::Template soldierTemplate(std::string& error) {
    std::ifstream in(engine::resolveContentPath("templates/npc/soldier.json"));
    Json soldier = Json::parse(in, nullptr, false);
    if (soldier.is_discarded())
        return error = "templates/npc/soldier.json did not parse", engine::Template{};
    Json model = soldier["object"]["children"][0];
    Json doc = {{"format", 1},
                {"object",
                 {{"name", "Soldier"},
                  {"layer", 11},
                  {"components",
                   {{{"type", "CharacterRagdollPhysics"},
                     {"RagdollTemplate", "templates/npc/soldier_ragdoll_desert.json"},
                     {"RagdollRootBonePath", "Hips"},
                     {"AnimatorRootBone", "#anim_hips"},
                     {"DisableCollidersWhenKinematic", false}}}},
                  {"children", {model}}}}};
    return engine::templateFromText(doc.dump(), "bench_soldier.json", &error);
}

struct Crowd {
    engine::World world;
    std::vector<engine::SceneObject*> soldiers;
    std::vector<engine::AnimationController*> animators;

    explicit Crowd(int count, std::string& error) {
        engine::setContentRoots({SHOOTER_SOURCE_DIR "/content", SHOOTER_BINARY_DIR "/assets"});
        engine::Template t = soldierTemplate(error);
        if (!t) return;
        for (int i = 0; i < count; ++i) {
            engine::SceneObject& o = world.instantiate(t, {float(i % 10) * 3, 0, float(i / 10) * 3},
                                                       engine::Quaternion::identity());
            soldiers.push_back(&o);
            if (auto* a = o.transform().find("Model")->object().get<engine::AnimationController>())
                animators.push_back(a), a->setInt("AnimState", i % 4);
        }
        world.stepFrames(30, 1.0f / 60);
    }
    // A third walk and turn each frame; a few change state so that fades run.
    void move(std::int64_t frame) {
        for (std::size_t i = 0; i < soldiers.size(); ++i) {
            if ((static_cast<std::int64_t>(i) + frame) % 3 != 0) continue;
            engine::Transform& t = soldiers[i]->transform();
            t.setPosition(t.position() + t.forward() * 0.05f);
            t.setRotation(engine::Quaternion::fromAxisAngle(1.5f, engine::Vector3::up()) *
                          t.rotation());
        }
        if (animators.empty()) return;
        auto* a = animators[static_cast<std::size_t>(frame % std::int64_t(animators.size()))];
        a->setInt("AnimState", static_cast<int>((frame / 7) % 4));
        if (frame % 5 == 0) a->setTrigger("Attack");
    }
};

void RagdollCrowdFrame(benchmark::State& state) {
    std::string error;
    Crowd crowd(static_cast<int>(state.range(0)), error);
    if (crowd.soldiers.empty()) return state.SkipWithError(error.c_str());
    std::int64_t frame = 0;
    double frameMs = 0;
    const double cpu0 = threadCpuMs();
    for (auto _ : state) {
        auto t0 = Clock::now();
        crowd.move(frame++);
        crowd.world.step(1.0f / 60);
        frameMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameMs / n;
    state.counters["frame_cpu_ms"] = (threadCpuMs() - cpu0) / n;
}
BENCHMARK(RagdollCrowdFrame)->Arg(100)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
