// 100 agents on a 200 x 200 level with buildings: two factions in squads that watch,
// patrol and fight each other (nobody dies, so every frame is a steady one). Each
// iteration is one frame of 1/60 s. Counters, per frame, all from the same run:
//   frame_ms   the whole frame
//   ai_ms      the agents and their weapons alone (their passes, casts and shots)
//   nav_ms     the navigation server's part of the frame
//   physics_ms the physics server's steps (sync, Bullet's step, write-back, callbacks)
//   rest_ms    the rest: animation, audio, the render server's bookkeeping, destruction
//   bullet_ms  inside Bullet: the physics step and every ray cast of the frame
//   detour_ms  inside Detour: the crowd update
//   ai_nav_physics_ms  ai_ms + nav_ms + physics_ms
//   raw_ms     bullet_ms + detour_ms; ratio = ai_nav_physics_ms / raw_ms
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "engine/navigation/navigation_internals.h"
#include "engine/physics/physics_internals.h"
#include "game/ai/ai.h"
#include "platform/navigation.h"
#include "platform/scenes.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kNullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// Marks points of the frame from the systems' hooks.
struct Marks {
    Clock::time_point navStart, navEnd, stepsStart, endStart, simStart;
    double simulateMs = 0;
};
Marks gMarks;
double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
struct Mark : engine::WorldSystem {
    int at;
    explicit Mark(int o) : at(o) {}
    int order() const override { return at; }
};
struct BeforeNav : Mark {
    BeforeNav() : Mark(9) {}
    void beginFrame(engine::World&) override { gMarks.navStart = Clock::now(); }
};
struct AfterNav : Mark {
    AfterNav() : Mark(11) {}
    void beginFrame(engine::World&) override { gMarks.navEnd = Clock::now(); }
};
struct AfterInput : Mark {
    AfterInput() : Mark(1 << 20) {}
    void beginFrame(engine::World&) override { gMarks.stepsStart = Clock::now(); }
    void simulate(engine::World&, float) override {
        gMarks.simulateMs += ms(gMarks.simStart, Clock::now());
    }
};
struct BeforeEnd : Mark {
    BeforeEnd() : Mark(-(1 << 20)) {}
    void simulate(engine::World&, float) override { gMarks.simStart = Clock::now(); }
    void endFrame(engine::World&) override { gMarks.endStart = Clock::now(); }
};

std::string level() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xz(-92, 92), s(3, 9), h(2, 8);
    std::string o = R"(
        {"name": "Player", "tag": "Player", "layer": 10, "position": [-98, 0, -98],
         "components": [{"type": "CapsuleCollider", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
                        {"type": "ArenaPlayerStandIn", "invulnerable": true}]},
        {"name": "Ground", "layer": 13, "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [200, 1, 200], "navigationStatic": true}]},
        {"name": "NPC Manager", "components": [{"type": "KitNpcRegistry"}]})";
    // Buildings off the squads' lanes (every 40 units along x).
    for (int i = 0; i < 120; ++i) {
        float x = xz(rng), z = xz(rng);
        if (std::fmod(std::fabs(x + 80), 40.0f) < 8) x += 9;
        const float sy = h(rng);
        o += ",{\"name\": \"Building\", \"layer\": 13, \"position\": [" + std::to_string(x) + ", " +
             std::to_string(sy / 2) + ", " + std::to_string(z) +
             "], \"components\": [{\"type\": \"BoxCollider\", \"size\": [" +
             std::to_string(s(rng)) + ", " + std::to_string(sy) + ", " + std::to_string(s(rng)) +
             "], \"navigationStatic\": true}]}";
    }
    // Ten squad pairs: red to the south of each lane, blue to the north; odd agents patrol.
    for (int lane = 0; lane < 10; ++lane) {
        const float cx = -80.0f + 40.0f * static_cast<float>(lane % 5);
        const float cz = lane < 5 ? -45.0f : 45.0f;
        const std::string route = "route" + std::to_string(lane);
        o += ",{\"name\": \"Route\", \"id\": \"" + route +
             "\", \"components\": [{\"type\": \"KitWaypointGroup\"}], \"children\": ["
             "{\"name\": \"A\", \"position\": [" +
             std::to_string(cx - 3) + ", 0, " + std::to_string(cz - 14) +
             "]}, {\"name\": \"B\", \"position\": [" + std::to_string(cx + 3) + ", 0, " +
             std::to_string(cz + 14) + "]}]}";
        for (int i = 0; i < 10; ++i) {
            const bool red = i < 5;
            const float x = cx - 5.3f + 2.6f * static_cast<float>(i % 5);
            const float z = cz + (red ? -9.7f : 9.9f);
            std::string ai =
                "\"type\": \"AI\", \"eyeHeight\": 1.5, \"attackRange\": 30, \"factionNum\": " +
                std::string(red ? "2" : "3");
            if (i % 2) ai += ", \"patrolGroup\": \"#" + route + "/KitWaypointGroup\"";
            o += ",{\"template\": \"templates/npc/test_npc.json\", \"name\": \"NPC\", "
                 "\"position\": [" +
                 std::to_string(x) + ", 0, " + std::to_string(z) + "], \"rotation\": [0, " +
                 (red ? "3" : "183") +
                 ", 0], \"components\": [{\"type\": \"KitDamageReceiver\", \"hitPoints\": 1e9}, {" +
                 ai + "}]}";
        }
    }
    return "{\"format\": 1, \"objects\": [" + o + "]}";
}

void BM_AiHundredAgents(benchmark::State& state) {
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
    auto world = std::make_unique<engine::World>();
    engine::navigation().setCacheDirectory("");
    if (!engine::loadSceneText(*world, level(), "ai bench").ok) {
        state.SkipWithError("the level did not load");
        return;
    }
    world->addSystem(std::make_unique<BeforeNav>());
    world->addSystem(std::make_unique<AfterNav>());
    world->addSystem(std::make_unique<AfterInput>());
    world->addSystem(std::make_unique<BeforeEnd>());
    world->stepFrames(8 * 60, 1.0f / 60);  // spawned, engaged, buffers grown

    auto& physics = engine::physics().impl();
    auto& nav = engine::navigation().impl();
    physics.timeLibrary = nav.timeLibrary = true;
    physics.libraryMs = nav.libraryMs = 0;
    physics.libraryCalls = 0;
    int shotsBefore = 0;
    for (auto* a : world->findComponents<fpskit::KitNpcAttack>()) shotsBefore += a->shotsFired();
    double frameMs = 0, aiMs = 0, navMs = 0, simMs = 0;
    for (auto _ : state) {
        gMarks.simulateMs = 0;
        const Clock::time_point start = Clock::now();
        world->step(1.0f / 60);
        const Clock::time_point end = Clock::now();
        frameMs += ms(start, end);
        navMs += ms(gMarks.navStart, gMarks.navEnd);
        aiMs += ms(gMarks.stepsStart, gMarks.endStart) - gMarks.simulateMs;
        simMs += gMarks.simulateMs;
    }
    const double n = static_cast<double>(state.iterations());
    int shots = 0, engaged = 0;
    for (auto* a : world->findComponents<fpskit::KitNpcAttack>()) shots += a->shotsFired();
    for (auto* a : world->findComponents<game::ai::AI>()) engaged += a->target ? 1 : 0;
    const double raw = (physics.libraryMs + nav.libraryMs) / n;
    state.counters["frame_ms"] = frameMs / n;
    state.counters["ai_ms"] = aiMs / n;
    state.counters["nav_ms"] = navMs / n;
    state.counters["physics_ms"] = simMs / n;
    state.counters["rest_ms"] = (frameMs - aiMs - navMs - simMs) / n;
    state.counters["bullet_ms"] = physics.libraryMs / n;
    state.counters["detour_ms"] = nav.libraryMs / n;
    state.counters["raw_ms"] = raw;
    state.counters["ai_nav_physics_ms"] = (aiMs + navMs + simMs) / n;
    state.counters["ratio"] = (aiMs + navMs + simMs) / n / raw;
    state.counters["casts_per_frame"] = physics.libraryCalls / n;
    state.counters["shots_per_frame"] = (shots - shotsBefore) / n;
    state.counters["engaged"] = engaged;
    physics.timeLibrary = nav.timeLibrary = false;
}

BENCHMARK(BM_AiHundredAgents)->Iterations(600)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
