// Animating and skinning 100 soldiers: controllers sampling their clips onto the bone
// objects, cross-fades included, and the skinning matrices of every soldier (the GPU
// does the vertex work).
#include <benchmark/benchmark.h>

#include "platform/animation.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

struct Crowd {
    World world;
    std::shared_ptr<const SkeletalModel> model;
    struct Soldier {
        SceneObject* object;
        AnimationController* anim;
        std::vector<Ref<Transform>> bones;
        std::vector<Matrix4x4> palette;
    };
    std::vector<Soldier> soldiers;

    explicit Crowd(int count) {
        setContentRoots({SHOOTER_SOURCE_DIR "/content", SHOOTER_BINARY_DIR "/assets"});
        model = loadSkeletalModel("models/soldier.gltf");
        ControllerAsset controller = loadControllerAsset("animation/soldier.json");
        if (!model || !controller) return;
        for (int i = 0; i < count; ++i) {
            SceneObject& o = world.createObject("Soldier" + std::to_string(i));
            o.transform().setPosition({float(i % 10) * 2, 0, float(i / 10) * 2});
            Soldier s{&o, &o.add<AnimationController>(), createBoneObjects(o, model->skeleton), {}};
            s.anim->controller = controller;
            s.anim->setInt("AnimState", i % 4);
            s.palette.resize(model->skeleton.skinJoints.size());
            soldiers.push_back(std::move(s));
        }
        world.stepFrames(10, 1.0f / 60);
    }
    // Keeps a few soldiers changing state every frame so fades are always in flight.
    void churn(std::int64_t frame) {
        Soldier& s =
            soldiers[static_cast<std::size_t>(frame % static_cast<std::int64_t>(soldiers.size()))];
        s.anim->setInt("AnimState", static_cast<int>((frame / 7) % 4));
        if (frame % 5 == 0) s.anim->setTrigger("Attack");
    }
    void skin() {
        for (Soldier& s : soldiers)
            computeSkinPalette(s.bones, model->skeleton, s.object->transform().worldToLocal(),
                               s.palette);
    }
};

// Controllers and skinning matrices only: the animation work of one frame.
void BM_AnimateAndSkin100Soldiers(benchmark::State& state) {
    Crowd crowd(100);
    if (crowd.soldiers.empty())
        return state.SkipWithError("generated soldier or controller missing");
    std::int64_t frame = 0;
    for (auto _ : state) {
        crowd.churn(frame++);
        for (auto& s : crowd.soldiers) s.anim->advance(1.0f / 60);
        crowd.skin();
        benchmark::DoNotOptimize(crowd.soldiers.back().palette.data());
    }
    state.SetLabel("100 soldiers x " + std::to_string(crowd.model->skeleton.skinJoints.size()) +
                   " bones");
}
BENCHMARK(BM_AnimateAndSkin100Soldiers)->Unit(benchmark::kMillisecond);

// The same through the frame loop: the animation server's pass plus skinning.
void BM_FrameWith100AnimatedSoldiers(benchmark::State& state) {
    Crowd crowd(100);
    if (crowd.soldiers.empty())
        return state.SkipWithError("generated soldier or controller missing");
    std::int64_t frame = 0;
    for (auto _ : state) {
        crowd.churn(frame++);
        crowd.world.step(1.0f / 60);
        crowd.skin();
    }
}
BENCHMARK(BM_FrameWith100AnimatedSoldiers)->Unit(benchmark::kMillisecond);

}  // namespace
