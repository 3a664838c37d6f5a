// The audio server's frame with many sources playing one-shots at once, as a level full
// of NPCs firing makes it, on OpenAL's null device (no mixing on this thread):
//   AudioFrame/N/moving  frame_us of one frame with N sources, each with one long shot
//                        playing; moving 0: nobody moves, 1: every source moves each frame
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/audio.h"
#include "platform/scene.h"

using namespace engine;

namespace {

const bool kNullDevice = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

AudioClip longClip() {
    static AudioClip clip =
        makeAudioClip("hum", std::vector<std::int16_t>(44100 * 30, 1000), 1, 44100);
    return clip;
}

void AudioFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    World world;
    SceneObject& camera = world.createObject("Camera");
    camera.setTag("MainCamera");
    std::vector<AudioSource*> sources;
    for (int i = 0; i < n; ++i) {
        SceneObject& o = world.createObject("Speaker");
        o.transform().setPosition({float(i % 16) * 2, 0, float(i / 16) * 2});
        AudioSource& s = o.add<AudioSource>();
        s.spatialBlend = 1;
        s.maxDistance = 80;
        s.rollOff = RollOff::Linear;
        sources.push_back(&s);
    }
    world.step(1.0f / 60);
    if (!audioAvailable()) {
        state.SkipWithError("no audio device");
        return;
    }
    for (AudioSource* s : sources) s->playOneShot(longClip());
    world.step(1.0f / 60);
    float x = 0;
    for (auto _ : state) {
        if (moving) {
            x += 0.01f;
            for (AudioSource* s : sources) {
                Transform& t = s->transform();
                t.setPosition(t.position() + Vector3{0.01f, 0, 0});
            }
        }
        world.step(1.0f / 60);
    }
    benchmark::DoNotOptimize(x);
    int playing = 0;
    for (AudioSource* s : sources) playing += s->isPlayingAnything();
    state.counters["playing"] = playing;
    closeAudio();
}
BENCHMARK(AudioFrame)
    ->ArgNames({"sources", "moving"})
    ->Args({250, 0})
    ->Args({250, 1})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
