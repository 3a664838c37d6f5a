// The camera view kit's frame cost: many camera rigs on avatars with a wall behind each
// (the wall-safe distance and the look point cast every frame), and a whole frame of the
// kit playground headless while its avatar walks and looks about.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kit/camera_view/camera_view_controller.h"
#include "kit/camera_view/player_camera_controller.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/scenes.h"

using namespace engine;
using namespace kit::camera_view;

namespace {

void BM_CameraRigs(benchmark::State& state) {
    World world;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        SceneObject& avatar = world.createObject("Avatar" + std::to_string(i));
        avatar.transform().setPosition({float(i % 10) * 6, 0, float(i / 10) * 6});
        auto& input = avatar.add<kit::input::AvatarOverallInput>();
        auto view = std::make_shared<kit::input::VirtualInputComponent>();
        view->Type = kit::input::InputType::Direction;
        view->Direction = {0.5f, 0.1f};  // always turning: the view and both casts work
        input.Inputs.push_back({"ViewDelta", view});
        avatar.add<CapsuleCollider>().center = {0, 1, 0};
        avatar.add<CameraCollisionController>();
        auto& config = avatar.add<CameraViewConfiguration>();
        CameraViewConfiguration::Entry e;
        e.key = "Third";
        e.value.Origin = &avatar.transform();
        e.value.Distance = 4;
        e.value.DistanceLerp = 0.1f;
        e.value.YLimit = {-10, 10};
        config.Configurations.push_back(e);
        // Not below the avatar: its own colliders are passed through.
        SceneObject& wall = world.createObject("Wall");
        wall.transform().setPosition(avatar.transform().position() + Vector3{0, 1, -2.5f});
        wall.add<BoxCollider>().size = {3, 3, 0.5f};
        SceneObject& rig = world.createObject("Rig", &avatar.transform());
        rig.add<CameraViewController>();
        rig.add<PlayerCameraController>();
    }
    world.stepFrames(5, 1.0f / 60);
    for (auto _ : state) world.step(1.0f / 60);
    state.counters["rigs"] = count;
}
BENCHMARK(BM_CameraRigs)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlaygroundFrame(benchmark::State& state) {
    setContentRoots({SHOOTER_SOURCE_DIR "/content", SHOOTER_BINARY_DIR "/assets"});
    input::reset();
    World world;
    ScriptedInput in(world);
    in.setScreenSize(1280, 720);
    if (!loadScene(world, "scenes/kit_playground.json").ok) {
        state.SkipWithError("the playground did not load");
        return;
    }
    in.press(KeyCode::W);
    in.connectPad(0);
    in.movePadAxis(0, PadAxis::RightX, 0.3f);
    world.stepFrames(10, 1.0f / 60);
    for (auto _ : state) world.step(1.0f / 60);
    input::reset();
}
BENCHMARK(BM_PlaygroundFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
